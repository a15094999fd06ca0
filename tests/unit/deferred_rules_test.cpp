// Deferred file operations without the system: wininit.ini editing, the choice of pending operations to
// cancel, move destinations, and the conditional-deletion decision, including the values the builder writes.
#include "operations/deferred_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/project.h"
#include "tests/string_text.h"

namespace {

TEST(WininitTest, RenameLineGoesAfterTheFirstHeaderOrIntoANewSectionAtTheEnd) {
    // Each case holds a whole file text before and after the edit, so the expected strings also
    // fix where line ends go. A new line inserted under an existing header gets a CR LF after it,
    // because other text may follow, while a new line that ends the text gets none, as in the
    // "[rename]" and empty cases.
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"empty file", "", "[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL"},
        {"no section, last line ended", "[boot]\r\nx=1\r\n", "[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL"},
        {"no section, last line open", "[boot]\r\nx=1", "[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL"},
        // Only CR LF counts as a line end here: a lone LF gets one after it.
        {"no section, lone LF", "x=1\n", "x=1\n\r\n[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL"},
        {"header in capitals", "[RENAME]\r\nNUL=C:\\A.TXT\r\n",
         "[RENAME]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL\r\nNUL=C:\\A.TXT\r\n"},
        {"section in the middle", "[boot]\r\n[Rename]\r\n[x]\r\n",
         "[boot]\r\n[Rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL\r\n[x]\r\n"},
        {"header without line end", "[rename]", "[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL"},
        {"only the first of two sections", "[rename]\r\n[rename]\r\n",
         "[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL\r\n[rename]\r\n"},
        {"a longer name is no header", "[renamed]\r\n",
         "[renamed]\r\n[rename]\r\nNUL=C:\\PROGRA~1\\APP\\OLD.DLL"},
    };
    // The comparison covers the full text, so a doubled CR LF or a change to an unrelated section
    // fails the case.
    for (const Case& c : cases) {
        // An entry has the form destination=source. Windows reads NUL as the destination as a
        // request to delete the source, so this call schedules a deletion.
        EXPECT_EQ(Std(AddWininitRenameLine(c.before, "NUL", "C:\\PROGRA~1\\APP\\OLD.DLL")), c.after) << c.name;
    }
    // A move: destination first.
    EXPECT_EQ(Std(AddWininitRenameLine("", "C:\\APP\\A.DLL", "C:\\APP\\A.NEW")), "[rename]\r\nC:\\APP\\A.DLL=C:\\APP\\A.NEW");
}

// The source is C:\a\f.txt in every case. Without options the destination comes back unchanged.
// MoveRelativeToSource resolves a relative destination against the source's folder, and
// MoveIntoFolder appends the source's file name. With both, "sub" first becomes C:\a\sub and then
// C:\a\sub\f.txt.
TEST(MoveDestinationTest, IntoFolderAndRelativeToSource) {
    struct Case {
        const char* destination;
        int options;
        const char* expected;
    } cases[] = {
        {"g.txt", 0, "g.txt"},
        {"D:\\b", MoveIntoFolder, "D:\\b\\f.txt"},
        {"D:\\b\\", MoveIntoFolder, "D:\\b\\f.txt"},
        {"g.txt", MoveRelativeToSource, "C:\\a\\g.txt"},
        {"..\\g.txt", MoveRelativeToSource, "C:\\g.txt"},
        {"D:\\g.txt", MoveRelativeToSource, "D:\\g.txt"},
        {"sub", MoveIntoFolder | MoveRelativeToSource, "C:\\a\\sub\\f.txt"},
    };
    // An absolute destination is left alone by MoveRelativeToSource, and ".." is folded away: C:\a
    // plus ..\g.txt gives C:\g.txt. A trailing backslash on the folder must not produce a doubled
    // separator.
    for (const Case& c : cases)
        EXPECT_EQ(Std(MoveDestination("C:\\a\\f.txt", c.destination, c.options)), c.expected)
            << c.destination << " " << c.options;
}

