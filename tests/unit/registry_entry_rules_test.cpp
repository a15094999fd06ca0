// The registry-entry text as the installation reads it: its lines, the forms of a line and the value data by
// type.
#include "engine/registry_entry_rules.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers how text is split into lines. A CR and LF side by side, in either order, count as one
// break, and a single CR or LF also breaks, so the doubled LF after D yields an empty line that is
// kept. The CR LF inside the quotes of the E line stays in its field, and the last line needs no
// terminator.
TEST(RegistryEntryRulesTest, LinesBreakOutsideQuotesOnly) {
    const String text("\\HKLM\\A\r\n\\HKLM\\B\n\r\\HKLM\\C\r\\HKLM\\D\n\n\\HKLM\\E,\"x\r\ny\",1,v,,1\r\nlast");
    std::vector<std::string> lines;
    for (const String& line : RegistryEntryLines(text)) lines.push_back(Std(line));
    const std::vector<std::string> expected = {"\\HKLM\\A", "\\HKLM\\B", "\\HKLM\\C", "\\HKLM\\D", "",
                                               "\\HKLM\\E,\"x\r\ny\",1,v,,1", "last"};
    EXPECT_EQ(lines, expected);
}

TEST(RegistryEntryRulesTest, FormsOfALine) {
    struct Case {
        const char* line;
        RegistryEntry::Form form;
        bool skip;
    } cases[] = {
        {"", RegistryEntry::Blank, false},
        {"   ", RegistryEntry::Blank, false},
        {"\\HKLM\\Software\\X", RegistryEntry::Key, false},
        {"\\HKLM\\Software\\X,Name,1,data,,1", RegistryEntry::Value, false},
        {"\\HKLM\\Software\\X,Name,1,data,1,", RegistryEntry::Value, true},
        {"\\HKLM\\Software\\X,Name,1,data, 1 ,", RegistryEntry::Value, true},  // fields are trimmed
        {"\\HKLM\\Software\\X,Name,1,data,11,", RegistryEntry::Value, false},
        {"\\HKLM\\Software\\X,Name,1,data,", RegistryEntry::Illegal, false},       // 5 fields
        {"\\HKLM\\Software\\X,Name,1,data,,1,", RegistryEntry::Illegal, false},    // 7 fields
        {"\\HKLM\\Software\\X,Name", RegistryEntry::Illegal, false},
    };
    // The number of comma-separated fields decides the form: one is a key, six a value, and the
    // other counts tried here are illegal. Skip is set when the fifth field, once trimmed, is
    // exactly 1, so 11 does not set it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const RegistryEntry entry = ParseRegistryEntry(String(c.line));
        EXPECT_EQ(entry.form, c.form);
        EXPECT_EQ(entry.skip, c.skip);
    }
    // Quotes protect the comma in the key, a doubled quote stands for one, and blanks around a
    // quoted field are dropped. The data remains text here; RegistryValueBytes does the conversion
    // by type.
    const RegistryEntry quoted = ParseRegistryEntry(String("\"\\HKLM\\S\\A,B\", \"Na\"\"me\" ,4,-1,,1"));
    EXPECT_EQ(Std(quoted.key), "\\HKLM\\S\\A,B");
    EXPECT_EQ(Std(quoted.valueName), "Na\"me");
    EXPECT_EQ(quoted.type, 4u);
    EXPECT_EQ(Std(quoted.data), "-1");
}

TEST(RegistryEntryRulesTest, DataByType) {
    using std::string;
    struct Case {
        uint32_t type;
        const char* data;
        // Rows with embedded zeros pass an explicit length, because a string built from a bare
        // literal would end at the first zero.
        string bytes;
    } cases[] = {
        {1, "text", string("text\0", 5)},
        {2, "%PATH%", string("%PATH%\0", 7)},
        {7, "a", string("a\0\0", 3)},
        {3, "0A 0B", "\x0A\x0B"},
        {3, "0a0b ff", "\x0A\x0B\xFF"},
        {3, "ABC", "ABC"},        // odd count: the text itself
        {3, "0G 11", "0G11"},     // not hexadecimal: the text without blanks
        {3, "", ""},
        {4, "-1", "\xFF\xFF\xFF\xFF"},
        {4, "12abc", string("\x0C\0\0\0", 4)},
        {4, "+258", string("\x02\x01\0\0", 4)},
        {4, "4294967297", string("\x01\0\0\0", 4)},  // low 32 bits
        {4, "abc", string("\0\0\0\0", 4)},
        {11, "4294967296", string("\0\0\0\0\x01\0\0\0", 8)},
        {11, "-5", string(8, '\0')},  // unsigned: no sign
        {9, "as is", "as is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.data);
        // Numbers come out with the low byte first: 258 is 0x0102 and gives 02 01 00 00. Parsing
        // stops at the first non-digit, so 12abc gives 12. Text of types 1 and 2 gains one closing
        // zero, type 7 gains two.
        EXPECT_EQ(Std(RegistryValueBytes(c.type, String(c.data))), c.bytes);
    }
}

TEST(RegistryEntryRulesTest, OnlyKnownRootsAreWritten) {
    for (const char* good : {"\\HKLM\\Software\\X", "\\hkcu\\Software\\X", "\\HKCR\\.x", "\\HKAU\\Software\\X"})
        EXPECT_TRUE(IsWritableRegistryKeyPath(String(good))) << good;
    // A root with nothing below it is refused too, as the row with only HKAU and a backslash
    // shows.
    for (const char* bad : {"HKLM\\Software\\X", "\\HKXX\\Software", "Software\\X", "\\HKAU\\", "", "\\"})
        EXPECT_FALSE(IsWritableRegistryKeyPath(String(bad))) << bad;
}

}  // namespace
