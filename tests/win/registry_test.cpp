// The registry layer against the real registry: value round trips of every type, the conversions of the typed
// readers, the stack of opened keys, both path syntaxes, tree deletion, the all-users operations over
// ProfileList, and the security of the keys it creates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fatal.h"

#include "core/win/registry.h"
#include "core/win/win32.h"

namespace {

// Every test works under its own key below HKCU\Software, removed before and after.
class RegistryTest : public testing::Test {
protected:
    // Parent of the fixture's keys. TearDown deletes the test's own key below it, so this parent
    // itself may stay behind.
    static constexpr const char* kBase = "Software\\BrackwaterTests";
    // Names the key after the running test, so two tests of this fixture never share one. The
    // deletion clears what an interrupted run left, and the RegistryCreatedNew check then proves
    // the key starts out empty. If it fails, googletest skips the test body but still runs
    // TearDown.
    void SetUp() override {
        subkey_ = String(kBase) + "\\" + testing::UnitTest::GetInstance()->current_test_info()->name();
        RegistryKey::DeleteKey(RegistryRoot::CurrentUser, subkey_);
        ASSERT_EQ(key_.Open(RegistryRoot::CurrentUser, subkey_), RegistryCreatedNew);
    }
    // Closes the handles first, including subkeys a test left open when an ASSERT ended it early,
    // and then deletes the tree. googletest calls this after a failed test body too.
    void TearDown() override {
        key_.CloseAll();
        RegistryKey::DeleteKey(RegistryRoot::CurrentUser, subkey_);
    }
    // Path below HKCU without the root name. The static calls pair it with
    // RegistryRoot::CurrentUser, and the path forms put a root prefix in front of it.
    String subkey_;
    // Open on subkey_ from SetUp on. Subkeys opened through it stack on top, so a test has to
    // close them again before it addresses names relative to subkey_.
    RegistryKey key_;
};

TEST_F(RegistryTest, EveryValueTypeRoundTrips) {
    EXPECT_TRUE(key_.WriteText("Sz", "C:\\Program Files\\Brackwater"));
    EXPECT_TRUE(key_.WriteText("Expand", "%SystemRoot%\\x", RegistryWriteExpand));
    // The zero in the middle and the byte above 127 would expose any step that treats the data as
    // a C string; the length 4 is therefore passed explicitly.
    const char binary[] = {'a', 0, '\xff', 'b'};
    EXPECT_TRUE(key_.WriteText("Binary", String(binary, 4), RegistryWriteBinary));
    EXPECT_TRUE(key_.WriteNumber("Dword", 0xFEDCBA98u));
    EXPECT_TRUE(key_.WriteBool("Bool", true));
    EXPECT_TRUE(key_.WriteFloat("Float", 2.5));
    // The empty item in the middle is the hard case: in a REG_MULTI_SZ block it looks like the end
    // of the list.
    Array<String> items = {"first", "", "third item"};
    EXPECT_TRUE(key_.WriteList("Multi", items));
    EXPECT_TRUE(key_.WriteList("Quoted", items, RegistryQuoteItems));

    RegistryValue value;
    ASSERT_TRUE(key_.ReadValue("Sz", value));
    EXPECT_EQ(value.type, static_cast<uint32_t>(REG_SZ));
    EXPECT_EQ(value.text, "C:\\Program Files\\Brackwater");
    ASSERT_TRUE(key_.ReadValue("Expand", value));
    EXPECT_EQ(value.type, static_cast<uint32_t>(REG_EXPAND_SZ));
    EXPECT_EQ(value.text, "%SystemRoot%\\x");  // stored as written, not expanded
    ASSERT_TRUE(key_.ReadValue("Binary", value));
    EXPECT_EQ(value.type, static_cast<uint32_t>(REG_BINARY));
    ASSERT_EQ(value.text.Length(), 4);
    EXPECT_EQ(std::memcmp(value.text.Text(), binary, 4), 0);
    ASSERT_TRUE(key_.ReadValue("Dword", value));
    EXPECT_TRUE(value.isNumber);
    EXPECT_EQ(value.number, 0xFEDCBA98u);
    // A bool is stored so that it reads back as the number 1.
    EXPECT_EQ(key_.ReadNumber("Bool"), 1);
    EXPECT_DOUBLE_EQ(key_.ReadFloat("Float"), 2.5);
    EXPECT_EQ(key_.ReadText("Float"), "2.5");

    // The list as stored: each item and its NUL, then one more NUL.
    ASSERT_TRUE(key_.ReadValue("Multi", value));
    EXPECT_EQ(value.type, static_cast<uint32_t>(REG_MULTI_SZ));
    // The 19 bytes are 5+1 for "first", 1 for the empty item, 10+1 for "third item" and 1 for the
    // closing NUL. A reader that stopped at the first double NUL would return one item instead of
    // three.
    EXPECT_EQ(value.text, String("first\0\0third item\0\0", 19));
    Array<String> read;
    ASSERT_TRUE(key_.ReadList("Multi", read));
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(read[0], "first");
    EXPECT_EQ(read[1], "");
    EXPECT_EQ(read[2], "third item");
    // Emptying the array before each read ensures that the items checked next come from that read
    // and not from the one before.
    read.Clear();
    ASSERT_TRUE(key_.ReadList("Quoted", read));
    // Quoting turns the empty item into two quote characters, so the stored list has no empty
    // string in it. Without RegistryUnquoteItems the quotes are part of what the reader returns.
    EXPECT_EQ(read[1], "\"\"");
    read.Clear();
    ASSERT_TRUE(key_.ReadList("Quoted", read, RegistryUnquoteItems));
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(read[2], "third item");
    read.Clear();
    EXPECT_FALSE(key_.ReadList("Sz", read));  // not a list
}

TEST_F(RegistryTest, TrailingNulsAreRemovedUnlessKept) {
    // WriteRaw takes the byte count as given, which lets the test store more terminators than a
    // text needs: three letters and two NULs make 5.
    ASSERT_TRUE(key_.WriteRaw("TwoNuls", REG_SZ, "abc\0\0", 5));
    ASSERT_TRUE(key_.WriteRaw("ExpandNul", REG_EXPAND_SZ, "x\0", 2));
    EXPECT_EQ(key_.ReadText("TwoNuls"), "abc");
    // Compared with an explicit length, since a C string comparison would stop at the first NUL
    // and could not tell the two results apart.
    EXPECT_EQ(key_.ReadText("TwoNuls", "", RegistryKeepTrailingNuls), String("abc\0\0", 5));
    EXPECT_EQ(key_.ReadText("ExpandNul"), "x");
    // Binary data keeps its zero bytes either way.
    ASSERT_TRUE(key_.WriteRaw("BinaryNul", REG_BINARY, "z\0", 2));
    EXPECT_EQ(key_.ReadText("BinaryNul"), String("z\0", 2));
}

TEST_F(RegistryTest, LargeValuesAndBadTypesAndShortNumbers) {
    String large;
    // A value this long forces the reader to fetch the data again with a larger buffer; comparing
    // the whole text shows that nothing was cut off at a buffer boundary.
    large.AppendRepeated('q', 5000);  // beyond the first 32-byte buffer
    ASSERT_TRUE(key_.WriteText("Large", large));
    EXPECT_EQ(key_.ReadText("Large"), large);
    // A REG_DWORD needs 4 bytes. With 3 the value counts as unreadable, so ReadNumber returns the
    // caller's default instead of a number built from partial data.
    ASSERT_TRUE(key_.WriteRaw("Short", REG_DWORD, "\1\2\3", 3));
    RegistryValue value;
    EXPECT_FALSE(key_.ReadValue("Short", value));
    EXPECT_EQ(key_.ReadNumber("Short", -7), -7);
    // The stored number is a plain 1, so the refusal below is due to the type REG_QWORD and not to
    // the size of the number.
    ASSERT_TRUE(key_.WriteRaw("Qword", REG_QWORD, "\1\0\0\0\0\0\0\0", 8));
    EXPECT_FALSE(key_.ReadValue("Qword", value));
    EXPECT_FALSE(key_.ReadValue("Missing", value));
    // Has to follow the failed read directly, because the next registry call may replace the
    // thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key_.ReadText("Missing", "default"), "default");
}

TEST_F(RegistryTest, TypedReadersConvertTextAndNumbers) {
    // One stored text with the result expected from ReadBool and from ReadNumber. The two are
    // independent: "yes" is true as a bool but 0 as a number.
    struct Case {
        const char* text;
        bool asBool;
        int32_t asNumber;
    };
    // A bool is false for empty text, for zero, and for "n", "no", "f" and "false" in the letter
    // cases listed; "none" merely starts like "no" and is true. A number is taken from the first
    // digits found, with the sign directly before them, so "x-5" gives -5 and " 42 apples" gives
    // 42. A comma between digits is passed over: "1,000" gives 1000.
    const Case cases[] = {
        {"No", false, 0},    {"yes", true, 0},   {"2", true, 2},     {"-1", true, -1},    {"", false, 0},
        {"  0 ", false, 0},  {"FALSE", false, 0}, {"f", false, 0},   {"n", false, 0},     {" 42 apples", true, 42},
        {"none", true, 0},   {"x-5", true, -5},  {"1,000", true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(key_.WriteText("V", c.text));
        // The default is the opposite of the expected result, so a reader that fell back to it
        // would fail. This also shows that a stored empty text is a value of its own and does not
        // count as missing.
        EXPECT_EQ(key_.ReadBool("V", !c.asBool), c.asBool);
        // No row expects 99, so text without digits has to yield 0 and not the default.
        EXPECT_EQ(key_.ReadNumber("V", 99), c.asNumber);
    }
    ASSERT_TRUE(key_.WriteText("V", "x 3.25"));
    EXPECT_DOUBLE_EQ(key_.ReadFloat("V"), 3.25);
    // The registry holds the unsigned pattern 0xFFFFFFF4. ReadText gives it back as signed
    // decimal, "-12" and not "4294967284".
    ASSERT_TRUE(key_.WriteNumber("N", static_cast<uint32_t>(-12)));
    EXPECT_EQ(key_.ReadText("N"), "-12");
    EXPECT_TRUE(key_.ReadBool("N"));
    EXPECT_TRUE(key_.ReadBool("Missing", true));
}

TEST_F(RegistryTest, EmptyTextOrZeroDeletesWithOption8) {
    ASSERT_TRUE(key_.WriteNumber("N", 5));
    ASSERT_TRUE(key_.WriteText("T", "t"));
    // Here a write that ends in a deletion still reports success; the ValueExists checks below
    // show that the value is gone.
    EXPECT_TRUE(key_.WriteNumber("N", 0, RegistryDeleteWhenEmpty));
    EXPECT_TRUE(key_.WriteText("T", "", RegistryDeleteWhenEmpty));
    EXPECT_FALSE(key_.ValueExists("N"));
    EXPECT_FALSE(key_.ValueExists("T"));
    EXPECT_TRUE(key_.WriteNumber("Z", 0));  // without the option a zero is written
    EXPECT_TRUE(key_.ValueExists("Z"));
    EXPECT_EQ(key_.DeleteValue("Z"), RegistryDeleted);
    EXPECT_EQ(key_.DeleteValue("Z"), RegistryNotFound);
}

TEST_F(RegistryTest, Utf8ValueNamesUseTheWideFunctions) {
    // UTF-8 bytes of the name: C3 BC is U+00FC, C3 9F is U+00DF and E2 82 AC is U+20AC, the same
    // characters as in the wide literal below.
    const String name("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");  // "Grüß €"
    ASSERT_TRUE(key_.WriteText(name, "value", RegistryUtf8Name));
    EXPECT_TRUE(key_.ValueExists(name, RegistryUtf8Name));
    EXPECT_EQ(key_.ReadText(name, "", RegistryUtf8Name), "value");
    wchar_t wide[] = L"Gr\u00fc\u00df \u20ac";
    DWORD type = 0;
    // Asks the system directly for the name in UTF-16. The layer's own write and read would agree
    // even if both mangled the name the same way; this query would not find it then. The null data
    // and size pointers request the type alone.
    EXPECT_EQ(RegQueryValueExW(key_.Handle(), wide, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(key_.DeleteValue(name, RegistryUtf8Name), RegistryDeleted);
}

// A key named beyond the code page (a product's key, 日本 Tool) is given in the "|" form: created, found, enumerated
// in that form, deleted with its tree; the system sees the name itself.
TEST_F(RegistryTest, KeyNamesBeyondTheCodePageInThePathForm) {
    const String child = "|\xE6\x97\xA5\xE6\x9C\xAC Tool";
    // The bar stands once at the front of the whole path, not before the component that needs it.
    const String path = String("|") + subkey_ + "\\\xE6\x97\xA5\xE6\x9C\xAC Tool";
    RegistryKey made;
    ASSERT_EQ(made.Open(RegistryRoot::CurrentUser, path), RegistryCreatedNew);
    ASSERT_NE(made.OpenSubkey("Sub"), RegistryOpenFailed);
    made.CloseAll();
    EXPECT_TRUE(RegistryKey::KeyExists(RegistryRoot::CurrentUser, path, true));
    HKEY raw = nullptr;
    // Contains the test's name, because SetUp builds subkey_ from it. Renaming the test means
    // changing this literal too, or the open below fails.
    const std::wstring wide = L"Software\\BrackwaterTests\\KeyNamesBeyondTheCodePageInThePathForm\\\u65E5\u672C Tool";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_READ, &raw), ERROR_SUCCESS);
    RegCloseKey(raw);
    Array<String> names;
    ASSERT_EQ(key_.EnumerateSubkeys(names), 1);
    EXPECT_EQ(names[0], child);
    // A name from the enumeration can be passed straight back to OpenSubkey, bar included. From
    // here on key_ refers to the child, so HasSubkeys below reports on "Sub".
    ASSERT_NE(key_.OpenSubkey(names[0], RegistryOpenOnly), RegistryOpenFailed);
    EXPECT_TRUE(key_.HasSubkeys());
    // Returns key_ to the test's own key and releases the child's handle before the child is
    // deleted.
    key_.Close();
    EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, path), RegistryDeleted);
    EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::CurrentUser, path, true));
    EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, path), RegistryNotFound);
}