// A key is what makes two spellings of one path compare equal, so it drops the prefixes and lowers
// ASCII letters. A name with nothing left after its prefix gives an empty key, even when it starts
// with "|", although "|" is otherwise kept.
TEST(PendingOperationsTest, KeysLoseTheSystemPrefixAndLetterCase) {
    struct Case {
        const char* name;
        const char* key;
    } cases[] = {
        {"\\??\\C:\\Program Files\\App.EXE", "c:\\program files\\app.exe"},
        {"!\\??\\C:\\A", "c:\\a"},
        {"\\\\?\\C:\\A", "c:\\a"},
        {"C:\\A", "c:\\a"},
        {"\\??\\", ""},
        {"!", ""},
        // UTF-8 text keeps its "|" and its non-ASCII bytes.
        {"|!\\??\\C:\\\xC3\x9C\\X.DLL", "|c:\\\xC3\x9C\\x.dll"},
        {"|\\??\\", ""},
    };
    // Non-ASCII letters are not lowered: the two bytes of the capital U with umlaut come back
    // untouched while the X after them becomes x.
    for (const Case& c : cases) EXPECT_EQ(Std(PendingOperationKey(c.name)), c.key) << c.name;
    // Stripping alone keeps the letter case, unlike the key, so the result still shows the name as
    // it was stored.
    EXPECT_EQ(Std(StripPendingPrefix("!\\??\\C:\\Temp\\New.DLL")), "C:\\Temp\\New.DLL");
}

TEST(PendingOperationsTest, FilterTakesOutExactlyThePairsThatWouldUndoTheWork) {
    // The set is filled with mixed-case paths and later matched against names in other cases, so
    // both sides have to be compared by key.
    PathSet installed;
    AddToPathSet(installed, "C:\\Program Files\\App\\App.dll");
    AddToPathSet(installed, "C:\\Program Files\\App\\readme.txt");
    // The list is flat: each even position holds a source and the next one its target, with an
    // empty target meaning deletion. These 13 names make seven pairs once the last is padded with
    // an empty target.
    Array<String> items = {
        "\\??\\C:\\Temp\\new.dll", "!\\??\\C:\\PROGRAM FILES\\App\\APP.DLL",  // move onto an installed file
        "\\??\\C:\\Temp\\other.dll", "!\\??\\C:\\Windows\\other.dll",          // move elsewhere
        "\\??\\C:\\Program Files\\App\\readme.txt", "\\??\\C:\\x.txt",        // move away from one: kept
        "\\??\\C:\\Program Files\\App\\README.TXT", "",                         // deletion of an installed file
        "\\??\\C:\\Temp\\junk.tmp", "",                                        // deletion elsewhere
        "", "",                                                                // deletion without a name
        "\\??\\C:\\Temp\\last.tmp",                                            // odd count: a deletion
    };
    PendingFilterResult r = FilterPendingOperations(items, installed);
    EXPECT_TRUE(r.oddCount);
    // This must stop the test on failure, since the lines below index entries 0 to 2.
    ASSERT_EQ(r.removed.Count(), 3);
    // The index is the position of the pair's source in the flat list, not the number of the pair.
    // The deletion of README.TXT is the fourth pair and so has index 6.
    EXPECT_EQ(r.removed[0].index, 0);
    EXPECT_TRUE(r.removed[0].move);
    // The path is the key of the installed file at risk: the target for a move, the source for a
    // deletion. The source field keeps its letter case and loses just the prefix.
    EXPECT_EQ(Std(r.removed[0].path), "c:\\program files\\app\\app.dll");
    EXPECT_EQ(Std(r.removed[0].source), "C:\\Temp\\new.dll");
    EXPECT_EQ(r.removed[1].index, 6);
    EXPECT_FALSE(r.removed[1].move);
    EXPECT_EQ(Std(r.removed[1].path), "c:\\program files\\app\\readme.txt");
    // A pair with no name at all is taken out too, although no installed path matches it. Its path
    // stays empty.
    EXPECT_EQ(r.removed[2].index, 10);
    EXPECT_EQ(Std(r.removed[2].path), "");
    std::vector<std::string> kept;
    for (const String& s : WithoutRemovedPairs(items, r.removed)) kept.push_back(Std(s));
    // Kept pairs stay in order with their prefixes and letter case. Padding makes 14 names, three
    // removed pairs take six, and eight remain, the last being the added empty target.
    EXPECT_EQ(kept, (std::vector<std::string>{"\\??\\C:\\Temp\\other.dll", "!\\??\\C:\\Windows\\other.dll",
                                              "\\??\\C:\\Program Files\\App\\readme.txt", "\\??\\C:\\x.txt",
                                              "\\??\\C:\\Temp\\junk.tmp", "", "\\??\\C:\\Temp\\last.tmp", ""}));
    // The log line prints the lower-case key, and the move flag picks between "moves" and
    // "deletions".
    EXPECT_EQ(Std(PendingRemovalLogLine(r.removed[0])),
              "File \"c:\\program files\\app\\app.dll\" was removed from the list of pending moves.\r\n");
    EXPECT_EQ(Std(PendingRemovalLogLine(r.removed[1])),
              "File \"c:\\program files\\app\\readme.txt\" was removed from the list of pending deletions.\r\n");

    // An odd list whose last name is installed: the padded pair is removed whole.
    const Array<String> oddItems = {"\\??\\C:\\Program Files\\App\\App.dll"};
    PendingFilterResult odd = FilterPendingOperations(oddItems, installed);
    EXPECT_TRUE(odd.oddCount);
    EXPECT_EQ(odd.removed.Count(), 1);
    // The result has to be empty rather than a single empty string, so the padding goes along with
    // the name it was added for.
    EXPECT_TRUE(WithoutRemovedPairs(oddItems, odd.removed).IsEmpty());
}

