// Installations end to end: products built with the builder and the 64-bit stub, installed silently under wine,
// and what they left in the prefix.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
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
    EXPECT_TRUE(std::regex_match(values["InstallDate"], std::regex("sz:20\\d\\d[01]\\d[0-3]\\d")))
        << values["InstallDate"];
    values.erase("InstallDate");
    const std::map<std::string, std::string> expected = {
        {"BottomColor", "dword:3349002"},
        {"CopyrightColor", "sz:ECFCFE"},
        {"CopyrightFont", "sz:Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic"},
        {"CopyrightPos", "dword:6"},
        {"CopyrightSize", "sz:1"},
        {"CopyrightText", "sz:Brackwater Examples"},
        {"DisplayIcon", "sz:\"" + uninstaller + "\""},
        {"DisplayName", "sz:Hello"},
        {"DisplayTitle", "sz:Hello Setup"},
        {"DisplayVersion", "sz:1.0.0"},
        {"EstimatedSize", values.count("EstimatedSize") ? values["EstimatedSize"] : "missing"},
        {"HelpLink", "sz:https://example.invalid/hello/help"},
        {"InstallDirCreated", "dword:1"},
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

// A second installation of the same product goes to the earlier folder and counts its shared file once; one
// told by /d: to go elsewhere never moves it silently: an unattended run ends with 1 and says where the product
// is, an interactive one asks (even when the earlier-installation question is turned off), and No cancels.
TEST_F(Install, ReinstallUsesTheEarlierFolderAndCountsSharedFilesOnce) {
    const std::string project =
        "[product]\nname = \"Again\"\ninstall_dir = 'C:\\bw-again'\n"
        "[options]\nno_greeting = true\nno_previous_install_question = true\n"
        "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"common.txt\"\nkind = \"shared\"\n";
    BuiltProduct product = BuildProduct("again", project, {{"a.txt", "again"}, {"common.txt", "shared"}});
    ASSERT_EQ(RunInstaller(product, {"/a"}, "C:\\bw\\again").exitCode, 0);
    EXPECT_EQ(RunInstaller(product, {"/a", "/d:C:\\bw-elsewhere", "/l:C:\\bw-runs\\again.log"}, "C:\\bw\\again").exitCode, 1);
    const std::string log = session().ReadFile("C:\\bw-runs\\again.log").value_or("");
    EXPECT_NE(log.find("Again is already installed in \"C:\\bw-again"), std::string::npos) << log;
    EXPECT_NE(log.find("/d:\"C:\\bw-elsewhere\" names another folder."), std::string::npos) << log;

    DialogOptions answer;
    answer.press = {"#7", "IDOK"};  // No: stay away from the earlier folder; then the cancellation notice
    answer.count = 0;
    DialogRun asked = session().RunWithDialogs(session().Install(product.hostPath, "C:\\bw\\again") +
                                                   " /d:C:\\bw-elsewhere",
                                               answer);
    ASSERT_FALSE(asked.log.dialogs.empty()) << "record in " << asked.recordPath;
    EXPECT_EQ(asked.log.dialogs[0].MessageText(),
              "Again is already installed in \"C:\\bw-again\": /d:\"C:\\bw-elsewhere\" names another folder.\r\n\r\n"
              "Install into \"C:\\bw-again\"?");
    EXPECT_EQ(asked.exitCode, std::optional<uint32_t>(1));
    ASSERT_EQ(RunInstaller(product, {"/a", "/d:c:\\BW-AGAIN\\"}, "C:\\bw\\again").exitCode, 0);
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

// Two products that share install_dir_registry_value: the second finds the first one's folder through the value
// and, since the first product's Uninstall key records that folder, refuses it instead of installing into it;
// also when the folder's name is beyond the code page.
TEST_F(Install, FolderOfAnotherProductFoundThroughASharedValueIsRefused) {
    // Each pair shares a value of its own.
    auto project = [](const std::string& name, const std::string& shared) {
        return "[product]\nname = \"" + name + "\"\ninstall_dir = 'C:\\bw-" + name +
               "'\ninstall_dir_registry_value = '\\HKLM\\Software\\BwShared\\" + shared +
               "'\n[[files]]\nsource = \"a.txt\"\n";
    };
    for (const std::string first : {"Neighbour", "Neighbour \u65e5\u672c"}) {
        SCOPED_TRACE(first);
        const std::string shared = first == "Neighbour" ? "Path" : "PathBeyondTheCodePage";
        ASSERT_EQ(RunInstaller(BuildProduct("neighbour1", project(first, shared), {{"a.txt", "first"}}), {"/a"},
                               "C:\\bw\\neighbour1").exitCode,
                  0);
        EXPECT_EQ(RunInstaller(BuildProduct("neighbour2", project("Intruder", shared), {{"a.txt", "second"}}),
                               {"/a", "/l:C:\\bw-runs\\intruder.log"}, "C:\\bw\\neighbour2")
                      .exitCode,
                  1);
        const std::string log = session().ReadFile("C:\\bw-runs\\intruder.log").value_or("");
        if (first == "Neighbour") {
            EXPECT_NE(log.find("\"C:\\bw-Neighbour\" is the folder of Neighbour, another product: Intruder is not "
                               "installed there."),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(session().ReadFile("C:\\bw-" + first + "\\a.txt").value_or(""), "first");
        EXPECT_FALSE(session().ReadFile("C:\\bw-Intruder\\a.txt").has_value());
    }
}

// A destination that another process holds open is replaced at the next restart (the product replaces locked
// files): the log says so, the move is pending, and when the restart is declined the installer ends with 3010.
TEST_F(Install, HeldFileIsReplacedAtRestartAndTheDeclinedRestartGives3010) {
    auto project = [](const char* version) {
        return std::string("[product]\nname = \"Locked\"\nversion = \"") + version +
               "\"\ninstall_dir = 'C:\\bw-locked'\n[options]\nask_reboot_in_auto_mode = true\nreplace_locked_files = true\n"
               "keep_install_log = true\n"
               "[[files]]\nsource = \"a.txt\"\n";
    };
    ASSERT_EQ(RunInstaller(BuildProduct("locked1", project("1"), {{"a.txt", "one"}}), {"/a"}, "C:\\bw\\locked").exitCode,
              0);
    ASSERT_TRUE(session().HoldFile("C:\\bw-locked\\a.txt", 30)) << "the file was not taken";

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
    const std::string log = session().ReadFile("C:\\bw-locked\\Uninstall\\Install.LOG").value_or("");
    EXPECT_NE(log.find("\"C:\\bw-locked\\a.txt\" was successfully registered for replacement.\r\n"), std::string::npos)
        << log;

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

// The replacement rules on real files: one product whose entries meet existing copies of every sort (plain
// files with older, equal and newer time stamps; DLLs whose version resources say 1.2 or 1.2.0) in the install,
// shared, Fonts and system folders. Each row checks what the file holds afterwards and its line in Install.LOG.
TEST_F(Install, ReplacementMatrix) {
    enum Existing { None, Text, Dll12, Dll120 };
    constexpr long kDay = 86400;
    struct Case {
        const char* name;
        const char* kind;
        const char* replace;
        const char* version;  // the entry's version text; empty: none
        Existing existing;
        long age;             // the existing copy's time stamp against the entry's, in seconds
        bool replaced;        // the entry's bytes are there afterwards
        const char* log;      // what follows the destination in Install.LOG; null: the file is not named there
    } cases[] = {
        {"never.txt", "program", "never", "", Text, -30 * kDay, false, nullptr},
        {"present-missing.txt", "program", "if_present", "", None, 0, false, nullptr},
        {"present.txt", "program", "if_present", "", Text, -30 * kDay, true, nullptr},
        {"absent.txt", "program", "if_absent", "", Text, -30 * kDay, false,
         " was not installed because it already exists.\r\n"},
        {"absent-missing.txt", "program", "if_absent", "", None, 0, true, nullptr},
        {"unless-newer.txt", "program", "unless_newer", "", Text, 30 * kDay, false,
         " was not installed because the existing file is newer.\r\n"},
        {"unless-equal.txt", "program", "unless_newer", "", Text, 0, true, nullptr},
        {"always.txt", "program", "always", "", Text, 30 * kDay, true, nullptr},
        {"shared-older.txt", "shared", "always", "", Text, -30 * kDay, true, " is out of date and will be replaced.\r\n"},
        {"shared-equal.txt", "shared", "always", "", Text, 0, false, " is up to date.\r\n"},
        {"shared-newer.txt", "shared", "always", "", Text, 30 * kDay, false, " is up to date.\r\n"},
        {"bw-matrix-older.ttf", "font", "always", "", Text, -30 * kDay, true, " is out of date and will be replaced.\r\n"},
        {"bw-matrix-equal.ttf", "font", "always", "", Text, 0, false, " is up to date.\r\n"},
        {"bw-matrix-newer-version.dll", "system", "always", "1.2.0", Dll12, -30 * kDay, true,
         " needs replacement because its version (1.2.0) is newer than 1.2 and its date ("},
        {"bw-matrix-same-version.dll", "system", "always", "1.2", Dll12, -30 * kDay, false,
         " was not installed because its version (1.2) is not newer than 1.2\r\n"},
        {"bw-matrix-older-version.dll", "system", "always", "1.2", Dll120, -30 * kDay, false,
         " was not installed because its version (1.2) is not newer than 1.2.0\r\n"},
        {"versioned-equal-date.dll", "versioned", "always", "1.2.0", Dll12, 0, false,
         " was not installed because its date ("},
        {"versioned-newer.dll", "versioned", "always", "1.2.0", Dll12, -30 * kDay, true,
         " needs replacement because its version (1.2.0) is newer than 1.2 and its date ("},
        {"versioned-unless-newer.dll", "versioned", "unless_newer", "1.2.0", Dll12, 30 * kDay, false,
         " was not installed because the existing file is newer.\r\n"},
        {"versioned-absent.dll", "versioned", "if_absent", "1.2.0", Dll12, -30 * kDay, false,
         " was not installed because it already exists.\r\n"},
        {"versioned-missing.dll", "versioned", "always", "1.2", None, 0, true, nullptr},
    };
    constexpr long kEntryTime = 1765800000;  // the product fixture's SOURCE_DATE_EPOCH
    const std::string installDir = "C:\\bw-matrix", sharedDir = "C:\\bw-matrix-shared";
    auto folderOf = [&](const std::string& kind) {
        if (kind == "shared") return sharedDir;
        if (kind == "font") return std::string("C:\\windows\\Fonts");
        if (kind == "system") return std::string("C:\\windows\\system32");
        return installDir;
    };
    auto dll = [&](const char* version) {
        std::ifstream in(session().binDir() + "/tests/bw-version-" + version + ".dll", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string dll12 = dll("1.2"), dll120 = dll("1.2.0");
    ASSERT_FALSE(dll12.empty());
    ASSERT_FALSE(dll120.empty());

    std::string project = "[product]\nname = \"Matrix\"\ninstall_dir = '" + installDir + "'\nshared_dir = '" +
                          sharedDir + "'\n[options]\nkeep_install_log = true\n";
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> before;  // destination → the existing copy's bytes
    for (const Case& c : cases) {
        files[c.name] = std::string("new ") + c.name;
        project += std::string("[[files]]\nsource = \"") + c.name + "\"\nkind = \"" + c.kind + "\"\nreplace = \"" +
                   c.replace + "\"\n";
        if (*c.version) project += std::string("version = \"") + c.version + "\"\n";
        if (std::string(c.kind) == "font") project += std::string("font_name = \"Matrix ") + c.name + "\"\n";
        if (c.existing == None) continue;
        const std::string destination = folderOf(c.kind) + "\\" + c.name;
        const std::string bytes = c.existing == Text ? std::string("old ") + c.name : c.existing == Dll12 ? dll12 : dll120;
        ASSERT_TRUE(session().WriteFile(destination, bytes)) << destination;
        const std::string host = session().HostPath(destination);
        const struct timeval times[2] = {{kEntryTime + c.age, 0}, {kEntryTime + c.age, 0}};
        ASSERT_EQ(utimes(host.c_str(), times), 0) << host;
        before[destination] = bytes;
    }
    RunResult run = RunInstaller(BuildProduct("matrix", project, files), {"/a"}, "C:\\bw\\matrix");
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    const std::string log = session().ReadFile(installDir + "\\Uninstall\\Install.LOG").value_or("");
    ASSERT_FALSE(log.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string destination = folderOf(c.kind) + "\\" + c.name;
        auto content = session().ReadFile(destination);
        if (c.replaced) EXPECT_TRUE(content == files[c.name]) << "the entry's bytes are not there";
        else if (c.existing == None) EXPECT_FALSE(content.has_value()) << "installed";
        else EXPECT_TRUE(content == before[destination]) << "the existing copy was changed";
        // The log names the destination as the installer builds it; the folder's letter case is wine's.
        const size_t at = log.find(std::string("\\") + c.name);
        if (c.log == nullptr) {
            EXPECT_EQ(at, std::string::npos) << log;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.compare(at + 1 + strlen(c.name), strlen(c.log), c.log), 0)
            << log.substr(at, log.find('\n', at) - at);
    }
}

// A batch of a built product in automatic mode: its PAUSE line is left out (it would wait for a key), and its
// output is copied into Install.LOG under the batch's name.
TEST_F(Install, BatchOutputIsLoggedAndPauseLeftOut) {
    const std::string project =
        "[product]\nname = \"Batched\"\ninstall_dir = 'C:\\bw-batched'\n[options]\nkeep_install_log = true\n"
        "log_post_install_batch = true\n[batches]\npost_install = \"\"\"\n@pause\necho Batch says %ProductName% in "
        "%InstallDir%\ncopy /y SETUPBAT.BAT seen.bat >nul\n\"\"\"\n[[files]]\nsource = \"a.txt\"\n";
    RunResult run = RunInstaller(BuildProduct("batched", project, {{"a.txt", "a"}}), {"/a"}, "C:\\bw\\batched");
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    const std::string log = session().ReadFile("C:\\bw-batched\\Uninstall\\Install.LOG").value_or("");
    EXPECT_NE(log.find("\r\nRunning Post-Installation Batch...\r\nBatch says Batched in C:\\bw-batched\r\n"),
              std::string::npos)
        << log;
    // The batch as it ran, copied by itself: no PAUSE left.
    const std::string seen = session().ReadFile("C:\\bw-batched\\seen.bat").value_or("");
    EXPECT_NE(seen.find("echo Batch says"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("pause"), std::string::npos) << seen;
}

// A batch's exit code goes into the log. A batch that exits with 3 does not stop the installation unless the
// product asks that it succeed: then a batch before the files fails it and what it did so far is undone, and a
// post-installation batch, past the point where anything can be undone, makes it an installation with failures.
TEST_F(Install, FailingBatchFailsTheInstallationOnlyWhenItMustSucceed) {
    struct Case {
        const char* name;
        const char* batches;  // [batches] and [options] lines
        int exitCode;
        bool installed;
        const char* logLine;  // in Install.LOG when installed, else in the run's log
    } cases[] = {
        {"tolerated", "[batches]\npre_install = \"exit /b 3\"\n", 0, true, "Pre-Installation Batch exit code: 3\r\n"},
        {"required", "[batches]\npre_install = \"exit /b 3\"\n[options]\npre_install_batch_must_succeed = true\n", 1,
         false, "Pre-Installation Batch failed with exit code 3.\r\n\r\nRequired was not installed: the changes"},
        {"succeeding", "[batches]\npre_install = \"exit /b 0\"\n[options]\npre_install_batch_must_succeed = true\n", 0,
         true, "Pre-Installation Batch exit code: 0\r\n"},
        {"post", "[batches]\npost_install = \"exit /b 3\"\n[options]\npost_install_batch_must_succeed = true\n", 1, true,
         "Post-Installation Batch failed with exit code 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string title = c.name;
        title[0] = static_cast<char>(toupper(title[0]));
        const std::string dir = std::string("C:\\bw-batch-exit\\") + c.name;
        const std::string project = "[product]\nname = \"" + title + "\"\ninstall_dir = '" + dir +
                                    "'\n[[files]]\nsource = \"a.txt\"\n" + c.batches +
                                    (std::string(c.batches).find("[options]") == std::string::npos ? "[options]\n" : "") +
                                    "keep_install_log = true\n";
        const std::string runLog = std::string("C:\\bw-runs\\batch-exit-") + c.name + ".log";
        RunResult run = RunInstaller(BuildProduct(std::string("batch-exit-") + c.name, project, {{"a.txt", "a"}}),
                                     {"/a", "/l:" + runLog}, "C:\\bw\\batch-exit");
        EXPECT_EQ(run.exitCode, c.exitCode) << "output in " << run.outputPath;
        EXPECT_EQ(session().ReadFile(dir + "\\a.txt").has_value(), c.installed);
        const std::string log = c.installed ? session().ReadFile(dir + "\\Uninstall\\Install.LOG").value_or("")
                                            : session().ReadFile(runLog).value_or("");
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        if (!c.installed) {
            EXPECT_FALSE(session().ReadFile(dir + "\\Uninstall\\Uninstall.DAT").has_value());
        }
    }
}

// With refuse_downgrade an earlier installation of a newer version stays: /a ends with 1 and a log line, an
// interactive run shows the reason and ends with 1. Without the option the older version installs over it.
TEST_F(Install, DowngradeIsRefusedOnlyWhenTheProductAsks) {
    auto project = [](const char* version, bool refuse) {
        return std::string("[product]\nname = \"Downgraded\"\nversion = \"") + version +
               "\"\ninstall_dir = 'C:\\bw-downgraded'\n[options]\nno_greeting = true\n"
               "no_previous_install_question = true\n" + (refuse ? "refuse_downgrade = true\n" : "") +
               "[[files]]\nsource = \"a.txt\"\n";
    };
    ASSERT_EQ(RunInstaller(BuildProduct("downgraded2", project("2.0", false), {{"a.txt", "two"}}), {"/a"},
                           "C:\\bw\\downgraded")
                  .exitCode,
              0);
    // The same version again is no downgrade.
    BuiltProduct same = BuildProduct("downgraded2r", project("2.0", true), {{"a.txt", "two"}});
    EXPECT_EQ(RunInstaller(same, {"/a"}, "C:\\bw\\downgraded").exitCode, 0);

    BuiltProduct refusing = BuildProduct("downgraded1r", project("1.0", true), {{"a.txt", "one"}});
    EXPECT_EQ(RunInstaller(refusing, {"/a", "/l:C:\\bw-runs\\downgraded.log"}, "C:\\bw\\downgraded").exitCode, 1);
    const std::string expected =
        "A newer version of Downgraded (2.0) is installed in \"C:\\bw-downgraded\": version 1.0 does not replace it.";
    const std::string log = session().ReadFile("C:\\bw-runs\\downgraded.log").value_or("");
    EXPECT_NE(log.find(expected), std::string::npos) << log;

    DialogOptions answer;
    answer.press = {"OK"};
    DialogRun shown = session().RunWithDialogs(session().Install(refusing.hostPath, "C:\\bw\\downgraded"), answer);
    ASSERT_FALSE(shown.log.dialogs.empty()) << "record in " << shown.recordPath;
    EXPECT_EQ(shown.log.dialogs[0].MessageText(), expected);
    EXPECT_EQ(shown.exitCode, std::optional<uint32_t>(1));
    EXPECT_EQ(session().ReadFile("C:\\bw-downgraded\\a.txt").value_or(""), "two");

    BuiltProduct allowing = BuildProduct("downgraded1", project("1.0", false), {{"a.txt", "one"}});
    EXPECT_EQ(RunInstaller(allowing, {"/a"}, "C:\\bw\\downgraded").exitCode, 0);
    EXPECT_EQ(session().ReadFile("C:\\bw-downgraded\\a.txt").value_or(""), "one");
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