TEST_F(RegistryTest, OpenedSubkeysStackAndCloseBackToTheFirst) {
    String first = key_.PathText();
    // The path text ends in a backslash, which is why the comparisons below can append names to it
    // directly.
    EXPECT_EQ(first, String("HKEY_CURRENT_USER\\") + subkey_ + "\\");
    ASSERT_EQ(key_.OpenSubkey("A"), RegistryCreatedNew);
    ASSERT_EQ(key_.OpenSubkey("B"), RegistryCreatedNew);
    EXPECT_EQ(key_.PathText(), first + "A\\B\\");
    // Depth counts the keys stacked above the first one: two with A and B open, zero again after
    // two calls of Close.
    EXPECT_EQ(key_.Depth(), 2);
    ASSERT_TRUE(key_.WriteText("Deep", "1"));
    key_.Close();
    EXPECT_EQ(key_.PathText(), first + "A\\");
    key_.Close();
    EXPECT_EQ(key_.PathText(), first);
    EXPECT_EQ(key_.Depth(), 0);
    EXPECT_EQ(key_.OpenSubkey("A", RegistryOpenOnly), RegistryOpenedExisting);
    // B is looked up relative to A and then takes A's place on the stack instead of going on top.
    // A single Close therefore leads back to the first key.
    EXPECT_EQ(key_.OpenSubkey("B", RegistryReplaceCurrent), RegistryOpenedExisting);  // replaces A
    EXPECT_EQ(key_.ReadText("Deep"), "1");
    key_.Close();
    EXPECT_EQ(key_.PathText(), first);
    // The settings-store interface walks the same way.
    key_.SetWritable(false);
    // GoTo enters one level for each component of the path, so it takes two calls of GoUp to come
    // back.
    EXPECT_TRUE(key_.GoTo("A\\B"));
    String deep;
    // With the store set to not writable, Exchange fills the variable from the registry; "deep"
    // starts out empty, so the "1" can only come from the value.
    EXPECT_TRUE(key_.Exchange("Deep", deep));
    EXPECT_EQ(deep, "1");
    EXPECT_FALSE(key_.GoTo("\\A"));  // this store has no root to go to
    EXPECT_TRUE(key_.GoUp());
    EXPECT_TRUE(key_.GoUp());
    EXPECT_EQ(key_.PathText(), first);
    EXPECT_FALSE(key_.GoInto("Missing"));

    // Never opened, so its operations have no handle to work on. Opening and writing report
    // ERROR_INVALID_HANDLE, while DeleteValue answers RegistryNotFound.
    RegistryKey closed;
    EXPECT_EQ(closed.OpenSubkey("A"), RegistryOpenFailed);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(closed.WriteText("x", "y"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(closed.DeleteValue("x"), RegistryNotFound);
}

TEST_F(RegistryTest, BothPathSyntaxes) {
    RegistryKey key;
    ASSERT_EQ(key.OpenPath("\\HKCU", RegistryOpenOnly, RegistryAccessRead), RegistryOpenedExisting);
    EXPECT_EQ(key.PathText(), "HKEY_CURRENT_USER\\");
    // Works relative to the root opened just before, so a bare root can serve as the first key of
    // the stack.
    EXPECT_EQ(key.OpenSubkey(subkey_, RegistryOpenOnly), RegistryOpenedExisting);
    key.CloseAll();
    EXPECT_EQ(key.OpenPath("\\hkcu\\" + subkey_, RegistryOpenOnly), RegistryOpenedExisting);
    key.CloseAll();
    EXPECT_EQ(key.OpenPath("\\HKXX\\Software"), RegistryOpenFailed);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(key.OpenPath("HKCU\\Software"), RegistryOpenFailed);  // the bracketed form only
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));

    // The last component is the value's name and the rest is the key. The key "New" does not exist
    // yet and is created by the write.
    ASSERT_TRUE(RegistryKey::WriteTextAtPath("\\HKCU\\" + subkey_ + "\\New\\Name", "by path"));
    EXPECT_EQ(RegistryKey::ReadTextAtPath("\\HKCU\\" + subkey_ + "\\New\\Name"), "by path");
    EXPECT_EQ(RegistryKey::ReadTextAtPath(RegistryRoot::CurrentUser, subkey_ + "\\New\\Name"), "by path");
    // Two different absences give the same empty text: here the key "Missing" does not exist, in
    // the next line the key exists but has no value "Missing".
    EXPECT_EQ(RegistryKey::ReadTextAtPath("\\HKCU\\" + subkey_ + "\\Missing\\Name"), "");
    EXPECT_EQ(RegistryKey::ReadTextAtPath("\\HKCU\\" + subkey_ + "\\Missing"), "");
    // Confirms that the failed read above did not create the key on its way.
    EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::CurrentUser, subkey_ + "\\Missing", true));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RegistryKey::KeyExists(RegistryRoot::CurrentUser, subkey_ + "\\New", false));
    // The flexible syntax of the deletions: long name, bracketed and abbreviation; an unknown root is 5.
    for (const char* prefix : {"HKEY_CURRENT_USER\\", "\\HKCU\\", "hkcu\\"}) {
        SCOPED_TRACE(prefix);
        // Creates the key anew in each round, since the deletion in the round before removed it.
        ASSERT_TRUE(RegistryKey::WriteTextAtPath("\\HKCU\\" + subkey_ + "\\Flex\\v", "1"));
        EXPECT_EQ(RegistryKey::DeleteKey(String(prefix) + subkey_ + "\\Flex"), RegistryDeleted);
        EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::CurrentUser, subkey_ + "\\Flex", true));
    }
    // "HKCUX" begins with a valid abbreviation, so the root has to match as a whole. The key "New"
    // exists at this point, which leaves the root as the reason for the refusal.
    EXPECT_EQ(RegistryKey::DeleteKey("HKCUX\\" + subkey_ + "\\New"), RegistryBadRoot);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::CurrentUser, subkey_ + "\\NoParent\\Child"), RegistryNotFound);
}

