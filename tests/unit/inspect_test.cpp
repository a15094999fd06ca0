// The inspector as the oracle of the builder: a project that sets every value, built into an installer with a
// synthetic stub, read back, and every value found again in the inspector's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "builder/build_command.h"
#include "builder/inspect.h"
#include "builder/installer_reader.h"
#include "builder/project.h"
#include "stub_fixture.h"
#include "tests/unit/bitmap_fixture.h"

// GCC 12 reports a false overlap inside std::string's inlined copies at -O3 (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace fs = std::filesystem;

namespace {

// The raw literal leaves backslashes to the TOML parser: single-quoted paths keep them, while
// "echo post\necho two" becomes two lines. The [wizard.styles] table mixes names and numbers
// because both forms are accepted. SetUp must write each listed source, as well as folder.ico and
// uninstall.ico, whose bytes go into the installer; widget.ico and manual.ico appear in the
// inspection by name only and need no file. A value added here is not checked until a matching
// fragment joins the expected list below.
const char kProject[] = R"toml(
[product]
name = "Widget Pro"
description = "The widget maker"
version = "4.5.6"
publisher = "Acme Tools"
registry_key = 'Acme\Widget'
install_dir = '%ProgramsDir%\Acme\Widget'
install_dir_registry_value = '\HKLM\Software\Acme\Widget\Path'
start_menu = 'Acme\Widget Pro'
shared_dir = "Acme Shared"
shared_base = "common_app_data"
admin = "recommended"
excluded_systems = ["windows95", "windows98"]
extra_space = 123456
master_key = "AcmeSuite"
master_name = "Acme Suite"
shortcuts_for_all_users = true
desktop_folder = "Acme Folder"
desktop_folder_icon = "folder.ico"
root_shortcut_name = "Widget on USB"
root_shortcut_target = '%InstallDir%\widget.exe'
notify_url = "https://example.invalid/notify?v=%version%"
crash_report_url = "https://example.invalid/crash"
support_email = "support@example.invalid"
new_install_url = "https://example.invalid/new"
upgrade_url = "https://example.invalid/upgrade"
downgrade_url = "https://example.invalid/downgrade"
reinstall_url = "https://example.invalid/reinstall"
languages = ["English", "Deutsch"]

[options]
single_instance = true
install_64bit = true
verbose_log = true
compressed_archive = false
archive_in_file = true
create_restore_point = true
tick_finish_program = true
log_pre_install_batch = true

[wizard]
automatic = "never"
header_text = "Widget header"
password = "open sesame"
license = ["license.txt"]
readme = ["readme.txt"]
picture_border = "thin"
progress_position = { horizontal = "right", vertical = "bottom" }
status_delay = 750
upgrade_confirm_version = "4.0"
must_uninstall_version = "3.0"
finish_program = '%InstallDir%\widget.exe'
finish_file1 = '%InstallDir%\readme.txt'
finish_file2 = '%InstallDir%\changes.txt'

[wizard.styles]
greeting = "header"
language = "plain"
license = "side_picture"
readme = 2
choose_folder = 0
start_menu = "header"
progress = "plain"
summary = 7

[background]
taskbar_text = "Widget Setup Taskbar"
title = "Installing Widget Pro"
title_size = 1.25
title_color = "#102030"
title_shadow = 4
title_position = "bottom_right"
title_font = "Georgia Bold"
top_color = "#405060"
bottom_color = "#708090"
picture = "back.bmp"
picture_size = 80
picture_stretch = "tile"
picture_transparent_index = 9
text = "(c) Acme"
text_font = "Verdana"
text_size = 0.75
text_color = "#A0B0C0"
text_position = "top_center"

[uninstall]
folder = "UninstallData"
program = "Remove Widget.exe"
key = "WidgetPro"
icon = "uninstall.ico"
time = 2022-01-02T03:04:05

[batches]
pre_install = "echo pre"
post_install = "echo post\necho two"
install_exit = "echo exit"
uninstall1 = "echo u1"
uninstall2 = "echo u2"
upgrade = "echo upgrade"
reinstall = "echo reinstall"

[[files]]
source = "widget.exe"
desktop_shortcut = true
start_menu_shortcut = true
shortcut_title = "Widget Pro"
shortcut_icon = "widget.ico"
shortcut_arguments = "--fresh"
shortcut_working_dir = '%InstallDir%\work'
replace = "unless_newer"
attributes = ["read_only", "archive"]
time = 2020-05-06T07:08:09

[[files]]
source = "core.dll"
kind = "versioned"
version = "2, 0, 1"
permanent = true
replace = "if_absent"

[[files]]
source = "face.ttf"
kind = "font"
font_name = "Acme Face"

[[files]]
source = "setup.msi"
kind = "msi"
msi_ui_level = "full"
uninstall_package = true
to_uninstall_folder = true

[[files]]
source = "panel.cpl"
kind = "control_panel_applet"
applet_name = "Widget Panel"
destination = 'panel-renamed.cpl'

[[shortcuts]]
target = '%InstallDir%\manual.pdf'
title = "Widget Manual"
icon = "manual.ico"
arguments = "/page 1"
working_dir = '%InstallDir%\docs'
desktop = true
start_menu = true
startup = true
folder = '%DocumentDir%\Acme'
show = "maximized"
permanent = true

[[associations]]
extension = "wdg"
file_type = "Acme.Widget"
description = "Widget drawing"
verb = "edit"
verb_label = "&Edit widget"
command = '"%InstallDir%\widget.exe" "%1"'
language = "Deutsch"
icon = '%InstallDir%\widget.exe,1'
default_verb = false

[[registry]]
key = '\HKLM\Software\Acme\Widget'

[[registry]]
key = '\HKLM\Software\Acme\Widget'
name = "Level"
type = "dword"
value = 42
skip_at_install = true
remove_at_uninstall = false

[[firewall]]
program = '%InstallDir%\widget.exe'
name = "Widget Server"

[[firewall]]
port = 8123
name = "Widget Port"
tcp = true
udp = true
keep = true

[[conditional_delete]]
pattern = '%InstallDir%\*.old'
condition = "size_at_least"
value = 1000
install = true
uninstall = true
at_restart_if_locked = true

[[conditional_delete]]
pattern = '%InstallDir%\log\*.txt /s'
condition = "date_not_after"
value = 2019-07-08

[[autoclose]]
window_class = "WidgetMainWindow"
window_title = "*Widget"
application = "Widget Pro"
action = "ask"
uninstall_after_confirm = true

[[uninstall_values]]
name = 'Extras\HelpLink'
type = "expand_string"
value = '%InstallDir%\help.html'

[[uninstall_values]]
name = "NoModify"
type = "number"
value = 1

[messages.English]
0 = "Widget Pro Setup Title"
19 = "Need %s on %c:, have %s."

[messages.Deutsch]
21 = "Fehler beim Widget"
)toml";

