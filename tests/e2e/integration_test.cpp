// The installation's system integrations end to end: registry entries, shortcuts and file associations as an
// installed product leaves them, and as its uninstaller leaves the machine afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

constexpr const char* kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class Integration : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
    }
    static WineSession& session() { return WineSession::Get(); }

    // Builds the product and installs it silently; the installer's exit code.
    static int InstallProduct(const BuiltProduct& product, const std::string& name) {
        EXPECT_TRUE(product.ok) << product.error;
        const std::string setup = session().Install(product.hostPath, "C:\\bw\\" + name);
        RunResult run = session().Run(setup, {"/a"}, 120);
        return run.exitCode;
    }

    // Runs the product's uninstaller silently (when it is installed) and waits until the self-removal batch has
    // taken the uninstaller away.
    static void UninstallProduct(const std::string& keyName, int expectedExit = 0) {
        auto exported = session().ExportRegistry(kUninstallKey + keyName);
        if (!exported || exported->keys.empty()) return;
        const RegValue* quiet = exported->keys.front().Find("QuietUninstallString");
        ASSERT_NE(quiet, nullptr);
        const std::string program = quiet->text.substr(1, quiet->text.find('"', 1) - 1);
        RunResult run = session().Run(program, {"/a", "/u:" + keyName}, 120);
        EXPECT_EQ(run.exitCode, expectedExit) << "output in " << run.outputPath;
        for (int i = 0; i < 300 && session().ReadFile(program); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    static std::optional<RegValue> Value(const std::string& key, const std::string& name) {
        auto exported = session().ExportRegistry(key);
        if (!exported || exported->keys.empty()) return std::nullopt;
        const RegValue* value = exported->keys.front().Find(name);
        if (value == nullptr) return std::nullopt;
        return *value;
    }
    static bool KeyExists(const std::string& key) { return session().ExportRegistry(key).has_value(); }
    static std::string Text(const std::string& key, const std::string& name) {
        auto value = Value(key, name);
        return value ? value->text : "(none)";
    }
};

std::string Bytes(const RegValue& v) { return std::string(v.data.begin(), v.data.end()); }

// ---- Registry entries ----

// The registry-entry text of a product, line by line: every conversion, the forms the installer reports, the
// install flag, the all-users prefix; and the uninstaller removing exactly what was written.
TEST_F(Integration, RegistryEntriesAreWrittenByTypeAndRemoved) {
    UninstallProduct("RegTable");  // an earlier run's installation
    const std::string project =
        "[product]\nname = \"RegTable\"\ninstall_dir = 'C:\\bw-reg\\App'\nregistry_key = 'Brackwater Tests\\RegTable'\n"
        "[options]\nkeep_install_log = true\n[[files]]\nsource = \"a.txt\"\n";
    const std::string v = "\\HKLM\\Software\\BwReg\\Values,";
    const std::string entries = v + "Str,1,%InstallDir%\\x,,1\r\n" + v + "Bin,3,0A 0B,,1\r\n" + v +
                                "BinText,3,ABC,,1\r\n" + v + "Neg,4,-1,,1\r\n" + v + "Num,4,12abc,,1\r\n" + v +
                                "Big,11,4294967296,,1\r\n" + v + "Other,9,as is,,1\r\n" + v + "Skipped,1,x,1,1\r\n" +
                                v + "Five,1,x,\r\n" + v + "Seven,1,x,,1,\r\n" +
                                "\\HKAU\\Software\\BwReg\\User,Who,1,me,,1\r\n"
                                "\\HKXX\\Software\\BwReg\\Bad,V,1,x,,1\r\n"
                                "\\HKXX\\Software\\BwReg\\BadKey\r\n"
                                "\r\n"
                                "\\HKLM\\Software\\BwReg\\Empty\r\n"
                                "\\HKLM\\Software\\BwReg\\Values\r\n"
                                "\\HKLM\\Software\\BwReg\r\n"
                                "\\HKAU\\Software\\BwReg\\User\r\n"
                                "\\HKAU\\Software\\BwReg\r\n";
    BuiltProduct product = BuildProduct("regtable", project, {{"a.txt", "a"}},
                                        [&](InstallationData& d) { d.RegistryEntries = String(entries.c_str()); });
    // The summary holds the illegal lines and the unknown roots: the run reports failures.
    EXPECT_EQ(InstallProduct(product, "regtable"), 1);

    const std::string values = "HKLM\\Software\\BwReg\\Values";
    struct Row {
        const char* name;
        uint32_t type;
        std::string bytes;
    } rows[] = {
        {"Str", 1, ""},
        {"Bin", 3, "\x0A\x0B"},
        {"BinText", 3, "ABC"},
        {"Neg", 4, "\xFF\xFF\xFF\xFF"},
        {"Num", 4, std::string("\x0C\0\0\0", 4)},
        {"Big", 11, std::string("\0\0\0\0\x01\0\0\0", 8)},
        {"Other", 9, "as is"},
    };
    auto exported = session().ExportRegistry(values);
    ASSERT_TRUE(exported.has_value());
    const RegKey& key = exported->keys.front();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RegValue* value = key.Find(row.name);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, row.type);
        if (row.type == 1) EXPECT_EQ(value->text, "C:\\bw-reg\\App\\x");
        else EXPECT_EQ(Bytes(*value), row.bytes);
    }
    for (const char* absent : {"Skipped", "Five", "Seven"}) EXPECT_EQ(key.Find(absent), nullptr) << absent;
    EXPECT_EQ(Text("HKCU\\Software\\BwReg\\User", "Who"), "me");  // the loaded profile of the one user
    EXPECT_TRUE(KeyExists("HKLM\\Software\\BwReg\\Empty"));
    EXPECT_TRUE(KeyExists("HKLM\\Software\\Brackwater Tests\\RegTable"));
    EXPECT_TRUE(KeyExists("HKCU\\Software\\Brackwater Tests\\RegTable"));

    const std::string log = session().ReadFile("C:\\bw-reg\\App\\Uninstall\\Install.LOG").value_or("");
    const std::string summary = log.substr(std::min(log.size(), log.find("*** FAILURE SUMMARY ***\r\n")));
    EXPECT_EQ(summary, "*** FAILURE SUMMARY ***\r\n"
                       "Illegal registry entry: \\HKLM\\Software\\BwReg\\Values,Five,1,x,\r\n"
                       "Illegal registry entry: \\HKLM\\Software\\BwReg\\Values,Seven,1,x,,1,\r\n"
                       "Failed to create registry key: \\HKXX\\Software\\BwReg\\Bad\r\n"
                       "Failed to create registry key: \\HKXX\\Software\\BwReg\\BadKey\r\n")
        << log;
    const std::string data = session().ReadFile("C:\\bw-reg\\App\\Uninstall\\Uninstall.DAT").value_or("");
    EXPECT_NE(data.find("[Registry2]\r\n" + entries.substr(0, entries.find("\r\n") + 2)), std::string::npos) << data;

    UninstallProduct("RegTable");
    for (const char* gone : {"HKLM\\Software\\BwReg", "HKCU\\Software\\BwReg", "HKLM\\Software\\Brackwater Tests",
                             "HKCU\\Software\\Brackwater Tests"})
        EXPECT_FALSE(KeyExists(gone)) << gone;
}