TEST_F(RegistryTest, TreesAreDeletedWholeOrOnlyWhenEmpty) {
    for (const char* path : {"Tree\\A\\A1\\A11", "Tree\\A\\A2", "Tree\\B"}) {
        // A path with several components creates the keys in between but counts as one level of
        // the stack, so the one Close below returns to the test's own key.
        ASSERT_NE(key_.OpenSubkey(path), RegistryOpenFailed);
        ASSERT_TRUE(key_.WriteText("v", path));
        key_.Close();
    }
    ASSERT_NE(key_.OpenSubkey("Empty"), RegistryOpenFailed);
    key_.Close();

    EXPECT_EQ(key_.DeleteSubkey("Tree", RegistryDeleteIfEmpty), RegistryNotEmpty);
    // The deepest key is checked because a refused deletion must not have removed anything on the
    // way down.
    EXPECT_TRUE(RegistryKey::KeyExists(RegistryRoot::CurrentUser, subkey_ + "\\Tree\\A\\A1\\A11", true));
    EXPECT_EQ(key_.DeleteSubkey("Empty", RegistryDeleteIfEmpty), RegistryDeleted);
    EXPECT_EQ(key_.DeleteSubkey("Empty", RegistryDeleteIfEmpty), RegistryNotFound);
    EXPECT_EQ(key_.DeleteSubkey("Tree"), RegistryDeleted);
    EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::CurrentUser, subkey_ + "\\Tree", true));
    EXPECT_EQ(key_.DeleteSubkey("Tree"), RegistryNotFound);

    // Enumeration and the emptiness tests, then everything below at once.
    for (const char* name : {"k1", "k2", "k3"}) {
        ASSERT_NE(key_.OpenSubkey(name), RegistryOpenFailed);
        key_.Close();
    }
    Array<String> names;
    EXPECT_EQ(key_.EnumerateSubkeys(names), 3);
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names[0], "k1");
    EXPECT_EQ(names[2], "k3");
    EXPECT_TRUE(key_.HasSubkeys());
    EXPECT_FALSE(key_.IsEmpty());
    // Removes what lies below and keeps the key itself, on which the next checks still run. With
    // nothing left to delete the second call answers RegistryNotFound.
    EXPECT_EQ(key_.DeleteAllSubkeys(), RegistryDeleted);
    EXPECT_EQ(key_.DeleteAllSubkeys(), RegistryNotFound);
    EXPECT_FALSE(key_.HasSubkeys());
    EXPECT_TRUE(key_.IsEmpty());
    ASSERT_TRUE(key_.WriteText("v", "x"));
    // A value alone makes the key count as not empty, even with no subkeys below it.
    EXPECT_FALSE(key_.IsEmpty());
}