// Gives each test a folder with the project and its small source files, and a Build that turns
// them into an installer in memory. The tests then read, rebuild or damage those bytes.
class InspectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder per test: ctest may run the tests of this fixture at the same time.
        folder_ = fs::temp_directory_path() /
                  ("bw-inspect-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed may have left its folder behind; old files in it could hide a
        // source that is no longer written.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Binary mode keeps the bytes as given, since a text stream on Windows would turn LF into
        // CR LF and change the sizes. The temporary stream closes at the end of the statement, so
        // the file is complete before anything reads it.
        auto write = [&](const char* name, const std::string& bytes) { std::ofstream(folder_ / name, std::ios::binary) << bytes; };
        // These are 17 bytes, the "size": 17 that the inspection must report for widget.exe.
        write("widget.exe", "MZ widget program");
        write("core.dll", "MZ core library");
        // The length is passed explicitly because a string built from the literal alone would stop
        // at the first zero byte. Four bytes plus "font" make 8.
        write("face.ttf", std::string("\0\1\0\0font", 8));
        write("setup.msi", "msi package");
        write("panel.cpl", "MZ applet");
        // The lone LF is deliberate input: the inspection must show this text with CR LF, so the
        // test also covers that conversion.
        write("license.txt", "Licence text\nsecond line");
        write("readme.txt", "Read me first");
        // An 8-bit picture with 16 palette entries, so the transparent index 9 exists: 122 bytes.
        const bwtest::Bitmap picture(2, 1, 8, 16);
        // The 122 bytes are a 14-byte file header, a 40-byte info header, 16 palette entries of 4
        // bytes, and one row of 2 pixels padded to 4. The inspection reports the same length for
        // BackgroundBitmap.
        write("back.bmp", std::string(picture.Bytes().begin(), picture.Bytes().end()));
        // Four bytes plus "folder" make 10, the length expected for DesktopIcon; the uninstall
        // icon below has the same size.
        write("folder.ico", std::string("\0\0\1\0folder", 10));
        write("uninstall.ico", std::string("\0\0\1\0uninst", 10));
        write("p.toml", kProject);
    }
    void TearDown() override {
        // The error_code form does not throw when a file cannot be removed. What is left over is
        // cleared by the next SetUp of the same test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Runs the builder's steps in order: LoadProject reads the TOML, MakePayloadInput turns the
    // project into payload input, and WritePayload joins that to the stub. The checks are EXPECT
    // because ASSERT needs a function that returns void. After a failure the later steps therefore
    // still run, and the returned bytes may be unusable.
    std::vector<uint8_t> Build() {
        ProjectSettings settings;
        // 1600000000 is 2020-09-13 12:26:40 UTC, the timestamp expected for core.dll, which sets
        // no time of its own. A test that compares its bytes with Build must use the same value.
        settings.sourceDateEpoch = 1600000000;
        Project project;
        std::vector<std::string> errors;
        // The current directory is not changed, so sources such as widget.exe have to be found
        // from the folder of p.toml.
        bool ok = LoadProject((folder_ / "p.toml").string(), settings, project, errors);
        std::string all;
        for (auto& e : errors) all += e + "\n";
        EXPECT_TRUE(ok) << all;
        // A warning fails the test as well, so the project above has to stay free of them.
        for (auto& w : project.warnings) ADD_FAILURE() << "unexpected warning: " << w;
        PayloadInput input;
        std::string error;
        EXPECT_TRUE(MakePayloadInput(project, input, error)) << error;
        PayloadResult result = WritePayload(stubfixture::MakeStub(), input);
        EXPECT_TRUE(result.ok) << result.error;
        return result.installer;
    }

    // Set in SetUp from the name of the running test and removed with its contents in TearDown.
    fs::path folder_;
};

