// The uninstaller's rules without the system: the batch that removes the uninstaller itself, the key values
// and data-file lines it reads, the folder order, the protected install folders.
#include "core/path_rules.h"
#include "operations/uninstall_key.h"
#include "uninstall/self_removal_rules.h"
#include "uninstall/uninstall_rules.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A subfolder of two levels gives two "rd" lines, deepest first, because "rd" removes only an
// empty folder: "Uninst\Data" yields the line for Data, then the one for Uninst. The backslash
// ending "Uninst\" stays in its line and does not count as another level.
TEST(SelfRemovalTest, BatchText) {
    struct Case {
        const char* subdir;
        const char* rdLines;
    } cases[] = {
        {"", ""},
        {"Uninst", "rd \"C:\\P A\\Uninst\"\r\n"},
        {"Uninst\\Data", "rd \"C:\\P A\\Uninst\\Data\"\r\nrd \"C:\\P A\\Uninst\"\r\n"},
        {"Uninst\\", "rd \"C:\\P A\\Uninst\\\"\r\n"},
    };
    for (const Case& c : cases) {
        // The order of the batch matters. A running program cannot be deleted, so "del" and "if
        // exist" loop until the file is gone; CHOICE then answers itself after three seconds. The
        // install folder goes after its subfolders, and the batch deletes itself last, since cmd
        // reads a batch from disk as it runs it.
        const std::string expected = std::string(":Repeat\r\ndel \"C:\\P A\\Uninst\\u.exe\"\r\n"
                                                 "if exist \"C:\\P A\\Uninst\\u.exe\" goto Repeat\r\n"
                                                 "CHOICE /T 3 /D Y\r\n") +
                                     c.rdLines + "rd \"C:\\P A\"\r\ndel \"C:\\T T\\delunins.bat\"\r\n";
        Array<BatchVariable> environment;
        EXPECT_EQ(Std(SelfRemovalBatchText("C:\\P A\\Uninst\\u.exe", "C:\\P A", c.subdir, "C:\\T T\\delunins.bat",
                                           Array<String>(), environment)),
                  expected)
            << c.subdir;
        // Plain paths stand in the batch as they are, so no variable is asked for.
        EXPECT_EQ(environment.Count(), 0);
    }
    // At most 50 levels.
    String deep = "a";
    // The first "a" and 60 more make 61 levels, which is past the limit.
    for (int i = 0; i < 60; ++i) deep.Append("\\a");
    Array<BatchVariable> environment;
    String text = SelfRemovalBatchText("C:\\u.exe", "C:\\P", deep, "C:\\t.bat", Array<String>(), environment);
    Array<String> lines;
    text.Split(lines, "\r\n");
    // The sum is four lines before the folders (label, del, if exist, CHOICE), one "rd" per
    // permitted level, then the "rd" of the install folder and the "del" of the batch.
    EXPECT_EQ(lines.Count(), 4 + kSelfRemovalMaxLevels + 2);
}

