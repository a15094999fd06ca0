// A crash of a running installer (64-bit, under wine): a test tool starts a faulting thread in it from one of
// its batches (which the installer waits for). The report goes into Install.LOG and the crash dialog; "Inform
// Us" posts it to the local server. An automatic run ("/a") shows no dialog. Every crash ends the process with
// the exception's code, and the main thread holds while another thread's crash is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/http_server.h"
#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

constexpr unsigned kInformUs = 2700;
constexpr unsigned kReport = 2703;

// How a crash test's installer runs.
struct Setting {
    std::string batch = "post_install";  // the batch that runs the crash tool
    std::string arguments;               // added to the installer's command line
    bool automatic = false;              // "/a"
};

class Crash : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
        server_ = HttpServer::Get();
        ASSERT_NE(server_.port, 0) << "no server in " << server_.dir;
        ASSERT_FALSE(session().Install(session().binDir() + "/tests/bw-crash-thread.exe", "C:\\bw\\tests").empty());
    }
    static WineSession& session() { return WineSession::Get(); }

    // Builds a product named after `name` whose batch (the post-installation one unless `setting` names another)
    // runs the crash tool with `toolArguments`, installs it beside the watcher (without pages) and returns the
    // run.
    DialogRun CrashWhileInstalling(const std::string& name, const std::string& productLines,
                                   const std::string& toolArguments, const DialogOptions& options,
                                   const Setting& setting = {}) {
        // A folder and a product of their own for each run: Install.LOG keeps what earlier runs appended, and a
        // run that got as far as the Uninstall key would make a later one install into its folder.
        const std::string unique =
            name + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        installDir_ = "C:\\bw-" + unique;
        const std::string project = "[product]\nname = \"" + unique + "\"\ninstall_dir = '" + installDir_ + "'\n" +
                                    productLines +
                                    "[options]\nkeep_install_log = true\nno_greeting = true\nask_install_dir = false\n"
                                    "show_progress_dialog = false\nno_previous_install_question = true\n"
                                    "[batches]\n" + setting.batch + " = '''\n"
                                    "C:\\bw\\tests\\bw-crash-thread.exe --image " + name + ".exe " + toolArguments +
                                    "\n'''\n[[files]]\nsource = \"a.txt\"\n";
        BuiltProduct product = BuildProduct(name, project, {{"a.txt", "a"}});
        EXPECT_TRUE(product.ok) << product.error;
        const std::string setup = session().Install(product.hostPath, "C:\\bw\\" + name);
        const std::string renamed = "C:\\bw\\" + name + "\\" + name + ".exe";
        EXPECT_TRUE(session().WriteFile(renamed, session().ReadFile(setup).value_or("")));
        return session().RunWithDialogs(renamed + (setting.automatic ? " /a" : "") + setting.arguments, options);
    }
    std::string InstallLog() { return session().ReadFile(installDir_ + "\\Uninstall\\Install.LOG").value_or(""); }
    static const DialogRecord* CrashDialog(const DialogRun& run) {
        for (const DialogRecord& d : run.log.dialogs)
            if (d.caption == "Illegal Operation") return &d;
        return nullptr;
    }
    static const DialogControl* Control(const DialogRecord& d, unsigned id) {
        for (const DialogControl& c : d.controls)
            if (c.id == id) return &c;
        return nullptr;
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    HttpServer server_;
    std::string installDir_;
};