TEST_F(InspectTest, EveryValueOfTheProjectAppearsInTheInspection) {
    std::vector<uint8_t> installer = Build();
    InstallerContents contents;
    ReadInstallerBytes(installer, contents);
    // The checks below need a complete read, so the test stops here with the reader's own
    // explanation.
    ASSERT_EQ(contents.code, 0) << contents.problem;
    ASSERT_TRUE(contents.archiveRead);
    // The name is only a label for the output; the installer was read from memory and no setup.exe
    // exists in this test.
    std::string json = InspectJson("setup.exe", contents);

    // Each fragment must match to the space, so the longer ones also fix key order and
    // indentation, and tie values to the entry they belong to. Many values change form on the way:
    // version "2, 0, 1" becomes "2.0.1", extension "wdg" gains its dot, date 2019-07-08 becomes
    // "7/8/2019", and line ends become CR LF. Attributes read_only and archive give 0x01 + 0x20 =
    // 0x21, while a file without attributes shows 0xFFFFFFFF. MasterProduct and UseBitmap have no
    // key in [options]; they follow from other settings.
    const std::vector<std::string> expected = {
        // [product]
        R"("ProductName": "Widget Pro")", R"("ProductDescription": "The widget maker")",
        R"("ProductVersion": "4.5.6")", R"("Publisher": "Acme Tools")", R"("ProductRegistry": "Acme\\Widget")",
        R"("DefaultInstallDir": "%ProgramsDir%\\Acme\\Widget")",
        R"("InstallDirRegistryValue": "\\HKLM\\Software\\Acme\\Widget\\Path")",
        R"("ProductStartMenu": "Acme\\Widget Pro")", R"("SharedPath": "Acme Shared")", R"("SharedBase": 1)",
        R"("AdminRequirement": 2)", R"("ExcludedSystems": "0x0000000C")", R"("ExtraSpace": 123456)",
        R"("MasterKeyName": "AcmeSuite")", R"("MasterProductName": "Acme Suite")", R"("ShortcutMode": 1)",
        R"("DesktopFolder": "Acme Folder")", R"("RootShortcutName": "Widget on USB")",
        R"("RootShortcutTarget": "%InstallDir%\\widget.exe")",
        R"("NotifyURL": "https://example.invalid/notify?v=%version%")",
        R"("NewInstallURL": "https://example.invalid/new")", R"("UpgradeURL": "https://example.invalid/upgrade")",
        R"("DowngradeURL": "https://example.invalid/downgrade")",
        R"("ReinstallURL": "https://example.invalid/reinstall")",
        R"("ReportEndpoint": "https://example.invalid/crash")", R"("SupportAddress": "support@example.invalid")",
        R"("Languages": [
      "English",
      "Deutsch"
    ])",
        R"("DesktopIcon": {
      "length": 10,)",
        // [options]
        R"("SingleInstance")", R"("Install64Bit")", R"("VerboseLog")", R"("MasterProduct")", R"("UseBitmap")",
        R"("CreateRestorePoint")", R"("TickFinishProgram")", R"("LogPreInstallBatch")", R"("ArchiveInFile": 1)",
        // [wizard]
        R"("AutomaticModeSetting": 2)", R"("HeaderText": "Widget header")", R"("Password": "open sesame")",
        R"("text": "Licence text\r\nsecond line")", R"("text": "Read me first")", R"("DialogBitmapBorder": 2)",
        R"("ProgressPosition": 18)", R"("StatusDelay": 750)", R"("UpgradeConfirmVersion": "4.0")",
        R"("MustUninstallVersion": "3.0")", R"("FinishProgram": "%InstallDir%\\widget.exe")",
        R"("FinishFile1": "%InstallDir%\\readme.txt")", R"("FinishFile2": "%InstallDir%\\changes.txt")",
        R"("Greeting": 2,
      "Language": 0,
      "License": 1,
      "Readme": 2,
      "ChooseFolder": 0,
      "StartMenu": 2,
      "Progress": 0,
      "Summary": 7)",
        // [background]
        R"("TaskbarText": "Widget Setup Taskbar")", R"("DisplayTitle": "Installing Widget Pro")",
        R"("TitleSize": 1.25)", R"("TitleColor": "#102030")", R"("TitleShadow": 4)", R"("TitlePosition": 6)",
        R"("TitleFont": "Georgia Bold")", R"("TopColor": "#405060")", R"("BottomColor": "#708090")",
        R"("BackgroundBitmap": {
      "length": 122,)",
        R"("BitmapSize": 80)", R"("StretchMode": 3)", R"("BitmapTPI": 9)", R"("CopyrightText": "(c) Acme")",
        R"("CopyrightFont": "Verdana")", R"("CopyrightSize": 0.75)", R"("CopyrightColor": "#A0B0C0")",
        R"("CopyrightPos": 2)",
        // [uninstall]
        R"("UninstallSubdir": "UninstallData")", R"("UninstallerFileName": "Remove Widget.exe")",
        R"("UninstallKeyName": "WidgetPro")", R"("UninstallerIcons": {
      "length": 10,)",
        R"("UninstallerTime": "2022-01-02 03:04:05")",
        // [batches]
        R"("PreInstallBatch": "echo pre")", R"("PostInstallBatch": "echo post\r\necho two")",
        R"("InstallExitBatch": "echo exit")", R"("UninstallBatch1": "echo u1")", R"("UninstallBatch2": "echo u2")",
        R"("UpgradeBatch": "echo upgrade")", R"("ReinstallBatch": "echo reinstall")",
        // [[files]]
        R"("name": "widget.exe",
      "kind": "Program",
      "flags": {
        "value": "0x00000013",
        "set": [
          "DesktopShortcut",
          "StartMenuShortcut"
        ],
        "ReplaceMode": "UnlessNewer"
      },
      "attributes": "0x00000021",
      "timestamp": "2020-05-06 07:08:09",
      "text": "Widget Pro",
      "icon": "widget.ico",
      "arguments": "--fresh",
      "destination": "",
      "workingDir": "%InstallDir%\\work",
      "size": 17,)",
        R"("name": "core.dll",
      "kind": "Versioned",
      "flags": {
        "value": "0x0000002C",
        "set": [
          "Permanent"
        ],
        "ReplaceMode": "IfAbsent"
      },
      "attributes": "0xFFFFFFFF",
      "timestamp": "2020-09-13 12:26:40",
      "text": "2.0.1",)",
        R"("kind": "Font",)", R"("text": "Acme Face",)",
        R"("name": "setup.msi",
      "kind": "MsiPackage",
      "flags": {
        "value": "0x000000C0",
        "set": [
          "ToUninstallDataDir",
          "UninstallPackage"
        ],)",
        R"("msiUiLevel": 5,)",
        R"("kind": "ControlPanelApplet",)", R"("text": "Widget Panel",)", R"("destination": "panel-renamed.cpl",)",
        // [[shortcuts]]
        R"("target": "%InstallDir%\\manual.pdf",
        "title": "Widget Manual",
        "icon": "manual.ico",
        "arguments": "/page 1",
        "workingDir": "%InstallDir%\\docs",
        "desktop": 1,
        "startMenu": 1,
        "startup": 1,
        "folder": "%DocumentDir%\\Acme",
        "showMode": 2,
        "permanent": 1)",
        // [[associations]]
        R"("options": 0,
        "extension": ".wdg",
        "fileType": "Acme.Widget",
        "description": "Widget drawing",
        "verb": "edit",
        "verbLabel": "&Edit widget",
        "command": "\"%InstallDir%\\widget.exe\" \"%1\"",
        "language": "Deutsch",
        "icon": "%InstallDir%\\widget.exe,1")",
        // [[registry]]
        R"("RegistryEntries": "\\HKLM\\Software\\Acme\\Widget\r\n\\HKLM\\Software\\Acme\\Widget,Level,4,42,1,\r\n")",
        // [[firewall]]
        R"("FirewallExceptions": "%InstallDir%\\widget.exe;Widget Server;0;0\r\n8123;Widget Port;3;1\r\n")",
        // [[conditional_delete]]
        R"("pattern": "%InstallDir%\\*.old",
        "kind": 5,
        "value": "1000",
        "flags": 14)",
        R"("pattern": "%InstallDir%\\log\\*.txt /s",
        "kind": 3,
        "value": "7/8/2019",
        "flags": 4)",
        // [[autoclose]]
        R"("windowClass": "WidgetMainWindow",
        "windowTitle": "*Widget",
        "applicationName": "Widget Pro",
        "action": 2,
        "phaseMask": 7)",
        // [[uninstall_values]]
        R"("name": "Extras\\HelpLink",
        "kind": 2,
        "value": "%InstallDir%\\help.html")",
        R"("name": "NoModify",
        "kind": 4,
        "value": "1")",
        // [messages.*]
        R"("0": "Widget Pro Setup Title")", R"("19": "Need %s on %c:, have %s.")", R"("21": "Fehler beim Widget")",
    };
    // EXPECT lets the loop go on, so one run lists every missing fragment. A match may lie
    // anywhere in the output, which is why short values are searched together with their key.
    for (const std::string& e : expected) EXPECT_NE(json.find(e), std::string::npos) << "missing:\n" << e;
    // Options left alone keep their defaults, and the one turned off is off.
    EXPECT_EQ(json.find(R"("CompressedArchive")"), std::string::npos);
    // The project does not mention this option, so its presence shows the default. Options that
    // are off are left out of the output, not written as false, hence the search for absence
    // above.
    EXPECT_NE(json.find(R"("Uninstallable")"), std::string::npos);

    // The text form carries the same values.
    std::string text = InspectText("setup.exe", contents);
    // Keys stand without quotes in this form. A text of several lines is cut to its first line
    // with a count of the rest: the licence has two lines, so "1 more".
    for (const char* e : {"ProductName: \"Widget Pro\"", "TitleColor: \"#102030\"", "name: \"setup.msi\"",
                          "21: \"Fehler beim Widget\"", "text: \"Licence text\" (first line; 1 more in --json)\n",
                          "text: \"Read me first\"\n"})
        EXPECT_NE(text.find(e), std::string::npos) << e;
    // A whole document stays out of the text form: the JSON form has it.
    EXPECT_EQ(text.find("second line"), std::string::npos);
}

