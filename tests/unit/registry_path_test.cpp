/*
 * Checks how key-path text is turned into a root, a subkey and, where asked for, a value name, and
 * how such parts are put back into text. The bracketed parsers take only a leading backslash and
 * an abbreviated root, while the flexible ones also take long root names and a missing backslash.
 * ParseRegistryPath adds the all-users root and carries the view bits over from the access mask.
 * The tests are independent tables that share only the root constants.
 */
#include "core/registry_path.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

namespace {

// Short names keep the tables readable. None serves as the expected root of a refused path, but
// also as that of an accepted all-users path, so it does not by itself mean failure.
constexpr RegistryRoot None = RegistryRoot::None;
constexpr RegistryRoot HKLM = RegistryRoot::LocalMachine;
constexpr RegistryRoot HKCU = RegistryRoot::CurrentUser;
constexpr RegistryRoot HKCR = RegistryRoot::ClassesRoot;
constexpr RegistryRoot HKU = RegistryRoot::Users;
constexpr RegistryRoot HKCC = RegistryRoot::CurrentConfig;
constexpr RegistryRoot HKDD = RegistryRoot::DynData;

TEST(RegistryPathTest, RootTable) {
    // The three arrays run in parallel and follow the table's own order. The loop goes up to
    // RegistryRootCount, so a root added to the table needs an entry in each array, or the loop
    // reads past their ends.
    const RegistryRoot order[] = {HKLM, HKCU, HKCR, HKU, HKCC, HKDD};
    const char* longNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT",
                               "HKEY_USERS",         "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};
    const char* abbreviations[] = {"HKLM", "HKCU", "HKCR", "HKU", "HKCC", "HKDD"};
    for (int i = 0; i < RegistryRootCount; ++i) {
        EXPECT_EQ(RegistryRootEntry(i).root, order[i]);
        EXPECT_STREQ(RegistryRootLongName(order[i]), longNames[i]);
        EXPECT_STREQ(RegistryRootAbbreviation(order[i]), abbreviations[i]);
    }
    // A missing root must give an empty string and not a null pointer, since EXPECT_STREQ treats
    // the two as different.
    EXPECT_STREQ(RegistryRootLongName(None), "");
    // The text ends in a backslash, and an empty subkey adds no second one after the root.
    EXPECT_EQ(Std(RegistryKeyPathText(HKCU, "Software\\Brackwater")), "HKEY_CURRENT_USER\\Software\\Brackwater\\");
    EXPECT_EQ(Std(RegistryKeyPathText(HKLM, "")), "HKEY_LOCAL_MACHINE\\");
}

TEST(RegistryPathTest, BracketedSyntax) {
    struct Case {
        const char* path;
        RegistryRoot root;  // None: refused (ERROR_BAD_PATHNAME)
        const char* subkey;
    };
    const Case cases[] = {
        {"\\HKLM\\Software\\Brackwater", HKLM, "Software\\Brackwater"},
        {"\\hklm\\Software", HKLM, "Software"},  // letter case ignored
        {"\\HKLM", HKLM, ""},                    // the root itself
        {"\\HKLM\\", HKLM, ""},
        {"\\HKCU\\x", HKCU, "x"},
        {"\\HKCR\\.txt", HKCR, ".txt"},
        {"\\HKU\\S-1-5-18\\x", HKU, "S-1-5-18\\x"},
        {"\\HKCC\\x", HKCC, "x"},
        {"\\HKDD\\x", HKDD, "x"},
        {"\\HKXX\\Software", None, ""},
        {"\\HKLMX\\Software", None, ""},
        {"HKLM\\Software", None, ""},  // the leading backslash belongs to the form
        {"\\HKEY_LOCAL_MACHINE\\Software", None, ""},
        {"\\HKAU\\Software", None, ""},  // all users is not a root
        {"", None, ""},
    };
    for (const Case& c : cases) {
        // Both results start with values that no refused row expects. A refusal must therefore
        // overwrite them with None and an empty subkey, not leave the old contents in place.
        RegistryRoot root = HKDD;
        String subkey("junk");
        EXPECT_EQ(ParseBracketedKeyPath(c.path, root, subkey), c.root != None) << c.path;
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(Std(subkey), c.subkey) << c.path;
    }

    // The last backslash separates the value name from the subkey. The same result object is used
    // again, so the second parse must also clear the subkey left by the first: with one part after
    // the root, that part is the name and the subkey is empty.
    RegistryPath value;
    ASSERT_TRUE(ParseBracketedValuePath("\\HKLM\\Software\\Brackwater\\InstallDir", value));
    EXPECT_EQ(value.root, HKLM);
    EXPECT_EQ(Std(value.subkey), "Software\\Brackwater");
    EXPECT_EQ(Std(value.valueName), "InstallDir");
    ASSERT_TRUE(ParseBracketedValuePath("\\HKCU\\Name", value));
    EXPECT_EQ(Std(value.subkey), "");
    EXPECT_EQ(Std(value.valueName), "Name");
    EXPECT_FALSE(ParseBracketedValuePath("\\HKQQ\\a\\b", value));
}

TEST(RegistryPathTest, FlexibleSyntax) {
    struct Case {
        const char* path;
        RegistryRoot root;
        const char* rest;  // what SplitRegistryRoot leaves
    };
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\Software", HKCU, "Software"},
        {"\\HKCU\\Software", HKCU, "Software"},
        {"hkcu\\Software", HKCU, "Software"},
        {"\\hkey_local_machine\\A\\B", HKLM, "A\\B"},
        {"HKU\\.DEFAULT", HKU, ".DEFAULT"},
        {"HKEY_USERS", HKU, ""},
        {"\\HKCR", HKCR, ""},
        {"HKCUX\\Software", None, "HKCUX\\Software"},  // the root must end at a backslash
        {"\\HKCUX\\Software", None, "\\HKCUX\\Software"},  // the backslash is put back
        {"Software\\HKCU", None, "Software\\HKCU"},
        {"", None, ""},
    };
    for (const Case& c : cases) {
        // SplitRegistryRoot changes its argument in place, so each row works on its own copy. On
        // success the root and the backslash after it are cut off; when no root is found, the text
        // must come back exactly as it was.
        String path(c.path);
        EXPECT_EQ(SplitRegistryRoot(path), c.root) << c.path;
        EXPECT_EQ(Std(path), c.rest) << c.path;
    }