// The kept pairs keep their own text (the registry's UTF-16 in the installer): only the indexes of the removed
// pairs decide.
TEST(PendingOperationsTest, WithoutRemovedPairs) {
    const Array<String> items = {"a", "A", "b", "", "c", "C", "d"};
    // Builds removals that carry an index and nothing else, leaving the other fields at their
    // defaults. The indexes are even and ascending, in the order the filter test above finds them.
    auto removedAt = [](const std::vector<int>& indexes) {
        Array<PendingRemoval> removed;
        for (int index : indexes) removed.AppendNew().index = index;
        return removed;
    };
    struct Case {
        std::vector<int> removed;
        std::vector<std::string> kept;
    } cases[] = {
        {{}, {"a", "A", "b", "", "c", "C", "d", ""}},  // the odd last name padded
        {{0}, {"b", "", "c", "C", "d", ""}},
        {{2, 6}, {"a", "A", "c", "C"}},
        {{0, 2, 4, 6}, {}},
    };
    // With 2 and 6 removed, "b" goes with its empty target and "d" with its padding, which leaves
    // a, A, c, C.
    for (const Case& c : cases) {
        std::vector<std::string> kept;
        for (const String& s : WithoutRemovedPairs(items, removedAt(c.removed))) kept.push_back(Std(s));
        EXPECT_EQ(kept, c.kept) << c.removed.size() << " removed";
    }
}

// The files the condition table runs against: 2019-07-08 10:30:00 UTC.
MatchedFile FileOf(uint64_t size, const DateTime& lastWrite = DateTime::Of(2019, 7, 8, 10, 30, 0)) {
    MatchedFile f;
    // The flag has to be set here: a default MatchedFile counts as vanished, and no condition
    // would then be evaluated.
    f.exists = true;
    f.size = size;
    f.lastWriteUtc = lastWrite;
    return f;
}