// ---- Shortcuts ----

// What a link holds, read back through the shell link object by bw-read-link.exe; the show command is read from
// the file itself (the link object's reader under wine does not return it).
struct Link {
    std::string target, arguments, workdir, icon, error;
    int iconIndex = -1;
    int show = -1;
};

std::map<std::string, Link> ReadLinks(WineSession& session, const std::vector<std::string>& paths) {
    std::map<std::string, Link> links;
    const std::string tool = session.Install(session.binDir() + "/tests/bw-read-link.exe", "C:\\bw\\tests");
    const std::string out = session.NewRunFile("links", "txt");
    const std::string list = session.NewRunFile("links", "lst");
    std::string listed;
    for (const std::string& path : paths) listed += path + "\n";
    session.WriteFile(list, listed);
    session.Run(tool, {out, "@" + list}, 60);
    std::istringstream lines(session.ReadFile(out).value_or(""));
    std::string line, current;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string field = line.substr(0, tab), value = line.substr(tab + 1);
        Link& link = links[current];
        if (field == "link") current = value;
        else if (field == "target") link.target = value;
        else if (field == "arguments") link.arguments = value;
        else if (field == "workdir") link.workdir = value;
        else if (field == "icon") link.icon = value;
        else if (field == "iconindex") link.iconIndex = std::stoi(value);
        else if (field == "error") link.error = value;
    }
    links.erase("");
    for (auto& [path, link] : links) {
        const std::string bytes = session.ReadFile(path).value_or("");
        if (bytes.size() >= 0x40) link.show = static_cast<unsigned char>(bytes[0x3C]);
    }
    return links;
}

