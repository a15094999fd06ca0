/*
 * Checks the decisions around starting a program as plain functions of their input, without
 * starting one. Flag words are turned into a launch plan, command lines are split into the program
 * word and its folder, and error codes are mapped to texts. The tests share no state and can run
 * in any order. Most rows sit at a boundary: flags that compete, quotes in odd places, or empty
 * input.
 */
#include "core/launch_rules.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

namespace {

TEST(LaunchRulesTest, FlagsToCreateProcess) {
    struct Case {
        uint32_t flags;
        uint32_t creationFlags;
        // Needed beside the value because 0 is a real show state, hidden. Flags 0 and 0x10 both
        // expect showWindow 0, but only the latter may apply it.
        bool useShowWindow;
        uint16_t showWindow;
        bool wait, pump, inherit, errorBox, folder;
    };
    // Flags combine bit by bit, with a fixed winner where they compete. 0x111 is 0x100 + 0x10 +
    // 0x1: pump, hidden and wait. 0x70 holds all three window bits and yields 3, while 0x50 lacks
    // 0x20 and yields 6.
    const Case cases[] = {
        {0, 0x20, false, 0, false, false, false, false, false},
        {0x11, 0x20, true, 0, true, false, false, false, false},    // registration commands: wait, hidden
        {0x101, 0x20, false, 0, true, true, false, false, false},   // batch files: keep the interface alive
        {0x111, 0x20, true, 0, true, true, false, false, false},
        {0x100, 0x20, false, 0, false, false, false, false, false},  // nothing to pump without a wait
        {0x2, 0x30, false, 0, false, false, false, false, false},
        {0x4, 0x60, false, 0, false, false, false, false, false},
        {0xC, 0xA0, false, 0, false, false, false, false, false},    // high priority wins over idle
        {0x70, 0x20, true, 3, false, false, false, false, false},    // maximised wins
        {0x50, 0x20, true, 6, false, false, false, false, false},    // minimised before hidden
        {0x200, 0x20, false, 0, false, false, true, false, false},
        {0x80, 0x20, false, 0, false, false, false, true, false},
        {0x800, 0x20, false, 0, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        LaunchPlan plan = PlanLaunch(c.flags);
        // The checks below carry no message of their own; this adds the flags, printed in decimal,
        // to any that fail.
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(plan.creationFlags, c.creationFlags);
        EXPECT_EQ(plan.useShowWindow, c.useShowWindow);
        EXPECT_EQ(plan.showWindow, c.showWindow);
        EXPECT_EQ(plan.wait, c.wait);
        EXPECT_EQ(plan.pumpMessages, c.pump);
        EXPECT_EQ(plan.inheritHandles, c.inherit);
        EXPECT_EQ(plan.errorBox, c.errorBox);
        EXPECT_EQ(plan.folderFromCommandLine, c.folder);
    }
    EXPECT_EQ(Std(LaunchErrorText("C:\\missing.exe /x")), "Unable to create process:\r\nC:\\missing.exe /x");
}

// The first word keeps its quotes, while the folder drops them. For C:\a"b c"d\e.exe f the quoted
// blank does not end the word; without quotes it reads C:\ab cd\e.exe, and cutting at the last
// backslash leaves C:\ab cd. An unclosed quote runs to the end of the line.
TEST(LaunchRulesTest, CommandLineWords) {
    struct Case {
        const char* commandLine;
        const char* firstWord;
        const char* folder;
    };
    const Case cases[] = {
        {"  \"C:\\Program Files\\App\\app.exe\" /d:C:\\x\\y", "\"C:\\Program Files\\App\\app.exe\"",
         "C:\\Program Files\\App"},
        {"C:\\app\\a.exe /x", "C:\\app\\a.exe", "C:\\app"},
        {"\tC:\\setup.exe\r\n", "C:\\setup.exe", "C:\\"},  // a drive root keeps its backslash
        {"C:\\a\"b c\"d\\e.exe f", "C:\\a\"b c\"d\\e.exe", "C:\\ab cd"},
        {"\\\\srv\\share\\a.exe", "\\\\srv\\share\\a.exe", "\\\\srv\\share"},
        {"app.exe /x", "app.exe", ""},
        {"\"unclosed quote\\x", "\"unclosed quote\\x", "unclosed quote"},
        {"", "", ""},
        {"   ", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Std(FirstWordOfCommandLine(c.commandLine)), c.firstWord) << c.commandLine;
        EXPECT_EQ(Std(ProgramFolderOfCommandLine(c.commandLine)), c.folder) << c.commandLine;
    }
    // A folder of nothing but white space counts as not given; leading blanks before a real path
    // do not matter.
    EXPECT_FALSE(IsWorkingFolderGiven(""));
    EXPECT_FALSE(IsWorkingFolderGiven(" \t\r\n"));
    EXPECT_TRUE(IsWorkingFolderGiven(" C:\\"));
}

TEST(LaunchRulesTest, ErrorTexts) {
    // Only codes with 0x8007 in the upper half are reduced to their low 16 bits; others pass
    // through whole.
    EXPECT_EQ(ErrorCodeFromHresult(0x80070005u), 5u);
    EXPECT_EQ(ErrorCodeFromHresult(0x8007FFFFu), 0xFFFFu);
    EXPECT_EQ(ErrorCodeFromHresult(0x80004005u), 0x80004005u);  // E_FAIL is not a Windows error
    EXPECT_EQ(ErrorCodeFromHresult(5), 5u);
    EXPECT_STREQ(FixedErrorText(0), "");
    EXPECT_STREQ(FixedErrorText(1124), "Unknown");
    EXPECT_STREQ(FixedErrorText(86), "Incorrect password.");
    // Null means there is no fixed text for this code, which differs from the empty text that code
    // 0 has.
    EXPECT_EQ(FixedErrorText(5), nullptr);
    String text("Access is denied. \r\n\t");
    // Trims in place and only at the end, so the inner blanks and the full stop stay.
    TrimErrorText(text);
    EXPECT_EQ(Std(text), "Access is denied.");
}

}  // namespace