TEST_F(Crash, ReportIsLoggedShownAndSent) {
    const std::string token = "crash" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    DialogOptions options;
    // Typed as a user would, then sent.
    options.press = {"type:2705=user@example.invalid;type:2707=steps one and two;Inform Us"};
    options.timeoutSeconds = 120;
    DialogRun run = CrashWhileInstalling(
        "crash-sent",
        "crash_report_url = \"" + server_.Url("/report/" + token) + "\"\nsupport_email = \"help@example.invalid\"\n",
        "", options);

    const DialogRecord* dialog = CrashDialog(run);
    ASSERT_NE(dialog, nullptr) << "record in " << run.recordPath;
    const DialogControl* report = Control(*dialog, kReport);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text.rfind("Exception: Illegal memory access.\r\n\r\nProduct: Brackwater Setup\r\n", 0), 0u)
        << report->text;
    ASSERT_NE(Control(*dialog, kInformUs), nullptr);
    EXPECT_TRUE(Control(*dialog, kInformUs)->enabled);
    EXPECT_TRUE(dialog->pressed);

    // Install.LOG: the crash line, then the report with the exception, its module, registers and stack.
    const std::string log = InstallLog();
    const size_t crashed = log.find("\r\n\r\nINSTALLER CRASHED!\r\nException: Illegal memory access.\r\n");
    ASSERT_NE(crashed, std::string::npos) << log;
    const std::string logged = log.substr(crashed);
    for (const char* piece : {"Exception code: C0000005\r\nAddress: ", "Read/write: write\r\nMemory address: 00000000000000",
                              "\r\nModule: ", "\r\nCPU Registers:\r\nFlags: ", "\r\n  RAX: ", "\r\n  R15: ",
                              "\r\n   SS: ", "\r\n\r\nModules:\r\n", "\r\nCall Stack:\r\n"})
        EXPECT_NE(logged.find(piece), std::string::npos) << piece << "\n" << logged;
    // At least the faulting frame: its address is the exception's.
    const size_t address = logged.find("Address: ") + 9;
    const std::string faulting = logged.substr(address, 16);
    const size_t stack = logged.find("\r\nCall Stack:\r\n");
    ASSERT_NE(stack, std::string::npos);
    EXPECT_NE(logged.find(" " + faulting + " ", stack), std::string::npos) << logged.substr(stack);

    // The form, its fields in order, with the address and the comments.
    const std::string form = server_.Received(token);
    ASSERT_FALSE(form.empty()) << "nothing arrived; server log:\n" << server_.Log();
    const size_t from = form.find("name=\"from\"\r\n\r\nhelp@example.invalid\r\n");
    const size_t body = form.find("name=\"body\"\r\n\r\nException: Illegal memory access.\r\n");
    const size_t subject = form.find("name=\"subject\"\r\n\r\nException - Installer 27.0: crash-sent.exe\r\n");
    const size_t headers = form.find(
        "name=\"headers\"\r\n\r\nX-Veltrane-Internal: 2\r\nX-Exception-Email: user@example.invalid\r\n"
        "Reply-To: user@example.invalid\r\n\r\n--AaB03x--\r\n");
    EXPECT_NE(from, std::string::npos) << form;
    EXPECT_NE(body, std::string::npos) << form;
    EXPECT_NE(subject, std::string::npos) << form;
    EXPECT_NE(headers, std::string::npos) << form;
    EXPECT_TRUE(from < body && body < subject && subject < headers) << form;
    EXPECT_NE(form.find("\r\nEmail: user@example.invalid\r\n\r\nComments:\r\nsteps one and two\r\n--AaB03x"),
              std::string::npos)
        << form;
}

// Without an endpoint nothing can be sent: "Inform Us" is disabled even with a support address; "Exit" closes
// the dialog and ends the process with the exception's code.
TEST_F(Crash, WithoutEndpointInformUsIsDisabled) {
    DialogOptions options;
    options.press = {"Exit"};
    options.timeoutSeconds = 120;
    DialogRun run = CrashWhileInstalling("crash-quiet", "support_email = \"help@example.invalid\"\n", "", options);
    const DialogRecord* dialog = CrashDialog(run);
    ASSERT_NE(dialog, nullptr) << "record in " << run.recordPath;
    ASSERT_NE(Control(*dialog, kInformUs), nullptr);
    EXPECT_FALSE(Control(*dialog, kInformUs)->enabled);
    EXPECT_TRUE(dialog->pressed);
    ASSERT_TRUE(run.exitCode.has_value()) << "record in " << run.recordPath;
    EXPECT_EQ(*run.exitCode, 0xC0000005u);
    EXPECT_EQ(Count(InstallLog(), "INSTALLER CRASHED!"), 1u);
}

// An automatic run never waits for a person: no dialog, the report in Install.LOG, and the exception's code as
// the exit code.
TEST_F(Crash, AutomaticRunLogsWithoutDialog) {
    DialogOptions options;
    options.press = {"none"};
    options.count = 0;
    options.timeoutSeconds = 120;
    const std::string sending =
        "crash_report_url = \"" + server_.Url("/report/auto") + "\"\nsupport_email = \"help@example.invalid\"\n";
    DialogRun run = CrashWhileInstalling("crash-auto", sending, "", options, {.automatic = true});
    EXPECT_TRUE(run.log.dialogs.empty()) << "record in " << run.recordPath;
    ASSERT_TRUE(run.exitCode.has_value()) << "record in " << run.recordPath;
    EXPECT_EQ(*run.exitCode, 0xC0000005u);
    const std::string log = InstallLog();
    EXPECT_EQ(Count(log, "INSTALLER CRASHED!"), 1u) << log;
    EXPECT_NE(log.find("INSTALLER CRASHED!\r\nException: Illegal memory access.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nCall Stack:\r\n"), std::string::npos) << log;
}