// "Title(...) >>> path" lines of the shortcut step in Install.LOG: kind and title → link path.
std::map<std::string, std::string> LoggedLinks(const std::string& log) {
    std::map<std::string, std::string> links;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t arrow = line.find(" >>> ");
        if (arrow == std::string::npos || line.find("Shortcut") == std::string::npos) continue;
        links[line.substr(0, arrow)] = line.substr(arrow + 5);
    }
    return links;
}

std::string Without(const std::string& path, char bar = '|') { return !path.empty() && path[0] == bar ? path.substr(1) : path; }

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// A product with every kind of shortcut the machine allows (no USB drive: its root shortcut is left out):
// each link where it belongs, with the target, arguments, working folder, icon and show command it should
// have; at uninstallation every link and recorded folder goes, and a link the user added stays.
TEST_F(Integration, EveryKindOfShortcutIsCreatedAndRemoved) {
    UninstallProduct("Linkage");
    const std::string project = R"([product]
name = "Linkage"
install_dir = 'C:\bw-links\App'
start_menu = 'Brackwater Tests\Linkage'
root_shortcut_name = "Linkage Root"
root_shortcut_target = '%InstallDir%\app.exe'
[options]
verbose_log = true
keep_install_log = true
uninstaller_desktop_shortcut = true
uninstaller_data_dir_shortcut = true
log_start_menu_shortcut = true
copy_readme_texts = true
copy_license_texts = true
[wizard]
readme = ["r1.txt", "r2.txt"]
license = ["l.txt"]
[[files]]
source = "app.exe"
desktop_shortcut = true
start_menu_shortcut = true
shortcut_title = "Linkage App"
shortcut_arguments = "--from-file"
[[files]]
source = "notes.txt"
[[files]]
source = "work/keep.txt"
dir = "work"
[[shortcuts]]
target = '%InstallDir%\app.exe'
title = 'Tools\Run Tool'
arguments = '~"C:\bw-links\App\tool.exe"  -x "a b"'
working_dir = ' "%InstallDir%\work\" '
icon = 'app.ico'
start_menu = true
show = "minimized"
[[shortcuts]]
target = 'notes.txt'
title = "Notes.lnk"
desktop = true
working_dir = 'C:\bw-does-not-exist'
show = "maximized"
[[shortcuts]]
target = '%InstallDir%\app.exe'
title = "Starter"
startup = true
[[shortcuts]]
target = '%InstallDir%\app.exe'
title = "日本"
arguments = "--名前"
folder = 'C:\bw-links\Extra é'
[[shortcuts]]
target = '%InstallDir%\app.exe'
title = "Kept"
desktop = true
permanent = true
)";
    BuiltProduct product = BuildProduct("linkage", project,
                                        {{"app.exe", "MZ"}, {"notes.txt", "n"}, {"work/keep.txt", "k"},
                                         {"r1.txt", "readme one"}, {"r2.txt", "readme two"}, {"l.txt", "licence"}});
    ASSERT_EQ(InstallProduct(product, "linkage"), 0);

    const std::string app = "C:\\bw-links\\App";
    const std::string log = session().ReadFile(app + "\\Uninstall\\Install.LOG").value_or("");
    std::map<std::string, std::string> logged = LoggedLinks(log);
    const std::string extra = "C:\\bw-links\\Extra \xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC.LNK";  // é, 日本
    struct Row {
        const char* logLine;   // the log line's lead
        std::string suffix;    // how the link path ends
        std::string target, arguments, workdir, icon;
        int show;
    } rows[] = {
        {"Desktop Shortcut(Linkage App)", "\\Desktop\\Linkage App.LNK", app + "\\app.exe", "--from-file", app,
         app + "\\app.exe", 1},
        {"Start Menu Shortcut(Linkage App)", "\\Programs\\Brackwater Tests\\Linkage\\Linkage App.LNK",
         app + "\\app.exe", "--from-file", app, app + "\\app.exe", 1},
        {"Start Menu Shortcut(Tools\\Run Tool)", "\\Programs\\Brackwater Tests\\Linkage\\Tools\\Run Tool.LNK",
         app + "\\tool.exe", "-x \"a b\"", app + "\\work", app + "\\Uninstall\\app.ico", 7},
        {"Desktop Shortcut(Notes.lnk)", "\\Desktop\\Notes.lnk", app + "\\notes.txt", "", app, app + "\\notes.txt", 3},
        {"Startup Shortcut(Starter)", "\\StartUp\\Starter.LNK", app + "\\app.exe", "", app, app + "\\app.exe", 1},
        {"Shortcut(|\xE6\x97\xA5\xE6\x9C\xAC)", extra, app + "\\app.exe", "--\xE5\x90\x8D\xE5\x89\x8D", app,
         app + "\\app.exe", 1},
        {"Desktop Shortcut(Kept)", "\\Desktop\\Kept.LNK", app + "\\app.exe", "", app, app + "\\app.exe", 1},
        {"Desktop Shortcut(Uninstall Linkage)", "\\Desktop\\Uninstall Linkage.LNK", app + "\\Uninstall\\Uninstall.exe",
         "/u:\"Linkage\"", app, app + "\\Uninstall\\Uninstall.exe", 1},
        {"Start Menu Shortcut(Installation Log)", "\\Programs\\Brackwater Tests\\Linkage\\Installation Log.LNK",
         app + "\\Uninstall\\Install.LOG", "", app, app + "\\Uninstall\\Install.LOG", 1},
    };
    std::vector<std::string> paths;
    for (const Row& row : rows) {
        ASSERT_TRUE(logged.count(row.logLine)) << row.logLine << " is not logged:\n" << log;
        paths.push_back(Without(logged[row.logLine]));
    }
    // The uninstaller's own shortcuts: in the start-menu folder and in the uninstall data folder.
    const std::string startMenu = Parent(paths[1]);
    const std::string dataDirLink = app + "\\Uninstall\\Uninstall Linkage.LNK";
    for (const std::string& link : {startMenu + "\\Uninstall Linkage.LNK", dataDirLink}) {
        EXPECT_NE(log.find("Uninstaller Shortcut >>> " + link + "\r\n"), std::string::npos) << log;
        EXPECT_TRUE(session().ReadFile(link).has_value()) << link;
    }
    paths.push_back(dataDirLink);
    std::map<std::string, Link> links = ReadLinks(session(), paths);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.logLine);
        const std::string& path = paths[i];
        EXPECT_EQ(path.substr(path.size() - std::min(path.size(), row.suffix.size())), row.suffix);
        ASSERT_TRUE(links.count(path)) << path;
        const Link& link = links[path];
        EXPECT_EQ(link.error, "");
        EXPECT_EQ(link.target, row.target);
        EXPECT_EQ(link.arguments, row.arguments);
        EXPECT_EQ(link.workdir, row.workdir);
        EXPECT_EQ(link.icon, row.icon);
        EXPECT_EQ(link.iconIndex, 0);
        EXPECT_EQ(link.show, row.show);
    }
    ASSERT_TRUE(links.count(dataDirLink));
    EXPECT_EQ(links[dataDirLink].target, app + "\\Uninstall\\Uninstall.exe");
    EXPECT_EQ(links[dataDirLink].arguments, "/u:\"Linkage\"");
    EXPECT_EQ(log.find("Root Shortcut"), std::string::npos) << "a fixed disk got a root shortcut";
    EXPECT_FALSE(session().ReadFile("C:\\Linkage Root.lnk").has_value());
    EXPECT_EQ(session().ReadFile(app + "\\readme1.txt").value_or(""), "readme one");
    EXPECT_EQ(session().ReadFile(app + "\\readme2.txt").value_or(""), "readme two");
    EXPECT_EQ(session().ReadFile(app + "\\eula.txt").value_or(""), "licence");

    // A link the user put into the product's start-menu folder.
    const std::string mine = startMenu + "\\Mine.lnk";
    ASSERT_TRUE(session().WriteFile(mine, "user's own"));
    UninstallProduct("Linkage");
    for (size_t i = 0; i < paths.size(); ++i) {
        const bool kept = paths[i] == paths[6];
        EXPECT_EQ(session().ReadFile(paths[i]).has_value(), kept) << paths[i];
    }
    // The installation folder goes last, with the self-removal batch after the uninstaller's exit.
    for (int i = 0; i < 100 && std::filesystem::exists(session().HostPath(app)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& folder : {Parent(paths[2]), Parent(extra), app})
        EXPECT_FALSE(std::filesystem::exists(session().HostPath(folder))) << folder << " is left";
    EXPECT_EQ(session().ReadFile(mine).value_or(""), "user's own");
    std::filesystem::remove_all(session().HostPath(Parent(startMenu)));
    std::filesystem::remove(session().HostPath(paths[6]));
    std::filesystem::remove_all(session().HostPath("C:\\bw-links"));
}

