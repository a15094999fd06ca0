#include "core/version.h"

#include <gtest/gtest.h>

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(VersionTest, Table) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.2", "1.2.0", -1},  // a shorter list is older, even when the extra number is 0
        {"1.2.0", "1.2", 1},
        {"2.0b", "2.0a", 1},
        {"2.0a", "2.0", 1},
        {"2.1b", "2.1a", 1},
        {".5", "0.5", 0},
        {"..5", "0.5", 0},     // only the first "." before any number stands for 0
        {"a.5", "0.5", 1},     // a letter is not a number: the "." still comes first, the suffix decides
        {"1.2", "1.2", 0},
        {"1.2", "1..2", 0},
        {"v1.2", "1.2", 1},    // the letter is the suffix
        {"2.0ba", "2.0a", 0},  // the last letter wins
        {"2.0ab", "2.0a", 1},
        {"1.2a", "1.2A", 'a' - 'A'},
        {"1a2", "1.2", 1},     // a letter ends a number: 1 and 2, suffix a
        {"10", "9", 1},
        {"", "", 0},
        {"", "0", -1},
        {nullptr, "", 0},
        {"x", "", 1},
        {"1.2-3", "1.2.3", 0},  // any other character is skipped
        {"99999999999999999999", "2147483647", 0},  // numbers saturate instead of overflowing
        {"0", "2147483647", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareVersions(c.a, c.b)), Sign(c.sign)) << (c.a ? c.a : "(null)") << " vs " << c.b;
        EXPECT_EQ(Sign(CompareVersions(c.b, c.a)), -Sign(c.sign)) << c.b << " vs " << (c.a ? c.a : "(null)");
    }
}

TEST(VersionTest, ResultIsTheDifference) {
    EXPECT_EQ(CompareVersions("1.10", "1.7"), 3);
    EXPECT_EQ(CompareVersions("1.2", "1.2.0"), -1);
    EXPECT_EQ(CompareVersions("1.2.7", "1.2"), 1);
    EXPECT_EQ(CompareVersions("2.0c", "2.0a"), 2);
    EXPECT_EQ(CompareVersions("2.0", "2.0a"), -'a');
}

}  // namespace
