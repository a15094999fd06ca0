/*
 * Checks the texts built around an installation's batch scripts: the prologue of SET lines, the
 * script with its line ends and pause lines treated, the interpreter's command line, and the
 * report paragraphs. No batch is run here; the results are compared as text. A prologue is what
 * BuildBatchText puts before a script, and the environment array passed to BuildBatchPrologue and
 * BatchText collects values that cannot be written into the file, so it grows from call to call.
 * PlanInstallBatch joins a script from InstallationData with its addition from CommandLine and
 * decides whether it is hidden, logged or able to fail the installation.
 */
#include "operations/batch_rules.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Values left unset still get their line, with nothing after the equals sign, as SharedDir does.
// The exception is an empty InstallDir, tested at the end.
TEST(BatchRules, PrologueLinesInOrderAndInstallDirOnlyWhenKnown) {
    BatchPrologueValues v;
    v.InstallDir = "C:\\Program Files\\Hello";
    v.InstallDrive = "C:";
    v.Bits = "64";
    v.UninstallDir = "C:\\Program Files\\Hello\\uninstall";
    v.InstallerDrive = "D:";
    v.BootDrive = "C:";
    v.ProductName = "Hello";
    v.Version = "1.2";
    Array<BatchVariable> environment;
    const std::string text = Std(BuildBatchPrologue(v, environment));
    EXPECT_EQ(environment.Count(), 0);
    const std::string expectedStart =
        "@echo off\r\n"
        "SET InstallDir=C:\\Program Files\\Hello\r\n"
        "SET InstallDrive=C:\r\n"
        "SET Bits=64\r\n"
        "SET UninstallDir=C:\\Program Files\\Hello\\uninstall\r\n"
        "SET SharedDir=\r\n";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    // Neighbouring lines are searched as one string, which checks their order as well as their
    // content.
    EXPECT_NE(text.find("SET InstallerFilename=\r\nSET InstallerDrive=D:\r\nSET SystemDir=\r\n"), std::string::npos);
    EXPECT_NE(text.find("SET DocumentAllDir=\r\nSET ProductName=Hello\r\nSET ProgramsDir=\r\n"), std::string::npos);
    EXPECT_NE(text.find("SET StartupAllDir=\r\nSET BootDrive=C:\r\nSET CommonDir=\r\n"), std::string::npos);
    const std::string expectedEnd = "SET AppDataAllDir=\r\nSET Version=1.2\r\nSET OldVersion=\r\n";
    EXPECT_EQ(text.substr(text.size() - expectedEnd.size()), expectedEnd);
    // "@echo off" and 34 SET lines.
    size_t lines = 0;
    // The text ends with a line break, as the check above showed, so counting the breaks counts
    // the lines. The search goes on 2 characters later to step over the pair just found.
    for (size_t i = text.find("\r\n"); i != std::string::npos; i = text.find("\r\n", i + 2)) ++lines;
    EXPECT_EQ(lines, 35u);

    // Without an install folder its drive line goes too, although InstallDrive still holds "C:".
    v.InstallDir = "";
    const std::string withoutFolder = Std(BuildBatchPrologue(v, environment));
    // The search is case-sensitive, so the "installDir=" inside UninstallDir, with its small i,
    // does not count as a match.
    EXPECT_EQ(withoutFolder.find("InstallDir="), std::string::npos);
    EXPECT_EQ(withoutFolder.find("InstallDrive="), std::string::npos);
    // "@echo off" with its break and "SET Bits=64" are 11 characters each, so the Bits line
    // directly follows the first one.
    EXPECT_EQ(withoutFolder.substr(0, 22), "@echo off\r\nSET Bits=64");
}