TEST_F(RegistryTest, BothViewsOfTheMachineKey) {
    // A 64-bit process writes the 32-bit view explicitly; the tree deletion passes the view down.
    const String path = String("Software\\BrackwaterTests\\") + "Views";
    // This path lies under HKLM, outside the fixture's key, so SetUp and TearDown do not clean it.
    // Leftovers in the 32-bit view are removed here. Writing below HKLM\Software normally needs an
    // elevated process.
    RegistryKey::DeleteKey(RegistryRoot::LocalMachine, path, 0, RegistryView32);
    RegistryKey key;
    // The child gives the deletion below a level to descend into, where it has to go on using the
    // 32-bit view.
    ASSERT_NE(key.Open(RegistryRoot::LocalMachine, path + "\\Child", 0, RegistryAccessReadWrite | RegistryView32),
              RegistryOpenFailed);
    key.CloseAll();
    EXPECT_TRUE(RegistryKey::KeyExists(RegistryRoot::LocalMachine, path + "\\Child", true, RegistryView32));
    EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::LocalMachine, path, true, RegistryView64));
    EXPECT_EQ(RegistryKey::DeleteKey(RegistryRoot::LocalMachine, path, 0, RegistryView32), RegistryDeleted);
    EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::LocalMachine, path, true, RegistryView32));
}

