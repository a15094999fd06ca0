// The file stage's rules without the system: the replacement matrix, time stamp order, destinations, shared
// markers and texts.
#include "engine/file_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The defaults give noon, so rows that name only dates have equal times and the date alone
// decides.
FileTimestamp Stamp(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return FileTimestamp{year, month, day, hour, minute, second};
}

// Moves a mode number to its place inside the flags word. The other bits stay zero, so the result
// can be joined with further flags by a bitwise or.
constexpr uint32_t Mode(uint32_t mode) { return mode << kReplaceModeShift; }

}  // namespace

// Which entries give a shortcut to their installed file, and what it carries over from the entry.
TEST(FileRules, EntryShortcuts) {
    namespace F = FileEntryFlag;
    // Two separate things ask for a shortcut: the shortcut flags, which count for programs and
    // startup entries, and the Startup kind, which asks for one even without flags. A startup
    // entry with the desktop flag therefore yields both desktop and startup, while a font with the
    // same flag yields nothing.
    struct Case {
        uint32_t kind;
        uint32_t flags;
        bool shortcut;
        int desktop, startMenu, startup, permanent;
    } cases[] = {
        {FileKind::Program, 0, false, 0, 0, 0, 0},
        {FileKind::Program, F::DesktopShortcut, true, 1, 0, 0, 0},
        {FileKind::Program, F::StartMenuShortcut | F::Permanent, true, 0, 1, 0, 1},
        {FileKind::Startup, 0, true, 0, 0, 1, 0},
        {FileKind::Startup, F::DesktopShortcut, true, 1, 0, 1, 0},
        {FileKind::Font, F::DesktopShortcut, false, 0, 0, 0, 0},  // only programs and startup entries
    };
    for (const Case& c : cases) {
        FileEntry entry;
        entry.kind = c.kind;
        entry.flags = c.flags;
        entry.text = "Title";
        entry.icon = "app.ico";
        entry.arguments = "/x";
        entry.workingDir = "C:\\Work";
        ASSERT_EQ(AsksForShortcut(entry), c.shortcut) << c.kind << " " << c.flags;
        // FillEntryShortcut is called only after AsksForShortcut has agreed. Rows without a
        // shortcut end here, and their zero columns are not compared.
        if (!c.shortcut) continue;
        ShortcutRecord s;
        FillEntryShortcut(entry, "C:\\App\\app.exe", s);
        EXPECT_EQ(std::vector<int>({s.desktop, s.startMenu, s.startup, s.permanent}),
                  std::vector<int>({c.desktop, c.startMenu, c.startup, c.permanent}));
        // The target comes from the installed path passed in, the other four texts from the entry.
        // All five differ, so two swapped fields show up in this one comparison.
        EXPECT_EQ(std::string(s.target.Text()) + "|" + s.title.Text() + "|" + s.icon.Text() + "|" +
                      s.arguments.Text() + "|" + s.workingDir.Text(),
                  "C:\\App\\app.exe|Title|app.ico|/x|C:\\Work");
    }
}