// A text with a character the code page lacks ("|" form) is never written into the batch file: the batch names
// a variable of its environment, which carries it.
TEST(BatchRules, TextsOutsideTheCodePageGoThroughTheEnvironment) {
    const String nihon = "|C:\\\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    BatchPrologueValues v;
    v.InstallDir = nihon;
    v.InstallDrive = "C:";
    v.UninstallDir = "|C:\\\xE6\x97\xA5\xE6\x9C\xAC\\u";
    Array<BatchVariable> environment;
    // InstallDir gets no SET line because the interpreter would find it in its environment under
    // the same name. Its drive fits the code page and is still written, unlike in the case of an
    // empty InstallDir.
    const std::string text = Std(BuildBatchPrologue(v, environment));
    const std::string start = "@echo off\r\nSET InstallDrive=C:\r\nSET Bits=";
    EXPECT_EQ(text.substr(0, start.size()), start);
    // The marker must not reach the batch file, where "|" is the pipe operator. The value in the
    // environment array keeps it, so the form of the text is still known there.
    EXPECT_EQ(text.find('|'), std::string::npos);
    ASSERT_EQ(environment.Count(), 2);
    EXPECT_EQ(Std(environment[0].name), "InstallDir");
    EXPECT_EQ(Std(environment[0].value), Std(nihon));
    EXPECT_EQ(Std(environment[1].name), "UninstallDir");

    // A text that fits the code page comes back unchanged and adds no variable. One that does not
    // is replaced by a reference, numbered by its place in the array: two entries exist, so this
    // is number 3. The same value already stored as InstallDir is not reused.
    EXPECT_EQ(Std(BatchText("C:\\Plain Folder", environment)), "C:\\Plain Folder");
    EXPECT_EQ(Std(BatchText(nihon, environment)), "%BrackwaterText3%");
    ASSERT_EQ(environment.Count(), 3);
    EXPECT_EQ(Std(environment[2].value), Std(nihon));
}

