// The shortcut and association steps' rules without the system: link names, working folders, the target
// taken from the arguments, show commands, the names of the text copies, and which associations apply.
#include "engine/association_rules.h"
#include "engine/shortcut_rules.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ending is added only when the path has no .LNK in any letter case, and an ending already
// there keeps its spelling. A leading bar and non-ASCII names pass through unchanged.
TEST(ShortcutRulesTest, LinkFileName) {
    struct Case {
        const char* path;
        const char* link;
    } cases[] = {
        {"C:\\Desk\\App", "C:\\Desk\\App.LNK"},
        {"C:\\Desk\\App.lnk", "C:\\Desk\\App.lnk"},
        {"C:\\Desk\\App.LnK", "C:\\Desk\\App.LnK"},
        {"C:\\Desk\\My.lnk files\\App", "C:\\Desk\\My.lnk files\\App"},  // ".LNK" anywhere counts
        {"|C:\\D\\\xE6\x97\xA5\xE6\x9C\xAC", "|C:\\D\\\xE6\x97\xA5\xE6\x9C\xAC.LNK"},
    };
    for (const Case& c : cases) EXPECT_EQ(Std(LinkFileName(String(c.path))), c.link) << c.path;
}

// Outer blanks are trimmed first, then a single trailing backslash is removed, so a doubled one
// leaves one behind. A bare drive must end in a backslash, because C: alone means the current
// folder of that drive on Windows. Empty input stays empty.
TEST(ShortcutRulesTest, WorkingFolder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  C:\\Work\\ ", "C:\\Work"}, {"C:\\Work\\\\", "C:\\Work\\"}, {"C:\\", "C:\\"}, {"C:", "C:\\"},
        {"D:\\", "D:\\"},            {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Std(LinkWorkingFolder(String(c.in))), c.out) << c.in;
}

// Arguments that begin with a tilde and a quoted path hand that path over as the target. Doubled
// quotes inside become single ones, blanks at the path's ends are trimmed, and blanks, tabs and
// line breaks before the remaining arguments are dropped.
TEST(ShortcutRulesTest, TargetFromArguments) {
    struct Case {
        const char* arguments;
        bool taken;
        const char* target;
        const char* rest;
    } cases[] = {
        {"~\"C:\\Tools\\run.exe\" -x", true, "C:\\Tools\\run.exe", "-x"},
        {"~\" C:\\a \"\"b\"\" \"\r\n\t-y -z", true, "C:\\a \"b\"", "-y -z"},
        {"~\"C:\\only.exe\"", true, "C:\\only.exe", ""},
        {"~\"C:\\unclosed.exe -x", false, "old", "~\"C:\\unclosed.exe -x"},
        {"\"C:\\Tools\\run.exe\" -x", false, "old", "\"C:\\Tools\\run.exe\" -x"},
        {"-x", false, "old", "-x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The target starts as old to show that a refusal, such as an unclosed quote, leaves both
        // strings untouched.
        String arguments(c.arguments), target("old");
        EXPECT_EQ(TakeTargetFromArguments(arguments, target), c.taken);
        EXPECT_EQ(Std(target), c.target);
        EXPECT_EQ(Std(arguments), c.rest);
    }
}

TEST(ShortcutRulesTest, ShowFlagsAndCommands) {
    struct Case {
        uint8_t mode, show;
        uint32_t flags;
        int command;
    } cases[] = {
        {0, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 2, 7}, {1, 1, 3, 7}, {0, 2, 4, 3}, {1, 2, 5, 3}, {0, 3, 0, 1}, {2, 0, 0, 1},
    };
    // Mode 1 adds 1 to the flags, show 1 adds 2 and show 2 adds 4, so mode 1 with show 2 gives 5.
    // Other values add nothing. The command ignores the mode's flag: 5 gives 3, just as 4 does.
    for (const Case& c : cases) {
        EXPECT_EQ(ShortcutShowFlags(c.mode, c.show), c.flags) << int(c.mode) << " " << int(c.show);
        EXPECT_EQ(LinkShowCommand(c.flags), c.command) << c.flags;
    }
    // When both flags are set, minimized wins.
    EXPECT_EQ(LinkShowCommand(kShowFlagMinimized | kShowFlagMaximized), 7);
}

// The number is added only when there is more than one copy, and it counts from 1.
TEST(ShortcutRulesTest, TextCopyNames) {
    EXPECT_EQ(Std(TextCopyName("readme", 1, 1)), "readme.txt");
    EXPECT_EQ(Std(TextCopyName("readme", 1, 2)), "readme1.txt");
    EXPECT_EQ(Std(TextCopyName("readme", 2, 2)), "readme2.txt");
    EXPECT_EQ(Std(TextCopyName("eula", 1, 1)), "eula.txt");
}

TEST(AssociationRulesTest, WhichApplyAndTheirNames) {
    FileAssociation a;
    a.extension = "hello";
    a.verb = "open";
    // An association without a language applies to whichever language is current.
    EXPECT_TRUE(AssociationApplies(a, String("English")));
    a.language = "Deutsch";
    EXPECT_FALSE(AssociationApplies(a, String("English")));
    EXPECT_FALSE(AssociationApplies(a, String("deutsch")));  // exactly
    EXPECT_TRUE(AssociationApplies(a, String("Deutsch")));
    // Without an extension nothing applies, even though the language still matches.
    a.extension.Clear();
    EXPECT_FALSE(AssociationApplies(a, String("Deutsch")));

    EXPECT_EQ(Std(DottedExtension(String("txt"))), ".txt");
    EXPECT_EQ(Std(DottedExtension(String(".txt"))), ".txt");

    // Extension, file type and verb each have to name one registry key, and a backslash would
    // reach into another level, so it is refused in all three. An empty file type is accepted but
    // an empty verb is not, and a leading exclamation mark needs a name after it.
    struct Case {
        const char* extension;
        const char* fileType;
        const char* verb;
        bool ok;
    } cases[] = {
        {"hello", "Acme.Hello", "open", true}, {".hello", "", "open", true},       {"hello", "!Acme", "print", true},
        {"a\\b", "T", "open", false},          {"hello", "..\\CLSID", "open", false}, {"hello", "!x\\y", "open", false},
        {"hello", "T", "", false},             {"hello", "T", "op\\en", false},       {"hello", "!", "open", false},
    };
    for (const Case& c : cases) {
        FileAssociation b;
        b.extension = c.extension;
        b.fileType = c.fileType;
        b.verb = c.verb;
        EXPECT_EQ(AssociationNamesAreSingleKeys(b), c.ok) << c.extension << " " << c.fileType << " " << c.verb;
    }
    Array<String> names;
    names.Append(String("English"));
    EXPECT_EQ(Std(CurrentLanguageName(names, 0)), "English");
    // An index past the end gives an empty name.
    EXPECT_EQ(Std(CurrentLanguageName(names, 1)), "");
}

}  // namespace