// ---- File associations ----

// Every key below the key with its values, as "key\name=type:bytes" lines.
std::map<std::string, std::string> Tree(WineSession& session, const std::string& key) {
    std::map<std::string, std::string> tree;
    auto exported = session.ExportRegistry(key);
    if (!exported) return tree;
    for (const RegKey& k : exported->keys) {
        tree[k.path] = "(key)";
        for (const auto& [name, value] : k.values)
            tree[k.path + "\\" + name] = std::to_string(value.type) + ":" + value.text + Bytes(value);
    }
    return tree;
}

// A new extension; an extension another program owns (its values are backed up and come back exactly); "!Type"
// on an owned extension (the verb only), also when the verb is the owner type's only subkey; "!Type" on a new
// extension (the product's own type, also after the reinstallation); a reinstallation (no second backup); an
// association for another language (skipped, no record). The uninstaller leaves the other program's keys as they
// were and removes its own.
TEST_F(Integration, AssociationsKeepWhatOtherProgramsOwn) {
    UninstallProduct("Assoc");
    auto reg = [](const std::vector<std::string>& args) { session().Run("C:\\windows\\system32\\reg.exe", args); };
    reg({"add", "HKCR\\.bwown", "/ve", "/d", "Other.Type", "/f"});
    reg({"add", "HKCR\\.bwown", "/v", "Content Type", "/d", "text/other", "/f"});
    reg({"add", "HKCR\\Other.Type", "/ve", "/d", "Other document", "/f"});
    reg({"add", "HKCR\\Other.Type\\shell\\open\\command", "/ve", "/d", "other.exe \"%1\"", "/f"});
    reg({"add", "HKCR\\.bwown2", "/ve", "/d", "Other.Type2", "/f"});
    reg({"add", "HKCR\\Other.Type2", "/ve", "/d", "Other two", "/f"});
    reg({"add", "HKCR\\Other.Type2\\shell\\open\\command", "/ve", "/d", "other2.exe \"%1\"", "/f"});
    reg({"add", "HKCR\\.bwown3", "/ve", "/d", "Other.Type3", "/f"});
    reg({"add", "HKCR\\Other.Type3", "/ve", "/d", "Other three", "/f"});
    std::map<std::string, std::map<std::string, std::string>> before;
    const std::vector<std::string> owned = {"HKCR\\.bwown",  "HKCR\\Other.Type",  "HKCR\\.bwown2",
                                            "HKCR\\Other.Type2", "HKCR\\.bwown3", "HKCR\\Other.Type3"};
    for (const std::string& key : owned) before[key] = Tree(session(), key);

    const std::string project = R"([product]
name = "Assoc"
install_dir = 'C:\bw-assoc'
[options]
keep_install_log = true
[[files]]
source = "app.exe"
[[associations]]
extension = "bwnew"
file_type = "Bw.New"
description = "New document"
icon = '%InstallDir%\app.exe,1'
verb_label = "&Open"
command = '"%InstallDir%\app.exe" "%1"'
[[associations]]
extension = ".bwown"
file_type = "Bw.Mine"
description = "Mine"
command = '"%InstallDir%\app.exe" "%1"'
[[associations]]
extension = "bwown2"
file_type = "!Bw.Unused"
description = "never written"
verb = "print"
verb_label = "&Print"
default_verb = false
command = '"%InstallDir%\app.exe" /p "%1"'
[[associations]]
extension = "bwown3"
file_type = "!Bw.Unused3"
command = '"%InstallDir%\app.exe" "%1"'
[[associations]]
extension = "bwmade"
file_type = "!Bw.Made"
description = "Made here"
command = '"%InstallDir%\app.exe" "%1"'
[[associations]]
extension = "bwlang"
file_type = "Bw.Lang"
command = "x.exe"
language = "Deutsch"
)";
    BuiltProduct product = BuildProduct("assoc", project, {{"app.exe", "MZ"}});
    for (int run = 0; run < 2; ++run) ASSERT_EQ(InstallProduct(product, "assoc"), 0) << "run " << run;

    EXPECT_EQ(Text("HKCR\\.bwnew", ""), "Bw.New");
    EXPECT_EQ(Text("HKCR\\Bw.New", ""), "New document");
    EXPECT_EQ(Text("HKCR\\Bw.New\\DefaultIcon", ""), "C:\\bw-assoc\\app.exe,1");
    EXPECT_EQ(Text("HKCR\\Bw.New\\shell", ""), "open");
    EXPECT_EQ(Text("HKCR\\Bw.New\\shell\\open", ""), "&Open");
    EXPECT_EQ(Text("HKCR\\Bw.New\\shell\\open\\command", ""), "\"C:\\bw-assoc\\app.exe\" \"%1\"");
    EXPECT_FALSE(Value("HKCR\\Bw.New", "Assoc Backup").has_value());
    // The owned extension: its old type kept once, also after the second run.
    EXPECT_EQ(Text("HKCR\\.bwown", ""), "Bw.Mine");
    EXPECT_EQ(Text("HKCR\\.bwown", "Assoc Backup"), "Other.Type");
    EXPECT_EQ(Text("HKCR\\Bw.Mine\\shell\\open\\command", ""), "\"C:\\bw-assoc\\app.exe\" \"%1\"");
    // "!Type" on an owned extension: the verb joins the owner's type; nothing else changes.
    EXPECT_EQ(Text("HKCR\\.bwown2", ""), "Other.Type2");
    EXPECT_EQ(Text("HKCR\\Other.Type2", ""), "Other two");
    EXPECT_EQ(Text("HKCR\\Other.Type2\\shell\\print\\command", ""), "\"C:\\bw-assoc\\app.exe\" /p \"%1\"");
    EXPECT_FALSE(Value("HKCR\\Other.Type2\\shell", "").has_value());
    EXPECT_FALSE(KeyExists("HKCR\\Bw.Unused"));
    EXPECT_EQ(Text("HKCR\\Other.Type3\\shell\\open\\command", ""), "\"C:\\bw-assoc\\app.exe\" \"%1\"");
    EXPECT_EQ(Text("HKCR\\.bwmade", ""), "Bw.Made");
    EXPECT_EQ(Text("HKCR\\Bw.Made", ""), "Made here");
    EXPECT_FALSE(KeyExists("HKCR\\.bwlang"));
    EXPECT_FALSE(KeyExists("HKCR\\Bw.Lang"));
    const std::string data = session().ReadFile("C:\\bw-assoc\\Uninstall\\Uninstall.DAT").value_or("");
    EXPECT_NE(data.find("[Associations]\r\n.bwnew~!~Bw.New~!~open\r\n.bwown~!~Bw.Mine~!~open\r\n"
                        ".bwown2~!~!Other.Type2~!~print\r\n.bwown3~!~!Other.Type3~!~open\r\n"
                        ".bwmade~!~Bw.Made~!~open\r\n"),
              std::string::npos)
        << data;

    UninstallProduct("Assoc");
    for (const auto& [key, tree] : before) EXPECT_EQ(Tree(session(), key), tree) << key;
    for (const char* gone : {"HKCR\\.bwnew", "HKCR\\Bw.New", "HKCR\\Bw.Mine", "HKCR\\.bwmade", "HKCR\\Bw.Made"})
        EXPECT_FALSE(KeyExists(gone)) << gone;
    for (const std::string& key : owned) reg({"delete", key, "/f"});
}