// The all-users operations reach HKEY_USERS\<SID> of every profile in ProfileList whose hive is loaded.
TEST(RegistryAllUsers, WritesReachEveryLoadedProfileHive) {
    Array<String> sids;
    ASSERT_TRUE(RegistryKey::ProfileSids(sids));
    const String path = "Software\\BrackwaterTests\\AllUsers";
    RegistryKey::DeleteKeyForAllUsers(path);

    const char data[] = "every user";
    // sizeof counts the terminator: 10 characters and the NUL make 11 bytes, as REG_SZ data should
    // have.
    ASSERT_TRUE(RegistryKey::WriteValueForAllUsers(path, "Greeting", REG_SZ, data, sizeof data));
    ASSERT_TRUE(RegistryKey::CreateKeyForAllUsers(path + "\\Sub"));
    int reached = 0;
    for (const String& sid : sids) {
        RegistryKey hive;
        // RegistryOpenOnly keeps the test from creating a key for a profile whose hive is not
        // loaded; such a profile is skipped.
        if (!hive.Open(RegistryRoot::Users, sid, RegistryOpenOnly, RegistryAccessRead)) continue;  // not loaded
        ++reached;
        SCOPED_TRACE(sid.Text());
        EXPECT_EQ(RegistryKey::ReadTextAtPath(RegistryRoot::Users, sid + "\\" + path + "\\Greeting"), "every user");
        EXPECT_TRUE(RegistryKey::KeyExists(RegistryRoot::Users, sid + "\\" + path + "\\Sub", true));
    }
    // Without this check the loop could skip every profile and the test would pass without having
    // compared anything.
    EXPECT_GE(reached, 1);

    // Deleting the value with option 0x4000 removes the key only once it is empty.
    ASSERT_TRUE(RegistryKey::DeleteValueForAllUsers(path, "Greeting", RegistryDeleteEmptyKey));
    ASSERT_TRUE(RegistryKey::DeleteValueForAllUsers(path, "Greeting"));  // not found counts as success
    // Takes away the subkey, so that "Last" is the only thing in the key when it is written and
    // deleted below. Its deletion then leaves the key empty, and the option removes the key as
    // well.
    ASSERT_TRUE(RegistryKey::DeleteKeyForAllUsers(path + "\\Sub"));
    ASSERT_TRUE(RegistryKey::WriteValueForAllUsers(path, "Last", REG_SZ, data, sizeof data));
    ASSERT_TRUE(RegistryKey::DeleteValueForAllUsers(path, "Last", RegistryDeleteEmptyKey));
    for (const String& sid : sids) {
        RegistryKey hive;
        if (!hive.Open(RegistryRoot::Users, sid, RegistryOpenOnly, RegistryAccessRead)) continue;
        EXPECT_FALSE(RegistryKey::KeyExists(RegistryRoot::Users, sid + "\\" + path, true)) << sid.Text();
    }
}

