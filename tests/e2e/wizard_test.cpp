// The wizard as a user meets it: the watcher walks the pages of an interactive installation under wine, reads
// each page's controls and answers them (types into edits, picks a language, presses buttons).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/e2e/product_fixture.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

const char* const kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A product with every page: two languages, a password, a licence in UTF-8 with non-ASCII letters, a readme in
// UTF-16 that names the product through its placeholder, the folder and start-menu pages and a summary that offers
// to open a document (a batch that leaves a mark).
std::string WizardProject(const std::string& name, const std::string& folder, const std::string& extra = "") {
    return "[product]\nname = \"" + name + "\"\nversion = \"2.0\"\npublisher = \"Brackwater Tests\"\n"
           "languages = [\"English\", \"Deutsch\"]\ninstall_dir = '" + folder + "'\n"
           "start_menu = 'Brackwater Tests\\" + name + "'\n"
           "[options]\nask_start_menu = true\ntick_finish_file1 = true\n" + extra +
           "[wizard]\npassword = \"Secret9\"\nlicense = [\"license.txt\"]\nreadme = [\"readme.txt\"]\n"
           "finish_file1 = '%InstallDir%\\opened.bat'\n"
           "[[files]]\nsource = [\"app.txt\", \"opened.bat\"]\n";
}

const std::map<std::string, std::string> kWizardFiles = {
    {"app.txt", "app"},
    {"license.txt", "Lizenz f\xC3\xBCr \xC3\x84pfel und \xE2\x82\xAC\r\n"},
    {"readme.txt", Utf16Le(u"Read me first, <Product> user.\r\n")},
    {"opened.bat", "@echo opened> C:\\bw-runs\\wizard-opened.txt\r\n"},
};

// One expected page: its caption and the texts of some of its controls by id ("*": present, any text).
struct PageExpectation {
    const char* caption;
    std::vector<std::pair<unsigned, std::string>> controls;
};

const DialogControl* FindControl(const DialogRecord& d, unsigned id) {
    for (const DialogControl& c : d.controls)
        if (c.id == id) return &c;
    return nullptr;
}

void ExpectPage(const DialogRecord& d, const PageExpectation& e) {
    SCOPED_TRACE("dialog " + std::to_string(d.number) + " \"" + d.caption + "\"");
    EXPECT_EQ(d.caption, e.caption);
    for (const auto& [id, text] : e.controls) {
        const DialogControl* c = FindControl(d, id);
        ASSERT_NE(c, nullptr) << "control " << id;
        if (text != "*") {
            EXPECT_EQ(c->text, text) << "control " << id;
        }
    }
}

class Wizard : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
    }
    static WineSession& session() { return WineSession::Get(); }

    std::string InstallProduct(const std::string& name, const std::string& project,
                               const std::map<std::string, std::string>& files = kWizardFiles) {
        BuiltProduct product = BuildProduct(name, project, files);
        EXPECT_TRUE(product.ok) << product.error;
        return session().Install(product.hostPath, "C:\\bw\\" + name);
    }

    // A product left by an earlier run of the test is forgotten: its folder and its Uninstall key.
    void Forget(const std::string& name, const std::string& folder) {
        session().Run("C:\\windows\\system32\\reg.exe", {"delete", kUninstallKey + name, "/f"});
        std::filesystem::remove_all(session().HostPath(folder));
    }

    bool Installed(const std::string& name) { return session().ExportRegistry(kUninstallKey + name).has_value(); }
};

