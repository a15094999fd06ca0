// The end-of-run report on a real disk: Install.LOG appended to, written only when kept or when something
// failed, the run log's temporary file deleted; the later appends; Uninstall.DAT saved and loaded through the
// file layer, also under a "|" UTF-8 path.
#include <gtest/gtest.h>

#include <string>

#include "core/datetime.h"
#include "core/win/disk_file.h"
#include "core/win/system_info.h"
#include "operations/win/uninstall_data_file.h"
#include "services/install_log.h"
#include "services/log_text.h"
#include "services/state.h"
#include "tests/string_text.h"

namespace {

// 14 December 2026, 17:07:09 local time, for a header that can be compared byte for byte.
bool ReadFixedClock(bool, ClockReading& r) {
    r = {2026, 12, 14, 17, 7, 9};
    return true;
}
int32_t NoOffset() { return 0; }
const DateTimeClock kFixedClock = {ReadFixedClock, NoOffset};

constexpr const char* kCompletion = "Installation complete.";
constexpr const char* kFileFailureLead = "Could not write";

// A product installed into a fresh folder under the temporary folder, with a one-language message table.
class InstallLogFile : public testing::Test {
protected:
    void SetUp() override {
        InitWindowsLayer();
        previousClock_ = SetDateTimeClock(&kFixedClock);
        dir_ = JoinPath(TempFolder(), String::Format("bw-log-%u-%s", static_cast<uint32_t>(GetCurrentProcessId()),
                                                     testing::UnitTest::GetInstance()->current_test_info()->name()));
        DeleteFolderTree(dir_);
        State.InstallDir = dir_;
        State.UninstallSubdir = "uninst";
        State.UninstallDataFolder = JoinPath(dir_, "uninst");
        ASSERT_TRUE(CreateFolder(State.UninstallDataFolder));
        State.ProductName = "Hello App";
        State.ProductVersion = "1.2.3";
        State.InstalledVersion.Clear();
        State.ProductFlags = FlagMask(ProductFlag::Uninstallable);
        State.AutomaticMode = false;
        State.LanguageNames = {"English"};
        State.MessageCount = 44;
        State.MessageTexts.Clear();
        for (int i = 0; i < 44; ++i) State.MessageTexts.Append(String());
        State.MessageTexts[31] = kFileFailureLead;
        State.MessageTexts[43] = kCompletion;
        State.Messages.Reset(State);
        ResetInstallLog();
    }
    void TearDown() override {
        ResetInstallLog();
        DeleteFolderTree(dir_);
        State.ProductFlags = 0;
        SetDateTimeClock(previousClock_);
    }

    static String LogContent() {
        String content;
        ReadWholeFile(InstallLogPath(), content);
        return content;
    }
    // The header this fixture's product gets.
    static std::string Header(bool reinstall) {
        InstallLogHeader h;
        h.productName = State.ProductName;
        h.installDate = DateTime::Of(2026, 12, 14, 17, 7, 9);
        h.uninstallable = true;
        h.isReinstall = reinstall;
        h.installFolder = State.InstallDir;
        h.productVersion = State.ProductVersion;
        h.operatingSystem = CurrentWindowsName(0);
        return Std(InstallLogHeaderText(h));
    }
    // The temporary files of the run log ("KVT*.tmp" in the temporary folder).
    static int RunLogFiles() {
        Array<FileInfo> found;
        FindFiles(JoinPath(TempFolder(), "KVT*.tmp"), found);
        return found.Count();
    }

