// Install and uninstall end to end: the prefix before an installation and after its uninstallation (run the way
// a deployment tool runs QuietUninstallString, then the self-removal batch) are the same, apart from a short,
// documented list of what wine itself changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUninstallRoot = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Changed by wine or by the test harness whatever the product does: temporary folders, the harness's own files
// (C:\bw, C:\bw-runs, the products it builds), wine's per-session files and the Windows Installer's own cache
// (made by the first package any test installs). Compared without case, as Windows names are.
bool IgnoredFile(const std::string& relative) {
    static const char* const kPrefixes[] = {"bw/", "bw-runs/", "windows/temp/", "users/", "windows/logs/",
                                            "windows/installer/", "programdata/microsoft/windows/"};
    std::string lower = relative;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* prefix : kPrefixes)
        if (lower.rfind(prefix, 0) == 0) return true;
    return false;
}

// Inside those, the folders that hold the products' shortcuts are compared like everything else: every start
// menu and the desktop for all users (the current user's desktop is the session's home, outside the prefix).
bool LinkFolder(const std::string& relative) {
    return relative.find("/Start Menu/") != std::string::npos || relative.rfind("users/Public/Desktop/", 0) == 0;
}
bool MayHoldLinkFolders(const std::string& relative) {
    return relative.rfind("users/", 0) == 0 || relative.rfind("ProgramData/Microsoft/Windows/", 0) == 0;
}

// Registry parts that wine rewrites on its own (MRU lists, the session's volatile keys, time stamps, fonts), the
// Windows Installer's bookkeeping (made by the first package any test installs), and the applet list's key, which
// Windows always has and a fresh wine prefix lacks until something is written into it.
bool IgnoredKey(const std::string& path) {
    static const char* const kParts[] = {"\\Explorer\\", "\\Wine\\", "\\Fonts", "\\RecentDocs", "\\Time Zones",
                                         "\\Session Manager\\PendingFileRenameOperations", "\\Classes\\Installer\\",
                                         "\\CurrentVersion\\Installer\\"};
    for (const char* part : kParts)
        if (path.find(part) != std::string::npos) return true;
    const std::string appletKey = "\\Control Panel\\Cpls\\";
    return path.size() >= appletKey.size() && path.compare(path.size() - appletKey.size(), appletKey.size(), appletKey) == 0;
}

struct Snapshot {
    std::map<std::string, uintmax_t> files;      // path below drive_c → size (folders: -1)
    std::map<std::string, std::string> values;   // key path + "\" + value name → type and bytes
};

Snapshot Take(WineSession& session) {
    Snapshot s;
    const fs::path root = session.HostPath("C:\\");
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), root).generic_string();
        if (IgnoredFile(relative + "/") && !LinkFolder(relative + "/")) {
            if (it->is_directory() && !MayHoldLinkFolders(relative + "/")) it.disable_recursion_pending();
            continue;
        }
        s.files[relative] = it->is_directory() ? uintmax_t(-1) : it->file_size();
    }
    for (const char* key : {"HKLM\\Software", "HKCU\\Software", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"}) {
        auto exported = session.ExportRegistry(key);
        if (!exported) continue;
        for (const RegKey& k : exported->keys) {
            if (IgnoredKey(k.path + "\\")) continue;
            s.values[k.path + "\\"] = "(key)";
            for (const auto& [name, value] : k.values) {
                if (IgnoredKey(k.path + "\\" + name)) continue;
                s.values[k.path + "\\" + name] =
                    std::to_string(value.type) + ":" + std::string(value.data.begin(), value.data.end()) + value.text;
            }
        }
    }
    return s;
}

template <class Map>
std::string Differences(const Map& before, const Map& after) {
    std::string out;
    for (const auto& [k, v] : after)
        if (!before.count(k)) out += "  added: " + k + "\n";
        else if (before.at(k) != v) out += "  changed: " + k + "\n";
    for (const auto& [k, v] : before)
        if (!after.count(k)) out += "  removed: " + k + "\n";
    return out;
}

