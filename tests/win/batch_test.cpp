// Batch files run for real through the command interpreter: the prologue's variables reach the script, PAUSE
// lines are gone in automatic mode and when hidden, the output lands in Install.LOG under its name, the /b1
// addition is appended, the moments before the files run their batches in order, and nothing is left behind.
#include <gtest/gtest.h>

#include <string>

#include "core/win/disk_file.h"
#include "core/win/system_info.h"
#include "operations/win/batch.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/state.h"
#include "tests/string_text.h"

namespace {

// An installation folder with a blank in its name (so the batch is started by its short path), and a log
// that the report writes to Install.LOG in its uninstall data folder.
class Batch : public testing::Test {
protected:
    void SetUp() override {
        InitWindowsLayer();
        dir_ = JoinPath(TempFolder(), String::Format("bw batch %u %s", static_cast<uint32_t>(GetCurrentProcessId()),
                                                     testing::UnitTest::GetInstance()->current_test_info()->name()));
        DeleteFolderTree(dir_);
        ASSERT_TRUE(CreateFolder(dir_));
        State.InstallDir = dir_;
        State.UninstallSubdir = "uninst";
        State.UninstallDataFolder = JoinPath(dir_, "uninst");
        ASSERT_TRUE(CreateFolder(State.UninstallDataFolder));
        State.ProductName = "Hello";
        State.ProductVersion = "1.2.3";
        State.ProductFlags = FlagMask(ProductFlag::KeepInstallLog);
        State.InstallOptions = 0;
        State.AutomaticMode = true;
        State.InstalledVersion = "1.0";
        ResetInstallLog();
    }
    void TearDown() override {
        ResetInstallLog();
        DeleteFolderTree(dir_);
        State = InstallationState();
    }

    String In(const char* name) const { return JoinPath(dir_, name); }
    std::string Content(const char* name) const {
        String content;
        EXPECT_EQ(ReadWholeFile(In(name), content), FileSuccess) << name;
        return Std(content);
    }
    // What the run log holds, as Install.LOG receives it from the report.
    static std::string InstallLog() {
        FinishReport(false, false, FailureSummary());
        String content;
        ReadWholeFile(InstallLogPath(), content);
        return Std(content);
    }
    void ExpectNoBatchFilesLeft() const {
        EXPECT_FALSE(FileExists(In(kBatchFileName)));
        EXPECT_FALSE(FileExists(In(kBatchOutputFileName)));
    }

