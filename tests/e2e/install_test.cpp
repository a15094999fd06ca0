// Installations end to end: products built with the builder and the 64-bit stub, installed silently under wine,
// and what they left in the prefix.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

constexpr const char* kHelloDir = "C:\\Program Files\\Brackwater Examples\\Hello";

std::string In(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// A value as text for comparing whole keys: "sz:text", "dword:n".
std::string ValueText(const RegValue& v) {
    if (v.type == uint32_t(RegType::Dword)) return "dword:" + std::to_string(v.number);
    if (v.type == uint32_t(RegType::Sz)) return "sz:" + v.text;
    if (v.type == uint32_t(RegType::ExpandSz)) return "expand:" + v.text;
    return "type" + std::to_string(v.type);
}

std::map<std::string, std::string> KeyValues(const RegKey& key) {
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : key.values) values[name] = ValueText(value);
    return values;
}

class Install : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
    }
    static WineSession& session() { return WineSession::Get(); }

    // Builds the product, copies it into the prefix and runs it with the arguments.
    RunResult RunInstaller(const BuiltProduct& product, const std::vector<std::string>& args,
                           const std::string& windowsDir) {
        EXPECT_TRUE(product.ok) << product.error;
        std::string setup = session().Install(product.hostPath, windowsDir);
        return session().Run(setup, args, 120);
    }
};

TEST_F(Install, HelloInstallsSilently) {
    RunResult run = RunInstaller(BuildExampleHello(), {"/a"}, "C:\\bw\\hello");
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    // Every file in place with the time stamp the build gave it (SOURCE_DATE_EPOCH of the product fixture).
    for (const char* file : {"README.txt", "LICENSE.txt", "docs\\notes.txt", "lib\\engine\\hello-engine.txt"}) {
        ASSERT_TRUE(session().ReadFile(In(kHelloDir, file)).has_value()) << file;
        struct stat info = {};
        ASSERT_EQ(stat(session().HostPath(In(kHelloDir, file)).c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mtime, 1765800000) << file;
    }
    EXPECT_TRUE(session().ReadFile("C:\\Program Files\\Common Files\\Brackwater Examples\\hello-common.txt"));
    // The post-installation batch ran with the prologue's variables.
    auto marker = session().ReadFile(In(kHelloDir, "installed.txt"));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, std::string("Installed in ") + kHelloDir + "\r\n");
    auto log = session().ReadFile(In(kHelloDir, "Uninstall\\Install.LOG"));
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->rfind("Installation log for: Hello\r\n", 0), 0u) << *log;
    auto data = session().ReadFile(In(kHelloDir, "Uninstall\\Uninstall.DAT"));
    ASSERT_TRUE(data.has_value());
    for (const char* file : {"README.txt", "docs\\notes.txt", "lib\\engine\\hello-engine.txt"})
        EXPECT_NE(data->find(In(kHelloDir, file)), std::string::npos) << file << " is not in the removal list";
    EXPECT_TRUE(session().ReadFile(In(kHelloDir, "Uninstall\\Uninstall.exe")).has_value());

    // The whole Uninstall key: every value the product asks for and nothing else.
    auto exported = session().ExportRegistry("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello");
    ASSERT_TRUE(exported.has_value());
    const RegKey* key = exported->Find("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello");
    ASSERT_NE(key, nullptr);
    std::map<std::string, std::string> values = KeyValues(*key);
    const std::string uninstaller = In(kHelloDir, "Uninstall\\Uninstall.exe");
    ASSERT_TRUE(values.count("InstallDate"));
    EXPECT_TRUE(std::regex_match(values["InstallDate"], std::regex("sz:\\d+/\\d+/\\d\\d \\d+:\\d\\d:\\d\\d[ap]")))
        << values["InstallDate"];
    values.erase("InstallDate");
    const std::map<std::string, std::string> expected = {
        {"BottomColor", "dword:3349002"},
        {"CopyrightColor", "sz:ECFCFE"},
        {"CopyrightFont", "sz:Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic"},
        {"CopyrightPos", "dword:6"},
        {"CopyrightSize", "sz:1"},
        {"CopyrightText", "sz:Brackwater Examples"},
        {"DisplayIcon", "sz:" + uninstaller},
        {"DisplayName", "sz:Hello"},
        {"DisplayTitle", "sz:Hello Setup"},
        {"DisplayVersion", "sz:1.0.0"},
        {"EstimatedSize", values.count("EstimatedSize") ? values["EstimatedSize"] : "missing"},
        {"HelpLink", "sz:https://example.invalid/hello/help"},
        {"InstallLocation", std::string("sz:") + kHelloDir},
        {"InstallSource", "sz:C:\\bw\\hello\\hello-setup.exe"},
        {"MonoColor", "dword:0"},
        {"NoModify", "dword:1"},
        {"NoRepair", "dword:1"},
        {"ProductFlags", values.count("ProductFlags") ? values["ProductFlags"] : "missing"},
        {"ProductRegistry", "sz:Brackwater Examples\\Hello"},
        {"ProductStartMenu", "sz:Brackwater Examples\\Hello"},
        {"Publisher", "sz:Brackwater Examples"},
        {"QuietUninstallString", "sz:\"" + uninstaller + "\" /a /u:\"Hello\""},
        {"SharedFiles", "sz:\"C:\\Program Files\\Common Files\\Brackwater Examples\\hello-common.txt\""},
        {"SharedPath", "sz:C:\\Program Files\\Common Files\\Brackwater Examples"},
        {"TaskbarText", "sz:Hello"},
        {"TitleColor", "dword:16776951"},
        {"TitleFont", "sz:Cambria Bold Italic, Times New Roman Bold Italic"},
        {"TitlePosition", "dword:1"},
        {"TitleShadow", "dword:1"},
        {"TitleSize", "sz:1"},
        {"TopColor", "dword:7945759"},
        {"UninstallBatch1", "sz:del \"%InstallDir%\\installed.txt\"\r\n"},
        {"UninstallString", "sz:\"" + uninstaller + "\" /u:\"Hello\""},
        {"UninstallSubdir", "sz:Uninstall"},
        {"VersionMajor", "dword:1"},
        {"VersionMinor", "dword:0"},
    };
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(std::regex_match(values["EstimatedSize"], std::regex("dword:[1-9]\\d*")));
    const RegKey* details = exported->Find(
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello\\Details");
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(KeyValues(*details), (std::map<std::string, std::string>{{"Edition", "sz:Example"}}));
}