// The file the batch deletes: the installed uninstaller, wherever the uninstallation was started from. A copy
// of the setup program run with /u leaves itself alone; with no uninstaller known, the running program goes
// only when it is in the uninstall data folder.
TEST(SelfRemovalTest, ProgramItDeletes) {
    struct Case {
        const char* command;
        const char* running;
        const char* expected;
    } cases[] = {
        {"\"C:\\P A\\Uninst\\Uninstall.exe\" /u:\"P\"", "C:\\P A\\Uninst\\Uninstall.exe", "C:\\P A\\Uninst\\Uninstall.exe"},
        {"\"C:\\P A\\Uninst\\Uninstall.exe\" /u:\"P\"", "C:\\Downloads\\setup.exe", "C:\\P A\\Uninst\\Uninstall.exe"},
        {"\"c:\\p a\\uninst\\Uninstall.exe\" /u:\"P\"", "C:\\Downloads\\setup.exe", "c:\\p a\\uninst\\Uninstall.exe"},
        // A command that names a program elsewhere is not followed.
        {"\"C:\\Windows\\notepad.exe\" /u:\"P\"", "C:\\P A\\Uninst\\u.exe", "C:\\P A\\Uninst\\u.exe"},
        {"\"C:\\Windows\\notepad.exe\" /u:\"P\"", "C:\\Downloads\\setup.exe", ""},
        {"", "C:\\P A\\Uninst\\u.exe", "C:\\P A\\Uninst\\u.exe"},
        {"", "C:\\P A\\Uninst\\Deeper\\u.exe", ""},
        {"", "C:\\Downloads\\setup.exe", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Std(SelfRemovalProgram(c.command, c.running, "C:\\P A\\Uninst\\")), c.expected) << c.command << " " << c.running;

    // No program to delete: no loop waits for one, the folders still go.
    Array<BatchVariable> environment;
    // Only the label, the "del" and the "if exist" drop out; the pause before the first "rd" is
    // kept.
    EXPECT_EQ(Std(SelfRemovalBatchText(String(), "C:\\P A", "Uninst", "C:\\t.bat", Array<String>(), environment)),
              "CHOICE /T 3 /D Y\r\nrd \"C:\\P A\\Uninst\"\r\nrd \"C:\\P A\"\r\ndel \"C:\\t.bat\"\r\n");
}

// The folders the installation created above its install folder go after it, deepest first; the batch removes
// them once the install folder is gone (each "rd" fails harmlessly while a folder holds something else).
TEST(UninstallRulesTest, FoldersCreatedAboveTheInstallFolder) {
    // A leading "~" marks a folder; the entry without it is a file. Most entries are near misses
    // for C:\Top\Pub\Prod: some share only the start of a name, one is on another drive, one is a
    // drive root. C:\Top is a parent too, but it is not in the list, so the installation did not
    // create it and it stays.
    const Array<String> removal{"C:\\Pub\\Prod\\a.txt", "~C:\\Pub\\Prod\\sub", "~c:\\pub\\", "~C:\\Pub\\Prod",
                                "~C:\\Publisher", "~C:\\Pu", "~C:\\", "", "~D:\\Pub", "~C:\\Top\\Pub"};
    Array<String> above = CreatedFoldersAbove(removal, "C:\\Top\\Pub\\Prod\\");
    ASSERT_EQ(above.Count(), 1);
    EXPECT_EQ(Std(above[0]), "C:\\Top\\Pub");
    // The entries come in shallowest first and leave deepest first, so that each folder is empty
    // when its turn comes. C:\A\B\C\D lies below the install folder and is left out. The install
    // folder may be given with or without its closing backslash.
    above = CreatedFoldersAbove(Array<String>{"~C:\\A", "~C:\\A\\B", "~C:\\A\\B\\C\\D"}, "C:\\A\\B\\C");
    ASSERT_EQ(above.Count(), 2);
    EXPECT_EQ(Std(above[0]), "C:\\A\\B");
    EXPECT_EQ(Std(above[1]), "C:\\A");
    EXPECT_EQ(CreatedFoldersAbove(removal, "C:\\Other\\Prod").Count(), 0);

    Array<BatchVariable> environment;
    // The folders above follow the install folder in the order they were given. The empty
    // subfolder adds no "rd" of its own.
    EXPECT_EQ(Std(SelfRemovalBatchText("C:\\A\\B\\C\\u.exe", "C:\\A\\B\\C", "", "C:\\t.bat", above, environment)),
              ":Repeat\r\ndel \"C:\\A\\B\\C\\u.exe\"\r\nif exist \"C:\\A\\B\\C\\u.exe\" goto Repeat\r\n"
              "CHOICE /T 3 /D Y\r\nrd \"C:\\A\\B\\C\"\r\nrd \"C:\\A\\B\"\r\nrd \"C:\\A\"\r\ndel \"C:\\t.bat\"\r\n");
}

// A folder the code page cannot name: its paths reach the batch through the environment, one variable each.
TEST(SelfRemovalTest, FolderOutsideTheCodePage) {
    // The leading "|" marks the text as UTF-8. A batch is read in a code page, where these bytes
    // would name some other folder.
    const String folder = "|C:\\\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    Array<BatchVariable> environment;
    // Variables are numbered in the order the paths are first used, and a path used twice keeps
    // its number: the program is 1 in both "del" and "if exist", its folder is 2, the install
    // folder 3. The batch's own path is plain and stays literal.
    EXPECT_EQ(Std(SelfRemovalBatchText(JoinPath(folder, "u\\u.exe"), folder, "u", "C:\\t.bat", Array<String>(),
                                       environment)),
              ":Repeat\r\ndel \"%BrackwaterText1%\"\r\nif exist \"%BrackwaterText1%\" goto Repeat\r\n"
              "CHOICE /T 3 /D Y\r\nrd \"%BrackwaterText2%\"\r\nrd \"%BrackwaterText3%\"\r\ndel \"C:\\t.bat\"\r\n");
    ASSERT_EQ(environment.Count(), 3);
    // The values keep their "|", so whoever sets the variables can still tell that they are UTF-8.
    EXPECT_EQ(Std(environment[0].value), Std(folder) + "\\u\\u.exe");
    EXPECT_EQ(Std(environment[1].value), Std(folder) + "\\u");
    EXPECT_EQ(Std(environment[2].value), Std(folder));
}

TEST(UninstallRulesTest, ProductTexts) {
    EXPECT_EQ(Std(ProductNotFoundText("X")), "No product named 'X' is installed.");
    EXPECT_EQ(Std(UninstallKeyPathOf("Hello App")), "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hello App");
    // The backslash, the tab and the line break are dropped from the product name before " Backup"
    // is added.
    EXPECT_EQ(Std(AssociationBackupValueName("A\\B\tC\r\n")), "ABC Backup");
    // A name beyond the code page: the key in the "|" form, the backup value named in UTF-8 from either form.
    EXPECT_EQ(Std(UninstallKeyPathOf("|\xE6\x97\xA5 Tool")),
              "|Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\\xE6\x97\xA5 Tool");
    // The three bytes EF BB BF mark the name as UTF-8 and do not become part of the value name.
    EXPECT_EQ(Std(AssociationBackupValueName("\xEF\xBB\xBF\xE6\x97\xA5 Tool")), "\xE6\x97\xA5 Tool Backup");
    // E9 is one byte in the code page and becomes the two bytes C3 A9.
    EXPECT_EQ(Std(AssociationBackupValueName("Caf\xE9")), "Caf\xC3\xA9 Backup");
}

TEST(UninstallRulesTest, ProductFontsArePairs) {
    // Five quoted texts make two pairs of font name and file name; "Half" has no file name and is
    // dropped.
    Array<ProductFont> fonts = ParseProductFonts("\"Brack Sans (TrueType)\" \"brack.ttf\" \"Two\" \"two.fon\" \"Half\"");
    ASSERT_EQ(fonts.Count(), 2);
    EXPECT_EQ(Std(fonts[0].name), "Brack Sans (TrueType)");
    EXPECT_EQ(Std(fonts[0].fileName), "brack.ttf");
    EXPECT_EQ(Std(fonts[1].fileName), "two.fon");
    EXPECT_EQ(ParseProductFonts("").Count(), 0);
}

TEST(UninstallRulesTest, SharedFilesAndMarkers) {
    // The last character inside the quotes can be a mark: "^" for a COM server, the byte A9 for a
    // type library, a blank for a file to keep. The mark is cut from the path. Seven entries are
    // written and six come back, since the empty one at the end is skipped.
    Array<SharedFileEntry> entries =
        ParseSharedFiles("\"C:\\a.dll\";\"C:\\com.dll^\";\"C:\\t.tlb\xA9\";\"C:\\keep.dll \";\"|C:\\\xC3\xA9.dll\";\"C:\\q\"\"x\";\"\"");
    ASSERT_EQ(entries.Count(), 6);
    EXPECT_EQ(entries[0].kind, SharedFileKind::Plain);
    EXPECT_EQ(Std(entries[1].path), "C:\\com.dll");
    EXPECT_EQ(entries[1].kind, SharedFileKind::ComServer);
    EXPECT_EQ(Std(entries[2].path), "C:\\t.tlb");
    EXPECT_EQ(entries[2].kind, SharedFileKind::TypeLibrary);
    EXPECT_EQ(Std(entries[3].path), "C:\\keep.dll");
    EXPECT_EQ(entries[3].kind, SharedFileKind::Keep);
    // The UTF-8 form of é ends in the byte A9, the type library's mark; inside a path it must stay
    // part of the name.
    EXPECT_EQ(Std(entries[4].path), "|C:\\\xC3\xA9.dll");
    // A doubled quote inside an entry stands for one quote and does not end the entry.
    EXPECT_EQ(Std(entries[5].path), "C:\\q\"x");
}

TEST(UninstallRulesTest, SharedCounts) {
    // A count of 3 is written back as 2 and the file stays in use. A count of 1 removes the value
    // and releases the file. A count of 0 releases it too, but must not be lowered: the type is
    // unsigned, and 0 - 1 would wrap to 4294967295.
    struct Case {
        bool hasValue;
        uint32_t count;
        bool write, remove;
        uint32_t newCount;
        bool release;
    } cases[] = {
        {false, 0, false, false, 0, false},  // no value: the file stays
        {true, 3, true, false, 2, false},
        {true, 1, false, true, 0, true},
        {true, 0, false, false, 0, true},
    };
    for (const Case& c : cases) {
        SharedCountStep s = NextSharedCount(c.hasValue, c.count);
        EXPECT_EQ(s.write, c.write) << c.count;
        EXPECT_EQ(s.remove, c.remove) << c.count;
        EXPECT_EQ(s.newCount, c.newCount) << c.count;
        EXPECT_EQ(s.release, c.release) << c.count;
    }
}

TEST(UninstallRulesTest, PackageLines) {
    PackageLine p;
    // The comma inside the quotes belongs to the path; only the one after the closing quote
    // separates the level.
    ASSERT_TRUE(ParsePackageLine("\"C:\\pkg, one.msi\",3", p));
    EXPECT_EQ(Std(p.path), "C:\\pkg, one.msi");
    EXPECT_EQ(p.uiLevel, 3);
    // The line needs exactly two fields, so a missing level, a third field and an empty line are
    // refused.
    EXPECT_FALSE(ParsePackageLine("\"C:\\a.msi\"", p));
    EXPECT_FALSE(ParsePackageLine("\"C:\\a.msi\",2,3", p));
    EXPECT_FALSE(ParsePackageLine("", p));
    // The message names the package by its file name alone, without the folder.
    EXPECT_EQ(Std(PackageFailureText("C:\\d\\a.msi", 1603, "Fatal error.")), "Failed to uninstall a.msi, code 1603: Fatal error.\r\n");
}

TEST(UninstallRulesTest, FoldersDeepestFirstAndProgress) {
    // A folder can be removed only when it is empty, so children must come before their parents.
    // The input is mixed on purpose, so that neither the given order nor its reverse passes.
    Array<String> folders = {"C:\\P\\a", "C:\\P\\a\\b\\c", "C:\\P", "C:\\P\\a\\b"};
    SortFoldersDeepestFirst(folders);
    std::vector<std::string> order;
    for (const String& f : folders) order.push_back(Std(f));
    EXPECT_EQ(order, (std::vector<std::string>{"C:\\P\\a\\b\\c", "C:\\P\\a\\b", "C:\\P\\a", "C:\\P"}));
    // Positions start at 11. With ten files each one adds 8, so index 9 gives 11 + 72 = 83. With
    // no files the start comes back, and nothing may be divided by zero.
    EXPECT_EQ(FileProgressPosition(0, 10), 11);
    EXPECT_EQ(FileProgressPosition(9, 10), 83);
    EXPECT_EQ(FileProgressPosition(0, 0), 11);
}

TEST(UninstallRulesTest, ProtectedInstallFolders) {
    // The list mixes entries with and without a closing backslash. The empty entry must be
    // ignored, not taken as lying inside every folder.
    Array<String> system;
    for (const char* f : {"C:\\Program Files", "C:\\Windows\\", "C:\\users\\me", "C:\\users", "", "D:\\Data\\Shared\\"})
        system.Append(String(f));
    // A folder below a listed one may be deleted; a listed folder, or one that contains it, may
    // not. D:\Data\Shared therefore protects D:\Data as well. Names are compared by whole parts,
    // which is why "meTools" is not mistaken for "me".
    const struct {
        const char* folder;
        bool mayDelete;
    } cases[] = {
        {"C:\\Program Files\\App", true},
        {"C:\\Program Files\\App\\", true},
        {"C:\\users\\me\\Tools", true},
        {"C:\\users\\meTools", true},      // beside the profile, not above it
        {"c:\\program files\\", false},    // a system folder, in any case
        {"C:\\WINDOWS", false},
        {"C:\\Users\\Me", false},          // the user's profile
        {"C:\\users", false},                // the profiles' folder
        {"D:\\Data", false},                 // holds a system folder
        {"C:\\", false},                     // drive roots, with or without their backslash
        {"C:", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MayDeleteInstallFolder(c.folder, system), c.mayDelete) << c.folder;
}

TEST(UninstallRulesTest, RegistryLines) {
    String key, name;
    // The split is at the last backslash, so the blank in "Control Panel" does no harm.
    ASSERT_TRUE(SplitRegistryValueLine("\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls\\app", key, name));
    EXPECT_EQ(Std(key), "\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls");
    EXPECT_EQ(Std(name), "app");
    // Without a backslash there is no key to split off.
    EXPECT_FALSE(SplitRegistryValueLine("novalue", key, name));

    // A line without commas names a key, to be deleted if it is empty; a line with fields names a
    // value, and its last field decides on removal. Seven lines give four actions. The quotes
    // around "a,b" keep its comma from shifting the later fields.
    Array<RegistryEntryAction> actions = RegistryEntryActions(
        "\\HKLM\\Software\\Brack\\Sub\r\n"
        "\\HKLM\r\n"                                                 // fewer than two backslashes: skipped
        "\\HKLM\\Software\\Brack,Name,1,data,0,1\r\n"
        "\\HKLM\\Software\\Brack,Kept,1,data,0,0\r\n"                 // removal flag not 1: skipped
        "\\HKAU\\Software\\Brack,User,1,\"a,b\",0,1\r\n"
        "\\HKAU\\Software\\Brack\\Key\r\n"
        "a,b,c\r\n");
    ASSERT_EQ(actions.Count(), 4);
    EXPECT_EQ(actions[0].kind, RegistryEntryAction::DeleteKeyIfEmpty);
    EXPECT_EQ(Std(actions[0].key), "\\HKLM\\Software\\Brack\\Sub");
    EXPECT_EQ(actions[1].kind, RegistryEntryAction::DeleteValue);
    EXPECT_EQ(Std(actions[1].valueName), "Name");
    // HKAU sets the all-users mark and is cut from the key, leaving "Software\Brack"; an HKLM key
    // keeps its root in the text.
    EXPECT_TRUE(actions[2].allUsers);
    EXPECT_EQ(Std(actions[2].key), "Software\\Brack");
    EXPECT_EQ(Std(actions[2].valueName), "User");
    EXPECT_TRUE(actions[3].allUsers);
    EXPECT_EQ(actions[3].kind, RegistryEntryAction::DeleteKeyIfEmpty);

    // Three parts in the name give three keys, the deepest first so that each can be empty when
    // its turn comes. The list ends at "Software\Brack" and does not reach "Software" itself.
    Array<String> keys = ProductRegistryKeys("Brack\\App\\1.0");
    ASSERT_EQ(keys.Count(), 3);
    EXPECT_EQ(Std(keys[0]), "Software\\Brack\\App\\1.0");
    EXPECT_EQ(Std(keys[2]), "Software\\Brack");
}

TEST(UninstallRulesTest, FirewallLines) {
    FirewallLine f;
    // A first field that is a number makes a port rule, any other text a program rule. The
    // protocol value 3 covers both TCP and UDP.
    ASSERT_TRUE(ParseFirewallLine("8080;Web;3;0", f));
    EXPECT_TRUE(f.isPort);
    EXPECT_EQ(f.port, 8080u);
    EXPECT_TRUE(f.tcp);
    EXPECT_TRUE(f.udp);
    // The fourth field may be empty but its semicolon must be there, as the refused "80;Web;1"
    // shows. The same variable is used again, so parsing must also clear the port mark left by the
    // line before.
    ASSERT_TRUE(ParseFirewallLine("%InstallDir%\\app.exe;App;1;", f));
    EXPECT_FALSE(f.isPort);
    EXPECT_EQ(Std(f.program), "%InstallDir%\\app.exe");
    EXPECT_FALSE(ParseFirewallLine("80;Web;1", f));
}

}  // namespace