// The whole wizard in German: the language page relabels itself when Deutsch is chosen, a wrong password is
// refused and the right one taken, the licence shows its UTF-8 letters, the typed folder is where the product
// goes, and the summary's ticked document is opened. The folders hold a name beyond the code page (日本): shown
// and taken back whole.
TEST_F(Wizard, WalksEveryPageAndInstallsIntoTheTypedFolder) {
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";
    const std::string typed = "C:\\bw-wizard\\Getippter Ordner " + nihon;
    const std::string typedMenu = "Brackwater Tests\\Walk " + nihon;
    Forget("Walk", "C:\\bw-wizard");
    std::filesystem::remove(session().HostPath("C:\\bw-runs\\wizard-opened.txt"));
    const std::string setup = InstallProduct("walk", WizardProject("Walk", "C:\\bw-wizard\\default " + nihon));
    DialogOptions options;
    options.press = {
        "select:1017=Deutsch",             // 1 language page in English: choose Deutsch
        "#1001",                           // 2 the same page, relabelled
        "#1001",                           // 3 greeting
        "type:1019=secret9;#1001",         // 4 password: wrong letter case
        "IDOK",                            // 5 its error box
        "type:1019=Secret9;#1001",         // 6 password again
        "#1001",                           // 7 licence
        "#1001",                           // 8 readme
        "type:1015=" + typed + ";#1001",   // 9 folder
        "type:1015=" + typedMenu + ";#1001",  // 10 start menu
        "#1001",                              // 11 the summary (the progress page may come and go before it, too
                                              // quickly to be recorded)
    };
    options.count = 0;
    options.timeoutSeconds = 90;
    DialogRun run = session().RunWithDialogs(setup, options);
    ASSERT_EQ(run.exitCode, std::optional<uint32_t>(0)) << "record in " << run.recordPath;

    const std::vector<PageExpectation> pages = {
        {"Language", {{1009, "Please choose the language for the installation:"}, {1017, "*"}, {1001, "Next"},
                      {1003, "Cancel"}, {1021, ""}}},
        {"Sprache", {{1009, "Bitte w\xC3\xA4hlen Sie die Sprache der Installation:"}, {1001, "Weiter"},
                     {1003, "Abbrechen"}}},
        {"Walk Setup", {{1009, "*"}, {1001, "Weiter"}, {1003, "Abbrechen"}, {1021, ""}}},
        {"Kennwort", {{1009, "Bitte geben Sie das Kennwort ein, um Walk zu installieren:"}, {1019, "*"},
                      {1001, "OK"}, {1003, "Abbrechen"}}},
        {"Fehler", {{65535, "Das Kennwort ist nicht richtig. Bitte versuchen Sie es noch einmal."}}},
        {"Kennwort", {{1019, "*"}, {1001, "OK"}}},
        {"Lizenzvertrag", {{1009, "Bitte lesen Sie den folgenden Lizenzvertrag. Sie m\xC3\xBCssen ihm zustimmen, "
                                  "um Walk zu installieren."},
                           {1005, "Lizenz f\xC3\xBCr \xC3\x84pfel und \xE2\x82\xAC\r\n"},
                           {1001, "Ich stimme zu"}, {1003, "Ich lehne ab"}}},
        {"Liesmich", {{1005, "Read me first, Walk user.\r\n"}, {1001, "Weiter"}, {1003, "Abbrechen"}}},
        {"Installationsordner", {{1009, "W\xC3\xA4hlen Sie den Ordner, in den Walk installiert werden soll:"},
                                 {1015, "C:\\bw-wizard\\default " + nihon}, {1013, "Durchsuchen..."}, {1036, "*"},
                                 {1037, "*"}, {1001, "Weiter"}, {1003, "Abbrechen"}}},
        {"Startmen\xC3\xBCordner", {{1015, "Brackwater Tests\\Walk"}, {1013, "Durchsuchen..."},
                                    {1001, "Installieren"}, {1003, "Abbrechen"}}},
        {"Installation abgeschlossen", {{1009, "Walk wurde erfolgreich installiert."},
                                        {1023, "Dokumentation \xC3\xB6" "ffnen"}, {1001, "Fertig stellen"}}},
    };
    std::vector<DialogRecord> seen;
    for (const DialogRecord& d : run.log.dialogs)
        if (FindControl(d, 1007) == nullptr) seen.push_back(d);  // the progress page, when it was recorded
    ASSERT_EQ(seen.size(), pages.size()) << "record in " << run.recordPath;
    for (size_t i = 0; i < pages.size(); ++i) ExpectPage(seen[i], pages[i]);
    // The space lines follow the folder: both name a size.
    const DialogRecord& folderPage = seen[8];
    EXPECT_EQ(FindControl(folderPage, 1036)->text.rfind("Ben\xC3\xB6tigter Speicherplatz: ", 0), 0u);
    EXPECT_EQ(FindControl(folderPage, 1037)->text.rfind("Verf\xC3\xBCgbarer Speicherplatz: ", 0), 0u);

    EXPECT_EQ(session().ReadFile(typed + "\\app.txt").value_or(""), "app");
    EXPECT_FALSE(session().ReadFile("C:\\bw-wizard\\default " + nihon + "\\app.txt").has_value());
    // The summary's ticked document was opened (the batch writes its mark a moment later).
    bool opened = false;
    for (int i = 0; i < 50 && !(opened = session().ReadFile("C:\\bw-runs\\wizard-opened.txt").has_value()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(opened);
    auto key = session().ExportRegistry(kUninstallKey + std::string("Walk"));
    ASSERT_TRUE(key.has_value());
    const RegKey* values = key->Find("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Walk");
    ASSERT_NE(values, nullptr);
    ASSERT_NE(values->Find("InstallLocation"), nullptr);
    EXPECT_EQ(values->Find("InstallLocation")->text, typed);
    ASSERT_NE(values->Find("ProductStartMenu"), nullptr);
    EXPECT_EQ(values->Find("ProductStartMenu")->text, typedMenu);

    // Uninstalled by hand through UninstallString: the confirmation answered Yes, the progress page in its
    // uninstall form (Cancel disabled, when it stays long enough to be recorded), the final report; exit 0 and
    // nothing left.
    ASSERT_NE(values->Find("UninstallString"), nullptr);
    DialogOptions uninstall;
    uninstall.press = {"IDYES", "IDOK"};
    uninstall.count = 0;
    uninstall.timeoutSeconds = 60;
    DialogRun removed = session().RunWithDialogs(values->Find("UninstallString")->text, uninstall);
    ASSERT_EQ(removed.exitCode, std::optional<uint32_t>(0)) << "record in " << removed.recordPath;
    ASSERT_GE(removed.log.dialogs.size(), 2u) << "record in " << removed.recordPath;
    EXPECT_EQ(removed.log.dialogs.front().pressedId, 6u);  // Yes
    for (const DialogRecord& d : removed.log.dialogs) {
        const DialogControl* cancel = FindControl(d, 1003);
        if (cancel != nullptr && FindControl(d, 1007) != nullptr) {
            EXPECT_FALSE(cancel->enabled);
        }
    }
    EXPECT_FALSE(Installed("Walk"));
    // The self-removal batch takes the uninstaller and then the folder: wait for the batch itself.
    EXPECT_TRUE(session().WaitForSelfRemoval(typed + "\\Uninstall\\Uninstall.exe"));
    EXPECT_FALSE(session().ReadFile(typed + "\\app.txt").has_value());
    struct stat info = {};
    EXPECT_NE(stat(session().HostPath(typed).c_str(), &info), 0) << "the folder is left";
}

// Cancel on each page ends the run with exit code 1 and leaves nothing: the licence's "do not accept" and the
// pages whose cancellation is announced show the cancellation notice first.
TEST_F(Wizard, CancelOnEachPageLeavesNothing) {
    Forget("Cancelled", "C:\\bw-cancel");
    const std::string setup = InstallProduct("cancel", WizardProject("Cancelled", "C:\\bw-cancel\\app"));
    struct Case {
        const char* page;
        std::vector<std::string> press;  // up to and including the Cancel, then the notice when there is one
    } cases[] = {
        {"language", {"#1003"}},
        {"greeting", {"#1001", "#1003"}},
        {"password", {"#1001", "#1001", "#1003"}},
        {"licence", {"#1001", "#1001", "type:1019=Secret9;#1001", "#1003", "IDOK"}},
        {"readme", {"#1001", "#1001", "type:1019=Secret9;#1001", "#1001", "#1003"}},
        {"folder", {"#1001", "#1001", "type:1019=Secret9;#1001", "#1001", "#1001", "#1003", "IDOK"}},
        {"start menu", {"#1001", "#1001", "type:1019=Secret9;#1001", "#1001", "#1001", "#1001", "#1003", "IDOK"}},
        {"folder, by the Esc key", {"#1001", "#1001", "type:1019=Secret9;#1001", "#1001", "#1001", "key:ESCAPE", "IDOK"}},
        {"folder, by its Close box", {"#1001", "#1001", "type:1019=Secret9;#1001", "#1001", "#1001", "close", "IDOK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        DialogOptions options;
        options.press = c.press;
        options.press.push_back("none");  // nothing beyond what the case answers
        options.count = 0;
        options.timeoutSeconds = 40;
        DialogRun run = session().RunWithDialogs(setup, options);
        EXPECT_EQ(run.exitCode, std::optional<uint32_t>(1)) << "record in " << run.recordPath;
        EXPECT_EQ(run.log.dialogs.size(), c.press.size()) << "record in " << run.recordPath;
        if (c.press.back() == "IDOK" && !run.log.dialogs.empty()) {
            EXPECT_EQ(run.log.dialogs.back().MessageText(),
                      "The installation has been cancelled. Cancelled was not installed.");
        }
        struct stat info = {};
        EXPECT_NE(stat(session().HostPath("C:\\bw-cancel\\app").c_str(), &info), 0) << "the folder was made";
        EXPECT_FALSE(Installed("Cancelled"));
    }
}

// A folder on a missing drive or with an invalid name brings up its error and then the folder page again.
TEST_F(Wizard, RefusedFolderReturnsToTheFolderPage) {
    Forget("Refolder", "C:\\bw-refolder");
    const std::string setup = InstallProduct(
        "refolder", "[product]\nname = \"Refolder\"\ninstall_dir = 'C:\\bw-refolder'\n[options]\nno_greeting = true\n"
                    "[[files]]\nsource = \"app.txt\"\n",
        {{"app.txt", "app"}});
    DialogOptions options;
    options.press = {"type:1015=Q:\\Nowhere;#1001", "IDOK", "type:1015=C:\\bad?name;#1001", "IDOK",
                     "type:1015=C:\\bw-refolder\\good;#1001", "IDOK"};
    options.count = 0;
    options.timeoutSeconds = 60;
    DialogRun run = session().RunWithDialogs(setup, options);
    ASSERT_EQ(run.exitCode, std::optional<uint32_t>(0)) << "record in " << run.recordPath;
    ASSERT_GE(run.log.dialogs.size(), 5u);
    EXPECT_EQ(run.log.dialogs[0].caption, "Installation Folder");
    EXPECT_EQ(run.log.dialogs[1].MessageText(), "Drive Q: does not exist. Please choose another folder.");
    EXPECT_EQ(run.log.dialogs[2].caption, "Installation Folder");
    EXPECT_EQ(run.log.dialogs[3].MessageText(), "This is not a valid folder name:\r\n\r\nC:\\bad?name");
    EXPECT_EQ(run.log.dialogs[4].caption, "Installation Folder");
    EXPECT_EQ(session().ReadFile("C:\\bw-refolder\\good\\app.txt").value_or(""), "app");
}

// A version that must have the earlier one uninstalled first: the page's Uninstall starts a batch that runs the
// earlier version's quiet uninstallation and then this installer again with its own command line; the run that
// showed the page ends with 1, and the batch leaves the new version installed in the earlier one's place.
TEST_F(Wizard, MustUninstallFirstRemovesTheEarlierVersionThenInstallsAgain) {
    Forget("Utrri", "C:\\bw-utrri");
    auto project = [](const std::string& version, const std::string& options, const std::string& file) {
        return "[product]\nname = \"Utrri\"\nversion = \"" + version + "\"\ninstall_dir = 'C:\\bw-utrri'\n" +
               "[options]\n" + options + "[[files]]\nsource = \"" + file + "\"\n";
    };
    const std::string first = InstallProduct("utrri1", project("1.0", "", "one.txt"), {{"one.txt", "one"}});
    ASSERT_EQ(session().Run(first, {"/a"}, 120).exitCode, 0);
    ASSERT_EQ(session().ReadFile("C:\\bw-utrri\\one.txt").value_or(""), "one");

    const std::string second =
        InstallProduct("utrri2", project("2.0", "must_uninstall_first = true\n", "two.txt"), {{"two.txt", "two"}});
    DialogOptions options;
    options.press = {"#1001"};
    options.count = 0;
    options.timeoutSeconds = 60;
    DialogRun run = session().RunWithDialogs(second + " /a", options);
    EXPECT_EQ(run.exitCode, std::optional<uint32_t>(1)) << "record in " << run.recordPath;
    ASSERT_FALSE(run.log.dialogs.empty()) << "record in " << run.recordPath;
    EXPECT_NE(FindControl(run.log.dialogs.front(), 1001), nullptr) << "record in " << run.recordPath;

    // The batch goes on after the run: it is done when the Uninstall key names the second version.
    const std::string keyPath = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Utrri";
    auto value = [&](const char* name) {
        const auto key = session().ExportRegistry(kUninstallKey + std::string("Utrri"));
        const RegKey* values = key ? key->Find(keyPath) : nullptr;
        const RegValue* v = values != nullptr ? values->Find(name) : nullptr;
        return v != nullptr ? v->text : std::string();
    };
    std::string version;
    for (int i = 0; i < 120 && (version = value("DisplayVersion")) != "2.0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(version, "2.0") << "the batch did not install the second version";
    EXPECT_EQ(session().ReadFile("C:\\bw-utrri\\two.txt").value_or(""), "two");
    EXPECT_FALSE(session().ReadFile("C:\\bw-utrri\\one.txt").has_value()) << "the first version was not uninstalled";

    // Uninstalled again quietly, so that later runs find no earlier version.
    const std::string quiet = value("QuietUninstallString");
    ASSERT_FALSE(quiet.empty());
    DialogOptions none;
    none.count = 0;
    session().RunWithDialogs(quiet, none);
    Forget("Utrri", "C:\\bw-utrri");
}

// The language page preselects the user's language (English in the test prefix), else English, else the first
// entry; the page speaks the preselected language from the start.
TEST_F(Wizard, LanguagePagePreselects) {
    struct Case {
        const char* name;
        const char* languages;
        const char* prompt;
    } cases[] = {
        {"English among others", "[\"Deutsch\", \"English\"]", "Please choose the language for the installation:"},
        {"the first without English", "[\"Deutsch\", \"Nederlands\"]",
         "Bitte w\xC3\xA4hlen Sie die Sprache der Installation:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string setup = InstallProduct(
            "languages", std::string("[product]\nname = \"Languages\"\ninstall_dir = 'C:\\bw-languages'\nlanguages = ") +
                             c.languages + "\n[[files]]\nsource = \"app.txt\"\n",
            {{"app.txt", "app"}});
        DialogOptions options;
        options.press = {"#1003"};
        options.count = 0;
        options.timeoutSeconds = 30;
        DialogRun run = session().RunWithDialogs(setup, options);
        ASSERT_FALSE(run.log.dialogs.empty()) << "record in " << run.recordPath;
        const DialogControl* prompt = FindControl(run.log.dialogs[0], 1009);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->text, c.prompt);
        EXPECT_EQ(run.exitCode, std::optional<uint32_t>(1));
    }
}


// Texts that carry mnemonics: the buttons and the prompt show them, Alt with the letter presses the button, and
// the product's name keeps its own "&".
TEST_F(Wizard, MnemonicsOfTheMessageTexts) {
    Forget("R&D Tools", "C:\\bw-mnemonics");
    const std::string setup = InstallProduct(
        "mnemonics",
        "[product]\nname = \"R&D Tools\"\ninstall_dir = 'C:\\bw-mnemonics'\n[options]\nno_greeting = true\n"
        "[messages.English]\n11 = \"Choose the &folder in which to install <product>:\"\n90 = \"&Install\"\n"
        "52 = \"&Browse...\"\n[[files]]\nsource = \"app.txt\"\n",
        {{"app.txt", "app"}});
    DialogOptions options;
    options.press = {"key:ALT+I", "IDOK"};
    options.count = 0;
    options.timeoutSeconds = 60;
    options.measure = true;
    DialogRun run = session().RunWithDialogs(setup, options);
    ASSERT_EQ(run.exitCode, std::optional<uint32_t>(0)) << "record in " << run.recordPath;
    ASSERT_GE(run.log.dialogs.size(), 1u);
    const DialogRecord& page = run.log.dialogs[0];
    ExpectPage(page, {"Installation Folder", {{1009, "Choose the &folder in which to install R&&D Tools:"},
                                              {1001, "&Install"}, {1013, "&Browse..."}, {1003, "Cancel"}}});
    for (unsigned id : {1009u, 1001u, 1013u}) {
        const auto m = std::find_if(page.measures.begin(), page.measures.end(),
                                    [id](const ControlMeasure& c) { return c.id == id; });
        ASSERT_NE(m, page.measures.end()) << id;
        EXPECT_TRUE(m->mnemonic) << "control " << id << " does not draw its mnemonic";
    }
    // Alt+I pressed Install: the folder page went on to the installation.
    EXPECT_EQ(session().ReadFile("C:\\bw-mnemonics\\app.txt").value_or(""), "app");
    Forget("R&D Tools", "C:\\bw-mnemonics");
}

// ---- Every page measured: each text fits its control, nothing overlaps by accident, the page fits the screen ----

// Controls that a template lays over one another on purpose: the header's title and text lie on its picture.
const std::set<std::pair<unsigned, unsigned>> kMeantOverlaps = {{1032, 1034}, {1032, 1035}};

// A product that shows every page, each in `style` ("plain", "side_picture" or "header"); the progress page
// stays long enough to be measured, the summary offers all four boxes.
std::string MeasuredProject(const std::string& style) {
    std::string project =
        "[product]\nname = \"Measured Application\"\nversion = \"2.0\"\npublisher = \"Brackwater Tests\"\n"
        "languages = [\"English\", \"Deutsch\"]\ninstall_dir = 'C:\\bw-measured\\app'\n"
        "start_menu = 'Brackwater Tests\\Measured Application'\n"
        "[options]\nask_start_menu = true\noffer_log_view = true\nkeep_install_log = true\n"
        "[wizard]\npassword = \"Secret9\"\nlicense = [\"license.txt\"]\nreadme = [\"readme.txt\"]\n"
        "status_delay = 2000\nfinish_program = '%InstallDir%\\app.txt'\nfinish_file1 = '%InstallDir%\\app.txt'\n"
        "finish_file2 = '%InstallDir%\\app.txt'\n[wizard.styles]\n";
    for (const char* page : {"greeting", "language", "license", "readme", "choose_folder", "start_menu", "progress",
                             "summary"})
        project += std::string(page) + " = \"" + style + "\"\n";
    return project + "[[files]]\nsource = \"app.txt\"\n";
}

// The answers of a walk through every page: the language page (relabelled in German first), the greeting (a
// message box when plain), the password, licence, readme, folder and start-menu pages; the last answer also
// serves the progress page (which closes by itself) and the summary.
std::vector<std::string> MeasuredWalk(bool german, bool plain) {
    std::vector<std::string> press;
    if (german) press.push_back("select:1017=Deutsch");
    press.push_back("#1001");
    press.push_back(plain ? "IDOK" : "#1001");
    press.push_back("type:1019=Secret9;#1001");
    press.insert(press.end(), {"#1001", "#1001", "#1001", "#1001"});
    return press;
}

std::string TextOf(const DialogRecord& d, unsigned id) {
    const DialogControl* c = FindControl(d, id);
    return c != nullptr ? c->text : std::string();
}

// The checks of one measured page.
void ExpectPageFits(const DialogRecord& d, int dpi) {
    SCOPED_TRACE("dialog " + std::to_string(d.number) + " \"" + d.caption + "\"");
    ASSERT_FALSE(d.measures.empty()) << "not measured";
    EXPECT_EQ(d.dpi, dpi);
    EXPECT_TRUE(d.workArea.Contains(d.window))
        << "the page (" << d.window.left << "," << d.window.top << ")-(" << d.window.right << "," << d.window.bottom
        << ") leaves the work area (" << d.workArea.right << " x " << d.workArea.bottom << ")";
    const PixelRect page = {0, 0, d.client.Width(), d.client.Height()};
    std::vector<const ControlMeasure*> shown;
    for (const ControlMeasure& m : d.measures)
        if (m.visible) shown.push_back(&m);
    for (const ControlMeasure* m : shown) {
        if (!m->label) continue;
        EXPECT_LE(m->neededWidth, m->availableWidth)
            << "control " << m->id << " is too narrow for \"" << TextOf(d, m->id) << "\"";
        EXPECT_LE(m->neededHeight, m->availableHeight)
            << "control " << m->id << " is too low for \"" << TextOf(d, m->id) << "\" (" << m->lines << " lines)";
        EXPECT_TRUE(page.Contains(m->rect)) << "control " << m->id << " reaches outside the page";
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const unsigned a = std::min(shown[i]->id, shown[j]->id), b = std::max(shown[i]->id, shown[j]->id);
            if (shown[i]->rect.Overlaps(shown[j]->rect) && kMeantOverlaps.count({a, b}) == 0)
                ADD_FAILURE() << "controls " << a << " and " << b << " overlap";
        }
    }
}

// A page by what it is: its look, caption and controls (the same page at another DPI has the same key).
std::string PageKey(const std::string& style, const DialogRecord& d) {
    std::string key = style + "|" + d.caption + "|";
    for (const DialogControl& c : d.controls) key += std::to_string(c.id) + ",";
    return key;
}

// Sets the display's DPI for the programs started from now on (wine reads LogPixels at a program's start);
// 96 again at the end.
class SystemDpi {
public:
    SystemDpi(WineSession& session, int dpi) : session_(session) { Set(dpi); }
    ~SystemDpi() { Set(96); }
    SystemDpi(const SystemDpi&) = delete;
    SystemDpi& operator=(const SystemDpi&) = delete;

private:
    void Set(int dpi) {
        session_.Run("C:\\windows\\system32\\reg.exe", {"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                                         "REG_DWORD", "/d", std::to_string(dpi), "/f"});
    }
    WineSession& session_;
};

// Every page in every look (plain, side picture, header) at 96 and 144 DPI, in one language per test: each
// label's text, measured in the program with the control's own font, fits the control; no two controls overlap
// unless the template means them to; the page lies inside the work area; and at 144 DPI each page is about half
// as large again as at 96. One walk through the wizard measures every page of one look at one DPI. At 192 DPI the
// side-picture pages are larger than the 1280 x 800 screen: they are kept inside the work area, their texts
// still fitting.
class MeasuredPages : public Wizard, public testing::WithParamInterface<const char*> {};

TEST_P(MeasuredPages, FitAtEachDpi) {
    const bool german = std::string(GetParam()) == "Deutsch";
    std::map<std::string, PixelRect> at96;
    for (int dpi : {96, 144, 192}) {
        SystemDpi display(session(), dpi);
        const std::vector<const char*> styles =
            dpi == 192 ? std::vector<const char*>{"side_picture"}
                       : std::vector<const char*>{"plain", "side_picture", "header"};
        for (const char* style : styles) {
            SCOPED_TRACE(std::string(style) + " at " + std::to_string(dpi) + " DPI");
            Forget("Measured Application", "C:\\bw-measured");
            const std::string setup = InstallProduct(
                "measured-" + std::string(style), MeasuredProject(style),
                {{"app.txt", "app"}, {"license.txt", "Licence\r\n"}, {"readme.txt", "Read me\r\n"}});
            DialogOptions options;
            options.press = MeasuredWalk(german, std::string(style) == "plain");
            options.count = 0;
            options.timeoutSeconds = 90;
            options.measure = true;
            DialogRun run = session().RunWithDialogs(setup, options);
            ASSERT_EQ(run.exitCode, std::optional<uint32_t>(0)) << "record in " << run.recordPath;
            EXPECT_TRUE(run.log.errors.empty()) << run.log.errors.front();
            // Language (twice in German), greeting, password, licence, readme, folder, start menu, progress,
            // summary.
            const size_t pages = german ? 10 : 9;
            EXPECT_EQ(run.log.dialogs.size(), pages) << "record in " << run.recordPath;
            bool progress = false;
            for (const DialogRecord& d : run.log.dialogs) {
                ExpectPageFits(d, dpi);
                progress = progress || FindControl(d, 1007) != nullptr;
                const std::string key = PageKey(style, d);
                if (FindControl(d, 65535) != nullptr || dpi == 192) {
                    // A message box (the plain greeting) is the system's: it sizes itself to its text. At 192 DPI
                    // a page may have been made smaller to fit the screen.
                } else if (dpi == 96) {
                    at96[key] = d.client;
                } else if (at96.count(key) != 0) {
                    // The page scales with the display's font: about half as large again (the font's height
                    // rounds to whole pixels at each size: 15 pixels at 96 DPI, 24 at 144).
                    const double wider = static_cast<double>(d.client.Width()) / at96[key].Width();
                    const double higher = static_cast<double>(d.client.Height()) / at96[key].Height();
                    EXPECT_TRUE(wider >= 1.45 && wider <= 1.65) << key << ": " << wider << " times as wide";
                    EXPECT_TRUE(higher >= 1.45 && higher <= 1.65) << key << ": " << higher << " times as high";
                } else {
                    ADD_FAILURE() << "no page at 96 DPI to compare with: " << key;
                }
            }
            EXPECT_TRUE(progress) << "the progress page was not measured";
        }
        if (dpi == 192) continue;
        // The must-uninstall page (one look): a later version that needs the one just installed removed first.
        SCOPED_TRACE("must-uninstall page at " + std::to_string(dpi) + " DPI");
        std::string later = MeasuredProject("side_picture");
        later.replace(later.find("version = \"2.0\""), 15, "version = \"3.0\"");
        later.replace(later.find("[options]\n"), 10, "[options]\nmust_uninstall_first = true\n");
        const std::string setup = InstallProduct(
            "measured-later", later, {{"app.txt", "app"}, {"license.txt", "Licence\r\n"}, {"readme.txt", "Read me\r\n"}});
        DialogOptions options;
        options.press = MeasuredWalk(german, false);
        options.press.resize(german ? 6 : 5);  // up to the readme page
        options.press.push_back("#1003");
        options.count = 0;
        options.timeoutSeconds = 60;
        options.measure = true;
        DialogRun run = session().RunWithDialogs(setup, options);
        EXPECT_EQ(run.exitCode, std::optional<uint32_t>(1)) << "record in " << run.recordPath;
        ASSERT_FALSE(run.log.dialogs.empty()) << "record in " << run.recordPath;
        const DialogRecord& page = run.log.dialogs.back();
        EXPECT_EQ(page.caption, german ? "Fehler" : "Error") << "record in " << run.recordPath;
        EXPECT_NE(FindControl(page, 1001), nullptr);
        ExpectPageFits(page, dpi);
    }
    Forget("Measured Application", "C:\\bw-measured");
}

INSTANTIATE_TEST_SUITE_P(Languages, MeasuredPages, testing::Values("English", "Deutsch"));

}  // namespace
}  // namespace bwtest