// One "@" at most may stand before the word, with blanks or tabs around either, and case does not
// matter. With anything else on the line, even a redirection, it is not a pause line.
TEST(BatchRules, PauseLines) {
    struct Case {
        const char* line;
        bool pause;
    } cases[] = {
        {"pause", true},     {"PAUSE", true},          {"  @pause", true}, {"\t@ \tPaUsE \t", true},
        {"@@pause", false},  {"pause >nul", false},    {"echo pause", false}, {"pauses", false},
        {"", false},         {"@", false},             {"rem pause", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPauseLine(c.line), c.pause) << '"' << c.line << '"';
}

// A pause line goes together with its own line break, so no empty line is left behind. The other
// breaks keep their style, and a script of nothing but pause lines becomes empty.
TEST(BatchRules, RemovingPauseLinesKeepsEverythingElse) {
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"echo a\r\n  @pause\r\necho b\r\n", "echo a\r\necho b\r\n"},
        {"echo a\npause\necho b", "echo a\necho b"},           // LF line ends, no final break
        {"echo a\rPAUSE\recho b\r", "echo a\recho b\r"},        // lone CR
        {"echo a\n\rpause\n\recho b", "echo a\n\recho b"},      // LF CR pairs count as one break
        {"pause", ""},
        {"pause\r\npause\r\n", ""},
        {"echo a\r\n\r\necho b", "echo a\r\n\r\necho b"},       // empty lines stay
        {"echo pause\r\n", "echo pause\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Std(RemovePauseLines(c.script)), c.expected) << c.script;
}

// Unlike RemovePauseLines, this turns each kind of break into CR LF and ends the last line with
// one if it has none. The sample mixes LF, a lone CR and LF CR; the last counts as one break, so
// no empty line appears before "more".
TEST(BatchRules, BatchTextNormalisesLineEndsAndRemovesPauseOnRequest) {
    const String prologue = "@echo off\r\n";
    const char* script = "echo a\n  @pause\recho b\n\rmore";
    EXPECT_EQ(Std(BuildBatchText(prologue, script, true)), "@echo off\r\necho a\r\necho b\r\nmore\r\n");
    EXPECT_EQ(Std(BuildBatchText(prologue, script, false)),
              "@echo off\r\necho a\r\n  @pause\r\necho b\r\nmore\r\n");
    EXPECT_EQ(Std(BuildBatchText(prologue, "echo a\r\n", false)), "@echo off\r\necho a\r\n");  // no second break
    // When pause removal leaves nothing, no break is added and the prologue stands alone.
    EXPECT_EQ(Std(BuildBatchText(prologue, "pause", true)), "@echo off\r\n");
}

// CR LF is put between the two unless the script already ends with it. An empty script therefore
// starts with a break, while an empty addition leaves the script untouched.
TEST(BatchRules, CommandLineAdditions) {
    EXPECT_EQ(Std(AppendBatchAddition("echo a", "echo b")), "echo a\r\necho b");
    EXPECT_EQ(Std(AppendBatchAddition("echo a\r\n", "echo b\r\necho c")), "echo a\r\necho b\r\necho c");
    EXPECT_EQ(Std(AppendBatchAddition("echo a\n", "echo b")), "echo a\n\r\necho b");  // only CR LF counts as an end
    EXPECT_EQ(Std(AppendBatchAddition("", "echo b")), "\r\necho b");
    EXPECT_EQ(Std(AppendBatchAddition("echo a", "")), "echo a");
}

TEST(BatchRules, InterpreterCommandLine) {
    // The interpreter's path is quoted, but the batch file's is not: it is expected in its short
    // form, which has no spaces. Without an interpreter path plain cmd.exe is named, and a log
    // path adds the redirection.
    EXPECT_EQ(Std(BatchCommandLine("C:\\windows\\system32\\cmd.exe", "C:\\PROGRA~1\\Hello\\SETUPBAT.BAT", "")),
              "\"C:\\windows\\system32\\cmd.exe\" /e:10000 /c C:\\PROGRA~1\\Hello\\SETUPBAT.BAT");
    EXPECT_EQ(Std(BatchCommandLine("", "C:\\H\\SETUPBAT.BAT", "C:\\H\\cs_batch.log")),
              "\"cmd.exe\" /e:10000 /c C:\\H\\SETUPBAT.BAT > C:\\H\\cs_batch.log");
    // A short path in the "|" form (no 8.3 name on its volume) makes the whole line UTF-8: the ANSI pieces
    // beside it are converted (\xDC is U+00DC in code page 1252).
    EXPECT_EQ(Std(BatchCommandLine("C:\\cmd.exe", "|C:\\\xE6\x97\xA5\\SETUPBAT.BAT", "C:\\\xDC\\cs_batch.log")),
              "|\"C:\\cmd.exe\" /e:10000 /c C:\\\xE6\x97\xA5\\SETUPBAT.BAT > C:\\\xC3\x9C\\cs_batch.log");
}

TEST(BatchRules, OutputParagraph) {
    // Blanks and breaks are trimmed at the two ends of the output only; the break between the
    // lines stays. The result is framed by a heading and an empty line.
    EXPECT_EQ(Std(BatchOutputParagraph("Pre-Installation Batch", " \r\n\tline 1\r\nline 2 \r\n\r\n")),
              "\r\nRunning Pre-Installation Batch...\r\nline 1\r\nline 2\r\n\r\n");
    EXPECT_EQ(Std(BatchOutputParagraph("Upgrade Batch", "")), "");
    EXPECT_EQ(Std(BatchOutputParagraph("Upgrade Batch", " \r\n\t\r\n")), "");  // only blanks: no paragraph
}

TEST(BatchRules, InstallBatchPlans) {
    // The post-installation script already ends with CR LF, so its addition must follow without a
    // second break. The upgrade and reinstall scripts take no addition from the command line.
    InstallationData data;
    data.PreInstallBatch = "pre";
    data.UpgradeBatch = "up";
    data.ReinstallBatch = "re";
    data.PostInstallBatch = "post\r\n";
    data.InstallExitBatch = "exit";
    CommandLine commandLine;
    commandLine.ExtraPreBatch = "b1";
    commandLine.ExtraPostBatch = "b2";
    commandLine.ExtraExitBatch = "b3";

    struct Case {
        InstallBatch batch;
        int hideFlag;
        int logOption;          // -1: never logged
        int mustSucceedOption;  // -1: can never fail the installation
        const char* script;
        const char* name;       // the log name
        const char* ownName;    // the name of its exit code line
    } cases[] = {
        {InstallBatch::PreInstall, ProductFlag::HidePreInstallBatch, InstallOption::LogPreInstallBatch,
         InstallOption::PreInstallBatchMustSucceed, "pre\r\nb1", "Pre-Installation Batch", "Pre-Installation Batch"},
        {InstallBatch::Upgrade, ProductFlag::HideUpgradeBatch, InstallOption::LogUpgradeBatch,
         InstallOption::UpgradeBatchMustSucceed, "up", "Upgrade Batch", "Upgrade Batch"},
        {InstallBatch::Reinstall, ProductFlag::HideReinstallBatch, InstallOption::LogReinstallBatch,
         InstallOption::ReinstallBatchMustSucceed, "re", "Reinstall Batch", "Reinstall Batch"},
        {InstallBatch::PostInstall, ProductFlag::HidePostInstallBatch, InstallOption::LogPostInstallBatch,
         InstallOption::PostInstallBatchMustSucceed, "post\r\nb2", "Post-Installation Batch",
         "Post-Installation Batch"},
        {InstallBatch::InstallExit, ProductFlag::HideExitBatch, -1, -1, "exit\r\nb3", "", "Installation Exit Batch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The data object is shared by all cases, so the flags set for the previous one are
        // cleared first. With no option set a batch is visible, unlogged and cannot fail the
        // installation.
        data.ProductFlags = 0;
        data.InstallOptions = 0;
        InstallBatchPlan plan = PlanInstallBatch(c.batch, data, commandLine);
        EXPECT_EQ(Std(plan.script), c.script);
        EXPECT_FALSE(plan.hidden);
        EXPECT_TRUE(plan.logName.IsEmpty());
        EXPECT_FALSE(plan.mustSucceed);
        EXPECT_EQ(Std(plan.name), c.ownName);

        // Each batch answers to its own options only: every other hide flag and install option is set here.
        auto allBut = [](int option) { return option < 0 ? 0xFFFFFFFFu : ~(1u << option); };
        data.ProductFlags = ~uint64_t{0} & ~FlagMask(c.hideFlag);
        // For an option of -1 allBut returns all bits, since shifting by a negative count would be
        // undefined. The exit batch is thus tried with every install option set and must still be
        // neither logged nor required to succeed.
        data.InstallOptions = allBut(c.logOption) & allBut(c.mustSucceedOption);
        plan = PlanInstallBatch(c.batch, data, commandLine);
        EXPECT_FALSE(plan.hidden);
        EXPECT_TRUE(plan.logName.IsEmpty());
        EXPECT_FALSE(plan.mustSucceed);

        auto only = [](int option) { return option < 0 ? 0xFFFFFFFFu : 1u << option; };
        data.ProductFlags = FlagMask(c.hideFlag);
        // Now just the batch's own options are set. The exit batch has none among the install
        // options, so it again gets all of them.
        data.InstallOptions = c.logOption < 0 ? 0xFFFFFFFFu : only(c.logOption) | only(c.mustSucceedOption);
        plan = PlanInstallBatch(c.batch, data, commandLine);
        EXPECT_TRUE(plan.hidden);
        // The exit batch has an empty name in the table, so this comparison also proves that it is
        // never logged.
        EXPECT_EQ(Std(plan.logName), c.name);
        EXPECT_EQ(plan.mustSucceed, c.mustSucceedOption >= 0);
    }
}

TEST(BatchRules, ExitCodeLineAndFailureParagraph) {
    EXPECT_EQ(Std(BatchExitLine("Pre-Installation Batch", 3)), "Pre-Installation Batch exit code: 3\r\n");
    // "exit /b -1": the interpreter's ERRORLEVEL is signed.
    EXPECT_EQ(Std(BatchExitLine("Upgrade Batch", 0xFFFFFFFFu)), "Upgrade Batch exit code: -1\r\n");
    EXPECT_EQ(Std(BatchFailureParagraph("Reinstall Batch", true, 3)),
              "Reinstall Batch failed with exit code 3.\r\n\r\n");
    // A batch that did not start has no exit code, so the number passed is left out of the text.
    EXPECT_EQ(Std(BatchFailureParagraph("Post-Installation Batch", false, 0)),
              "Post-Installation Batch could not be started.\r\n\r\n");
}

// The first argument decides alone while the option is clear: false means no batch, whatever the
// second says. With ReinstallBatchSameVersionOnly set, the second must be true as well, so (true,
// false) changes from run to skip.
TEST(BatchRules, ReinstallBatchCondition) {
    InstallationData data;
    EXPECT_FALSE(ShouldRunReinstallBatch(false, true, data));
    EXPECT_TRUE(ShouldRunReinstallBatch(true, false, data));
    EXPECT_TRUE(ShouldRunReinstallBatch(true, true, data));
    data.InstallOptions = FlagMask(InstallOption::ReinstallBatchSameVersionOnly);
    EXPECT_FALSE(ShouldRunReinstallBatch(true, false, data));
    EXPECT_TRUE(ShouldRunReinstallBatch(true, true, data));
}

}  // namespace
