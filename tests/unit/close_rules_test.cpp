#include "operations/close_rules.h"

#include <gtest/gtest.h>

namespace {

AutoCloseEntry Entry(const char* windowClass, const char* title, int32_t action = 0, uint8_t mask = 7) {
    AutoCloseEntry e;
    e.windowClass = windowClass;
    e.windowTitle = title;
    e.action = action;
    e.phaseMask = mask;
    return e;
}

TEST(CloseRules, EntryMatchesWindow) {
    struct Case {
        const char* entryClass;
        const char* entryTitle;
        const char* windowClass;
        const char* windowTitle;
        bool matches;
    } cases[] = {
        {"", "", "Notepad", "Untitled - Notepad", false},  // an entry with neither matches nothing
        {"", "", "", "", false},
        {"Notepad", "", "Notepad", "anything", true},
        {"Notepad", "", "notepad", "anything", false},  // class with letter case
        {"Notepad", "", "Notepad2", "", false},
        {"", "Untitled - Notepad", "X", "Untitled - Notepad", true},
        {"", "Untitled - Notepad", "X", "untitled - notepad", false},
        {"", "Untitled", "X", "Untitled - Notepad", false},  // without "*" the title must be equal
        {"", "*Notepad", "X", "Untitled - Notepad", true},
        {"", "*Notepad", "X", "Notepad", true},
        {"", "*Notepad", "X", "Untitled - notepad", false},
        {"", "*Notepad", "X", "", false},
        {"", "*", "X", "", true},  // nothing after "*": every title contains it
        {"", "Not*pad", "X", "Notepad", false},  // "*" only counts at the start
        {"", "Not*pad", "X", "Not*pad", true},
        {"Notepad", "*Hello", "Notepad", "Hello.txt - Notepad", true},
        {"Notepad", "*Hello", "WordPad", "Hello.txt - WordPad", false},
        {"Notepad", "*Hello", "Notepad", "Untitled - Notepad", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutoCloseEntryMatches(Entry(c.entryClass, c.entryTitle), c.windowClass, c.windowTitle), c.matches)
            << "[" << c.entryClass << "|" << c.entryTitle << "] on [" << c.windowClass << "|" << c.windowTitle << "]";
    }
}

TEST(CloseRules, FirstEntryForThePhaseDecides) {
    Array<AutoCloseEntry> list;
    list.Append(Entry("Notepad", "", 5, 1));       // matches during installation only, does nothing
    list.Append(Entry("", "*Notepad", 0, 2));      // the uninstaller's pass before its question
    list.Append(Entry("Notepad", "", 2, 4 | 1));   // after the question, and installing (but behind entry 0)
    list.Append(Entry("", "*Notepad", 1, 7));

    EXPECT_EQ(FindAutoCloseEntry(list, 1, "Notepad", "Untitled - Notepad", false), 0);
    EXPECT_EQ(FindAutoCloseEntry(list, 2, "Notepad", "Untitled - Notepad", false), 1);
    EXPECT_EQ(FindAutoCloseEntry(list, 4, "Notepad", "Untitled - Notepad", false), 2);
    EXPECT_EQ(FindAutoCloseEntry(list, 4, "Edit", "Untitled - Notepad", false), 3);
    EXPECT_EQ(FindAutoCloseEntry(list, 1, "Edit", "Untitled - Notepad", false), 3);
    EXPECT_EQ(FindAutoCloseEntry(list, 2, "Edit", "Untitled", false), -1);
    // The program's own windows are never taken, whatever matches them.
    EXPECT_EQ(FindAutoCloseEntry(list, 1, "Notepad", "Untitled - Notepad", true), -1);
    EXPECT_EQ(FindAutoCloseEntry(Array<AutoCloseEntry>(), 1, "Notepad", "Notepad", false), -1);
}

TEST(CloseRules, UninstallerMaskAndTheListItKeeps) {
    EXPECT_EQ(UninstallPhaseMask(0), 2);
    EXPECT_EQ(UninstallPhaseMask(1), 2);
    EXPECT_EQ(UninstallPhaseMask(2), 4);
    EXPECT_EQ(UninstallPhaseMask(5), 2);

    Array<AutoCloseEntry> list;
    list.Append(Entry("A", "", 0, 1));
    list.Append(Entry("B", "", 0, 2));
    list.Append(Entry("C", "", 2, 4));  // after the question only: not kept (the mask is derived again on load)
    list.Append(Entry("D", "", 1, 3));
    list.Append(Entry("E", "", 2, 7));
    KeepUninstallEntries(list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0].windowClass, "B");
    EXPECT_EQ(list[1].windowClass, "D");
    EXPECT_EQ(list[2].windowClass, "E");
}

}  // namespace
