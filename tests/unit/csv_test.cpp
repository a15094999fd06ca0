/*
 * Exercises writing and reading of CSV records, in narrow and wide strings, with and without
 * backslash escapes. Tables of cases fix when the writer quotes a field and how the reader treats
 * blanks, quotes and escapes. The round trips then feed written records back to the reader, which
 * must return the original fields.
 */
#include "core/csv.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Array<String> Fields(const std::vector<std::string>& texts) {
    Array<String> fields;
    for (const std::string& t : texts) fields.Append(String(t.data(), static_cast<int>(t.size())));
    return fields;
}

// The list starts empty, so the returned number must equal its count. That check runs on each
// record read through this helper.
std::vector<std::string> Read(const std::string& line, bool escape = false, const char* separators = ",") {
    Array<String> fields;
    int n = CsvReadRecord(line.data(), static_cast<int>(line.size()), fields, separators, escape);
    EXPECT_EQ(n, fields.Count());
    std::vector<std::string> out;
    for (const String& f : fields) out.push_back(Std(f));
    return out;
}

using Texts = std::vector<std::string>;

// Separators, quotes, tabs, line breaks, a blank at either end and a leading apostrophe force
// quotes, while an inner blank does not. Quotes inside are doubled. With escapes on, backslashes
// are doubled too, so a\"b is written as "a\\""b". An empty list still yields a line end.
TEST(CsvTest, WritingQuotesOnlyWhereNeeded) {
    struct Case {
        Texts fields;
        bool escape;
        const char* record;
    } cases[] = {
        {{"a", "b c", ""}, false, "a,b c,\r\n"},
        {{"x,y", "say \"hi\"", "tab\there"}, false, "\"x,y\",\"say \"\"hi\"\"\",\"tab\there\"\r\n"},
        {{"semi;colon", "pipe|bar", "line\nbreak", "cr\rx"}, false,
         "\"semi;colon\",\"pipe|bar\",\"line\nbreak\",\"cr\rx\"\r\n"},
        {{" lead", "trail ", "'apostrophe", "mid dle"}, false, "\" lead\",\"trail \",\"'apostrophe\",mid dle\r\n"},
        {{"C:\\dir\\"}, false, "C:\\dir\\\r\n"},
        {{"C:\\dir\\"}, true, "C:\\\\dir\\\\\r\n"},
        {{"a\\\"b"}, true, "\"a\\\\\"\"b\"\r\n"},
        {{}, false, "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Std(CsvRecord(Fields(c.fields), c.escape)), c.record);
    EXPECT_EQ(Std(CsvRecord({"Notepad", "Untitled - Notepad", "notepad.exe", "0"})),
              "Notepad,Untitled - Notepad,notepad.exe,0\r\n");
}

// Blanks around an unquoted field are trimmed, but those inside quotes stay. Quotes enclose a
// field only if nothing but blanks or a separator follows the closing one; otherwise they are
// ordinary text, and an unclosed quote swallows the separators after it. With escapes on, an
// unknown pair such as \q yields just q, and a final lone backslash is kept.
TEST(CsvTest, ReadingRules) {
    struct Case {
        const char* line;
        bool escape;
        Texts fields;
    } cases[] = {
        {"a,b,c", false, {"a", "b", "c"}},
        {"a,b,", false, {"a", "b", ""}},
        {",", false, {"", ""}},
        {"", false, {""}},
        {"   ", false, {""}},
        {"  a  ,\tb\t, c ", false, {"a", "b", "c"}},
        {"\"a,b\",c", false, {"a,b", "c"}},
        {"\"say \"\"hi\"\"\",x", false, {"say \"hi\"", "x"}},
        {"\"quoted\" tail,x", false, {"\"quoted\" tail", "x"}},
        {"a\"\"b,c", false, {"a\"b", "c"}},
        {"\"\"", false, {""}},
        {"\"\"\"\"", false, {"\""}},
        {"\"unclosed,x", false, {"\"unclosed,x"}},
        {"\" padded \",x", false, {" padded ", "x"}},
        {"\"a\r\nb\",c\r\n", false, {"a\r\nb", "c"}},
        {"a\\,b,c", false, {"a\\", "b", "c"}},
        {"a\\,b,c", true, {"a,b", "c"}},
        {"\"a\\\"b,c\",d", true, {"a\"b,c", "d"}},
        {"x\\ny\\rz\\\\w\\q", true, {"x\ny\rz\\wq"}},
        {"trailing\\", true, {"trailing\\"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.line, c.escape), c.fields) << "[" << c.line << "]";
    // The separator argument is a set of characters, each of which ends a field; it is not one
    // longer delimiter.
    EXPECT_EQ(Read("a;b|c", false, ";|"), (Texts{"a", "b", "c"}));

    // Fields are appended to what the list holds.
    Array<String> fields;
    fields.Append(String("old"));
    // The result counts the fields added by this call, 2, and not the 3 the list then holds.
    EXPECT_EQ(CsvReadRecord(String("x,y"), fields), 2);
    EXPECT_EQ(fields.Count(), 3);
}

TEST(CsvTest, RoundTrips) {
    const Texts records[] = {
        {"plain", "", "with space", " lead", "trail ", "'quote"},
        {"a,b", "\"", "\"\"", "x\"y", "semi;", "bar|", "tab\t"},
        {"multi\r\nline", "\n", "\r", "C:\\Program Files\\App\\"},
        {"\\n is not a newline", "back\\slash\\", "\\\""},
    };
    // Both modes must restore the same texts. A literal backslash followed by n is the critical
    // case: with escapes on it must be written with a doubled backslash, or it would come back as
    // a line break.
    for (bool escape : {false, true}) {
        for (const Texts& record : records) {
            String line = CsvRecord(Fields(record), escape);
            // The reader gets the record without its line end, as a line reader hands it over.
            String body = line.Left(line.Length() - 2);
            EXPECT_EQ(Read(Std(body), escape), record) << Std(line) << " escape " << escape;
        }
    }
}

TEST(CsvTest, WideFormsFollowTheSameRules) {
    // The byte E9 lies outside ASCII, so it shows that widening and narrowing restore such a
    // character, and the last field shows that a trailing empty one survives.
    const Texts record = {"a,b", "say \"hi\"", " x", "\xE9t\xE9", ""};
    Array<String> wideFields;
    for (const std::string& t : record) wideFields.Append(String(t.c_str()).Widened());
    String wideLine = WideCsvRecord(wideFields, false);
    EXPECT_EQ(Std(wideLine.Narrowed()), Std(CsvRecord(Fields(record), false)));

    // Drops the two characters of the line end before the record is read back.
    String body = wideLine.WideSubstring(0, wideLine.WideLength() - 2);
    Array<String> read;
    EXPECT_EQ(WideCsvReadRecord(body, read), 5);
    ASSERT_EQ(read.Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Std(read[i].Narrowed()), record[static_cast<size_t>(i)]);

    Array<String> escaped;
    // The five characters are x, backslash, n, y and a comma. The escape becomes a line break, and
    // the final comma opens a second, empty field.
    EXPECT_EQ(WideCsvReadRecord(String("x\\ny,", 5).Widened(), escaped, u",", true), 2);
    EXPECT_EQ(Std(escaped[0].Narrowed()), "x\ny");
    EXPECT_TRUE(escaped[1].IsEmpty());
}

}  // namespace