    String dir_;
    const DateTimeClock* previousClock_ = nullptr;
};

TEST_F(InstallLogFile, SecondReportIsAppendedAfterTheSeparator) {
    State.ProductFlags |= FlagMask(ProductFlag::KeepInstallLog);
    const int filesBefore = RunLogFiles();
    Log("before the file opens\r\n");
    OpenInstallLog();
    EXPECT_EQ(RunLogFiles(), filesBefore + 1);
    LogFormat("Registering COM File \"%s\"...", "a.dll");
    LogLine("OK");
    EXPECT_TRUE(FinishReport(false, false, FailureSummary()));
    EXPECT_EQ(RunLogFiles(), filesBefore);  // copied, then deleted

    const std::string first = Header(false) +
                              "before the file opens\r\nRegistering COM File \"a.dll\"...OK\r\n"
                              "\r\nInstallation complete.\r\n";
    EXPECT_EQ(Std(LogContent()), first);

    // A reinstallation into the same folder with a failure: the file keeps the first report.
    State.InstalledVersion = "1.0";
    OpenInstallLog();
    Log("second run\r\n");
    SummaryFileFailure("C:\\x.dll", "Access is denied.");
    EXPECT_TRUE(FinishReport(true, false, FailureSummary()));
    std::string second = Header(true);
    second.insert(second.find("Operating system: "), "Overwriting version: 1.0\r\n");
    EXPECT_EQ(Std(LogContent()), first + "\r\n\r\n" + std::string(46, '*') + "\r\n" + second +
                                     "second run\r\n\r\n*** FAILURE SUMMARY ***\r\n"
                                     "Could not write C:\\x.dll\r\nAccess is denied.\r\n\r\n");

    // The completion step's launch failures go straight to the file.
    EXPECT_TRUE(AppendToInstallLog("Failed to launch app: x.exe\r\nFile not found.\r\n"));
    EXPECT_TRUE(Std(LogContent()).ends_with("\r\n\r\nFailed to launch app: x.exe\r\nFile not found.\r\n"));
}

TEST_F(InstallLogFile, WrittenOnlyWhenKeptOrFailed) {
    struct Case {
        bool keep;
        const char* summary;
        bool written;
    };
    const Case cases[] = {{false, "", false}, {true, "", true}, {false, "Something failed.\r\n\r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", summary \"" << c.summary << "\"");
        DeleteFileWithOptions(InstallLogPath(), 0);
        ResetInstallLog();
        State.ProductFlags = FlagMask(ProductFlag::Uninstallable) |
                             (c.keep ? FlagMask(ProductFlag::KeepInstallLog) : 0);
        const int filesBefore = RunLogFiles();
        OpenInstallLog();
        Log("a line\r\n");
        Summary(c.summary);
        EXPECT_EQ(FinishReport(false, false, FailureSummary()), c.written);
        EXPECT_EQ(FileExists(InstallLogPath()), c.written);
        EXPECT_EQ(RunLogFiles(), filesBefore);  // deleted either way
        if (c.written) {
            EXPECT_TRUE(Std(LogContent()).ends_with(c.summary[0] ? c.summary : "complete.\r\n"));
        }
    }
}

TEST_F(InstallLogFile, MissingFolderSkipsTheFile) {
    State.ProductFlags |= FlagMask(ProductFlag::KeepInstallLog);
    State.UninstallDataFolder = JoinPath(dir_, "not there");
    OpenInstallLog();
    Log("a line\r\n");
    EXPECT_FALSE(FinishReport(false, false, FailureSummary()));
    EXPECT_FALSE(FileExists(InstallLogPath()));
    EXPECT_FALSE(AppendToInstallLog("late line\r\n"));
}

TEST_F(InstallLogFile, UninstallDataRoundTripAndFailures) {
    UninstallRecords records;
    records.removal.Record("C:\\Program Files\\Hello\\hello.exe", RemovalKind::File);
    records.removal.Record("C:\\Program Files\\Hello", RemovalKind::Folder);
    records.SetMessage(34, "Removed.\r\nAll of it.");
    records.headerText = "Hello App";
    records.RecordAssociation(".hlo", "HelloFile", "open");
    AutoCloseEntry app;
    app.windowClass = "HelloWnd";
    app.windowTitle = "Hello, world";
    app.applicationName = "Hello";
    app.action = 2;
    records.autoClose.Append(app);

    // A folder name the ANSI code page cannot hold: the "|" UTF-8 form reaches the wide functions.
    const String folder = JoinPath(dir_, "|\xCE\xB1\xCE\xB2\xCE\xB3-\xE6\x97\xA5");
    ASSERT_TRUE(CreateFolder(folder));
    ASSERT_TRUE(WriteInstallationUninstallData(folder, records));
    const String path = JoinPath(folder, kUninstallDataFileName);
    String bytes;
    ASSERT_EQ(ReadWholeFile(path, bytes), FileSuccess);
    EXPECT_EQ(Std(bytes), Std(BuildUninstallDataText(records)));

    LoadedUninstallData loaded;
    UninstallDataReport report;
    ASSERT_EQ(LoadUninstallData(path, loaded, &report), FileSuccess);
    EXPECT_TRUE(report.IsComplete()) << Std(DescribeUninstallDataReport(report));
    // The empty line pair before "[Strings]" belongs to the removal list: its readers skip empty lines.
    ASSERT_EQ(loaded.removalList.Count(), 4);
    EXPECT_EQ(Std(loaded.removalList[0]), "C:\\Program Files\\Hello\\hello.exe");
    EXPECT_EQ(Std(loaded.removalList[1]), "~C:\\Program Files\\Hello");
    EXPECT_EQ(Std(loaded.Message(34)), "Removed.\r\nAll of it.");
    EXPECT_EQ(Std(loaded.headerText), "Hello App");
    ASSERT_EQ(loaded.autoClose.Count(), 1);
    EXPECT_EQ(Std(loaded.autoClose[0].windowTitle), "Hello, world");
    EXPECT_EQ(loaded.autoClose[0].phaseMask, 4);
    ASSERT_EQ(loaded.associations.Count(), 1);
    EXPECT_EQ(Std(loaded.associations[0].fileType), "HelloFile");

    // A missing file: code 3 and the uninstaller's text; the earlier content is gone.
    const String missing = JoinPath(dir_, kUninstallDataFileName);
    EXPECT_EQ(LoadUninstallData(missing, loaded, &report), FileNotFound);
    EXPECT_TRUE(loaded.removalList.IsEmpty());
    EXPECT_EQ(Std(UninstallDataLoadFailureText("Hello App", missing, 3)),
              "The uninstall information for Hello App could not be loaded.\r\n\r\nFilepath: " + Std(missing) +
                  "\r\nCode 3: " + FileErrorMessage(3));

    // A failed write at installation goes to the summary as the file-failure paragraph.
    ResetInstallLog();
    EXPECT_FALSE(WriteInstallationUninstallData(JoinPath(dir_, "gone"), records));
    EXPECT_TRUE(Std(FailureSummary()).starts_with(std::string(kFileFailureLead) + " " +
                                                  Std(JoinPath(dir_, "gone\\Uninstall.DAT")) + "\r\n"));
    EXPECT_TRUE(Std(FailureSummary()).ends_with("\r\n\r\n"));
    EXPECT_EQ(SaveUninstallData("", records), FileInvalidName);
}

}  // namespace