class RoundTrip : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
        // As on every Windows system, the shared-file counts have their key before anything is installed.
        session().Run("C:\\windows\\system32\\reg.exe",
                      {"add", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "/f"});
        // An earlier test's uninstallation may still be removing its folders: the first snapshot waits for it.
        ASSERT_TRUE(session().WaitForSelfRemoval(""));
    }
    static WineSession& session() { return WineSession::Get(); }

    // Runs the product's QuietUninstallString (its program and arguments) and waits for the self-removal batch
    // to take the program away.
    void Uninstall(const std::string& keyName, int expectedExit = 0) {
        auto exported = session().ExportRegistry("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + keyName);
        ASSERT_TRUE(exported.has_value()) << keyName << " is not installed";
        const RegKey* key = exported->Find(kUninstallRoot + keyName);
        ASSERT_NE(key, nullptr);
        const RegValue* quiet = key->Find("QuietUninstallString");
        ASSERT_NE(quiet, nullptr);
        // "\"C:\...\Uninstall.exe\" /a /u:\"Name\""
        const std::string& command = quiet->text;
        const size_t close = command.find('"', 1);
        ASSERT_TRUE(command[0] == '"' && close != std::string::npos) << command;
        const std::string program = command.substr(1, close - 1);
        ASSERT_EQ(command.substr(close + 1), " /a /u:\"" + keyName + "\"");
        RunResult run = session().Run(program, {"/a", "/u:" + keyName}, 120);
        EXPECT_EQ(run.exitCode, expectedExit) << "output in " << run.outputPath;
        // The exit code arrives after every file of the product is gone; only the program itself and its
        // folders wait for the batch, which ends by deleting itself.
        EXPECT_TRUE(session().WaitForSelfRemoval(program)) << "the self-removal batch did not end";
    }
};

TEST_F(RoundTrip, HelloLeavesNothingBehind) {
    // An earlier installation of the example by other tests is taken away first.
    if (session().ExportRegistry("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello")) Uninstall("Hello");
    BuiltProduct hello = BuildExampleHello();
    ASSERT_TRUE(hello.ok) << hello.error;
    const std::string setup = session().Install(hello.hostPath, "C:\\bw\\roundtrip");

    ASSERT_FALSE(session().ReadFile("C:\\Program Files\\Brackwater Examples\\Hello\\installed.txt").has_value())
        << "an earlier uninstallation left the batch's file behind";
    Snapshot before = Take(session());
    // Installed twice: the second run is a reinstallation that keeps the up-to-date files, and the uninstaller must
    // still take them and their folders away.
    for (int run = 0; run < 2; ++run) {
        RunResult install = session().Run(setup, {"/a"}, 120);
        ASSERT_EQ(install.exitCode, 0) << "output in " << install.outputPath;
    }
    ASSERT_TRUE(session().ReadFile("C:\\Program Files\\Brackwater Examples\\Hello\\README.txt").has_value());
    Uninstall("Hello");
    Snapshot after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");
}