// Read from the table, kind 1 wants the last write equal to the value, 2 not before it and 3 not
// after it. Kind 4 wants a size of at most the value, 5 at least and 6 exactly the value.
TEST(ConditionalDeletionTest, ConditionTable) {
    using O = ConditionOutcome;
    // The edge rows separate readings that otherwise agree. Read as unsigned, "-1" would be
    // 4294967295 and keep the empty file. A date alone taken as midnight would make kind 3 keep a
    // file written at 10:30 that day. 12:30 +0200 is 10:30 UTC and matches, while 10:30 -0100 is
    // 11:30 UTC and does not.
    struct Case {
        int kind;
        const char* value;
        uint64_t size;
        O expected;
    } cases[] = {
        // Always: 0 and every kind from 7 up, whatever the value.
        {0, "", 5, O::Delete},
        {7, "junk", 5, O::Delete},
        {255, "", 5, O::Delete},
        // Sizes: a 32-bit decimal value against the 64-bit size.
        {5, "1000", 1000, O::Delete},
        {5, "1000", 999, O::Keep},
        {4, "1000", 1000, O::Delete},
        {4, "1000", 1001, O::Keep},
        {6, "1000", 1000, O::Delete},
        {6, "1000", 1001, O::Keep},
        {6, "10", (uint64_t{1} << 32) + 10, O::Keep},  // not cut to 32 bits
        {4, " 512 ", 512, O::Delete},
        {5, "-1", 0, O::Delete},  // signed
        {4, "abc", 0, O::Delete},  // no number reads as 0
        // Dates against 7/8/2019 10:30:00 UTC. A date alone compares the day only.
        {1, "7/8/2019", 1, O::Delete},
        {1, "2019-07-08", 1, O::Delete},
        {1, "July 8, 2019", 1, O::Delete},
        {1, "7/9/2019", 1, O::Keep},
        {1, "7/8/2019 10:30:00", 1, O::Delete},
        {1, "7/8/2019 10:30:01", 1, O::Keep},
        {1, "7/8/2019 12:30:00 +0200", 1, O::Delete},  // the zone converts to UTC
        {1, "7/8/2019 10:30:00 -0100", 1, O::Keep},
        {2, "7/8/2019", 1, O::Delete},
        {2, "7/8/2019 10:30:00", 1, O::Delete},
        {2, "7/8/2019 10:30:01", 1, O::Keep},
        {2, "7/9/2019", 1, O::Keep},
        {3, "7/8/2019", 1, O::Delete},
        {3, "7/8/2019 10:29:59", 1, O::Keep},
        {3, "7/7/2019", 1, O::Keep},
        {3, "1/1/2020 0:00:00", 1, O::Delete},
        // A date condition without a date is corrupt data.
        {1, "", 1, O::InvalidValue},
        {2, "soon", 1, O::InvalidValue},
        {3, "10:30:00", 1, O::InvalidValue},
        {1, "2/30/2019", 1, O::InvalidValue},
    };
    for (const Case& c : cases) {
        // The kind is stored in one byte, so 255 in the table is the highest value it can hold.
        EXPECT_EQ(EvaluateCondition(static_cast<uint8_t>(c.kind), c.value, FileOf(c.size)), c.expected)
            << "kind " << c.kind << " value \"" << c.value << "\" size " << c.size;
    }
    // A vanished file is skipped before its value is looked at.
    EXPECT_EQ(EvaluateCondition(1, "soon", MatchedFile{}), O::Vanished);
}

TEST(ConditionalDeletionTest, FlagsSelectTheRun) {
    // The second argument of ConditionalApplies is true for an installation and false for an
    // uninstallation. The restart flag in the other entry does not affect the choice of run.
    FileDeletion installOnly{"a", 0, "", ConditionalWhenInstalling};
    FileDeletion both{"b", 0, "", ConditionalWhenInstalling | ConditionalWhenUninstalling | ConditionalAtRestartIfLocked};
    EXPECT_TRUE(ConditionalApplies(installOnly, true));
    EXPECT_FALSE(ConditionalApplies(installOnly, false));
    EXPECT_TRUE(ConditionalApplies(both, true));
    EXPECT_TRUE(ConditionalApplies(both, false));
}

