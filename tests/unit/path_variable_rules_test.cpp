// PATH editing as text: the registry value of Windows NT (UTF-16, ";"-separated) and the AUTOEXEC.BAT line of
// Windows 9x.
#include "operations/path_variable_rules.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tests write PATH texts as ASCII; the rule works on UTF-16.
String Wide(const char* ascii) {
    String w;
    // The step through unsigned char keeps bytes above 0x7F positive; a signed 0xE9 would widen to
    // 0xFFE9.
    for (const char* p = ascii; *p; ++p) w.AppendWide(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return w;
}
std::string Ascii(const String& wide) { return Std(wide.Narrowed()); }

// The path with a closing separator is the hard row. If the folder were simply put behind it as
// the last entry, removing it would take the separator in front as well, as the last-entry case
// below shows, and the closing ";" would be lost.
TEST(PathValueTest, AddingThenRemovingRestoresThePathExactly) {
    const char* kPaths[] = {
        "C:\\Windows\\system32;C:\\Windows",
        "C:\\Windows\\system32;C:\\Windows;",  // a trailing separator
        "C:\\Tools;C:\\Windows",
        "C:\\Appx;C:\\App\\bin",               // names that begin like the folder
    };
    for (const char* before : kPaths) {
        String path = Wide(before);
        EXPECT_TRUE(EditPathValueText(path, Wide("C:\\App"), true)) << before;
        EXPECT_TRUE(EditPathValueText(path, Wide("C:\\App"), false)) << before;
        EXPECT_EQ(Ascii(path), before);
    }
}

TEST(PathValueTest, Cases) {
    struct Case {
        const char* name;
        const char* before;
        // Adding looks for the folder in any letter case first. Removing takes one entry with one
        // separator: the one after it, as in "C:\W;c:\APP;C:\X", or the one before it when the
        // entry is last.
        bool add;
        const char* after;
        // False means the text was left exactly as it was, but not that the folder is listed:
        // adding to an empty PATH returns false too.
        bool changed;
    } cases[] = {
        {"added at the end", "C:\\W", true, "C:\\W;C:\\App", true},
        {"present in another letter case: not added", "c:\\app;C:\\W", true, "c:\\app;C:\\W", false},
        {"last entry, same case: not added", "C:\\W;C:\\App", true, "C:\\W;C:\\App", false},
        {"last entry in another case: not added", "C:\\W;c:\\app", true, "C:\\W;c:\\app", false},
        {"removed from the middle, any case", "C:\\W;c:\\APP;C:\\X", false, "C:\\W;C:\\X", true},
        {"last entry removed with its separator", "C:\\W;C:\\App", false, "C:\\W", true},
        {"last entry in another case removed", "C:\\W;c:\\app", false, "C:\\W", true},
        {"only entry removed", "C:\\App", false, "", true},
        {"only the first of two goes", "C:\\App;C:\\W;C:\\App;", false, "C:\\W;C:\\App;", true},
        {"absent: nothing removed", "C:\\W;C:\\X", false, "C:\\W;C:\\X", false},
        {"empty PATH never edited", "", true, "", false},
    };
    for (const Case& c : cases) {
        String path = Wide(c.before);
        EXPECT_EQ(EditPathValueText(path, Wide("C:\\App"), c.add), c.changed) << c.name;
        EXPECT_EQ(Ascii(path), c.after) << c.name;
    }
}

// A folder that PATH lists already in any letter case is found, so the installation leaves it to the user.
TEST(PathValueTest, FolderListedAlreadyInAnyLetterCase) {
    // Only a whole entry between separators counts, so "C:\Appx" and "C:\App\bin" are not taken
    // for "C:\App" although they begin with it.
    struct Case {
        const char* path;
        bool listed;
    } cases[] = {
        {"c:\\app;C:\\W", true}, {"C:\\W;c:\\APP", true}, {"C:\\W;C:\\App;", true},
        {"C:\\W;C:\\Appx", false}, {"C:\\App\\bin;C:\\W", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathValueListsFolder(Wide(c.path), Wide("C:\\App")), c.listed) << c.path;
}

TEST(PathValueTest, LettersBeyondAsciiFoldToo) {
    String path = Wide("C:\\W;");
    path.AppendWide(u"C:\\\u00C9t\u00E9;");
    // The accented letters differ in case from those in the path. Folding A to Z alone would not
    // find this entry.
    String folder = String::FromWide(u"c:\\\u00E9T\u00C9");
    EXPECT_TRUE(EditPathValueText(path, folder, false));
    EXPECT_EQ(Ascii(path), "C:\\W;");
}

TEST(AutoexecTest, PathAndLine) {
    EXPECT_EQ(Std(AutoexecPath("D:\\")), "D:\\autoexec.bat");
    // Anything that is not a usable drive root, such as an empty text or a single letter, falls
    // back to drive C.
    EXPECT_EQ(Std(AutoexecPath("")), "C:\\autoexec.bat");
    EXPECT_EQ(Std(AutoexecPath("X")), "C:\\autoexec.bat");
    // The line carries its own break, so that it can be inserted and removed as a whole.
    EXPECT_EQ(Std(AutoexecPathLine("C:\\PROGRA~1\\APP")), "PATH=%PATH%;C:\\PROGRA~1\\APP\r\n");
}

TEST(AutoexecTest, Cases) {
    const String line = AutoexecPathLine("C:\\PROGRA~1\\APP");
    struct Case {
        const char* name;
        const char* before;
        // The line is searched without regard to letter case in both directions, so a line that
        // was typed differently is neither added twice nor missed on removal. A last line without
        // its break is found as well.
        bool add;
        const char* after;
        bool changed;
    } cases[] = {
        {"appended after a full line", "@ECHO OFF\r\n", true, "@ECHO OFF\r\nPATH=%PATH%;C:\\PROGRA~1\\APP\r\n", true},
        {"last line without break gets one", "@ECHO OFF", true, "@ECHO OFF\r\nPATH=%PATH%;C:\\PROGRA~1\\APP\r\n", true},
        {"present in another case: not added", "path=%path%;c:\\progra~1\\app\r\n", true,
         "path=%path%;c:\\progra~1\\app\r\n", false},
        {"removed with its break", "A\r\npath=%PATH%;C:\\progra~1\\APP\r\nB\r\n", false, "A\r\nB\r\n", true},
        {"removed as a last line without break", "A\r\nPATH=%PATH%;C:\\PROGRA~1\\APP", false, "A\r\n", true},
        {"absent: unchanged", "A\r\n", false, "A\r\n", false},
    };
    for (const Case& c : cases) {
        String text = c.before;
        EXPECT_EQ(EditAutoexecText(text, line, c.add), c.changed) << c.name;
        EXPECT_EQ(Std(text), c.after) << c.name;
    }
    // Add then remove restores the file.
    String text = "@ECHO OFF\r\nSET X=1\r\n";
    // The text has to end in a break for an exact return. "@ECHO OFF" without one gains a break
    // when the line is added, and removing the line leaves that break behind.
    EditAutoexecText(text, line, true);
    EditAutoexecText(text, line, false);
    EXPECT_EQ(Std(text), "@ECHO OFF\r\nSET X=1\r\n");
}

TEST(AutoexecTest, FailureText) {
    // The flag tells which manual step the user is asked for: false for removing the folder, true
    // for adding it. The wording changes in two places, "remove ... from" and "add ... to".
    EXPECT_EQ(Std(AutoexecFailureText("C:\\autoexec.bat", "C:\\App", false)),
              "Unable to modify C:\\autoexec.bat.  You will need to manually remove C:\\App from the PATH environment "
              "variable.\r\n\r\n");
    EXPECT_EQ(Std(AutoexecFailureText("C:\\autoexec.bat", "C:\\App", true)),
              "Unable to modify C:\\autoexec.bat.  You will need to manually add C:\\App to the PATH environment "
              "variable.\r\n\r\n");
}

}  // namespace
