// Component registration and firewall exceptions end to end: products built with the builder carry a real font,
// a Windows Installer package built by wixl, a COM server DLL, a type library built by widl, a control-panel
// applet, an INF driver and a program to bind; the 64-bit stub installs them under wine and its uninstaller
// takes them away again.
//
// Wine's firewall objects accept every call and keep nothing, so the firewall is checked through the run log and
// the lines recorded in Uninstall.DAT (the order of the calls is covered by the host tests of the firewall rules).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "builder/build_command.h"
#include "builder/payload_writer.h"
#include "builder/project.h"
#include "tests/e2e/product_fixture.h"
#include "tests/e2e/stub_texts.h"
#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

namespace fs = std::filesystem;

// A font that no system has (from the Debian package golang-golang-x-image-dev): its face is "glyfTest".
constexpr const char* kFontSource = "/usr/share/gocode/src/golang.org/x/image/font/testdata/glyfTest.ttf";
constexpr const char* kFontFace = "glyfTest";
constexpr const char* kFontsKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
// The test COM server's class and the test type library (tests/tools).
constexpr const char* kServerClass = "{6B1D3A52-8C1F-4E0B-9F3A-2D7C51B0A414}";
constexpr const char* kClassKey = "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{6B1D3A52-8C1F-4E0B-9F3A-2D7C51B0A414}";
constexpr const char* kTypeLibKey = "HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{3F0A8C71-5B2E-4D19-A6C4-90E1D27B3C55}";
// The test package's product code: the Uninstall key that Windows Installer gives it (the 32-bit view).
constexpr const char* kPackageKeys[] = {
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5D2C9A41-7E3B-4F60-8A1D-C4B29E07F3A6}",
    "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{5D2C9A41-7E3B-4F60-8A1D-C4B29E07F3A6}"};
constexpr const char* kAppletsKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls";

constexpr const char* kDriverInf =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Sample\r\nClassGuid={78A1C341-4539-11d3-B88D-00C04FAD5171}\r\n"
    "Provider=Brackwater\r\nDriverVer=01/01/2024,1.0.0.0\r\n";

std::string HostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Components : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
    }
    static WineSession& session() { return WineSession::Get(); }
    static std::string Tool(const std::string& name) { return HostFile(session().binDir() + "/tests/" + name); }

    bool KeyExists(const std::string& key) { return session().ExportRegistry(key).has_value(); }
    bool PackageRegistered() { return KeyExists(kPackageKeys[0]) || KeyExists(kPackageKeys[1]); }

    // What bw-probe.exe answers.
    std::string Probe(const std::string& what, const std::string& argument) {
        const std::string out = session().NewRunFile("probe", ".txt");
        const std::string probe = session().Install(session().binDir() + "/tests/bw-probe.exe");
        RunResult run = session().Run(probe, {what, argument, out}, 60);
        EXPECT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
        return session().ReadFile(out).value_or("(no answer)");
    }

    std::string Uninstall(const std::string& folder, const std::string& name) {
        RunResult run = session().Run(folder + "\\Uninstall\\Uninstall.exe", {"/a", "/u:" + name}, 120);
        EXPECT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
        return run.outputPath;
    }
};

