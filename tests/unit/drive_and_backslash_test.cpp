// The drive-letter and trailing-backslash helpers every layer shares: each caller's meaning in one table.
#include <gtest/gtest.h>

#include <string>

#include "core/path_rules.h"

namespace {

// One table drives all four modes, so a change made for one caller shows at once beside the
// others. The modes differ in two ways: whether one or every final backslash goes, and whether the
// backslash of a drive root is kept. An empty path stays empty in each mode.
TEST(TrailingBackslash, EachMeaningOnTheSamePaths) {
    using T = TrailingBackslash;
    struct Case {
        const char* path;
        const char* dropOne;
        const char* dropOneAboveRoot;
        const char* dropAllAboveRoot;
        const char* dropAll;
    };
    // Two final backslashes tell the modes apart: for a drive root written with two, DropOne and
    // both AboveRoot modes leave one, and DropAll leaves none.
    const Case cases[] = {
        {"C:\\Program Files\\App\\", "C:\\Program Files\\App", "C:\\Program Files\\App", "C:\\Program Files\\App",
         "C:\\Program Files\\App"},
        {"C:\\App\\\\", "C:\\App\\", "C:\\App\\", "C:\\App", "C:\\App"},
        {"C:\\App", "C:\\App", "C:\\App", "C:\\App", "C:\\App"},
        {"C:\\", "C:", "C:\\", "C:\\", "C:"},
        {"C:\\\\", "C:\\", "C:\\", "C:\\", "C:"},
        // The "|" form counts for the registry's meaning, not for the disk's.
        {"|C:\\", "|C:", "|C:", "|C:\\", "|C:"},
        {"\\", "", "\\", "\\", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(WithoutTrailingBackslash(c.path, T::DropOne).Text(), c.dropOne) << c.path;
        EXPECT_STREQ(WithoutTrailingBackslash(c.path, T::DropOneAboveRoot).Text(), c.dropOneAboveRoot) << c.path;
        EXPECT_STREQ(WithoutTrailingBackslash(c.path, T::DropAllAboveRoot).Text(), c.dropAllAboveRoot) << c.path;
        EXPECT_STREQ(WithoutTrailingBackslash(c.path, T::DropAll).Text(), c.dropAll) << c.path;
    }
}

TEST(DriveLetters, AsWrittenInUpperCaseAndFromUtf16) {
    struct Case {
        const char* path;
        char asWritten;
        char upper;
    };
    // A letter counts only with a colon right after it, with or without a leading bar; zero means
    // no drive.
    const Case cases[] = {
        {"c:\\x", 'c', 'C'}, {"D:", 'D', 'D'}, {"|e:\\x", 'e', 'E'}, {"\\\\srv\\s", 0, 0},
        {"1:\\x", 0, 0},     {"C", 0, 0},      {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveLetterOf(c.path), c.asWritten) << c.path;
        EXPECT_EQ(PathDriveLetter(c.path), c.upper) << c.path;
        EXPECT_EQ(PathDriveWithColon(c.path).IsEmpty(), c.upper == 0) << c.path;
    }
    struct WideCase {
        std::u16string text;
        char letter;
    };
    // U+0144 has the low byte 0x44, the code of D, so the test fails if a wide unit is cut to a
    // char before it is checked.
    const WideCase wide[] = {{u"d:\\x", 'd'}, {u"Z:", 'Z'}, {u"\u00e9:\\x", 0}, {u"\u0144:", 0}, {u"C", 0}, {u"", 0}};
    for (const WideCase& c : wide)
        EXPECT_EQ(DriveLetterOfUtf16(c.text.c_str(), static_cast<int>(c.text.size())), c.letter);
}

}  // namespace