// Equality covers the whole installer, so a clock time, a random value or an unstable order
// anywhere in the build would show up here.
TEST_F(InspectTest, TheSameSourcesGiveTheSameInstaller) {
    std::vector<uint8_t> first = Build();
    // Other file times on disk change nothing while SOURCE_DATE_EPOCH is set.
    fs::last_write_time(folder_ / "widget.exe", fs::file_time_type::clock::now() - std::chrono::hours(100));
    // Build loads the project and reads the sources from disk again, so the changed file time is
    // really seen by the second run.
    std::vector<uint8_t> second = Build();
    EXPECT_TRUE(first == second);
}

// RunBuild works on paths where Build works in memory, so the stub has to be written to disk
// first.
TEST_F(InspectTest, BuildWritesTheInstallerOrNothing) {
    std::vector<uint8_t> stub = stubfixture::MakeStub();
    std::ofstream(folder_ / "stub.exe", std::ios::binary).write(reinterpret_cast<const char*>(stub.data()),
                                                                static_cast<std::streamsize>(stub.size()));
    BuildOptions options;
    options.project = (folder_ / "p.toml").string();
    options.output = (folder_ / "setup.exe").string();
    options.stub = (folder_ / "stub.exe").string();
    // Must equal the value in Build, or the timestamps and with them the bytes compared below
    // would differ.
    options.sourceDateEpoch = 1600000000;
    BuildOutcome built = RunBuild(options);
    // The message guards against an empty error list, since a failed build without errors would
    // otherwise index past the end.
    ASSERT_TRUE(built.ok) << (built.errors.empty() ? "" : built.errors[0]);
    std::ifstream written(options.output, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // The command must write exactly the bytes of the in-memory build, with nothing added or lost
    // on the way to disk.
    EXPECT_TRUE(bytes == Build());

    // A broken project leaves the earlier installer as it was and no temporary file behind.
    std::ofstream(folder_ / "bad.toml") << "[product]\nname = 1\n";
    // The output path stays the same, so a failing build that touched its target would damage the
    // installer just written.
    options.project = (folder_ / "bad.toml").string();
    BuildOutcome failed = RunBuild(options);
    EXPECT_FALSE(failed.ok);
    // Exactly one error is expected, and the check also protects the access to errors[0] below.
    ASSERT_EQ(failed.errors.size(), 1u);
    EXPECT_NE(failed.errors[0].find("bad.toml:2:8: product.name must be a string"), std::string::npos);
    EXPECT_EQ(fs::file_size(options.output), bytes.size());
    EXPECT_FALSE(fs::exists(options.output + ".partial"));
    // So does a stub that is missing.
    options.project = (folder_ / "p.toml").string();
    // The project is the valid one again, so only the stub can make this build fail.
    options.stub = (folder_ / "missing.exe").string();
    EXPECT_FALSE(RunBuild(options).ok);
}

TEST_F(InspectTest, DamagedInstallersAreReportedWithTheirCodes) {
    std::vector<uint8_t> installer = Build();
    InstallerContents good;
    ReadInstallerBytes(installer, good);
    // The offsets in the table come from this clean read, so without it the damage would land in
    // arbitrary places.
    ASSERT_EQ(good.code, 0) << good.problem;
    struct Case {
        const char* name;
        // Counted from the start of the installer file. The second case skips 36 bytes and four
        // for each entry of fileSizes, then goes 10 further: with five entries that is 36 + 20 +
        // 10 = 66 bytes past pointerToRawData.
        size_t offset;
        // Zero does not stand for success here: it accepts any code except 0, for damage whose
        // exact effect depends on the byte it hits.
        int code;
    } cases[] = {
        {"the magic", good.pointerToRawData, 20},
        {"a byte of the installation data", good.pointerToRawData + 36 + 4 * good.fileSizes.size() + 10, 0},
        {"a byte of the archive", static_cast<size_t>(good.archiveFileOffset + 20), 55},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = installer;
        // XOR with a value other than zero always changes the byte, so no case can pass undamaged.
        damaged[c.offset] ^= 0x5A;
        InstallerContents contents;
        ReadInstallerBytes(damaged, contents);
        if (c.code) {
            EXPECT_EQ(contents.code, c.code) << c.name << ": " << contents.problem;
        } else {
            EXPECT_NE(contents.code, 0) << c.name;  // 47 or 25, as the damage falls
        }
        // A code alone is not enough; each kind of damage must also come with a text for the user.
        EXPECT_FALSE(contents.problem.empty()) << c.name;
    }
    // Random damage anywhere in the payload ends in a reported problem or a clean read, never a crash.
    uint32_t seed = 777;
    // The fixed seed makes every run use the same 300 damaged installers, so a failure can be
    // repeated. The comma first updates the seed and then returns it without its low 8 bits, which
    // repeat quickly in a generator of this kind. Unsigned overflow simply wraps.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> damaged = installer;
        // Damage is limited to the part from pointerToRawData on, so the headers before it stay
        // intact and the reader gets as far as the payload.
        size_t span = damaged.size() - good.pointerToRawData;
        // The XOR value lies between 1 and 255, so each step changes its byte, although two steps
        // on one byte can cancel out. Since C++17 the right side of ^= is evaluated first, so the
        // value is drawn before the position; splitting the line in another order would change the
        // sequence.
        for (int k = 0; k < 3; ++k) damaged[good.pointerToRawData + next() % span] ^= static_cast<uint8_t>(1 + next() % 255);
        // Thirty of the 300 rounds also cut the file short. The remainder is smaller than span, so
        // at least one byte goes, and at the extreme the whole payload.
        if (round % 10 == 0) damaged.resize(good.pointerToRawData + next() % span);
        InstallerContents contents;
        ReadInstallerBytes(damaged, contents);
        // Some damage may hit bytes that no check covers, so a clean read is allowed, but then no
        // problem text may be left behind.
        if (contents.code == 0) {
            EXPECT_TRUE(contents.problem.empty());
        }
        // The output is not examined. The call is there to show that the inspector copes with
        // contents that were only partly filled before the reader gave up.
        InspectJson("x", contents);
    }
    // Not an installer at all.
    InstallerContents stub;
    // A bare stub is a valid program without a payload. It gets -1 and its own message, apart from
    // the codes for a damaged installer.
    ReadInstallerBytes(stubfixture::MakeStub(), stub);
    EXPECT_EQ(stub.code, -1);
    EXPECT_NE(stub.problem.find("no .setup section"), std::string::npos);
    InstallerContents empty;
    // With no bytes at all the reader must report a failure before it looks at any header; which
    // code it picks is left open.
    ReadInstallerBytes({}, empty);
    EXPECT_NE(empty.code, 0);
}

}  // namespace