// The builder writes each value in a form the installer reads back to the same instant.
TEST(ConditionalDeletionTest, BuilderValuesReadBack) {
    // The same instant is given as a bare TOML date, a local date-time, a date-time with an offset
    // and a quoted string. Sizes come as a number and as a string, so each route into the stored
    // text is covered.
    std::string text = "[product]\nname = \"P\"\n"
                       "[[conditional_delete]]\npattern = 'a'\ncondition = 'date_equal'\nvalue = 2019-07-08\n"
                       "[[conditional_delete]]\npattern = 'b'\ncondition = 'date_equal'\nvalue = 2019-07-08T10:30:00\n"
                       "[[conditional_delete]]\npattern = 'c'\ncondition = 'date_equal'\nvalue = 2019-07-08T12:30:00+02:00\n"
                       "[[conditional_delete]]\npattern = 'd'\ncondition = 'date_equal'\nvalue = '7/8/2019 10:30:00'\n"
                       "[[conditional_delete]]\npattern = 'e'\ncondition = 'size_at_least'\nvalue = 1000\n"
                       "[[conditional_delete]]\npattern = 'f'\ncondition = 'size_at_least'\nvalue = '1000'\n";
    ProjectSettings settings;
    Project project;
    std::vector<std::string> errors;
    // The project is parsed from the text in memory, so the path need not exist.
    ASSERT_TRUE(LoadProjectText(text, "/nonexistent/p.toml", settings, project, errors)) << errors.front();
    const Array<FileDeletion>& list = project.data.ConditionalDeletes;
    ASSERT_EQ(list.Count(), 6);
    // The offset is written out, not applied: 12:30:00+02:00 stays 12:30:00 +0200, and the
    // conversion to UTC happens when the condition is evaluated. Months and days lose their
    // leading zeros.
    const char* written[] = {"7/8/2019", "7/8/2019 10:30:00", "7/8/2019 12:30:00 +0200", "7/8/2019 10:30:00",
                             "1000", "1000"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Std(list[i].value), written[i]) << i;
        // One file satisfies all six entries: it is 1000 bytes long and carries the default time
        // of 10:30:00 UTC.
        EXPECT_EQ(EvaluateCondition(list[i].kind, list[i].value, FileOf(1000)), ConditionOutcome::Delete) << i;
    }
    // Deletion alone would also pass if the kind were stored as 0, which always deletes. One byte
    // too few, and below one second too late, show that the condition really reached the list.
    EXPECT_EQ(EvaluateCondition(list[4].kind, list[4].value, FileOf(999)), ConditionOutcome::Keep);
    EXPECT_EQ(EvaluateCondition(list[1].kind, list[1].value, FileOf(1, DateTime::Of(2019, 7, 8, 10, 30, 1))),
              ConditionOutcome::Keep);
}

TEST(ConditionalDeletionTest, BuilderRefusesValuesTheInstallerCannotRead) {
    // The value is pasted into the TOML text as it stands, so its quotes decide the type: 5 is a
    // number, 'soon' a string. The upper limit for sizes is the largest signed 32-bit number,
    // which matches how the evaluation reads them. A negative size is refused here although the
    // evaluation can read one.
    struct Case {
        const char* condition;
        const char* value;
        const char* error;
    } cases[] = {
        {"date_equal", "5", "a date condition needs a date"},
        {"date_equal", "'soon'", "\"soon\" is not a date"},
        {"date_not_after", "0050-01-01", "the year must be later than 100"},
        {"size_equal", "2019-07-08", "a size condition needs a number of bytes"},
        {"size_equal", "-1", "between 0 and 2147483647"},
        {"size_at_most", "3000000000", "between 0 and 2147483647"},
        {"size_at_most", "'1,000'", "\"1,000\" is not a size"},
    };
    for (const Case& c : cases) {
        std::string text = std::string("[product]\nname = \"P\"\n[[conditional_delete]]\npattern = 'a'\ncondition = '") +
                           c.condition + "'\nvalue = " + c.value + "\n";
        // Fresh objects for each case keep an earlier refusal out of the next result.
        ProjectSettings settings;
        Project project;
        std::vector<std::string> errors;
        EXPECT_FALSE(LoadProjectText(text, "/nonexistent/p.toml", settings, project, errors)) << c.value;
        // All messages are joined before the search, so the case depends neither on their order
        // nor on further errors being reported.
        std::string all;
        for (const std::string& e : errors) all += e + "\n";
        EXPECT_NE(all.find(c.error), std::string::npos) << c.value << ": " << all;
    }
}

}  // namespace