    String dir_;
};

TEST_F(Batch, PrologueVariablesPauseRemovalAndCapturedOutput) {
    // LF line ends; a PAUSE line that would wait for a key forever if it stayed; a copy of the batch file
    // itself to look at what was written.
    const char* script =
        "echo %InstallDir%>\"%InstallDir%\\marker.txt\"\n"
        "  @pause\n"
        "echo Bits=%Bits% Drive=%InstallDrive% Version=%Version% Old=%OldVersion% Product=%ProductName%\n"
        "echo %UninstallDir%>uninstall-dir.txt\n"
        "copy /y SETUPBAT.BAT seen.bat >nul\n";
    ASSERT_TRUE(RunBatch(dir_, false, script, "Test Batch"));

    EXPECT_EQ(Content("marker.txt"), Std(dir_) + "\r\n");
    EXPECT_EQ(Content("uninstall-dir.txt"), Std(JoinPath(dir_, "uninst")) + "\r\n");
    std::string seen = Content("seen.bat");
    EXPECT_EQ(seen.rfind("@echo off\r\nSET InstallDir=" + Std(dir_) + "\r\nSET InstallDrive=" + Std(dir_).substr(0, 2) +
                             "\r\nSET Bits=64\r\n",
                         0),
              0u)
        << seen;
    EXPECT_EQ(seen.find("pause"), std::string::npos) << seen;
    for (size_t i = seen.find('\n'); i != std::string::npos; i = seen.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && seen[i - 1] == '\r') << "a line end without CR at " << i;
    ExpectNoBatchFilesLeft();

    const std::string expected = "\r\nRunning Test Batch...\r\nBits=64 Drive=" + Std(dir_).substr(0, 2) +
                                 " Version=1.2.3 Old=1.0 Product=Hello\r\n\r\n";
    std::string log = InstallLog();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

TEST_F(Batch, SilentBatchAndUncapturedOutputLeaveNoParagraph) {
    // A name but no output, and output without a name: neither writes a paragraph.
    ASSERT_TRUE(RunBatch(dir_, true, "rem nothing to say", "Quiet Batch"));
    ASSERT_TRUE(RunBatch(dir_, true, "echo not captured", ""));
    ExpectNoBatchFilesLeft();
    EXPECT_EQ(InstallLog().find("Running "), std::string::npos);
}

TEST_F(Batch, HiddenRemovesPauseOutsideAutomaticModeAndAddsTheCommandLineCommands) {
    State.AutomaticMode = false;
    State.PreInstallBatch = "@pause\r\necho pre>pre.txt";
    State.ExtraPreBatch = "echo b1>b1.txt\r\necho second>>b1.txt";
    State.ProductFlags |= FlagMask(ProductFlag::HidePreInstallBatch);
    State.InstallOptions = FlagMask(InstallOption::LogPreInstallBatch);
    ASSERT_TRUE(RunInstallBatch(InstallBatch::PreInstall).ran);
    EXPECT_EQ(Content("pre.txt"), "pre\r\n");
    EXPECT_EQ(Content("b1.txt"), "b1\r\nsecond\r\n");
    ExpectNoBatchFilesLeft();
}

TEST_F(Batch, MomentBeforeTheFilesRunsItsBatchesInOrder) {
    State.PreInstallBatch = "echo pre>>order.txt";
    State.UpgradeBatch = "echo upgrade>>order.txt";
    State.ReinstallBatch = "echo reinstall>>order.txt";
    struct Case {
        bool upgrade, earlier, sameVersion, sameVersionOnly;
        const char* order;
    } cases[] = {
        {false, false, false, false, "pre\r\n"},
        {true, true, false, false, "pre\r\nupgrade\r\nreinstall\r\n"},
        {true, true, false, true, "pre\r\nupgrade\r\n"},
        {false, true, true, true, "pre\r\nreinstall\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        DeleteFileWithOptions(In("order.txt"), 0);
        State.IsUpgrade = c.upgrade;
        State.EarlierInstallation = c.earlier;
        State.SameVersion = c.sameVersion;
        State.InstallOptions = c.sameVersionOnly ? FlagMask(InstallOption::ReinstallBatchSameVersionOnly) : 0;
        RunPreInstallBatches();
        EXPECT_EQ(Content("order.txt"), c.order);
    }
}

// The exit code of every batch that ran goes to the log; a batch that must succeed and ends with another code
// ends the moment before the files with its failure, and the batches after it do not run.
TEST_F(Batch, ExitCodesAreLoggedAndAFailingBatchThatMustSucceedStopsTheSequence) {
    uint32_t code = 7;
    ASSERT_TRUE(RunBatch(dir_, true, "exit /b 3", "", &code));
    EXPECT_EQ(code, 3u);
    State.PreInstallBatch = "echo pre>>order.txt\r\nexit /b 3";
    State.UpgradeBatch = "echo upgrade>>order.txt";
    State.IsUpgrade = true;
    InstallBatchOutcome outcome = RunPreInstallBatches();
    EXPECT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.failure.IsEmpty());
    EXPECT_EQ(Content("order.txt"), "pre\r\nupgrade\r\n");

    DeleteFileWithOptions(In("order.txt"), 0);
    State.InstallOptions = FlagMask(InstallOption::PreInstallBatchMustSucceed);
    outcome = RunPreInstallBatches();
    EXPECT_TRUE(outcome.ran);
    EXPECT_EQ(Std(outcome.failure), "Pre-Installation Batch failed with exit code 3.\r\n\r\n");
    EXPECT_EQ(Content("order.txt"), "pre\r\n");
    const std::string log = InstallLog();
    EXPECT_NE(log.find("Pre-Installation Batch exit code: 3\r\nUpgrade Batch exit code: 0\r\n"
                       "Pre-Installation Batch exit code: 3\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Upgrade Batch", log.rfind("Pre-Installation Batch exit code")), std::string::npos) << log;
}

TEST_F(Batch, EmptyScriptAndUnwritableFolder) {
    EXPECT_TRUE(RunBatch(dir_, false, "", "Nothing"));
    EXPECT_FALSE(FileExists(In(kBatchFileName)));
    // In automatic mode the failure is not shown; the result says the batch did not run.
    EXPECT_FALSE(RunBatch(In("missing\\folder"), false, "echo x", "Missing"));
    EXPECT_EQ(InstallLog().find("Running "), std::string::npos);
}

}  // namespace
