// The uninstaller end to end on hand-made installations: the test writes the files, the product's Uninstall key,
// the shared-file counts and Uninstall.DAT into the prefix, places the 64-bit stub in the uninstall data folder
// and runs it with /a /u:"name", as a deployment tool runs QuietUninstallString.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e/wine_session.h"

namespace bwtest {
namespace {

constexpr const char* kStub = "brackwater-stub64.exe";
constexpr const char* kUninstallKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// ProductFlags with ShowProgressDialog (bit 51): the progress dialog "ProgressDlg3" lives through the run.
constexpr const char* kShowProgressDialog = "2251799813685248";
constexpr const char* kSharedDlls = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// A .reg text escapes backslashes and quotes in strings.
std::string RegString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

class Uninstall : public testing::Test {
protected:
    void SetUp() override {
        if (!session().ok()) GTEST_SKIP() << session().error();
        // Without blanks: the loader quotes an argument with blanks as a whole, which /u: does not expect.
        name_ = std::string("BrackUninstall.") + testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = std::string("C:\\bw-uninstall\\") + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    static WineSession& session() { return WineSession::Get(); }
    std::string In(const std::string& relative) const { return dir_ + "\\" + relative; }
    bool Exists(const std::string& windowsPath) const {
        return std::filesystem::exists(session().HostPath(windowsPath));
    }

    // Writes the installation: files, Uninstall.DAT, the key (with `sharedFiles`), the shared counts; returns the
    // uninstaller's Windows path.
    std::string MakeInstallation(const std::string& removalList, const std::string& sharedFiles,
                                 const std::string& sharedCounts, const std::string& sections = "",
                                 const std::string& moreReg = "", const std::string& productFlags = "0") {
        const std::string dat =
            removalList + "\r\n[Strings]\r\n~55\r\nBrack Uninstall\r\n~999\r\nHeader\r\n" + sections;
        EXPECT_TRUE(session().WriteFile(In("Uninstall\\Uninstall.DAT"), dat));
        EXPECT_TRUE(session().WriteFile(In("Uninstall\\Install.LOG"), "log\r\n"));
        std::string uninstaller = session().Install(session().binDir() + "/" + kStub, In("Uninstall"));
        EXPECT_FALSE(uninstaller.empty());
        std::string reg = "REGEDIT4\r\n\r\n[" + std::string(kUninstallKey) + name_ + "]\r\n";
        reg += "\"DisplayName\"=" + RegString(name_) + "\r\n";
        reg += "\"InstallLocation\"=" + RegString(dir_) + "\r\n";
        reg += "\"UninstallSubdir\"=\"Uninstall\"\r\n\"ProductFlags\"=\"" + productFlags + "\"\r\n";
        reg += "\"QuietUninstallString\"=" + RegString("\"" + uninstaller + "\" /a /u:\"" + name_ + "\"") + "\r\n";
        if (!sharedFiles.empty()) reg += "\"SharedFiles\"=" + RegString(sharedFiles) + "\r\n";
        if (!sharedCounts.empty()) reg += "\r\n[" + std::string(kSharedDlls) + "]\r\n" + sharedCounts;
        reg += moreReg;
        const std::string regFile = session().NewRunFile("uninstall", ".reg");
        EXPECT_TRUE(session().WriteFile(regFile, reg));
        EXPECT_EQ(session().Run("reg", {"import", regFile}, 60).exitCode, 0);
        return uninstaller;
    }

    RunResult Uninstaller(const std::string& uninstaller) {
        return session().Run(uninstaller, {"/a", "/u:" + name_}, 60);
    }

    // The self-removal batch deletes the program file once the process has ended.
    bool WaitUntilGone(const std::string& windowsPath, int seconds) const {
        for (int i = 0; i < seconds * 4; ++i) {
            if (!Exists(windowsPath)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }

    std::string name_;
    std::string dir_;
};

// Files, nested folders deepest first, a folder holding a foreign file kept with its parents, shared-file
// counts, the Uninstall key, under the progress dialog; then the self-removal of the program file and the emptied
// folders.
TEST_F(Uninstall, RemovesEverythingRecordedAndExitsZero) {
    const std::string shared3 = In("shared\\three.dll"), shared1 = In("shared\\one.dll");
    for (const char* file : {"app.txt", "a\\b\\c\\deep.txt", "keep\\inner\\ours.txt", "keep\\foreign.txt"})
        ASSERT_TRUE(session().WriteFile(In(file), "x"));
    ASSERT_TRUE(session().WriteFile(shared3, "3"));
    ASSERT_TRUE(session().WriteFile(shared1, "1"));
    // Folders recorded in any order.
    const std::string removal = In("app.txt") + "\r\n~" + In("a") + "\r\n" + In("a\\b\\c\\deep.txt") + "\r\n~" +
                                In("a\\b\\c") + "\r\n~" + In("a\\b") + "\r\n~" + In("keep\\inner") + "\r\n" +
                                In("keep\\inner\\ours.txt") + "\r\n~" + In("keep") + "\r\n" + "\r\n";
    const std::string uninstaller =
        MakeInstallation(removal, "\"" + shared3 + "\";\"" + shared1 + "\"",
                         RegString(shared3) + "=dword:00000003\r\n" + RegString(shared1) + "=dword:00000001\r\n",
                         "", "", kShowProgressDialog);

    RunResult run = Uninstaller(uninstaller);
    // The exit code arrives after the removal: everything but the program file is gone now.
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    for (const char* gone : {"app.txt", "a\\b\\c\\deep.txt", "a", "keep\\inner", "Uninstall\\Uninstall.DAT",
                             "Uninstall\\Install.LOG", "shared\\one.dll"})
        EXPECT_FALSE(Exists(In(gone))) << gone;
    EXPECT_TRUE(Exists(In("keep\\foreign.txt")));
    EXPECT_TRUE(Exists(shared3));
    EXPECT_FALSE(session().ExportRegistry(kUninstallKey + name_).has_value());
    auto counts = session().ExportRegistry(kSharedDlls);
    ASSERT_TRUE(counts.has_value());
    const RegKey* key = counts->Find(kSharedDlls);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->Find(shared3), nullptr);
    EXPECT_EQ(key->Find(shared3)->number, 2u);
    EXPECT_EQ(key->Find(shared1), nullptr);

    // The batch: the program file, then the uninstall data folder; the install folder stays for its foreign files.
    EXPECT_TRUE(WaitUntilGone(uninstaller, 30));
    EXPECT_TRUE(WaitUntilGone(In("Uninstall"), 10));
    EXPECT_TRUE(Exists(dir_));
}

// A file that cannot be deleted: exit 1, the rewritten data file keeps it (and only it), the key stays; once the
// obstacle is gone a second run completes.
TEST_F(Uninstall, FailureKeepsTheKeyAndTheDataForASecondRun) {
    ASSERT_TRUE(session().WriteFile(In("gone.txt"), "x"));
    // A folder where a file is recorded: DeleteFile fails on it.
    ASSERT_TRUE(session().WriteFile(In("stuck.txt\\inside.txt"), "x"));
    const std::string uninstaller = MakeInstallation(In("gone.txt") + "\r\n" + In("stuck.txt") + "\r\n", "", "");

    RunResult first = Uninstaller(uninstaller);
    EXPECT_EQ(first.exitCode, 1) << "output in " << first.outputPath;
    EXPECT_FALSE(Exists(In("gone.txt")));
    auto dat = session().ReadFile(In("Uninstall\\Uninstall.DAT"));
    ASSERT_TRUE(dat.has_value());
    EXPECT_EQ(dat->rfind(In("stuck.txt") + "\r\n\r\n\r\n[Strings]\r\n", 0), 0u) << *dat;
    EXPECT_EQ(dat->find("~55\r\nBrack Uninstall\r\n"), dat->find("~55")) << *dat;
    EXPECT_TRUE(session().ExportRegistry(kUninstallKey + name_).has_value());
    EXPECT_TRUE(Exists(uninstaller));  // no self-removal after a failed run

    std::filesystem::remove_all(session().HostPath(In("stuck.txt")));
    RunResult second = Uninstaller(uninstaller);
    EXPECT_EQ(second.exitCode, 0) << "output in " << second.outputPath;
    EXPECT_FALSE(session().ExportRegistry(kUninstallKey + name_).has_value());
    EXPECT_TRUE(WaitUntilGone(dir_, 30));
}

// A file another program holds open without sharing: the run (here with its questions and report) ends with
// exit 1 and a report that names the file, the rewritten data file keeps only that file, the key stays; once
// the file is released a silent second run completes.
TEST_F(Uninstall, HeldFileFailsTheRunUntilReleased) {
    const std::string held = In("held.txt");
    ASSERT_TRUE(session().WriteFile(In("free.txt"), "x"));
    ASSERT_TRUE(session().WriteFile(held, "x"));
    const std::string uninstaller =
        MakeInstallation(In("free.txt") + "\r\n" + held + "\r\n", "", "",
                         "~53\r\nRemove it?\r\n~10\r\nNot everything was removed:\r\n%s\r\n~20\r\nReport\r\n");
    ASSERT_TRUE(session().HoldFile(held, 20)) << "the file was not taken";

    DialogRun first = session().RunWithDialogs("\"" + uninstaller + "\" /u:\"" + name_ + "\"", {{"#6", "OK"}, 2, 60});
    ASSERT_EQ(first.log.dialogs.size(), 2u) << "records: " << first.recordPath;
    EXPECT_EQ(first.log.dialogs[1].caption, "Report");
    EXPECT_NE(first.log.dialogs[1].MessageText().find(held), std::string::npos) << first.log.dialogs[1].MessageText();
    ASSERT_TRUE(first.exitCode.has_value());
    EXPECT_EQ(*first.exitCode, 1u);
    EXPECT_FALSE(Exists(In("free.txt")));
    const std::string dat = session().ReadFile(In("Uninstall\\Uninstall.DAT")).value_or("");
    EXPECT_EQ(dat.rfind(held + "\r\n\r\n\r\n[Strings]\r\n", 0), 0u) << dat;
    EXPECT_TRUE(session().ExportRegistry(kUninstallKey + name_).has_value());

    session().Run("C:\\windows\\system32\\taskkill.exe", {"/f", "/im", "bw-hold-file.exe"});
    // Released once another program can read it again.
    bool released = false;
    for (int i = 0; i < 30 && !released; ++i)
        released = session().Run("C:\\windows\\system32\\cmd.exe", {"/c", "type", held}).exitCode == 0;
    ASSERT_TRUE(released);
    RunResult second = Uninstaller(uninstaller);
    EXPECT_EQ(second.exitCode, 0) << "output in " << second.outputPath;
    EXPECT_FALSE(Exists(held));
    EXPECT_FALSE(session().ExportRegistry(kUninstallKey + name_).has_value());
}

// Associations from a hand-made data file and registry state: the extension's backup is restored and the key
// stays while the file type goes; a verb whose command had a backup is restored and stays, with its file type.
TEST_F(Uninstall, AssociationBackupsAreRestored) {
    const std::string backup = RegString(name_ + " Backup");
    const std::string reg = "\r\n[HKEY_CLASSES_ROOT\\.brkx]\r\n@=\"BrackDoc.File\"\r\n" + backup + "=\"txtfile\"\r\n"
                            "\r\n[HKEY_CLASSES_ROOT\\BrackDoc.File]\r\n@=\"Brack document\"\r\n"
                            "\r\n[HKEY_CLASSES_ROOT\\BrackDoc.File\\DefaultIcon]\r\n@=\"x.ico\"\r\n"
                            "\r\n[HKEY_CLASSES_ROOT\\BrackDoc.File\\shell]\r\n@=\"open\"\r\n"
                            "\r\n[HKEY_CLASSES_ROOT\\BrackDoc.File\\shell\\open\\command]\r\n@=\"app.exe %1\"\r\n"
                            "\r\n[HKEY_CLASSES_ROOT\\.brky]\r\n@=\"BrackKeep.File\"\r\n"
                            "\r\n[HKEY_CLASSES_ROOT\\BrackKeep.File\\shell\\edit\\command]\r\n@=\"new edit\"\r\n" +
                            backup + "=\"old edit\"\r\n"
                            "\r\n[HKEY_CLASSES_ROOT\\BrackKeep.File\\shell\\print\\command]\r\n@=\"print\"\r\n";
    const std::string uninstaller = MakeInstallation(
        "", "", "", "\r\n[Associations]\r\n.brkx~!~BrackDoc.File~!~open\r\n.brky~!~BrackKeep.File~!~edit\r\n", reg);

    RunResult run = Uninstaller(uninstaller);
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    auto extension = session().ExportRegistry("HKEY_CLASSES_ROOT\\.brkx");
    ASSERT_TRUE(extension.has_value());
    const RegKey* key = extension->Find("HKEY_CLASSES_ROOT\\.brkx");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->Find(""), nullptr);
    EXPECT_EQ(key->Find("")->text, "txtfile");
    EXPECT_EQ(key->Find(name_ + " Backup"), nullptr);
    EXPECT_FALSE(session().ExportRegistry("HKEY_CLASSES_ROOT\\BrackDoc.File").has_value());

    auto kept = session().ExportRegistry("HKEY_CLASSES_ROOT\\BrackKeep.File");
    ASSERT_TRUE(kept.has_value());
    const RegKey* command = kept->Find("HKEY_CLASSES_ROOT\\BrackKeep.File\\shell\\edit\\command");
    ASSERT_NE(command, nullptr);
    ASSERT_NE(command->Find(""), nullptr);
    EXPECT_EQ(command->Find("")->text, "old edit");
    EXPECT_NE(kept->Find("HKEY_CLASSES_ROOT\\BrackKeep.File\\shell\\print\\command"), nullptr);
    EXPECT_TRUE(session().ExportRegistry("HKEY_CLASSES_ROOT\\.brky").has_value());
}

// Fonts of the product (the Uninstall key's ProductFonts pairs) lose their registry value and their file; a
// shared COM server whose count ends is unregistered (its DllUnregisterServer runs) before the file goes.
TEST_F(Uninstall, FontsAndComServersGoWithTheProduct) {
    const std::string fontFile = "C:\\windows\\Fonts\\bw-uninstall-test.ttf";
    const std::string fontName = "Brack Uninstall Test (TrueType)";
    const char* fontsKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
    ASSERT_TRUE(session().WriteFile(fontFile, "not really a font"));
    const std::string server = session().Install(session().binDir() + "/tests/bw-com-server.dll", In("shared"));
    ASSERT_FALSE(server.empty());
    const std::string reg = "\r\n[" + std::string(kUninstallKey) + name_ + "]\r\n\"ProductFonts\"=" +
                            RegString("\"" + fontName + "\" \"bw-uninstall-test.ttf\"") + "\r\n\r\n[" + fontsKey +
                            "]\r\n" + RegString(fontName) + "=\"bw-uninstall-test.ttf\"\r\n";
    const std::string uninstaller = MakeInstallation("", "\"" + server + "^\"", RegString(server) + "=dword:00000001\r\n",
                                                     "", reg);

    RunResult run = Uninstaller(uninstaller);
    ASSERT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    EXPECT_FALSE(Exists(fontFile));
    auto fonts = session().ExportRegistry(fontsKey);
    ASSERT_TRUE(fonts.has_value());
    const RegKey* key = fonts->Find(fontsKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Find(fontName), nullptr);
    EXPECT_TRUE(Exists(server + ".unregistered")) << "DllUnregisterServer was not called";
    EXPECT_FALSE(Exists(server));
    auto counts = session().ExportRegistry(kSharedDlls);
    ASSERT_TRUE(counts.has_value());
    const RegKey* countsKey = counts->Find(kSharedDlls);
    ASSERT_NE(countsKey, nullptr);
    EXPECT_EQ(countsKey->Find(server), nullptr);
}

// A Windows Installer package that cannot be removed (here: its file is gone) fails the run; the rewritten data
// file keeps its [MSI] line for the next run, and the key stays.
TEST_F(Uninstall, PackageThatCannotBeRemovedStaysListed) {
    std::string package = In("missing.msi");
    package.insert(0, 1, '"').append("\",2");
    const std::string uninstaller = MakeInstallation("", "", "", "\r\n[MSI]\r\n" + package + "\r\n");

    RunResult run = Uninstaller(uninstaller);
    EXPECT_EQ(run.exitCode, 1) << "output in " << run.outputPath;
    const std::string dat = session().ReadFile(In("Uninstall\\Uninstall.DAT")).value_or("");
    EXPECT_NE(dat.find("[MSI]\r\n" + package + "\r\n"), std::string::npos) << dat;
    EXPECT_TRUE(session().ExportRegistry(kUninstallKey + name_).has_value());
}

// AddInstallDirToPath (ProductFlags bit 12): the install folder, last in the machine's PATH, goes with the
// ";" before it, and the value keeps its type.
TEST_F(Uninstall, InstallFolderLeavesThePath) {
    constexpr const char* kEnvironment =
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    auto before = session().ExportRegistry(kEnvironment);
    ASSERT_TRUE(before.has_value());
    const RegValue* path = before->Find(kEnvironment)->Find("Path");
    ASSERT_NE(path, nullptr);
    const std::string original = path->text;
    ASSERT_EQ(session().Run("reg", {"add", kEnvironment, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", original + ";" + dir_,
                                    "/f"}, 60).exitCode, 0);
    const std::string uninstaller = MakeInstallation("", "", "", "", "", "4096");

    RunResult run = Uninstaller(uninstaller);
    EXPECT_EQ(run.exitCode, 0) << "output in " << run.outputPath;
    auto after = session().ExportRegistry(kEnvironment);
    ASSERT_TRUE(after.has_value());
    const RegValue* restored = after->Find(kEnvironment)->Find("Path");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->text, original);
    EXPECT_EQ(restored->type, static_cast<uint32_t>(RegType::ExpandSz));
    if (restored->text != original)  // leave the session's PATH as it was for the other tests
        session().Run("reg", {"add", kEnvironment, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", original, "/f"}, 60);
}

// Outside automatic mode: the confirmation question (53 under caption 55) and the completion message (34 under
// caption 15), with the data file's texts.
TEST_F(Uninstall, AsksAndReportsOutsideAutomaticMode) {
    ASSERT_TRUE(session().WriteFile(In("app.txt"), "x"));
    const std::string uninstaller = MakeInstallation(In("app.txt") + "\r\n", "", "",
                                                     "~53\r\nRemove it?\r\n~34\r\nDone.\r\n~15\r\nFinished\r\n");
    DialogRun run = session().RunWithDialogs("\"" + uninstaller + "\" /u:\"" + name_ + "\"", {{"#6", "OK"}, 2, 60});
    ASSERT_EQ(run.log.dialogs.size(), 2u) << "records: " << run.recordPath;
    EXPECT_EQ(run.log.dialogs[0].caption, "Brack Uninstall");
    EXPECT_EQ(run.log.dialogs[0].MessageText(), "Remove it?");
    EXPECT_EQ(run.log.dialogs[1].caption, "Finished");
    EXPECT_EQ(run.log.dialogs[1].MessageText(), "Done.");
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 0u);
    EXPECT_FALSE(Exists(In("app.txt")));
}

TEST_F(Uninstall, UnknownProductIsReportedWithExitOne) {
    const std::string stub = session().Install(session().binDir() + "/" + kStub);
    DialogRun run = session().RunWithDialogs(stub + " /u:\"No Such Product\"", {{"OK"}, 1, 30});
    ASSERT_EQ(run.log.dialogs.size(), 1u) << "records: " << run.recordPath;
    EXPECT_EQ(run.log.dialogs[0].caption, "Error");
    EXPECT_EQ(run.log.dialogs[0].MessageText(), "No product named 'No Such Product' is installed.");
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 1u);
    // In automatic mode the same run is silent.
    RunResult silent = session().Run(stub, {"/a", "/u:NoSuchProduct"}, 60);
    EXPECT_EQ(silent.exitCode, 1);
}

}  // namespace
}  // namespace bwtest