// A thread other than the main one crashes while the main thread waits for the pre-installation batch; the
// tool ends that batch as soon as the crash dialog is up, so the main thread is free to go on. It must not:
// from the report on it writes no more to its log, installs no file and shows no completion box, and after
// "Exit" the process ends with the exception's code. "Exit" is pressed only once the batch is over (the tool
// then writes into the dialog's comments box), so the main thread has had its chance to go on.
TEST_F(Crash, OtherThreadCrashStopsTheRunAndEndsItWithTheCode) {
    const std::string runLog = session().NewRunFile("crash-held", ".log");
    DialogOptions options;
    options.press = {"wait:2707=batch over;Exit", "OK"};  // OK: a completion box, should one wrongly come
    options.count = 0;
    options.timeoutSeconds = 120;
    const std::string tool = "--until-window \"Illegal Operation\" --then-set \"2707=batch over\"";
    DialogRun run = CrashWhileInstalling("crash-held", "", tool, options,
                                         {.batch = "pre_install", .arguments = " /l:\"" + runLog + "\""});

    const DialogRecord* dialog = CrashDialog(run);
    ASSERT_NE(dialog, nullptr) << "record in " << run.recordPath;
    EXPECT_TRUE(dialog->pressed);
    for (const DialogRecord& d : run.log.dialogs)
        for (const DialogControl& c : d.controls)
            EXPECT_EQ(c.text.find("has been installed successfully"), std::string::npos)
                << "dialog \"" << d.caption << "\" in " << run.recordPath;
    ASSERT_TRUE(run.exitCode.has_value()) << "record in " << run.recordPath;
    EXPECT_EQ(*run.exitCode, 0xC0000005u);

    // The file stage after the batch never ran.
    EXPECT_FALSE(session().ReadFile(installDir_ + "\\a.txt").has_value());
    const std::string installLog = InstallLog();
    EXPECT_EQ(Count(installLog, "INSTALLER CRASHED!"), 1u) << installLog;
    EXPECT_NE(installLog.find("INSTALLER CRASHED!\r\nException: Illegal memory access.\r\n"), std::string::npos)
        << installLog;
    // The run log ends with the report: not even the batch's exit line (written as soon as the main thread
    // goes on after the batch) nor the shutdown's "Exit code" line follows it.
    const std::string log = session().ReadFile(runLog).value_or("");
    const size_t crashed = log.find("\r\n\r\nINSTALLER CRASHED!\r\nException: Illegal memory access.\r\n");
    ASSERT_NE(crashed, std::string::npos) << log;
    EXPECT_EQ(Count(log, "INSTALLER CRASHED!"), 1u) << log;
    const std::string after = log.substr(crashed);
    EXPECT_EQ(after.find("exit code:"), std::string::npos) << after;
    EXPECT_EQ(after.find("Exit code:"), std::string::npos) << after;
}

// A breakpoint is the system's: no report, no dialog.
TEST_F(Crash, BreakpointIsNotReported) {
    DialogOptions options;
    options.press = {"none"};
    options.count = 0;
    options.timeoutSeconds = 120;
    DialogRun run = CrashWhileInstalling("crash-break", "", "--kind breakpoint", options);
    EXPECT_TRUE(run.exitCode.has_value()) << "record in " << run.recordPath;
    EXPECT_EQ(CrashDialog(run), nullptr);
    EXPECT_EQ(InstallLog().find("INSTALLER CRASHED!"), std::string::npos);
}

// A second crash while the first is being reported goes to the system: one report only, and the process ends.
// Nobody presses a button of the crash dialog (the tool faults the program again once the dialog is visible,
// sometimes before the watcher has recorded it): only the second crash can have ended the process.
TEST_F(Crash, CrashWhileReportingFallsThrough) {
    DialogOptions options;
    options.press = {"none"};
    options.count = 0;
    options.timeoutSeconds = 120;
    DialogRun run =
        CrashWhileInstalling("crash-twice", "", "--again-after-window \"Illegal Operation\"", options);
    ASSERT_TRUE(run.exitCode.has_value()) << "record in " << run.recordPath;
    EXPECT_EQ(*run.exitCode, 0xC0000005u);
    EXPECT_EQ(Count(InstallLog(), "INSTALLER CRASHED!"), 1u);
}

}  // namespace
}  // namespace bwtest