// The date decides first and then the time, and a missing part counts as later than a present one.
// So noTime on 10 May comes after 23:59:59 of that day but before midnight of 11 May. Where both
// sides lack a part, the rest decides.
TEST(FileRules, TimestampOrder) {
    // A zero date means no date and an hour of -1 means no time; hour 0 could not serve for that
    // because it is midnight.
    const FileTimestamp noDate = {0, 0, 0, 10, 0, 0};
    const FileTimestamp noTime = {2020, 5, 10, -1, 0, 0};
    const FileTimestamp nothing = {0, 0, 0, -1, 0, 0};
    struct Case {
        FileTimestamp a, b;
        int order;
    } cases[] = {
        {Stamp(2020, 5, 10), Stamp(2020, 5, 10), 0},
        {Stamp(2020, 5, 10), Stamp(2021, 1, 1), -1},
        {Stamp(2020, 6, 1), Stamp(2020, 5, 31), 1},
        {Stamp(2020, 5, 10, 12, 0, 1), Stamp(2020, 5, 10, 12, 0, 0), 1},
        {Stamp(2020, 5, 10, 11, 59, 59), Stamp(2020, 5, 10, 12, 0, 0), -1},
        {noDate, Stamp(2099, 1, 1), 1},   // a side without a date is the later one
        {Stamp(2099, 1, 1), noDate, -1},
        {noDate, {0, 0, 0, 9, 0, 0}, 1},  // no dates on either side: the times decide
        {noTime, Stamp(2020, 5, 10, 23, 59, 59), 1},  // same date, no time: later
        {noTime, Stamp(2020, 5, 11, 0, 0, 0), -1},    // the date decides first
        {noTime, noTime, 0},
        {nothing, nothing, 0},
    };
    for (const Case& c : cases) {
        int got = CompareFileTimestamps(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so CompareFileTimestamps is held only to the sign and
        // may return any size of number.
        EXPECT_EQ((got > 0) - (got < 0), c.order)
            << FileTimestampText(c.a).Text() << " vs " << FileTimestampText(c.b).Text();
    }
    // Month and hour are not padded, while day, minute and second take two digits. The log lines
    // in the replacement matrix contain this same form.
    EXPECT_STREQ(FileTimestampText(Stamp(2021, 6, 1, 8, 5, 9)).Text(), "2021/6/01 8:05:09");
}

// Every replacement mode against kinds 1, 4, 6 and 9 (and 0 for the modes), with versions 1.2 against 1.2.0
// and dates older, equal and newer than the existing file's.
TEST(FileRules, ReplacementMatrix) {
    // The existing file has this stamp in every row, and only the new file's stamp varies. The
    // time of day is spelled out because the log quotes both stamps in full.
    const FileTimestamp existingStamp = Stamp(2020, 5, 10, 12, 0, 0);
    const FileTimestamp older = Stamp(2019, 1, 2, 3, 4, 5);
    const FileTimestamp newer = Stamp(2021, 6, 1, 8, 5, 9);
    const FileTimestamp noDate = {0, 0, 0, -1, 0, 0};
    const char* const kPermanent = "permanent";
    // The mode is applied first and may end the decision; only then does the kind's own test run.
    // Kinds 1 and 4 compare dates, kinds 6 and 9 compare versions and then dates, and kind 0 has
    // no test, so its existing file is simply replaced.
    struct Case {
        uint32_t mode;
        uint32_t kind;
        const char* flags;  // "permanent" or null
        bool exists;
        FileTimestamp newStamp;
        // The version is tested only when the new file has one: an empty new version against 1.2
        // leaves the decision to the date. The longer 1.2.0 counts as newer than 1.2, while equal
        // versions stop the replacement even when the new date is later.
        const char* newVersion;
        const char* oldVersion;
        // False stands for an existing file whose time stamp could not be read. The kinds then
        // part ways: kind 1 keeps the existing file and logs it as up to date, while kind 9
        // replaces it if its version is newer or neither side has a version.
        bool oldStampRead;
        bool install;
        // Not the same as exists: a file of kind 0 that is there and gets replaced still has false
        // here, because no test of its kind looked at it. It is true when the kind's test found
        // the file and let it be replaced.
        bool existed;
        // True only for files left in place, of kind 0 or 9 and without the permanent flag: they
        // are still to be removed with the product. A file skipped by Never or kept by UnlessNewer
        // is not recorded, and neither is a shared one of kind 1.
        bool record;
        const char* log;  // after the destination; null: no log line
    } cases[] = {
        // Never: skipped without a word, whether the file is there or not.
        {ReplaceMode::Never, 0, nullptr, true, newer, "", "", true, false, false, false, nullptr},
        {ReplaceMode::Never, 1, nullptr, false, newer, "", "", false, false, false, false, nullptr},
        // IfPresent: a missing file is skipped silently; a present one goes on to the kind's test.
        {ReplaceMode::IfPresent, 0, nullptr, false, newer, "", "", false, false, false, false, nullptr},
        {ReplaceMode::IfPresent, 0, nullptr, true, older, "", "", true, true, false, false, nullptr},
        {ReplaceMode::IfPresent, 1, nullptr, true, newer, "", "", true, true, true, false,
         " is out of date and will be replaced.\r\n"},
        // IfAbsent: an existing file stays; removable kinds are still the product's to remove.
        {ReplaceMode::IfAbsent, 0, nullptr, true, newer, "", "", true, false, false, true,
         " was not installed because it already exists.\r\n"},
        {ReplaceMode::IfAbsent, 9, nullptr, true, newer, "1.2.0", "1.2", true, false, false, true,
         " was not installed because it already exists.\r\n"},
        {ReplaceMode::IfAbsent, 0, kPermanent, true, newer, "", "", true, false, false, false,
         " was not installed because it already exists.\r\n"},
        {ReplaceMode::IfAbsent, 1, nullptr, true, newer, "", "", true, false, false, false,
         " was not installed because it already exists.\r\n"},
        {ReplaceMode::IfAbsent, 4, nullptr, false, newer, "", "", false, true, false, false, nullptr},
        // UnlessNewer: only a later existing stamp stops it, and only when both stamps have a date.
        {ReplaceMode::UnlessNewer, 0, nullptr, true, older, "", "", true, false, false, false,
         " was not installed because the existing file is newer.\r\n"},
        {ReplaceMode::UnlessNewer, 0, nullptr, true, existingStamp, "", "", true, true, false, false, nullptr},
        {ReplaceMode::UnlessNewer, 0, nullptr, true, noDate, "", "", true, true, false, false, nullptr},
        {ReplaceMode::UnlessNewer, 0, nullptr, true, older, "", "", false, true, false, false, nullptr},
        {ReplaceMode::UnlessNewer, 9, nullptr, true, older, "1.2.0", "1.2", true, false, false, false,
         " was not installed because the existing file is newer.\r\n"},
        {ReplaceMode::UnlessNewer, 1, nullptr, true, newer, "", "", true, true, true, false,
         " is out of date and will be replaced.\r\n"},
        // Shared files and fonts: replaced only when older by date.
        {ReplaceMode::Always, 1, nullptr, true, newer, "", "", true, true, true, false,
         " is out of date and will be replaced.\r\n"},
        {ReplaceMode::Always, 1, nullptr, true, existingStamp, "", "", true, false, true, false, " is up to date.\r\n"},
        {ReplaceMode::Always, 1, nullptr, true, older, "", "", true, false, true, false, " is up to date.\r\n"},
        {ReplaceMode::Always, 1, nullptr, true, newer, "", "", false, false, true, false, " is up to date.\r\n"},
        {ReplaceMode::Always, 1, nullptr, true, noDate, "", "", true, false, true, false, " is up to date.\r\n"},
        {ReplaceMode::Always, 1, nullptr, false, older, "", "", false, true, false, false, nullptr},
        {ReplaceMode::Always, 4, nullptr, true, newer, "", "", true, true, true, false,
         " is out of date and will be replaced.\r\n"},
        {ReplaceMode::Always, 4, nullptr, true, existingStamp, "", "", true, false, true, false, " is up to date.\r\n"},
        // Versioned kinds: the version decides first, then the date.
        {ReplaceMode::Always, 6, nullptr, true, newer, "1.2.0", "1.2", true, true, true, false,
         " needs replacement because its version (1.2.0) is newer than 1.2 and its date (2021/6/01 8:05:09) is "
         "newer than 2020/5/10 12:00:00\r\n"},
        {ReplaceMode::Always, 6, nullptr, true, existingStamp, "1.2.0", "1.2", true, false, true, false,
         " was not installed because its date (2020/5/10 12:00:00) is not newer than 2020/5/10 12:00:00.\r\n"},
        {ReplaceMode::Always, 6, nullptr, true, newer, "1.2", "1.2.0", true, false, true, false,
         " was not installed because its version (1.2) is not newer than 1.2.0\r\n"},
        {ReplaceMode::Always, 6, nullptr, true, newer, "1.2", "1.2", true, false, true, false,
         " was not installed because its version (1.2) is not newer than 1.2\r\n"},
        {ReplaceMode::Always, 9, nullptr, true, newer, "1.2", "1.2", true, false, true, true,
         " was not installed because its version (1.2) is not newer than 1.2\r\n"},
        {ReplaceMode::Always, 9, kPermanent, true, newer, "1.2", "1.2", true, false, true, false,
         " was not installed because its version (1.2) is not newer than 1.2\r\n"},
        {ReplaceMode::Always, 9, nullptr, true, older, "", "1.2", true, false, true, true,
         " was not installed because its date (2019/1/02 3:04:05) is not newer than 2020/5/10 12:00:00.\r\n"},
        {ReplaceMode::Always, 9, nullptr, true, newer, "", "", true, true, true, false,
         " needs replacement because its date (2021/6/01 8:05:09) is newer than 2020/5/10 12:00:00\r\n"},
        {ReplaceMode::Always, 9, nullptr, true, older, "1.2.0", "1.2", false, true, true, false,
         " needs replacement because its version (1.2.0) is newer than 1.2\r\n"},
        {ReplaceMode::Always, 9, nullptr, true, older, "", "", false, true, true, false,
         " is out of date and will be replaced.\r\n"},
        // An existing file without a version text: the new version passes, and the reason names an empty one.
        {ReplaceMode::Always, 9, nullptr, true, newer, "1.3", "", false, true, true, false,
         " needs replacement because its version (1.3) is newer than \r\n"},
        {ReplaceMode::Always, 9, nullptr, false, older, "1.2", "", false, true, false, false, nullptr},
        // Kinds without a test, and modes 5 to 7, which mean Always.
        {ReplaceMode::Always, 0, nullptr, true, older, "", "", true, true, false, false, nullptr},
        {5, 10, nullptr, true, older, "", "", true, true, false, false, nullptr},
        {7, 1, nullptr, true, existingStamp, "", "", true, false, true, false, " is up to date.\r\n"},
    };
    const String destination = "C:\\App\\file.dll";
    // Many rows share mode and kind, so a failure is traced by the row's place in the table,
    // counted from 1.
    int row = 0;
    for (const Case& c : cases) {
        ++row;
        ExistingFile existing;
        existing.exists = c.exists;
        // A stamp cannot have been read from a missing file, so the two flags are tied together
        // whatever the row says. The stamp itself is filled in regardless, which exposes a
        // decision that uses it without looking at timestampRead.
        existing.timestampRead = c.exists && c.oldStampRead;
        existing.timestamp = existingStamp;
        existing.version = c.oldVersion;
        uint32_t flags = Mode(c.mode) | (c.flags ? uint32_t{FileEntryFlag::Permanent} : 0u);
        ReplacementDecision d = DecideReplacement(destination, c.kind, flags, c.newStamp, c.newVersion, existing);
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(d.install, c.install);
        // The existed column is compared only when the file is to be installed; in the other rows
        // its value has no effect.
        if (c.install) {
            EXPECT_EQ(d.existed, c.existed);
        }
        EXPECT_EQ(d.recordForRemoval, c.record);
        // A log line starts with the destination, so the rows give only what follows it. Null
        // means that nothing is logged, not even the path.
        EXPECT_STREQ(d.log.Text(), c.log ? (destination + c.log).Text() : "");
    }
}

namespace {
// Takes the place of the real variable expansion and knows a single variable. It ignores case,
// which is why the row with %programsdir% in small letters expands too.
void ExpandForTest(String& text) { text.Replace("%ProgramsDir%", "C:\\Programs", FindIgnoreCase); }

// The defaults describe a plain entry with no destination text and no flags, so that its kind
// alone picks the folder.
FileEntry Entry(const char* name, uint32_t kind, const char* destination = "", uint32_t flags = 0) {
    FileEntry e;
    e.name = name;
    e.kind = kind;
    e.destination = destination;
    e.flags = flags;
    return e;
}
}  // namespace

// The destination text leads to three cases. If it is empty, the file goes to the uninstall data
// folder when flagged so, else to its kind's folder. A text without a backslash is only a new name
// within that same folder. A text with a backslash names a folder of its own, which outranks both
// the flag and, when absolute, the kind.
TEST(FileRules, Destinations) {
    DestinationFolders folders;
    folders.installDir = "C:\\App";
    folders.sharedDir = "C:\\Common\\Shared";
    folders.uninstallDataDir = "C:\\App\\uninst";
    folders.fontsDir = "C:\\Windows\\Fonts";
    folders.systemDir = "C:\\Windows\\System32";
    struct Case {
        FileEntry entry;
        const char* path;
        // Follows how the path was chosen, not where it lies. D:\Abs\z.txt counts as true, while
        // the uninstall data folder gives false although it is inside C:\App here. Any destination
        // with a folder gives true; without one, it is true for the kinds that go to the
        // installation folder.
        bool underInstallDir;
        // Only a renaming destination changes the name: old.txt sent to new.txt is then called
        // new.txt, but x.dll sent to ..\Other\y.dll stays x.dll. A folder in the entry's name is
        // kept here even when the path drops it, as sub\x.txt shows.
        const char* name;
    } cases[] = {
        {Entry("bin\\app.exe", FileKind::Program), "C:\\App\\bin\\app.exe", true, "bin\\app.exe"},
        {Entry("tool.exe", FileKind::Startup), "C:\\App\\tool.exe", true, "tool.exe"},
        {Entry("lib.dll", FileKind::Shared), "C:\\Common\\Shared\\lib.dll", false, "lib.dll"},
        {Entry("face.ttf", FileKind::Font), "C:\\Windows\\Fonts\\face.ttf", false, "face.ttf"},
        {Entry("sys.dll", FileKind::System), "C:\\Windows\\System32\\sys.dll", false, "sys.dll"},
        {Entry("com.dll", FileKind::SystemCom), "C:\\Windows\\System32\\com.dll", false, "com.dll"},
        {Entry("t.tlb", FileKind::SystemTypeLib), "C:\\Windows\\System32\\t.tlb", false, "t.tlb"},
        {Entry("d.inf", FileKind::Driver), "C:\\App\\d.inf", true, "d.inf"},
        {Entry("p.msi", FileKind::MsiPackage), "C:\\App\\p.msi", true, "p.msi"},
        {Entry("a.cpl", FileKind::ControlPanelApplet), "C:\\App\\a.cpl", true, "a.cpl"},
        {Entry("v.dll", FileKind::Versioned), "C:\\App\\v.dll", true, "v.dll"},
        // A destination without a backslash renames the file within its kind's folder.
        {Entry("old.txt", FileKind::Program, "new.txt"), "C:\\App\\new.txt", true, "new.txt"},
        {Entry("old.dll", FileKind::Shared, "new.dll"), "C:\\Common\\Shared\\new.dll", false, "new.dll"},
        // A folder (trailing backslash) keeps the file's name; variables are expanded, a doubled final
        // backslash counts once.
        {Entry("sub\\x.txt", FileKind::Program, "%ProgramsDir%\\Tools\\"), "C:\\Programs\\Tools\\x.txt", true,
         "sub\\x.txt"},
        {Entry("x.txt", FileKind::System, "%programsdir%\\T\\\\"), "C:\\Programs\\T\\x.txt", true, "x.txt"},
        // Relative destinations: the shared folder for kind 1, else the installation folder.
        {Entry("x.dll", FileKind::Shared, "..\\Other\\y.dll"), "C:\\Common\\Other\\y.dll", true, "x.dll"},
        {Entry("x.txt", FileKind::Font, "docs\\"), "C:\\App\\docs\\x.txt", true, "x.txt"},
        {Entry("x.txt", FileKind::Program, "D:\\Abs\\z.txt"), "D:\\Abs\\z.txt", true, "x.txt"},
        // The uninstall data folder, whatever the kind, unless a destination with a folder is given.
        {Entry("readme.txt", FileKind::Shared, "", FileEntryFlag::ToUninstallDataDir), "C:\\App\\uninst\\readme.txt",
         false, "readme.txt"},
        {Entry("a.txt", FileKind::Program, "b.txt", FileEntryFlag::ToUninstallDataDir), "C:\\App\\uninst\\b.txt", false,
         "b.txt"},
        {Entry("a.txt", FileKind::Program, "C:\\Else\\", FileEntryFlag::ToUninstallDataDir), "C:\\Else\\a.txt", true,
         "a.txt"},
    };
    for (const Case& c : cases) {
        Destination d;
        ASSERT_EQ(ResolveDestination(c.entry, folders, ExpandForTest, d), 0) << c.entry.name.Text();
        EXPECT_STREQ(d.path.Text(), c.path) << c.entry.name.Text();
        EXPECT_EQ(d.underInstallDir, c.underInstallDir) << c.entry.name.Text();
        EXPECT_STREQ(d.name.Text(), c.name) << c.entry.name.Text();
    }
    // 2 and 3 are gaps between the defined kinds, 13 is just past the last one, and 0xFFFFFFFF
    // would pass an upper limit if the kind were taken as signed.
    for (uint32_t kind : {2u, 3u, 13u, 0xFFFFFFFFu}) {
        Destination d;
        EXPECT_EQ(ResolveDestination(Entry("x", kind), folders, ExpandForTest, d), kCorruptFileKind) << kind;
        // An absolute destination needs no folder from the kind, yet an undefined kind must still
        // be refused. The check therefore cannot sit only where the kind's folder is chosen.
        EXPECT_EQ(ResolveDestination(Entry("x", kind, "C:\\y\\"), folders, ExpandForTest, d), kCorruptFileKind);
    }
}

// Two things keep the destination off the status line: true as the second argument, and one
// special name.
TEST(FileRules, StatusLineAndLogPiece) {
    EXPECT_TRUE(StatusShowsDestination("app.exe", false));
    EXPECT_FALSE(StatusShowsDestination("app.exe", true));
    EXPECT_FALSE(StatusShowsDestination("b/0@+", false));
    EXPECT_TRUE(StatusShowsDestination("B/0@+", false));  // the hidden name is matched exactly
    // The left side is the bare file name without its folder, the right side the full path.
    EXPECT_STREQ(FileLogPiece("bin\\app.exe", "C:\\App\\bin\\app.exe").Text(), "app.exe >>> C:\\App\\bin\\app.exe");
}

TEST(FileRules, SharedItemsAndTexts) {
    // A marker of zero means that the item has none. The permanent flag can change it: kind 1 goes
    // from none to a space, and kind 7 from a caret to a space. Kind 4 is neither shared nor
    // removable, so the two questions are not opposites of each other.
    struct Case {
        uint32_t kind;
        bool permanent;
        bool shared;
        char marker;
        bool removable;
    } cases[] = {
        {0, false, false, 0, true},   {1, false, true, 0, false},
        {1, true, true, ' ', false},  {4, false, false, 0, false},
        {5, false, false, 0, true},   {6, false, true, ' ', false},
        {7, false, true, '^', false}, {7, true, true, ' ', false},
        {8, false, true, '\xA9', false}, {9, false, false, 0, true},
        {10, false, false, 0, true},  {11, false, false, 0, true},
        {12, false, false, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSharedFileKind(c.kind), c.shared) << c.kind;
        // The marker is asked for only with shared kinds; the zero in the other rows is a filler.
        if (c.shared) {
            EXPECT_EQ(SharedFileMarker(c.kind, c.permanent), c.marker) << c.kind;
        }
        EXPECT_EQ(IsRemovableFileKind(c.kind), c.removable) << c.kind;
    }

    // Items are quoted and joined by semicolons, with the marker just before the closing quote. A
    // marker of zero must add nothing, since a zero byte written there would end the text early
    // for anyone reading it as a C string.
    String text;
    AppendSharedItem(text, SharedFileItem{"C:\\Common\\a.dll", 0});
    AppendSharedItem(text, SharedFileItem{"C:\\Windows\\System32\\c.dll", '^'});
    AppendSharedItem(text, SharedFileItem{"C:\\Windows\\System32\\t.tlb", '\xA9'});
    EXPECT_STREQ(text.Text(),
                 "\"C:\\Common\\a.dll\";\"C:\\Windows\\System32\\c.dll^\";\"C:\\Windows\\System32\\t.tlb\xA9\"");
    // Paths are compared without regard to case, as Windows treats file names.
    EXPECT_TRUE(SharedFilesTextLists(text, SharedFileItem{"c:\\common\\A.DLL", 0}));
    EXPECT_TRUE(SharedFilesTextLists(text, SharedFileItem{"C:\\WINDOWS\\system32\\c.dll", '^'}));
    // The marker belongs to the item: the same path with another marker, or a longer path, is not listed.
    EXPECT_FALSE(SharedFilesTextLists(text, SharedFileItem{"C:\\Windows\\System32\\c.dll", ' '}));
    // A path that is only the beginning of a listed one must not match; here the last letter of
    // a.dll is missing, so a plain substring search for the path would wrongly find it.
    EXPECT_FALSE(SharedFilesTextLists(text, SharedFileItem{"C:\\Common\\a.dl", 0}));

    // Three calls give two pairs, because the last name differs from the second only in case and
    // names the same file. Every pair ends with a space, the final one too, so the next can be
    // appended without a look at what is there.
    String fonts;
    AppendProductFont(fonts, "Face One (TrueType)", "one.ttf");
    AppendProductFont(fonts, "Two", "two.fon");
    // A font taken over from the earlier installation and installed again is listed once.
    AppendProductFont(fonts, "two", "two.fon");
    EXPECT_STREQ(fonts.Text(), "\"Face One (TrueType)\" \"one.ttf\" \"Two\" \"two.fon\" ");
}

TEST(FileRules, VersionTextAndFailureTexts) {
    // Commas become dots, and spaces, tabs and line ends drop out, wherever they stand around the
    // numbers.
    EXPECT_STREQ(NormalizeFileVersion(" 1, 2,\t3 ,4\r\n").Text(), "1.2.3.4");
    EXPECT_STREQ(NormalizeFileVersion("").Text(), "");

    // The folder stands in the first line and the file that was not installed in the last. An
    // empty line closes the paragraph, so several can follow one another.
    EXPECT_STREQ(FolderFailureParagraph("Cannot create", "C:\\App\\sub", kFileInTheWayText, "C:\\App\\sub\\x").Text(),
                 "Cannot create C:\\App\\sub\r\nCannot create directory because there is a file with the same "
                 "name.\r\n\r\nNot installed: C:\\App\\sub\\x\r\n\r\n");
    // Unlike the folder paragraph, the head stops after the path's own line, which leaves room for
    // a reason directly below it.
    EXPECT_STREQ(WriteFailureHead("Cannot write", "C:\\x").Text(), "\r\nCannot write C:\\x\r\n");
    EXPECT_STREQ(DriveMissingText('Q').Text(), "Drive Q: is not present.\r\n");
    // The three replacement texts cover success, no temporary file, and failure with a temporary
    // file. Only the first announces a reboot; the two failures carry the error text passed in.
    // Each ends with an empty line.
    EXPECT_STREQ(ReplacementRegisteredText("C:\\x", "C:\\KVT1.tmp").Text(),
                 "\"C:\\x\" was successfully registered for replacement.\r\nTemporary file is \"C:\\KVT1.tmp\"\r\n"
                 "Reboot will be required.\r\n\r\n");
    EXPECT_STREQ(ReplacementNoTempText("C:\\x", "Access denied.").Text(),
                 "Failed to register 'C:\\x' for replacement because no temporary file could be created.\r\n"
                 "Access denied.\r\n\r\n");
    EXPECT_STREQ(ReplacementFailedText("C:\\x", "C:\\t", "E").Text(),
                 "Failed to register 'C:\\x' for replacement with temporary file 'C:\\t'\r\nE\r\n\r\n");
}