    struct Split {
        const char* path;
        bool ok;
        RegistryRoot root;
        const char* key;
        const char* name;
    };
    // The split is at the last backslash, so a path ending in one has an empty value name: .txt
    // followed by a backslash gives the key .txt. With a single part after the root, as in Run,
    // the key is empty instead.
    const Split splits[] = {
        {"HKLM\\Software\\Brackwater\\Version", true, HKLM, "Software\\Brackwater", "Version"},
        {"\\HKCU\\Run", true, HKCU, "", "Run"},
        {"HKEY_CLASSES_ROOT\\.txt\\", true, HKCR, ".txt", ""},
        {"HKQQ\\x\\y", false, None, "", ""},
    };
    for (const Split& c : splits) {
        RegistryPath parsed;
        EXPECT_EQ(SplitRegistryRootKeyValue(c.path, parsed), c.ok) << c.path;
        EXPECT_EQ(parsed.root, c.root) << c.path;
        EXPECT_EQ(Std(parsed.subkey), c.key) << c.path;
        EXPECT_EQ(Std(parsed.valueName), c.name) << c.path;
    }
}

TEST(RegistryPathTest, AllUsersAndViews) {
    struct Case {
        const char* path;
        uint32_t access;
        // Decides whether the last part is split off as a value name. When false, everything after
        // the root stays in the subkey and the name is empty.
        bool withValue;
        bool ok;
        bool allUsers;
        RegistryRoot root;
        const char* subkey;
        const char* name;
        uint32_t view;
    };
    // All-users paths succeed with root None and allUsers set, so callers have to look at the flag
    // before using the root. Only the view bits of the access mask reach the result; 0x300 passes
    // through whole, with no choice made between its bits.
    const Case cases[] = {
        {"\\HKAU\\Software\\Brackwater\\Color", RegistryAccessWrite | RegistryView64, true, true, true, None,
         "Software\\Brackwater", "Color", RegistryView64},
        {"\\hkau\\Software\\Brackwater", RegistryAccessRead, false, true, true, None, "Software\\Brackwater", "", 0},
        {"\\HKAU", RegistryAccessRead, false, true, true, None, "", "", 0},
        {"\\HKLM\\Software\\X\\Y", RegistryAccessDelete | RegistryView32, true, true, false, HKLM, "Software\\X", "Y",
         RegistryView32},
        {"HKEY_CURRENT_USER\\Software", 0x300, false, true, false, HKCU, "Software", "", 0x300},
        {"\\HKAUX\\Software", 0, false, false, false, None, "", "", 0},
        {"Software\\X", 0, false, false, false, None, "", "", 0},
    };
    for (const Case& c : cases) {
        RegistryPath parsed;
        EXPECT_EQ(ParseRegistryPath(c.path, c.access, c.withValue, parsed), c.ok) << c.path;
        // After a failure the contents of the result are not checked, so nothing may rely on them.
        if (!c.ok) continue;
        EXPECT_EQ(parsed.allUsers, c.allUsers) << c.path;
        EXPECT_EQ(parsed.root, c.root) << c.path;
        EXPECT_EQ(Std(parsed.subkey), c.subkey) << c.path;
        EXPECT_EQ(Std(parsed.valueName), c.name) << c.path;
        EXPECT_EQ(parsed.view, c.view) << c.path;
    }
    // The view is picked out from among the access rights: 0xF013F includes the 64-bit view,
    // whereas RegistryAccessAll names no view and gives 0.
    EXPECT_EQ(RegistryViewOf(0xF013F), RegistryView64);
    EXPECT_EQ(RegistryViewOf(RegistryAccessAll), 0u);
}

// Exactly one backslash joins the parts, whether neither side, the key alone or both sides bring
// one. If either side is empty the other is returned alone, with no separator added.
TEST(RegistryPathTest, Join) {
    struct Case {
        const char* key;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Software", "Brackwater", "Software\\Brackwater"},
        {"Software\\", "Brackwater", "Software\\Brackwater"},
        {"Software\\", "\\Brackwater", "Software\\Brackwater"},
        {"Software", "", "Software"},
        {"", "Brackwater", "Brackwater"},
    };
    for (const Case& c : cases) EXPECT_EQ(Std(JoinRegistryPath(c.key, c.name)), c.expected) << c.key << " + " << c.name;
}

}  // namespace