// A second installation of the same product goes to the earlier folder (whatever /d: says) and counts its
// shared file once.
TEST_F(Install, ReinstallUsesTheEarlierFolderAndCountsSharedFilesOnce) {
    const std::string project =
        "[product]\nname = \"Again\"\ninstall_dir = 'C:\\bw-again'\n"
        "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"common.txt\"\nkind = \"shared\"\n";
    BuiltProduct product = BuildProduct("again", project, {{"a.txt", "again"}, {"common.txt", "shared"}});
    ASSERT_EQ(RunInstaller(product, {"/a"}, "C:\\bw\\again").exitCode, 0);
    ASSERT_EQ(RunInstaller(product, {"/a", "/d:C:\\bw-elsewhere"}, "C:\\bw\\again").exitCode, 0);
    EXPECT_EQ(session().ReadFile("C:\\bw-again\\a.txt").value_or(""), "again");
    EXPECT_FALSE(session().ReadFile("C:\\bw-elsewhere\\a.txt").has_value());
    auto shared = session().ExportRegistry("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
    ASSERT_TRUE(shared.has_value());
    const RegKey* key = shared->Find("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
    ASSERT_NE(key, nullptr);
    const RegValue* count = key->Find("C:\\Program Files\\Common Files\\Again\\common.txt");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->number, 1u);
}

// A destination that another process holds open is replaced at the next restart (the product replaces locked
// files); when the restart is declined
// the installer ends with 3010.
TEST_F(Install, HeldFileIsReplacedAtRestartAndTheDeclinedRestartGives3010) {
    auto project = [](const char* version) {
        return std::string("[product]\nname = \"Locked\"\nversion = \"") + version +
               "\"\ninstall_dir = 'C:\\bw-locked'\n[options]\nask_reboot_in_auto_mode = true\nreplace_locked_files = true\n"
               "[[files]]\nsource = \"a.txt\"\n";
    };
    ASSERT_EQ(RunInstaller(BuildProduct("locked1", project("1"), {{"a.txt", "one"}}), {"/a"}, "C:\\bw\\locked").exitCode,
              0);
    const std::string holder = session().Install(session().binDir() + "/tests/bw-hold-file.exe", "C:\\bw\\tests");
    const std::string ready = session().NewRunFile("held", "txt");
    session().Run("C:\\windows\\system32\\cmd.exe", {"/c", "start", holder, "C:\\bw-locked\\a.txt", "30", ready});
    for (int i = 0; i < 100 && !session().ReadFile(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(session().ReadFile(ready).has_value()) << "the file was not taken";

    BuiltProduct second = BuildProduct("locked2", project("2"), {{"a.txt", "two"}});
    ASSERT_TRUE(second.ok) << second.error;
    const std::string setup = session().Install(second.hostPath, "C:\\bw\\locked");
    DialogOptions answer;
    answer.press = {"#7"};  // No: the restart question
    DialogRun run = session().RunWithDialogs(setup + " /a", answer);
    ASSERT_EQ(run.log.dialogs.size(), 1u);
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 3010u);
    EXPECT_EQ(session().ReadFile("C:\\bw-locked\\a.txt").value_or(""), "one");  // still held: the old bytes

    auto exported = session().ExportRegistry("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager");
    ASSERT_TRUE(exported.has_value());
    const RegKey* manager = exported->Find("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager");
    ASSERT_NE(manager, nullptr);
    const RegValue* pending = manager->Find("PendingFileRenameOperations");
    ASSERT_NE(pending, nullptr);
    bool listed = false;
    for (const std::string& item : pending->texts) listed = listed || item == "!\\??\\C:\\bw-locked\\a.txt";
    EXPECT_TRUE(listed) << "no replacement of the held file is pending";
    session().Run("C:\\windows\\system32\\reg.exe",
                  {"delete", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager", "/v",
                   "PendingFileRenameOperations", "/f"});
}

// Refusals end silently in automatic mode with exit code 1 and install nothing.
TEST_F(Install, RefusalsEndSilentlyAndInstallNothing) {
    struct Case {
        const char* name;
        const char* extra;  // project lines
        std::vector<std::string> args;
    } cases[] = {
        {"excluded", "excluded_systems = [\"windows10\", \"windows7\", \"windows_xp\"]\n", {"/a"}},
        {"password-missing", "[wizard]\npassword = \"Secret9\"\n", {"/a"}},
        {"password-wrong", "[wizard]\npassword = \"Secret9\"\n", {"/a", "/p:secret9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = std::string("C:\\bw-refused\\") + c.name;
        std::string project = std::string("[product]\nname = \"Refused ") + c.name + "\"\ninstall_dir = '" + dir +
                              "'\n" + c.extra + "\n[[files]]\nsource = \"a.txt\"\n";
        RunResult run = RunInstaller(BuildProduct(std::string("refused-") + c.name, project, {{"a.txt", "a"}}),
                                     c.args, "C:\\bw\\refused");
        EXPECT_EQ(run.exitCode, 1) << "output in " << run.outputPath;
        EXPECT_FALSE(session().ReadFile(dir + "\\a.txt").has_value());
    }
}

// While one installer of the family runs, a second one with SingleInstance refuses silently in /a.
TEST_F(Install, SecondInstanceIsRefused) {
    // The first one waits at its folder confirmation until it is ended.
    const std::string project =
        "[product]\nname = \"Single\"\ninstall_dir = 'C:\\bw-single'\n[options]\nsingle_instance = true\n"
        "confirm_install_dir = true\n[[files]]\nsource = \"a.txt\"\n";
    BuiltProduct product = BuildProduct("single", project, {{"a.txt", "a"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\single");
    session().Run("C:\\windows\\system32\\cmd.exe", {"/c", "start", setup});
    // The watcher returns once the first installer shows its question: it holds the mutex by then.
    const std::string record = session().NewRunFile("single", "txt");
    session().Run("C:\\bw\\tests\\bw-dialog-watcher.exe",
                  {"--out", record, "--image", "single-setup.exe", "--count", "1", "--press", "none", "--timeout", "30"});
    ASSERT_NE(session().ReadFile(record).value_or("").find("dialog"), std::string::npos) << "the first one did not ask";
    RunResult second = session().Run(setup, {"/a"});
    session().Run("C:\\windows\\system32\\taskkill.exe", {"/f", "/im", "single-setup.exe"});
    EXPECT_EQ(second.exitCode, 1) << "output in " << second.outputPath;
    EXPECT_FALSE(session().ReadFile("C:\\bw-single\\a.txt").has_value());
}

TEST_F(Install, PasswordAnsweredOnTheCommandLine) {
    std::string project =
        "[product]\nname = \"Guarded\"\ninstall_dir = 'C:\\bw-guarded'\n[wizard]\npassword = \"Secret9\"\n"
        "[[files]]\nsource = \"a.txt\"\n";
    RunResult run = RunInstaller(BuildProduct("guarded", project, {{"a.txt", "guarded"}}), {"/a", "/p:Secret9"},
                                 "C:\\bw\\guarded");
    EXPECT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    EXPECT_EQ(session().ReadFile("C:\\bw-guarded\\a.txt").value_or(""), "guarded");
}

}  // namespace
}  // namespace bwtest