// The setup program itself run with /u (a copy of it, as an administrator keeps one): the product goes, the
// installed uninstaller and its folder with it, and the program that was run stays where it is.
TEST_F(RoundTrip, SetupProgramRunWithUninstallLeavesItselfAndNothingElse) {
    BuiltProduct product = BuildProduct("copyuninstall",
                                        "[product]\nname = \"CopyUninstall\"\ninstall_dir = 'C:\\bw-copyuninstall'\n"
                                        "[[files]]\nsource = \"a.txt\"\n",
                                        {{"a.txt", "a"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\copyuninstall");
    Snapshot before = Take(session());
    ASSERT_EQ(session().Run(setup, {"/a"}, 120).exitCode, 0);
    ASSERT_TRUE(session().ReadFile("C:\\bw-copyuninstall\\Uninstall\\Uninstall.exe").has_value());
    const std::string copy = "C:\\bw\\copyuninstall\\copy of setup.exe";
    ASSERT_TRUE(session().WriteFile(copy, session().ReadFile(setup).value_or("")));

    RunResult run = session().Run(copy, {"/a", "/u:CopyUninstall"}, 120);
    EXPECT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    EXPECT_TRUE(session().WaitForSelfRemoval("C:\\bw-copyuninstall\\Uninstall\\Uninstall.exe"))
        << "the installed uninstaller was not removed";
    EXPECT_TRUE(session().ReadFile(copy).has_value()) << "the program that was run deleted itself";
    Snapshot after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");
}

// A product that uses every integration: shortcuts of every kind that a fixed disk allows (for all users, a
// desktop folder with its icon, a subfolder and a name outside the code page), a file and a folder named outside
// the code page, registry entries for the
// machine and for every user, and associations, one of them on an extension another program owns.
TEST_F(RoundTrip, ShortcutsRegistryAndAssociationsLeaveNothingBehind) {
    const std::string project = R"([product]
name = "Everything 日本"
install_dir = 'C:\bw-everything'
start_menu = 'Brackwater Tests\Everything é'
registry_key = 'Brackwater Tests\Everything'
shortcuts_for_all_users = true
desktop_folder = "Everything Folder"
desktop_folder_icon = "folder.ico"
[options]
uninstaller_desktop_shortcut = true
uninstaller_data_dir_shortcut = true
log_start_menu_shortcut = true
keep_install_log = true
copy_readme_texts = true
[wizard]
readme = ["r.txt"]
[[files]]
source = "app.exe"
desktop_shortcut = true
start_menu_shortcut = true
[[files]]
source = "日本.txt"
dir = 'docs 日本'
[[shortcuts]]
target = '%InstallDir%\app.exe'
title = 'Sub\日本'
start_menu = true
startup = true
folder = '%InstallDir%\links'
[[registry]]
key = '\HKAU\Software\Brackwater Tests\Everything\User'
name = "Who"
value = "me"
[[registry]]
key = '\HKLM\Software\Brackwater Tests\Everything\Machine'
name = "N"
type = "dword"
value = 7
[[associations]]
extension = "bwevery"
file_type = "Bw.Every"
description = "Every document"
icon = '%InstallDir%\app.exe,0'
command = '"%InstallDir%\app.exe" "%1"'
[[associations]]
extension = "bweveryown"
file_type = "Bw.Every"
command = '"%InstallDir%\app.exe" "%1"'
)";
    // Named beyond the code page: the key, /u:, the uninstaller's shortcuts and the associations' backup values
    // carry the name whole.
    const std::string name = "Everything \xE6\x97\xA5\xE6\x9C\xAC";
    if (session().ExportRegistry("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name))
        Uninstall(name);
    fs::remove_all(session().HostPath("C:\\bw-everything"));
    // The shortcut folders for all users exist on every Windows system (a fresh wine prefix lacks Startup).
    fs::create_directories(session().HostPath("C:\\users\\Public\\Desktop"));
    fs::create_directories(session().HostPath("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"));
    std::ifstream icon(std::string(BW_SOURCE_DIR) + "/resources/brackwater.ico", std::ios::binary);
    const std::string iconBytes((std::istreambuf_iterator<char>(icon)), std::istreambuf_iterator<char>());
    BuiltProduct product =
        BuildProduct("everything", project, {{"app.exe", "MZ"}, {"r.txt", "readme"}, {"folder.ico", iconBytes}, {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "nihon"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\everything");
    auto reg = [&](const std::vector<std::string>& args) { session().Run("C:\\windows\\system32\\reg.exe", args); };
    reg({"add", "HKCR\\.bweveryown", "/ve", "/d", "Other.Every", "/f"});

    Snapshot before = Take(session());
    ASSERT_EQ(session().Run(setup, {"/a"}, 120).exitCode, 0);
    const std::string log = session().ReadFile("C:\\bw-everything\\Uninstall\\Install.LOG").value_or("");
    EXPECT_EQ(log.find("FAILURE SUMMARY"), std::string::npos) << log;
    Snapshot installed = Take(session());
    const std::string added = Differences(before.files, installed.files);
    for (const char* link : {"users/Public/Desktop/Everything Folder/app.exe.LNK", "users/Public/Desktop/Everything Folder/Desktop.ini",
                             "/Start Menu/Programs/Brackwater Tests/Everything \xC3\xA9/Sub/\xE6\x97\xA5\xE6\x9C\xAC.LNK",
                             "bw-everything/links/Sub/\xE6\x97\xA5\xE6\x9C\xAC.LNK", "bw-everything/readme.txt",
                             "bw-everything/docs \xE6\x97\xA5\xE6\x9C\xAC/\xE6\x97\xA5\xE6\x9C\xAC.txt",
                             "users/Public/Desktop/Everything Folder/Uninstall Everything \xE6\x97\xA5\xE6\x9C\xAC.LNK",
                             "bw-everything/Uninstall/Uninstall Everything \xE6\x97\xA5\xE6\x9C\xAC.LNK"})
        EXPECT_NE(added.find(link), std::string::npos) << link << " is not installed:\n" << added;
    // The owned extension's type is kept under the product's own backup value.
    auto owned = session().ExportRegistry("HKCR\\.bweveryown");
    ASSERT_TRUE(owned.has_value());
    const RegValue* backup = owned->keys.front().Find(name + " Backup");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->text, "Other.Every");
    Uninstall(name);
    Snapshot after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");
    reg({"delete", "HKCR\\.bweveryown", "/f"});
}

TEST_F(RoundTrip, KeepLogAtUninstallLeavesOnlyTheLog) {
    const std::string project =
        "[product]\nname = \"KeepLog\"\ninstall_dir = 'C:\\bw-keeplog\\app'\n[options]\nkeep_install_log = true\n"
        "keep_log_at_uninstall = true\n[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"sub/b.txt\"\ndir = \"sub\"\n";
    BuiltProduct product = BuildProduct("keeplog", project, {{"a.txt", "a"}, {"sub/b.txt", "b"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\keeplog");
    fs::remove_all(session().HostPath("C:\\bw-keeplog"));  // the log an earlier run of this test kept
    Snapshot before = Take(session());
    ASSERT_EQ(session().Run(setup, {"/a"}, 120).exitCode, 0);
    Uninstall("KeepLog");
    Snapshot after = Take(session());
    const std::string expected = "  added: bw-keeplog\n  added: bw-keeplog/app\n  added: bw-keeplog/app/Uninstall\n"
                                 "  added: bw-keeplog/app/Uninstall/Install.LOG\n";
    EXPECT_EQ(Differences(before.files, after.files), expected);
    EXPECT_EQ(Differences(before.values, after.values), "");
}

// The path the system's program list takes: UninstallString, outside automatic mode. The uninstaller carries no
// installation data: its question and report come from the texts the installation wrote into Uninstall.DAT. A
// product named beyond the code page (日本) shows its name in every text, and its key, /u:, install folder
// (through %ProductName%) and start-menu folder carry it whole.
TEST_F(RoundTrip, InteractiveUninstallerSpeaksTheProductsTexts) {
    for (const std::string name : {"Spoken", "Spoken \xE6\x97\xA5\xE6\x9C\xAC"}) {
        SCOPED_TRACE(name);
        const std::string project =
            "[product]\nname = \"" + name + "\"\ninstall_dir = 'C:\\bw-spoken\\%ProductName%'\n[[files]]\nsource = \"a.txt\"\n";
        BuiltProduct product = BuildProduct("spoken", project, {{"a.txt", "a"}});
        ASSERT_TRUE(product.ok) << product.error;
        const std::string setup = session().Install(product.hostPath, "C:\\bw\\spoken");
        Snapshot before = Take(session());
        ASSERT_EQ(session().Run(setup, {"/a"}, 120).exitCode, 0);
        EXPECT_EQ(session().ReadFile("C:\\bw-spoken\\" + name + "\\a.txt").value_or(""), "a");
        const std::string added = Differences(before.files, Take(session()).files);
        const std::string link = "/Start Menu/Programs/" + name + "/Uninstall " + name + ".LNK";
        EXPECT_NE(added.find(link), std::string::npos) << link << " is not installed:\n" << added;

        auto exported = session().ExportRegistry("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name);
        ASSERT_TRUE(exported.has_value());
        const RegKey* key = exported->Find(std::string(kUninstallRoot) + name);
        ASSERT_NE(key, nullptr);
        ASSERT_NE(key->Find("DisplayName"), nullptr);
        EXPECT_EQ(key->Find("DisplayName")->text, name);
        const RegValue* command = key->Find("UninstallString");
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->text.substr(command->text.find('"', 1) + 1), " /u:\"" + name + "\"");
        // Yes to the question; the progress page is recorded as soon as it is seen (its spec waits for its prompt,
        // which it has from the start), and again whenever its texts stand still for a moment on a slow machine
        // (the watcher records a page left open by a press once its contents settle); OK to the report.
        DialogRun run = session().RunWithDialogs(command->text, {{"#6", "wait:1009=Please wait", "#1"}, 3, 120});
        std::vector<DialogRecord> boxes, pages;
        for (const DialogRecord& d : run.log.dialogs) (d.MessageText().empty() ? pages : boxes).push_back(d);
        ASSERT_FALSE(pages.empty()) << "records: " << run.recordPath;
        for (const DialogRecord& page : pages) {
            EXPECT_EQ(page.caption, "Uninstall " + name) << "records: " << run.recordPath;
            const std::vector<std::string> texts = page.StaticTexts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), "Please wait while " + name + " is being removed."),
                      texts.end())
                << "records: " << run.recordPath;
        }
        ASSERT_EQ(boxes.size(), 2u) << "records: " << run.recordPath;
        EXPECT_EQ(boxes[0].caption, "Uninstall " + name);
        EXPECT_EQ(boxes[0].MessageText(),
                  "Do you want to remove " + name + " and all of its components from your computer?");
        EXPECT_EQ(boxes[1].caption, "Uninstall Complete");
        EXPECT_EQ(boxes[1].MessageText(), name + " has been removed from your computer.");
        ASSERT_TRUE(run.exitCode.has_value());
        EXPECT_EQ(*run.exitCode, 0u);
        EXPECT_TRUE(session().WaitForSelfRemoval(command->text.substr(1, command->text.find('"', 1) - 1)));
        Snapshot after = Take(session());
        EXPECT_EQ(Differences(before.files, after.files), "");
        EXPECT_EQ(Differences(before.values, after.values), "");
    }
}

// A product that adds its folder to PATH: install then uninstall gives PATH back exactly, whether the folder was
// absent (it is added as the last entry and taken out again) or listed already in another letter case (it stays).
TEST_F(RoundTrip, PathComesBackExactly) {
    const std::string environment = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment";
    auto readPath = [&]() -> std::string {
        auto exported = session().ExportRegistry(environment);
        if (!exported || exported->keys.empty()) return "?";
        const RegValue* path = exported->keys.front().Find("Path");
        return path == nullptr ? "?" : path->text;
    };
    auto setPath = [&](const std::string& value) {
        session().Run("C:\\windows\\system32\\reg.exe",
                      {"add", environment, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", value, "/f"});
    };
    const std::string original = readPath();
    ASSERT_NE(original, "?");
    const std::string project =
        "[product]\nname = \"OnPath\"\ninstall_dir = 'C:\\bw-onpath\\Tool'\n[options]\n"
        "add_install_dir_to_path = true\n[[files]]\nsource = \"tool.txt\"\n";
    BuiltProduct product = BuildProduct("onpath", project, {{"tool.txt", "t"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\onpath");

    const std::string kCases[] = {"%SystemRoot%\\system32;%SystemRoot%", "C:\\x;c:\\BW-ONPATH\\tool",
                                  "c:\\bw-onpath\\TOOL;C:\\x"};
    for (const std::string& before : kCases) {
        SCOPED_TRACE(before);
        setPath(before);
        ASSERT_EQ(session().Run(setup, {"/a"}, 120).exitCode, 0);
        const std::string installed = readPath();
        if (before.find("TOOL") == std::string::npos && before.find("tool") == std::string::npos)
            EXPECT_EQ(installed, before + ";C:\\bw-onpath\\Tool");
        else
            EXPECT_EQ(installed, before);
        Uninstall("OnPath");
        EXPECT_EQ(readPath(), before);
    }
    setPath(original);
}

// A product that registers every kind of component (a font, a Windows Installer package removed with it, a COM
// server, a type library, a control-panel applet, an INF driver, a bound program) and opens the firewall leaves
// nothing behind. Two files are taken away before the comparison: the test COM server marks its unregistration
// with a file of its own beside it (the tool's doing), and wine's SetupCopyOEMInf leaves a ".pnf" beside the
// driver store's copy that its SetupUninstallOEMInf does not delete with the INF (Windows deletes both).
// Every kind of registered component goes at the uninstallation, also after an upgrade that found the
// components up to date (the same font file, a package, an applet and a driver that the new version leaves as
// they are) and so registered nothing for them itself.
TEST_F(RoundTrip, RegisteredComponentsLeaveNothingBehind) {
    auto tool = [&](const std::string& name) {
        std::ifstream in(session().binDir() + "/tests/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::ifstream fontFile("/usr/share/gocode/src/golang.org/x/image/font/testdata/glyfTest.ttf", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(fontFile)), {});
    ASSERT_FALSE(font.empty()) << "the test font is missing (scripts/setup.sh installs it)";
    auto project = [](const char* version, const char* keep) {
        return std::string("[product]\nname = \"RoundComponents\"\nversion = \"") + version +
               "\"\ninstall_dir = 'C:\\bw-roundcomponents'\n"
               "[options]\nbind_executables = true\nkeep_install_log = true\n"
               "[[files]]\nsource = \"glyfTest.ttf\"\nkind = \"font\"\nfont_name = \"glyfTest\"\n"
               "[[files]]\nsource = \"bw-round-server.dll\"\nkind = \"system_com\"\n"
               "[[files]]\nsource = \"bw-round.tlb\"\nkind = \"system_typelib\"\n"
               "[[files]]\nsource = \"bw-package.msi\"\nkind = \"msi\"\nmsi_ui_level = \"none\"\nuninstall_package = true\n" +
               keep + "[[files]]\nsource = \"round.cpl\"\nkind = \"control_panel_applet\"\n" + keep +
               "[[files]]\nsource = \"round.inf\"\nkind = \"driver\"\n" + keep +
               "[[files]]\nsource = \"round.exe\"\n"
               "[[firewall]]\nport = 8081\nname = \"Round\"\nudp = true\n"
               "[[firewall]]\nprogram = 'round.exe'\nname = \"Round program\"\n";
    };
    const std::string inf = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Sample\r\n"
                            "ClassGuid={78A1C341-4539-11d3-B88D-00C04FAD5171}\r\nProvider=Brackwater\r\n";
    const std::map<std::string, std::string> files = {
        {"glyfTest.ttf", font}, {"bw-round-server.dll", tool("bw-com-server.dll")}, {"bw-round.tlb", tool("bw-typelib.tlb")},
        {"bw-package.msi", tool("bw-package.msi")}, {"round.cpl", "applet"}, {"round.inf", inf},
        {"round.exe", tool("bw-hold-file.exe")}};
    BuiltProduct first = BuildProduct("roundcomponents", project("1", ""), files);
    BuiltProduct upgrade = BuildProduct("roundcomponents2", project("2", "replace = \"if_absent\"\n"), files);
    ASSERT_TRUE(first.ok && upgrade.ok) << first.error << upgrade.error;
    const std::string setup = session().Install(first.hostPath, "C:\\bw\\roundcomponents");
    const std::string setup2 = session().Install(upgrade.hostPath, "C:\\bw\\roundcomponents2");
    const char* fontsKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

    for (bool upgraded : {false, true}) {
        SCOPED_TRACE(upgraded ? "after an upgrade" : "installed once");
        Snapshot before = Take(session());
        RunResult install = session().Run(setup, {"/a"}, 180);
        ASSERT_EQ(install.exitCode, 0) << "output in " << install.outputPath;
        ASSERT_TRUE(session().ReadFile("C:\\windows\\Fonts\\glyfTest.ttf").has_value());
        const std::string log = session().ReadFile("C:\\bw-roundcomponents\\Uninstall\\Install.LOG").value_or("");
        EXPECT_NE(log.find("Registering font \"glyfTest\" (glyfTest.ttf)...OK\r\n"), std::string::npos) << log;
        if (upgraded) {
            install = session().Run(setup2, {"/a"}, 180);
            ASSERT_EQ(install.exitCode, 0) << "output in " << install.outputPath;
            const std::string log2 = session().ReadFile("C:\\bw-roundcomponents\\Uninstall\\Install.LOG").value_or("");
            EXPECT_NE(log2.find("glyfTest.ttf is up to date."), std::string::npos) << log2;
            EXPECT_NE(log2.find("bw-package.msi was not installed because it already exists."), std::string::npos)
                << log2;
        }
        Uninstall("RoundComponents");
        fs::remove(session().HostPath("C:\\windows\\system32\\bw-round-server.dll.unregistered"));
        fs::remove(session().HostPath("C:\\windows\\inf\\round.pnf"));
        Snapshot after = Take(session());
        EXPECT_EQ(Differences(before.files, after.files), "");
        EXPECT_EQ(Differences(before.values, after.values), "");
        // The font's value is left out of the snapshots (wine rewrites the key): asked for on its own.
        auto fonts = session().ExportRegistry(fontsKey);
        ASSERT_TRUE(fonts.has_value());
        ASSERT_NE(fonts->Find(fontsKey), nullptr);
        EXPECT_EQ(fonts->Find(fontsKey)->Find("glyfTest"), nullptr);
    }
}


// A run that does not complete leaves the prefix as it found it: a file that cannot be placed fails the
// installation and undoes what it changed, and an upgrade that fails leaves the earlier version as it was.
TEST_F(RoundTrip, FailedInstallationsLeaveThePrefixAsItWas) {
    // c.txt is to go below a file, where no folder can be made.
    const std::string blocker = "C:\\bw-blocker.txt";
    session().WriteFile(blocker, "in the way");
    auto project = [](const std::string& name, bool blocked) {
        return "[product]\nname = \"" + name + "\"\nversion = \"" + (blocked ? "2" : "1") +
               "\"\ninstall_dir = 'C:\\bw-failing\\" + name + "'\n[[files]]\nsource = \"a.txt\"\n"
               "[[files]]\nsource = \"sub/b.txt\"\ndir = \"sub\"\n" +
               (blocked ? "[[files]]\nsource = \"c.txt\"\ndestination = 'C:\\bw-blocker.txt\\c.txt'\n" : "");
    };
    fs::remove_all(session().HostPath("C:\\bw-failing"));

    // A first installation.
    BuiltProduct failing = BuildProduct("failing", project("Failing", true), {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}});
    ASSERT_TRUE(failing.ok) << failing.error;
    const std::string setup = session().Install(failing.hostPath, "C:\\bw\\failing");
    Snapshot before = Take(session());
    RunResult run = session().Run(setup, {"/a", "/l:C:\\bw-runs\\failing.log"}, 120);
    EXPECT_EQ(run.exitCode, 1) << "output in " << run.outputPath;
    const std::string log = session().ReadFile("C:\\bw-runs\\failing.log").value_or("");
    EXPECT_NE(log.find("Failing was not installed: the changes of this installation were undone."), std::string::npos) << log;
    EXPECT_NE(log.find("C:\\bw-blocker.txt\\c.txt"), std::string::npos) << log;
    Snapshot after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");

    // An upgrade: version 1 installs, version 2 replaces a.txt and fails; version 1 is still whole afterwards,
    // and its uninstallation takes everything away.
    BuiltProduct first = BuildProduct("upgraded1", project("Upgraded", false), {{"a.txt", "one"}, {"sub/b.txt", "b"}});
    BuiltProduct second = BuildProduct("upgraded2", project("Upgraded", true), {{"a.txt", "two"}, {"sub/b.txt", "b2"}, {"c.txt", "c"}});
    ASSERT_TRUE(first.ok && second.ok) << first.error << second.error;
    const std::string setup1 = session().Install(first.hostPath, "C:\\bw\\upgraded1");
    const std::string setup2 = session().Install(second.hostPath, "C:\\bw\\upgraded2");
    before = Take(session());
    ASSERT_EQ(session().Run(setup1, {"/a"}, 120).exitCode, 0);
    Snapshot installed = Take(session());
    EXPECT_EQ(session().Run(setup2, {"/a"}, 120).exitCode, 1);
    EXPECT_EQ(session().ReadFile("C:\\bw-failing\\Upgraded\\a.txt").value_or("?"), "one");
    EXPECT_EQ(session().ReadFile("C:\\bw-failing\\Upgraded\\sub\\b.txt").value_or("?"), "b");
    after = Take(session());
    EXPECT_EQ(Differences(installed.files, after.files), "");
    EXPECT_EQ(Differences(installed.values, after.values), "");
    Uninstall("Upgraded");
    after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");
    fs::remove(session().HostPath(blocker));
}

// A failed installation also undoes what its file stage did besides writing files: a font's value and its
// place in the font table, an applet's value (one that existed before gets its earlier content back), and the
// files that a conditional deletion took away come back. What a batch did before the files is not undone, and
// the log says so.
TEST_F(RoundTrip, FailedInstallationRestoresValuesAndDeletedFiles) {
    std::ifstream fontFile("/usr/share/gocode/src/golang.org/x/image/font/testdata/glyfTest.ttf", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(fontFile)), {});
    ASSERT_FALSE(font.empty()) << "the test font is missing (scripts/setup.sh installs it)";
    const std::string blocker = "C:\\bw-undo-blocker.txt";
    session().WriteFile(blocker, "in the way");
    session().WriteFile("C:\\bw-undo-user\\old.log", "the user's log");
    session().WriteFile("C:\\bw-undo-user\\keep.txt", "kept");
    const std::string cpls = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls";
    const std::string fonts = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
    session().Run("C:\\windows\\system32\\reg.exe",
                  {"add", cpls, "/v", "Undo Applet", "/t", "REG_SZ", "/d", "C:\\earlier\\undo.cpl", "/f"});
    const std::string project =
        "[product]\nname = \"Undone\"\ninstall_dir = 'C:\\bw-undone'\n[batches]\npre_install = \"rem changes nothing\"\n"
        "[[conditional_delete]]\npattern = 'C:\\bw-undo-user\\*.log'\n"
        "[[files]]\nsource = \"bw-undo.ttf\"\nkind = \"font\"\nfont_name = \"Undo Face\"\n"
        "[[files]]\nsource = \"undo.cpl\"\nkind = \"control_panel_applet\"\napplet_name = \"Undo Applet\"\n"
        "[[files]]\nsource = \"c.txt\"\ndestination = 'C:\\bw-undo-blocker.txt\\c.txt'\n";
    BuiltProduct product = BuildProduct("undone", project, {{"bw-undo.ttf", font}, {"undo.cpl", "applet"}, {"c.txt", "c"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\undone");
    Snapshot before = Take(session());
    RunResult run = session().Run(setup, {"/a", "/l:C:\\bw-runs\\undone.log"}, 120);
    EXPECT_EQ(run.exitCode, 1) << "output in " << run.outputPath;
    const std::string log = session().ReadFile("C:\\bw-runs\\undone.log").value_or("");
    EXPECT_NE(log.find("Deleted file: C:\\bw-undo-user\\old.log"), std::string::npos) << log;
    EXPECT_NE(log.find("Undone was not installed: the changes of this installation were undone."), std::string::npos) << log;
    EXPECT_NE(log.find("Rollback: what the batches before the files did is not undone."), std::string::npos) << log;

    Snapshot after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");
    EXPECT_EQ(session().ReadFile("C:\\bw-undo-user\\old.log").value_or("?"), "the user's log");
    auto value = [&](const std::string& key, const std::string& name) -> std::optional<std::string> {
        auto exported = session().ExportRegistry(key);
        if (!exported) return std::nullopt;
        const RegKey* k = exported->Find("HKEY_LOCAL_MACHINE" + key.substr(4));
        const RegValue* v = k == nullptr ? nullptr : k->Find(name);
        return v == nullptr ? std::nullopt : std::optional<std::string>(v->text);
    };
    EXPECT_EQ(value(cpls, "Undo Applet").value_or("missing"), "C:\\earlier\\undo.cpl");
    EXPECT_EQ(value(fonts, "Undo Face").value_or("missing"), "missing");

    session().Run("C:\\windows\\system32\\reg.exe", {"delete", cpls, "/v", "Undo Applet", "/f"});
    fs::remove_all(session().HostPath("C:\\bw-undo-user"));
    fs::remove(session().HostPath(blocker));
}

// Cancelled on the progress page, before the first file and in the middle of the files: the notice says the
// product was not installed, and it is not.
TEST_F(RoundTrip, CancelledInstallationsLeaveThePrefixAsItWas) {
    struct Case {
        const char* name;
        const char* wizard;  // how long the first status texts stay up
        const char* cancel;  // the progress page's press
        int bulk;            // files after the first
    };
    const Case cases[] = {
        {"before the first file", "status_delay = 3000\n", "Cancel", 0},
        {"after the first file", "", "wait:1011=\\bulk\\;Cancel", 1500},
    };
    fs::remove_all(session().HostPath("C:\\bw-cancelled"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string project = "[product]\nname = \"Cancelled\"\ninstall_dir = 'C:\\bw-cancelled\\Publisher\\App'\n"
                              "[options]\nno_greeting = true\nask_install_dir = false\nno_completion_message = true\n"
                              "[wizard]\n" + std::string(c.wizard) +
                              "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"bulk/*.txt\"\ndir = \"bulk\"\n";
        std::map<std::string, std::string> files{{"a.txt", "a"}};
        for (int i = 0; i < std::max(c.bulk, 1); ++i)
            files[std::string("bulk/f").append(std::to_string(10000 + i)).append(".txt")] = "x";
        BuiltProduct product = BuildProduct("cancelled", project, files);
        ASSERT_TRUE(product.ok) << product.error;
        const std::string setup = session().Install(product.hostPath, "C:\\bw\\cancelled");
        Snapshot before = Take(session());
        // The progress page may be recorded again while the boxes come and go: the notice is looked for.
        DialogRun run = session().RunWithDialogs(setup, {{c.cancel, "Yes", "OK"}, 0, 120});
        bool notice = false;
        for (const auto& d : run.log.dialogs)
            notice = notice || d.MessageText() == "The installation has been cancelled. Cancelled was not installed.";
        EXPECT_TRUE(notice) << "records: " << run.recordPath;
        ASSERT_TRUE(run.exitCode.has_value()) << "records: " << run.recordPath;
        EXPECT_EQ(*run.exitCode, 1u);
        Snapshot after = Take(session());
        EXPECT_EQ(Differences(before.files, after.files), "");
        EXPECT_EQ(Differences(before.values, after.values), "");
    }
}

// delete_install_dir: a folder the installation made goes whole, with what the user put there later; a folder
// that held the user's files before keeps them, and only the product's files leave it.
TEST_F(RoundTrip, DeleteInstallDirTakesOnlyAFolderTheInstallationMade) {
    const std::string project = "[product]\nname = \"Whole\"\ninstall_dir = 'C:\\bw-whole\\made\\App'\n[options]\n"
                                "delete_install_dir = true\n[[files]]\nsource = \"a.txt\"\n";
    BuiltProduct product = BuildProduct("whole", project, {{"a.txt", "a"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\whole");
    fs::remove_all(session().HostPath("C:\\bw-whole"));

    Snapshot before = Take(session());
    ASSERT_EQ(session().Run(setup, {"/a"}, 120).exitCode, 0);
    session().WriteFile("C:\\bw-whole\\made\\App\\later\\notes.txt", "written after the installation");
    Uninstall("Whole");
    Snapshot after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");

    session().WriteFile("C:\\bw-whole\\own\\mine.txt", "the user's own");
    ASSERT_EQ(session().Run(setup, {"/a", "/d:C:\\bw-whole\\own"}, 120).exitCode, 0);
    ASSERT_TRUE(session().ReadFile("C:\\bw-whole\\own\\a.txt").has_value());
    Uninstall("Whole");
    EXPECT_EQ(session().ReadFile("C:\\bw-whole\\own\\mine.txt").value_or("?"), "the user's own");
    EXPECT_FALSE(session().ReadFile("C:\\bw-whole\\own\\a.txt").has_value());
    fs::remove_all(session().HostPath("C:\\bw-whole"));
}

// An upgrade whose new version no longer ships a file: the uninstallation still takes that file and its folder.
TEST_F(RoundTrip, UpgradeThatDropsAFileLeavesNothingBehind) {
    auto project = [](const char* version, bool withOld) {
        return std::string("[product]\nname = \"Dropping\"\nversion = \"") + version +
               "\"\ninstall_dir = 'C:\\bw-dropping\\Publisher\\App'\n[[files]]\nsource = \"a.txt\"\n" +
               (withOld ? "[[files]]\nsource = \"old/b.txt\"\ndir = \"old\"\n" : "");
    };
    BuiltProduct first = BuildProduct("dropping1", project("1", true), {{"a.txt", "1"}, {"old/b.txt", "b"}});
    BuiltProduct second = BuildProduct("dropping2", project("2", false), {{"a.txt", "2"}});
    ASSERT_TRUE(first.ok && second.ok) << first.error << second.error;
    const std::string setup1 = session().Install(first.hostPath, "C:\\bw\\dropping1");
    const std::string setup2 = session().Install(second.hostPath, "C:\\bw\\dropping2");
    fs::remove_all(session().HostPath("C:\\bw-dropping"));
    Snapshot before = Take(session());
    ASSERT_EQ(session().Run(setup1, {"/a"}, 120).exitCode, 0);
    ASSERT_EQ(session().Run(setup2, {"/a"}, 120).exitCode, 0);
    EXPECT_EQ(session().ReadFile("C:\\bw-dropping\\Publisher\\App\\a.txt").value_or("?"), "2");
    Uninstall("Dropping");
    Snapshot after = Take(session());
    EXPECT_EQ(Differences(before.files, after.files), "");
    EXPECT_EQ(Differences(before.values, after.values), "");
}

}  // namespace
}  // namespace bwtest