// The attributes of every key creation, recorded at the layer's seam.
int creations = 0;
// Stays at zero as long as the layer passes a null attributes pointer, which means inherited
// security.
int creationsWithAttributes = 0;
// Stands in for RegCreateKeyExW and must keep its exact signature and calling convention. It
// counts the call and forwards the arguments unchanged, so the keys are really created.
LSTATUS WINAPI RecordingCreateKey(HKEY root, LPCWSTR subkey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                  REGSAM access, LPSECURITY_ATTRIBUTES attributes, PHKEY key,
                                  LPDWORD disposition) {
    ++creations;
    if (attributes != nullptr) ++creationsWithAttributes;
    return RegCreateKeyExW(root, subkey, reserved, keyClass, options, access, attributes, key, disposition);
}

// Keys are created with default, inherited security: the layer passes no security attributes of its own (for
// every form of creation), and the descriptor read back from a new key has no entry for Everyone. Wine gives
// every new key its fixed default descriptor whatever is passed, so the seam is what catches a DACL here;
// on Windows the read-back catches it too.
TEST(RegistrySecurity, CreatedKeysCarryNoEntryForEveryone) {
    // The previous function is put back after the block. The block uses EXPECT checks throughout,
    // because a failed ASSERT would return from the test and leave the recorder installed for
    // later tests.
    RegistryCreateKeyFunction previous = SetRegistryCreateKeyFunction(RecordingCreateKey);
    {
        creations = creationsWithAttributes = 0;
        RegistryKey key;
        for (int options : {0, RegistryDefaultSecurity, RegistryReplaceCurrent})
            EXPECT_NE(key.Open(RegistryRoot::CurrentUser, "Software\\BrackwaterTests\\Seam", options), RegistryOpenFailed);
        EXPECT_NE(key.OpenSubkey("Child"), RegistryOpenFailed);
        key.CloseAll();
        EXPECT_TRUE(RegistryKey::WriteTextAtPath("\\HKCU\\Software\\BrackwaterTests\\Seam\\Path\\v", "1"));
        const char data[] = "x";
        EXPECT_TRUE(RegistryKey::WriteValueForAllUsers("Software\\BrackwaterTests\\Seam", "v", REG_SZ, data, 2));
        EXPECT_TRUE(RegistryKey::CreateKeyForAllUsers("Software\\BrackwaterTests\\Seam\\All"));
        // Three opens, one subkey, one write by path and at least one creation for each of the two
        // all-users calls make 7. Each further loaded hive adds more, hence a lower bound.
        EXPECT_GE(creations, 7);
        EXPECT_EQ(creationsWithAttributes, 0);
        RegistryKey::DeleteKey(RegistryRoot::CurrentUser, "Software\\BrackwaterTests\\Seam");
        RegistryKey::DeleteKeyForAllUsers("Software\\BrackwaterTests\\Seam");
    }
    SetRegistryCreateKeyFunction(previous);

    BYTE everyoneBuffer[SECURITY_MAX_SID_SIZE];
    DWORD everyoneSize = sizeof everyoneBuffer;
    // Builds the SID of Everyone, S-1-1-0, for comparison with the entries below.
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyoneBuffer, &everyoneSize));

    struct Place {
        RegistryRoot root;
        const char* path;
    };
    for (const Place& place : {Place{RegistryRoot::LocalMachine, "Software\\BrackwaterTests\\Secured\\Deeper"},
                               Place{RegistryRoot::CurrentUser, "Software\\BrackwaterTests\\Secured\\Deeper"}}) {
        SCOPED_TRACE(place.path);
        // A leftover key would keep the security it was created with, so it is removed first; the
        // RegistryCreatedNew check below makes sure that a fresh key is examined.
        RegistryKey::DeleteKey(place.root, "Software\\BrackwaterTests\\Secured");
        RegistryKey key;
        ASSERT_EQ(key.Open(place.root, place.path, 0, RegistryAccessAll), RegistryCreatedNew);
        DWORD size = 0;
        // The first call passes size 0 and is meant to fail: it reports the bytes needed, and the
        // second call fills a buffer of that size.
        ASSERT_EQ(RegGetKeySecurity(key.Handle(), DACL_SECURITY_INFORMATION, nullptr, &size),
                  ERROR_INSUFFICIENT_BUFFER);
        String buffer;
        buffer.SetLength(static_cast<int>(size));
        auto descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.Data());
        ASSERT_EQ(RegGetKeySecurity(key.Handle(), DACL_SECURITY_INFORMATION, descriptor, &size), ERROR_SUCCESS);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        if (present && dacl) {
            for (DWORD i = 0; i < dacl->AceCount; ++i) {
                ACE_HEADER* header = nullptr;
                ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&header)));
                // Only allowing entries grant access, and the cast below is valid for this entry
                // type alone.
                if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
                auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
                // SidStart is just the first part of a SID of variable length stored inside the
                // entry, so its address serves as the SID pointer.
                EXPECT_FALSE(EqualSid(&allowed->SidStart, everyoneBuffer)) << "entry " << i;
            }
        }
        key.CloseAll();
        EXPECT_EQ(RegistryKey::DeleteKey(place.root, "Software\\BrackwaterTests\\Secured"), RegistryDeleted);
    }
}

// The death test compares its pattern with what the child process writes to stderr, so the message
// has to get there, flushed, before the process ends.
void ReportToStderr(const char* text) {
    std::fprintf(stderr, "callback: %s\n", text);
    std::fflush(stderr);
}

// A required value that is missing ends the process through the fatal stop with the key's path and the name.
TEST(RegistryDeathTest, AMissingRequiredValueIsFatal) {
    // The statement runs in a child process, so the callback and the program name set there do not
    // affect other tests. If ReadText returned, exit(0) would end the child with the wrong code
    // and fail the test. The expected text is a regular expression: the dots in the key path match
    // the backslashes of the real message.
    EXPECT_EXIT(
        {
            SetFatalStopCallback(ReportToStderr);
            SetRegistryProgramName("Brackwater Setup");
            RegistryKey key;
            key.Open(RegistryRoot::CurrentUser, "Software\\BrackwaterTests");
            key.ReadText("Missing", "", RegistryValueRequired);
            std::exit(0);
        },
        testing::ExitedWithCode(1),
        "callback: The following registry key is required by Brackwater Setup, but is invalid or does not exist:\n\n"
        "HKEY_CURRENT_USER.Software.BrackwaterTests.Missing\n\nIf you have tried moving this program");
}

}  // namespace
