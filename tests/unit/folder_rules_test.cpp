#include "operations/required_space.h"
#include "wizard/folder_rules.h"

#include <gtest/gtest.h>

TEST(FolderRules, FolderNameTestAndAbsoluteTest) {
    struct Case {
        const char* folder;
        bool valid;
        bool absolute;
    } cases[] = {
        {"C:\\Program Files\\Hello", true, true},
        {"\"C:\\Program Files\\Hello\"", true, false},  // the quotes go for the name test only
        {"|C:\\Ünïcode", true, true},  // the "|" form of a path the code page cannot hold
        {"|relative", true, false},
        {"\\\\server\\share\\app", true, true},
        {"C:\\a\\\\b", false, true},      // a double backslash inside
        {"1:\\app", false, false},        // a colon after a digit
        {"C:\\app:x", false, true},        // a second colon
        {"C:\\what?", false, true},
        {"C:\\a;b", false, true},
        {"C:\\a<b>", false, true},
        {"C:\\a/b", false, true},
        {"C:\\a*", false, true},
        {"relative\\folder", true, false},
        {"C:", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidFolderName(c.folder), c.valid) << c.folder;
        EXPECT_EQ(IsAbsoluteFolder(c.folder), c.absolute) << c.folder;
    }
}

TEST(FolderRules, SpaceEstimateRoundsEachFileToClusters) {
    const int32_t sizes[] = {1, 4096, 4097, 0};
    EXPECT_EQ(EstimateRequiredSpace(sizes, 4, 4096, 100, 50), 100u + 4096 + 4096 + 8192 + 0 + 50);
    EXPECT_EQ(EstimateRequiredSpace(sizes, 4, 0, 0, 0), 4096u * 4);  // unknown cluster size counts as 4096
    EXPECT_EQ(EstimateRequiredSpace(sizes, 1, 512, 0, -5), 512u);   // a negative extra space adds nothing
}