// Every kind of component installs, is logged and recorded, works through the system, and goes at
// uninstallation.
TEST_F(Components, InstalledLoggedRecordedAndRemoved) {
    const std::string font = HostFile(kFontSource);
    ASSERT_FALSE(font.empty()) << kFontSource << " is missing (scripts/setup.sh installs it)";
    // The premise: the system does not know the face before the installation.
    ASSERT_NE(Probe("font", kFontFace), kFontFace);
    ASSERT_FALSE(KeyExists(kClassKey));
    ASSERT_FALSE(PackageRegistered()) << "an earlier run left the test package installed";

    const std::string dir = "C:\\bw-components\\all";
    const std::string project =
        "[product]\nname = \"BrackComponents\"\ninstall_dir = '" + dir + "'\n"
        "[options]\nkeep_install_log = true\nbind_executables = true\n"
        "[[files]]\nsource = \"glyfTest.ttf\"\nkind = \"font\"\nfont_name = \"glyfTest\"\n"
        "[[files]]\nsource = \"bw-comp-server.dll\"\nkind = \"system_com\"\n"
        "[[files]]\nsource = \"bw-comp.tlb\"\nkind = \"system_typelib\"\n"
        "[[files]]\nsource = \"bw-package.msi\"\nkind = \"msi\"\nmsi_ui_level = \"none\"\nuninstall_package = true\n"
        "[[files]]\nsource = \"bwtool.cpl\"\nkind = \"control_panel_applet\"\n"
        "[[files]]\nsource = \"bwdriver.inf\"\nkind = \"driver\"\n"
        "[[files]]\nsource = \"bound.exe\"\n"
        "[[firewall]]\nport = 8080\nname = \"Web\"\nudp = true\n"
        "[[firewall]]\nprogram = '%InstallDir%\\bound.exe'\nname = \"Bound\"\nkeep = true\n";
    BuiltProduct product = BuildProduct(
        "components", project,
        {{"glyfTest.ttf", font}, {"bw-comp-server.dll", Tool("bw-com-server.dll")}, {"bw-comp.tlb", Tool("bw-typelib.tlb")},
         {"bw-package.msi", Tool("bw-package.msi")}, {"bwtool.cpl", "applet"}, {"bwdriver.inf", kDriverInf},
         {"bound.exe", Tool("bw-hold-file.exe")}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\components");
    RunResult run = session().Run(setup, {"/a"}, 180);
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;

    auto log = session().ReadFile(dir + "\\Uninstall\\Install.LOG");
    ASSERT_TRUE(log.has_value());
    const std::string system = "C:\\windows\\system32\\";
    for (const std::string& line :
         {"Installing MSI package \"" + dir + "\\bw-package.msi\"...OK\r\n",
          std::string("Registering control panel applet \"bwtool.cpl\"...OK\r\n"),
          "Binding " + dir + "\\bound.exe : ",
          "Registering COM File \"" + system + "bw-comp-server.dll\"...OK\r\n",
          "Registering Type Library \"" + system + "bw-comp.tlb\"...OK\r\n",
          "Installing driver \"" + dir + "\\bwdriver.inf\"...OK\r\nFinal driver location: ",
          std::string("Added firewall exception: TCP port 8080\r\nAdded firewall exception: UDP port 8080\r\n"),
          "Added firewall exception: " + dir + "\\bound.exe\r\n"})
        EXPECT_NE(log->find(line), std::string::npos) << line << "\nin\n" << *log;
    std::smatch driver;
    ASSERT_TRUE(std::regex_search(*log, driver, std::regex("Final driver location: (.*)\r\n")));
    const std::string oemInf = driver[1];

    // What the system now knows.
    EXPECT_EQ(Probe("font", kFontFace), kFontFace);
    auto fonts = session().ExportRegistry(kFontsKey);
    ASSERT_TRUE(fonts.has_value());
    const RegValue* fontValue = fonts->Find(kFontsKey) ? fonts->Find(kFontsKey)->Find(kFontFace) : nullptr;
    ASSERT_NE(fontValue, nullptr);
    EXPECT_EQ(fontValue->text, "glyfTest.ttf");
    EXPECT_EQ(Probe("com", kServerClass), "created");
    EXPECT_TRUE(KeyExists(kTypeLibKey));
    EXPECT_TRUE(PackageRegistered());
    auto applets = session().ExportRegistry(kAppletsKey);
    ASSERT_TRUE(applets.has_value());
    const RegValue* applet = applets->Find(kAppletsKey) ? applets->Find(kAppletsKey)->Find("bwtool.cpl") : nullptr;
    ASSERT_NE(applet, nullptr);
    EXPECT_EQ(applet->text, dir + "\\bwtool.cpl");
    EXPECT_TRUE(session().ReadFile(oemInf).has_value()) << oemInf;
    // Binding kept the build's time stamp.
    struct stat info = {};
    ASSERT_EQ(stat(session().HostPath(dir + "\\bound.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1765800000);

    // The uninstaller's records: the package with its level, the applet's value, the driver, the port once and
    // not the kept program.
    auto data = session().ReadFile(dir + "\\Uninstall\\Uninstall.DAT");
    ASSERT_TRUE(data.has_value());
    for (const std::string& section :
         {std::string("\r\n[Firewall]\r\n8080;Web;3;0\r\n\r\n"), "\r\n[INF]\r\n" + oemInf + "\r\n\r\n",
          "\r\n[MSI]\r\n\"" + dir + "\\bw-package.msi\",2\r\n\r\n",
          std::string("\r\n[Registry]\r\n\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\"
                      "bwtool.cpl\r\n")})
        EXPECT_NE(data->find(section), std::string::npos) << section << "\nin\n" << *data;

    Uninstall(dir, "BrackComponents");
    EXPECT_NE(Probe("font", kFontFace), kFontFace);
    fonts = session().ExportRegistry(kFontsKey);
    ASSERT_TRUE(fonts.has_value());
    EXPECT_EQ(fonts->Find(kFontsKey)->Find(kFontFace), nullptr);
    EXPECT_FALSE(session().ReadFile("C:\\windows\\Fonts\\glyfTest.ttf").has_value());
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_TRUE(session().ReadFile(system + "bw-comp-server.dll.unregistered").has_value());
    EXPECT_FALSE(session().ReadFile(system + "bw-comp-server.dll").has_value());
    EXPECT_FALSE(KeyExists(kTypeLibKey));
    EXPECT_FALSE(session().ReadFile(system + "bw-comp.tlb").has_value());
    EXPECT_FALSE(PackageRegistered());
    applets = session().ExportRegistry(kAppletsKey);
    EXPECT_TRUE(!applets.has_value() || applets->Find(kAppletsKey) == nullptr ||
                applets->Find(kAppletsKey)->Find("bwtool.cpl") == nullptr);
    EXPECT_FALSE(session().ReadFile(oemInf).has_value()) << oemInf;
    EXPECT_FALSE(fs::exists(session().HostPath(dir)));
    // What the test tool and wine leave on their own (see the round trip of the same components).
    fs::remove(session().HostPath(system + "bw-comp-server.dll.unregistered"));
    fs::remove(session().HostPath(oemInf.substr(0, oemInf.size() - 4) + ".pnf"));
}

// A COM server whose registration crashes and a damaged package: both are logged and reach the summary (so
// the run ends with exit code 1 and Install.LOG), and the installation goes on with the next component.
TEST_F(Components, CrashesAndFailuresAreReportedAndTheInstallationGoesOn) {
    const std::string dir = "C:\\bw-components\\failing";
    const std::string project =
        "[product]\nname = \"BrackComponentsFailing\"\ninstall_dir = '" + dir + "'\n"
        "[[files]]\nsource = \"bw-crash.dll\"\nkind = \"system_com\"\n"
        "[[files]]\nsource = \"damaged.msi\"\nkind = \"msi\"\nmsi_ui_level = \"none\"\nuninstall_package = true\n"
        "[[files]]\nsource = \"after.cpl\"\nkind = \"control_panel_applet\"\napplet_name = \"After Failures\"\n"
        "[[files]]\nsource = \"bw-after-crash.dll\"\nkind = \"system_com\"\n";
    BuiltProduct product = BuildProduct("components-failing", project,
                                        {{"bw-crash.dll", Tool("bw-com-crash.dll")}, {"damaged.msi", "not a package"},
                                         {"after.cpl", "applet"}, {"bw-after-crash.dll", Tool("bw-com-server.dll")}});
    ASSERT_TRUE(product.ok) << product.error;
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\components-failing");
    RunResult run = session().Run(setup, {"/a"}, 180);
    EXPECT_EQ(run.exitCode, 1) << "output in " << run.outputPath;

    auto log = session().ReadFile(dir + "\\Uninstall\\Install.LOG");
    ASSERT_TRUE(log.has_value());
    const std::string system = "C:\\windows\\system32\\";
    const std::string msiFailure = "Installing MSI package \"" + dir + "\\damaged.msi\"...FAILED code ";
    for (const std::string& text :
         {msiFailure, std::string("Registering control panel applet \"After Failures\"...OK\r\n"),
          "Registering COM File \"" + system + "bw-crash.dll\"...CRASHED!\r\n",
          "Registering COM File \"" + system + "bw-after-crash.dll\"...OK\r\n",
          std::string("Crashed while registering COM file bw-crash.dll\r\n")})
        EXPECT_NE(log->find(text), std::string::npos) << text << "\nin\n" << *log;
    // The package's failure stands in the log and again in the summary; it is not recorded for removal.
    const size_t first = log->find(msiFailure);
    EXPECT_NE(log->find(msiFailure, first + 1), std::string::npos) << *log;
    EXPECT_TRUE(KeyExists(kClassKey));
    auto data = session().ReadFile(dir + "\\Uninstall\\Uninstall.DAT");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->find("[MSI]"), std::string::npos);

    Uninstall(dir, "BrackComponentsFailing");
    EXPECT_FALSE(KeyExists(kClassKey));
    fs::remove(session().HostPath(system + "bw-after-crash.dll.unregistered"));
}

// A 64-bit installation registers its COM servers through the system's regsvr32 (a server of the other bitness
// than the installer's could not be loaded by it), and its uninstaller unregisters them the same way.
TEST_F(Components, SixtyFourBitServersGoThroughRegsvr32) {
    const std::string dir = "C:\\bw-components\\x64";
    const std::string project =
        "[product]\nname = \"BrackComponents64\"\ninstall_dir = '" + dir + "'\n"
        "[options]\ninstall_64bit = true\nkeep_install_log = true\n"
        "[[files]]\nsource = \"bw-x64-server.dll\"\nkind = \"system_com\"\n";
    BuiltProduct product = BuildProduct("components-x64", project, {{"bw-x64-server.dll", Tool("bw-com-server.dll")}});
    ASSERT_TRUE(product.ok) << product.error;
    ASSERT_FALSE(KeyExists(kClassKey));
    const std::string setup = session().Install(product.hostPath, "C:\\bw\\components-x64");
    RunResult run = session().Run(setup, {"/a"}, 180);
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    auto log = session().ReadFile(dir + "\\Uninstall\\Install.LOG");
    ASSERT_TRUE(log.has_value());
    const std::string server = "C:\\windows\\system32\\bw-x64-server.dll";
    EXPECT_NE(log->find("Registering COM File \"" + server + "\"...OK\r\n"), std::string::npos) << *log;
    EXPECT_EQ(Probe("com", kServerClass), "created");

    Uninstall(dir, "BrackComponents64");
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_TRUE(session().ReadFile(server + ".unregistered").has_value()) << "regsvr32 /u did not run";
    EXPECT_FALSE(session().ReadFile(server).has_value());
    fs::remove(session().HostPath(server + ".unregistered"));
}

// A firewall line without its four fields makes the installer corrupt (code 90). The builder never writes one,
// so the test changes the text of a built project before the payload is made.
TEST_F(Components, ThreeFieldFirewallLineIsCorrupt) {
    const fs::path folder = fs::path(session().dir()) / "products" / "firewall-corrupt";
    fs::create_directories(folder);
    const std::string project = "[product]\nname = \"BrackFirewallCorrupt\"\ninstall_dir = 'C:\\bw-components\\fw'\n"
                                "[[files]]\nsource = \"a.txt\"\n[[firewall]]\nport = 80\nname = \"Web\"\n";
    std::ofstream(folder / "a.txt") << "a";
    ProjectSettings settings;
    settings.sourceDateEpoch = 1765800000;
    Project loaded;
    std::vector<std::string> errors;
    ASSERT_TRUE(LoadProjectText(project, (folder / "product.toml").string(), settings, loaded, errors));
    loaded.data.FirewallExceptions = "80;Web;1;0\r\n81;Web;1\r\n";
    PayloadInput input;
    std::string error;
    ASSERT_TRUE(MakePayloadInput(loaded, input, error)) << error;
    std::ifstream stubFile(session().binDir() + "/brackwater-stub64.exe", std::ios::binary);
    PayloadResult built = WritePayload(std::vector<uint8_t>(std::istreambuf_iterator<char>(stubFile), {}), input);
    ASSERT_TRUE(built.ok) << built.error;
    const std::string setup = "C:\\bw\\firewall-corrupt\\setup.exe";
    ASSERT_TRUE(session().WriteFile(
        setup, std::string_view(reinterpret_cast<const char*>(built.installer.data()), built.installer.size())));

    // Unattended: no box, the message and the exit code in the log.
    const std::string log = session().NewRunFile("firewall-corrupt", ".log");
    DialogRun run = session().RunWithDialogs(setup + " /a /l:\"" + log + "\"", {{"none"}, 0, 120});
    for (const DialogRecord& dialog : run.log.dialogs) EXPECT_NE(dialog.caption, "Error") << dialog.MessageText();
    EXPECT_TRUE(run.exitCode.has_value() && *run.exitCode == 1u) << "records: " << run.recordPath;
    EXPECT_NE(session().ReadFile(log).value_or("").find(CorruptInstallerText(90) + "\r\n"), std::string::npos)
        << session().ReadFile(log).value_or("(no log)");
}

}  // namespace
}  // namespace bwtest
