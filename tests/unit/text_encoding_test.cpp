#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<char16_t> Units(const String& wide) {
    return std::vector<char16_t>(wide.WideText(), wide.WideText() + wide.WideLength());
}

TEST(TextEncodingTest, Utf8Decoding) {
    struct Case {
        const char* utf8;
        std::vector<char16_t> units;
    };
    const Case cases[] = {
        {"", {}},
        {"abc", {u'a', u'b', u'c'}},
        {"\xC3\xBC", {0x00FC}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // beyond the BMP: a surrogate pair
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},  // U+10FFFF
        // Broken input: one replacement per bad lead byte, then reading goes on.
        {"\x80", {0xFFFD}},
        {"a\xC3", {u'a', 0xFFFD}},               // cut short
        {"\xC3(", {0xFFFD, u'('}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},          // overlong "/"
        {"\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // an encoded surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
        {"\xFF", {0xFFFD}},
    };
    for (const Case& c : cases) EXPECT_EQ(Units(Utf8ToWide(c.utf8)), c.units) << c.utf8;
}

TEST(TextEncodingTest, Utf8EncodingRoundTrips) {
    const char16_t text[] = {u'a', 0x00FC, 0x20AC, 0xD83D, 0xDE00, 0x65E5, 0};
    String utf8 = WideToUtf8(text);
    EXPECT_EQ(std::string(utf8.Text()), "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xE6\x97\xA5");
    EXPECT_EQ(Units(Utf8ToWide(utf8)), std::vector<char16_t>(text, text + 6));
    // A surrogate without its partner is not carried into UTF-8.
    const char16_t lone[] = {0xD800, u'x', 0xDC00, 0};
    EXPECT_EQ(std::string(WideToUtf8(lone).Text()), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(TextEncodingTest, CodePage1252AndItsReplacement) {
    // Every byte survives the round trip through UTF-16.
    String all;
    for (int b = 1; b < 256; ++b) all.Append(static_cast<char>(b));
    String wide = AnsiToWide(all);
    ASSERT_EQ(wide.WideLength(), 255);
    EXPECT_EQ(wide.WideCharAt(0x80 - 1), 0x20AC);
    EXPECT_EQ(wide.WideCharAt(0xE9 - 1), 0x00E9);
    EXPECT_TRUE(WideToAnsi(wide).Equals(all));
    String ansi;
    EXPECT_FALSE(WideToAnsiExactly(String::FromWide(u"\u65E5"), ansi));
    EXPECT_EQ(std::string(ansi.Text()), "?");

    // The Windows layer installs the system's code page; here an ASCII-only one stands in.
    static const AnsiCodePage ascii = {
        [](const String& text) { return text.Widened(); },
        [](const String& w) {
            String out;
            for (int i = 0; i < w.WideLength(); ++i) {
                char16_t c = w.WideCharAt(i);
                out.Append(c < 0x80 ? static_cast<char>(c) : '?');
            }
            return out;
        },
    };
    const AnsiCodePage* previous = SetAnsiCodePage(&ascii);
    EXPECT_EQ(previous, nullptr);
    EXPECT_FALSE(WideToAnsiExactly(String::FromWide(u"\u00E9"), ansi));
    EXPECT_EQ(std::string(AnsiToUtf8("x").Text()), "x");
    EXPECT_EQ(SetAnsiCodePage(nullptr), &ascii);
    EXPECT_TRUE(WideToAnsiExactly(String::FromWide(u"\u00E9"), ansi));
}

// The installation data's two text forms: code page 1252, or UTF-8 after a byte-order mark for what that code page
// lacks. A wide text goes to the form that holds it exactly, and either form reads back as UTF-8.
TEST(TextEncodingTest, InterfaceTextForms) {
    struct Case {
        const char16_t* wide;
        const char* form;
        const char* utf8;
    } cases[] = {
        {u"Tool", "Tool", "Tool"},
        {u"Caf\u00E9 \u20AC", "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {u"\u65E5\u672C Tool", "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC Tool", "\xE6\x97\xA5\xE6\x9C\xAC Tool"},
        {u"Caf\u00E9 \u65E5", "\xEF\xBB\xBF" "Caf\xC3\xA9 \xE6\x97\xA5", "Caf\xC3\xA9 \xE6\x97\xA5"},
        {u"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const String wide = String::FromWide(c.wide);
        EXPECT_EQ(std::string(WideToInterfaceText(wide).Text()), c.form);
        EXPECT_TRUE(InterfaceTextToWide(String(c.form)).Equals(wide));
        EXPECT_EQ(std::string(InterfaceTextToUtf8(String(c.form)).Text()), c.utf8);
        EXPECT_EQ(IsUtf8InterfaceText(String(c.form)), std::string(c.form).rfind("\xEF\xBB\xBF", 0) == 0);
        // A prefix goes before the first character, the mark of the UTF-8 form staying first.
        const String prefixed = PrependToInterfaceText(String(c.form), "\r\n ");
        EXPECT_EQ(IsUtf8InterfaceText(prefixed), IsUtf8InterfaceText(String(c.form)));
        EXPECT_EQ(std::string(InterfaceTextToUtf8(prefixed).Text()), std::string("\r\n ") + c.utf8);
    }
}

// Texts put together for the screen: plain pieces give what String::Format gives; a piece in a UTF-8 form (the
// format or a name after the byte-order mark, a path after "|") makes the whole UTF-8, the 8-bit pieces converted.
TEST(TextEncodingTest, FormattedInterfaceTexts) {
    const String nihon("\xEF\xBB\xBF\xE6\x97\xA5"), cafe("Caf\xE9"), widePath("|C:\\\xE6\x97\xA5"), plainPath("C:\\\xE9");
    struct Case {
        const char* name;
        String text;
        const char* expected;
    } cases[] = {
        {"all 8-bit", FormatInterfaceText("%s in %s, code %d", cafe, plainPath, 5), "Caf\xE9 in C:\\\xE9, code 5"},
        {"a UTF-8 name", FormatInterfaceText("%s in %s", nihon, plainPath),
         "\xEF\xBB\xBF\xE6\x97\xA5 in C:\\\xC3\xA9"},
        {"a path in the | form", FormatInterfaceText("%s in \"%s\"", cafe, widePath),
         "\xEF\xBB\xBF" "Caf\xC3\xA9 in \"C:\\\xE6\x97\xA5\""},
        {"a UTF-8 format", FormatInterfaceText("\xEF\xBB\xBF\xE6\x97\xA5 %s %d", cafe, 7),
         "\xEF\xBB\xBF\xE6\x97\xA5 Caf\xC3\xA9 7"},
        {"a UTF-8 format, no arguments", FormatInterfaceText("\xEF\xBB\xBFx\xC3\xA9"), "\xEF\xBB\xBFx\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.text.Text()), c.expected) << c.name;
}

}  // namespace