// ---- Conditional deletion at uninstall ----

// A conditional deletion for the uninstallation reaches Uninstall.DAT and runs there: "%InstallDir%" expands to the
// folder the product was installed in (also with /d:), an absolute pattern works as well, and what the patterns
// do not match stays.
TEST_F(Integration, ConditionalDeletionRunsAtUninstallInTheInstallFolder) {
    UninstallProduct("CondDel");
    const std::string project = R"([product]
name = "CondDel"
install_dir = 'C:\bw-conddel-default'
[[files]]
source = "app.txt"
[[conditional_delete]]
pattern = '%InstallDir%\cache\*.tmp'
install = false
uninstall = true
[[conditional_delete]]
pattern = 'C:\bw-conddel-other\*.log'
install = false
uninstall = true
condition = "size_at_least"
value = 3
)";
    BuiltProduct product = BuildProduct("conddel", project, {{"app.txt", "app"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\conddel");
    ASSERT_EQ(session().Run(setup, {"/a", "/d:C:\\bw-conddel"}, 120).exitCode, 0);
    const std::string data = session().ReadFile("C:\\bw-conddel\\Uninstall\\Uninstall.DAT").value_or("");
    EXPECT_NE(data.find("[ConditionalDelete]"), std::string::npos) << data;
    for (const char* file : {"C:\\bw-conddel\\cache\\a.tmp", "C:\\bw-conddel\\cache\\keep.dat",
                             "C:\\bw-conddel-other\\big.log"})
        ASSERT_TRUE(session().WriteFile(file, "user data"));
    ASSERT_TRUE(session().WriteFile("C:\\bw-conddel-other\\small.log", "x"));

    UninstallProduct("CondDel");
    EXPECT_FALSE(session().ReadFile("C:\\bw-conddel\\cache\\a.tmp").has_value());
    EXPECT_FALSE(session().ReadFile("C:\\bw-conddel-other\\big.log").has_value());
    EXPECT_TRUE(session().ReadFile("C:\\bw-conddel\\cache\\keep.dat").has_value());
    EXPECT_TRUE(session().ReadFile("C:\\bw-conddel-other\\small.log").has_value());
    std::filesystem::remove_all(session().HostPath("C:\\bw-conddel"));
    std::filesystem::remove_all(session().HostPath("C:\\bw-conddel-other"));
}

// An installer stored in a folder whose name the ANSI code page cannot hold opens itself and records where it
// came from; its log goes where /l: names such a folder. A /d: folder of such a name is refused with its reason
// (the registration and the uninstaller keep 8-bit paths), and nothing is installed.
TEST_F(Integration, PathsBeyondTheCodePageOnTheCommandLine) {
    UninstallProduct("Wide");
    const std::string project =
        "[product]\nname = \"Wide\"\ninstall_dir = '%InstallerDir%\\\xE6\x97\xA5\xE6\x9C\xAC'\n"  // 日本
        "[[files]]\nsource = \"app.txt\"\n"
        "[batches]\npost_install = 'echo batch> \"%InstallDir%\\batch.txt\"'\n"
        "uninstall1 = 'del \"%InstallDir%\\batch.txt\"'\n";
    BuiltProduct product = BuildProduct("wide", project, {{"app.txt", "app"}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string downloads = "C:\\bw\\\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8";  // Загрузки
    const std::string setup = session().Install(product.hostPath, downloads);
    const std::string runLog = downloads + "\\run.log";

    // A folder the code page cannot name installs: the files, the batch that names the folder, the Uninstall
    // key's paths in UTF-16; the uninstaller, started from the key's command, removes it all.
    const std::string nihon = "C:\\bw-\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    RunResult installed = session().Run(setup, {"/a", "/l:" + runLog, "/d:" + nihon}, 120);
    ASSERT_EQ(installed.exitCode, 0) << "output in " << installed.outputPath << "\n"
                                     << session().ReadFile(runLog).value_or("");
    EXPECT_EQ(session().ReadFile(nihon + "\\app.txt").value_or(""), "app");
    EXPECT_EQ(session().ReadFile(nihon + "\\batch.txt").value_or(""), "batch\r\n");
    const std::string key = kUninstallKey + std::string("Wide");
    EXPECT_EQ(Text(key, "InstallLocation"), nihon);
    EXPECT_EQ(Text(key, "UninstallString"), "\"" + nihon + "\\Uninstall\\Uninstall.exe\" /u:\"Wide\"");
    EXPECT_EQ(Text(key, "QuietUninstallString"), "\"" + nihon + "\\Uninstall\\Uninstall.exe\" /a /u:\"Wide\"");
    EXPECT_EQ(Text(key, "DisplayIcon"), "\"" + nihon + "\\Uninstall\\Uninstall.exe\"");
    EXPECT_EQ(Text(key, "InstallSource"), downloads + "\\wide-setup.exe");
    UninstallProduct("Wide");
    EXPECT_FALSE(KeyExists(key));
    for (int i = 0; i < 300 && std::filesystem::exists(session().HostPath(nihon)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(session().HostPath(nihon)));  // the self-removal batch named it

    // The product's own folder: a name beyond the code page inside a folder beyond it (Cyrillic and Japanese).
    RunResult own = session().Run(setup, {"/a"}, 120);
    ASSERT_EQ(own.exitCode, 0) << "output in " << own.outputPath;
    const std::string inside = downloads + "\\\xE6\x97\xA5\xE6\x9C\xAC";
    EXPECT_EQ(session().ReadFile(inside + "\\batch.txt").value_or(""), "batch\r\n");
    EXPECT_EQ(Text(key, "InstallLocation"), inside);
    UninstallProduct("Wide");
    for (int i = 0; i < 300 && std::filesystem::exists(session().HostPath(inside)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(session().HostPath(inside)));
}

}  // namespace
}  // namespace bwtest
