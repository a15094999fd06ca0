// The i686 stub end to end, once: examples/hello built with it is installed silently and uninstalled again under
// wine's 32-bit loader (which runs through qemu on these machines: a minute or two per process start); and one
// crash of the i686 stub, whose report has the 32-bit registers and the frame-pointer call stack.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

// A 32-bit program on 64-bit Windows: the 32-bit program files folder and the 32-bit registry view.
constexpr const char* kFolder = "C:\\Program Files (x86)\\Brackwater Examples\\Hello";
constexpr const char* kKey = "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello";

// Every time limit here is one measured on an idle machine, scaled by the machine's load when the wait begins
// (LoadScaledSeconds): a 32-bit process start takes one or two minutes under the emulator on an idle machine
// and several times that on a loaded one.
//
// What a 32-bit test leaves running (a batch that outlives its program, a tool the batch started; every
// command a 32-bit process start, minutes under the emulator) ends before the next test: the tests after these
// ones start their own programs in the same session.
class Smoke32 : public testing::Test {
protected:
    void TearDown() override {
        WineSession& session = WineSession::Get();
        if (session.ok()) {
            EXPECT_TRUE(session.WaitForEmulatedProcesses(LoadScaledSeconds(600))) << "32-bit programs still run";
        }
    }
};

// The last line of a run's own log (/l:): the exit code the program gave itself once it reached its end.
std::string LastLine(std::string log) {
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    const size_t newline = log.rfind('\n');
    return newline == std::string::npos ? log : log.substr(newline + 1);
}

TEST_F(Smoke32, InstallsAndUninstallsHello) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    BuiltProduct hello = BuildExampleHello(/*x64=*/false);
    ASSERT_TRUE(hello.ok) << hello.error;
    const std::string setup = session.Install(hello.hostPath, "C:\\bw\\smoke32");

    const std::string installLog = session.NewRunFile("smoke32-install", ".log");
    RunResult install = session.Run(setup, {"/a", "/l:" + installLog}, LoadScaledSeconds(600), /*use32BitLoader=*/true);
    std::printf("32-bit installation: %.1f s (load factor %.1f)\n", install.seconds, LoadFactor());
    ASSERT_EQ(install.exitCode, 0) << "records in " << install.outputPath;
    EXPECT_EQ(LastLine(session.ReadFile(installLog).value_or("")), "Exit code: 0");
    EXPECT_EQ(session.ReadFile(std::string(kFolder) + "\\installed.txt").value_or(""),
              std::string("Installed in ") + kFolder + "\r\n");
    ASSERT_TRUE(session.ExportRegistry(kKey).has_value());

    const std::string uninstaller = std::string(kFolder) + "\\Uninstall\\Uninstall.exe";
    const std::string uninstallLog = session.NewRunFile("smoke32-uninstall", ".log");
    RunResult uninstall = session.Run(uninstaller, {"/a", "/u:Hello", "/l:" + uninstallLog}, LoadScaledSeconds(600),
                                      /*use32BitLoader=*/true);
    std::printf("32-bit uninstallation: %.1f s (load factor %.1f)\n", uninstall.seconds, LoadFactor());
    EXPECT_EQ(uninstall.exitCode, 0) << "records in " << uninstall.outputPath;
    EXPECT_EQ(LastLine(session.ReadFile(uninstallLog).value_or("")), "Exit code: 0");
    // Removal is complete when the exit code arrives; the self-removal batch then takes the program itself, waits,
    // removes the folders and then itself.
    EXPECT_FALSE(session.ReadFile(std::string(kFolder) + "\\README.txt").has_value());
    EXPECT_FALSE(session.ExportRegistry(kKey).has_value());
    const bool batchEnded = session.WaitForSelfRemoval(uninstaller, LoadScaledSeconds(600));
    EXPECT_FALSE(session.ReadFile(uninstaller).has_value()) << "the self-removal batch did not take the uninstaller";
    EXPECT_TRUE(batchEnded) << "the self-removal batch did not end";
}

// A test tool started by the post-installation batch makes the running installer fault; in automatic mode the
// report goes to Install.LOG only and the exception's code ends the process.
// Under the processor emulator that runs the 32-bit program here, the system cannot read the loader's records
// (tool help and the module information fail with error 998): the module list must still be there.
TEST_F(Smoke32, CrashIsReported) {
    WineSession& session = WineSession::Get();
    ASSERT_TRUE(session.ok()) << session.error();
    ASSERT_FALSE(session.Install(session.binDir() + "/tests/bw-crash-thread.exe", "C:\\bw\\tests").empty());
    const std::string installDir = "C:\\bw-crash32";
    const std::string project = "[product]\nname = \"crash32\"\ninstall_dir = '" + installDir +
                                "'\n[options]\nkeep_install_log = true\n[batches]\npost_install = '''\n"
                                "C:\\bw\\tests\\bw-crash-thread.exe --image crash32.exe --wait " +
                                std::to_string(LoadScaledSeconds(600)) + "\n'''\n"
                                "[[files]]\nsource = \"a.txt\"\n";
    BuiltProduct product = BuildProduct("crash32", project, {{"a.txt", "a"}}, nullptr, /*x64=*/false);
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session.Install(product.hostPath, "C:\\bw\\crash32");
    const std::string renamed = "C:\\bw\\crash32\\crash32.exe";
    ASSERT_TRUE(session.WriteFile(renamed, session.ReadFile(setup).value_or("")));

    RunResult run = session.Run(renamed, {"/a"}, LoadScaledSeconds(900), /*use32BitLoader=*/true);
    std::printf("32-bit crash: %.1f s (load factor %.1f)\n", run.seconds, LoadFactor());
    const std::string log = session.ReadFile(installDir + "\\Uninstall\\Install.LOG").value_or("");
    const size_t crashed = log.find("\r\n\r\nINSTALLER CRASHED!\r\nException: ");
    ASSERT_NE(crashed, std::string::npos) << log;
    const std::string report = log.substr(crashed);
    // A jump to an unmapped address is an access violation on Windows; the processor emulator that runs the
    // 32-bit program here reports it as an invalid instruction. Either way the report names it and its code
    // ends the process.
    const bool accessViolation = report.find("Exception code: C0000005\r\n") != std::string::npos;
    const bool invalidInstruction = report.find("Exception code: C000001D\r\n") != std::string::npos;
    ASSERT_TRUE(accessViolation || invalidInstruction) << report;
    EXPECT_EQ(run.exitCode, accessViolation ? 0x05 : 0x1D) << "output in " << run.outputPath;  // the code's low byte
    for (const char* piece : {"\r\nAddress: 00000010\r\n", "\r\nCPU Registers:\r\nFlags: ", "\r\n  EAX: ",
                              "\r\n  EIP: 00000010", "\r\n  ESP: ", "\r\n   SS: ", "\r\n\r\nModules:\r\n",
                              "\r\nCall Stack:\r\n"})
        EXPECT_NE(report.find(piece), std::string::npos) << piece << "\n" << report;
    EXPECT_EQ(report.find("  RAX: "), std::string::npos) << report;
    // The faulting frame: its return address is the exception's.
    const size_t stack = report.find("\r\nCall Stack:\r\n");
    ASSERT_NE(stack, std::string::npos);
    EXPECT_NE(report.find(" 00000010 ", stack), std::string::npos) << report.substr(stack);
}

}  // namespace
}  // namespace bwtest
