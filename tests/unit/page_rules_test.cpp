/*
 * Checks the decisions behind the wizard's pages without opening a window: which language is
 * preselected, which Start menu text is accepted, how stored documents and interface texts become
 * UTF-16, and which "&" in a text marks a mnemonic. The tests are tables of input and expected
 * result that share no state, so rows can be added in any order. Stored texts come in as bytes,
 * and their leading mark decides how they are read.
 */
#include "wizard/page_rules.h"

#include <gtest/gtest.h>

#include "core/text_encoding.h"

namespace {

Array<String> Names(std::initializer_list<const char*> names) {
    Array<String> list;
    for (const char* n : names) list.Append(String(n));
    return list;
}

String Wide(const char16_t* text) { return String::FromWide(text); }

}  // namespace

// The choice falls in three steps: an entry matching the native name, then an English one, then
// index 0. A region in brackets on either side does not prevent a match. An empty list gives 0 as
// well, so the result alone does not prove that an entry exists.
TEST(PageRules, PreselectedLanguage) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> languages;
        const char* native;
        int expected;
    } cases[] = {
        {"the user's language", {"English", "Deutsch", "Fran\xE7" "ais"}, "Deutsch", 1},
        {"letter case ignored", {"English", "deutsch"}, "Deutsch", 1},
        {"a region after the name", {"English", "Deutsch (Schweiz)"}, "Deutsch", 1},
        {"the native name cut at its bracket", {"English", "Deutsch"}, "Deutsch (Deutschland)", 1},
        {"English without the user's language", {"Fran\xE7" "ais", "English (US)"}, "Deutsch", 1},
        {"the first without both", {"Fran\xE7" "ais", "Italiano"}, "Deutsch", 0},
        {"no native name", {"Italiano", "English"}, "", 1},
        {"an empty list", {}, "Deutsch", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreselectedLanguage(Names(c.languages), c.native), c.expected) << c.name;
}

// A single backslash separates nested folders and may also end the text, but it may not start it
// or be doubled. Empty text passes, and so do letters beyond ASCII.
TEST(PageRules, StartMenuTextKeepsOkEnabled) {
    struct Case {
        const char16_t* text;
        bool ok;
    } cases[] = {
        {u"", true},
        {u"Brackwater", true},
        {u"Brackwater Examples\\Hello", true},
        {u"Caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442", true},
        {u"\\Hello", false},
        {u"Brackwater\\\\Hello", false},
        {u"C:Hello", false},
        {u"a/b", false},
        {u"a\"b", false},
        {u"a<b", false},
        {u"a>b", false},
        {u"a|b", false},
        {u"a*b", false},
        {u"a?b", false},
        {u"a;b", false},
        {u"Hello\\", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptableStartMenuText(Wide(c.text)), c.ok) << WideToUtf8(Wide(c.text)).Text();
}

// The licence and readme documents in the encodings a project may store them in.
TEST(PageRules, DocumentEncodings) {
    // The euro sign tells the encodings apart: E2 82 AC in UTF-8, AC 20 in little-endian UTF-16
    // and 80 in code page 1252.
    const String expected = Wide(u"Lizenz: \u00c4rger \u20ac");
    struct Case {
        const char* name;
        // The UTF-16 rows pass a length because their zero bytes would end a C string early. The
        // 32 is 2 bytes of mark plus 15 characters of 2 bytes.
        String bytes;
        String wide;
    } cases[] = {
        {"UTF-8 with its mark", String("\xEF\xBB\xBFLizenz: \xC3\x84rger \xE2\x82\xAC"), expected},
        {"UTF-16 with FF FE", String("\xFF\xFEL\0i\0z\0e\0n\0z\0:\0 \0\xC4\0r\0g\0e\0r\0 \0\xAC\x20", 32), expected},
        {"UTF-16 with FE FF: the rest is still little-endian", String("\xFE\xFFL\0", 4), Wide(u"L")},
        {"code page 1252", String("Lizenz: \xC4rger \x80"), expected},
        {"UTF-8 without its mark is 1252", String("\xC3\x84"), Wide(u"\u00c3\u201e")},
        {"an odd last byte of UTF-16 is dropped", String("\xFF\xFEO\0K", 5), Wide(u"O")},
    };
    for (const Case& c : cases) EXPECT_EQ(DocumentToWide(c.bytes), c.wide) << c.name;
}

TEST(PageRules, InterfaceTextsFromTheStoredEncoding) {
    EXPECT_EQ(InterfaceTextToWide(String("\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8")), Wide(u"\u041f\u0440\u0438"));
    // Without the mark the bytes are code page 1252. There 0x93 and 0x94 are curly quotes, so
    // merely widening each byte would give the wrong characters.
    EXPECT_EQ(InterfaceTextToWide(String("Gr\xFC\xDF" "e \x93x\x94")), Wide(u"Gr\u00fc\u00dfe \u201cx\u201d"));
    EXPECT_EQ(InterfaceTextToWide(String()), String());
}

// A message text's "&" marks its mnemonic; the product's name and description show their "&" as written.
TEST(PageRules, MnemonicsOfMessageTexts) {
    const String product = "R&D Tools", description = "Tom & Jerry";
    struct Case {
        const char* text;
        // True only if an "&" is left that marks a character: a doubled one, one at the very end
        // and one inside a name do not count.
        bool carries;
        const char* shown;  // for a control that draws "&" as a mark
    } cases[] = {
        {"&Next", true, "&Next"},
        {"Next", false, "Next"},
        {"Fish && Chips", false, "Fish && Chips"},
        {"Install R&D Tools", false, "Install R&&D Tools"},
        {"&Start R&D Tools now", true, "&Start R&&D Tools now"},
        {"About Tom & Jerry", false, "About Tom && Jerry"},
        {"Choose the &folder for R&D Tools:", true, "Choose the &folder for R&&D Tools:"},
        {"Trailing &", false, "Trailing &"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CarriesMnemonic(c.text, product, description), c.carries);
        // Only an "&" inside a name is doubled. The mark in "&Start" and the pair in "Fish &&
        // Chips" stay as they are.
        EXPECT_STREQ(NamesAsWritten(c.text, product, description).Text(), c.shown);
    }
    // An empty description matches nowhere and leaves the text alone.
    EXPECT_STREQ(NamesAsWritten("Setup of R&D Tools", product, String()).Text(), "Setup of R&&D Tools");

    // A name beyond the code page (UTF-8 after a byte-order mark) is found in a text of that form, and a name of
    // code page 1252 in a UTF-8 text as its UTF-8 bytes.
    const String nihon = "\xEF\xBB\xBF\xE6\x97\xA5 & Co", cafe = "Caf\xE9 &";
    const String expanded = "\xEF\xBB\xBF&Start \xE6\x97\xA5 & Co, Caf\xC3\xA9 &";
    EXPECT_TRUE(CarriesMnemonic(expanded, nihon, cafe));
    // The only "&" left belongs to the product's name, so no mnemonic remains.
    EXPECT_FALSE(CarriesMnemonic("\xEF\xBB\xBFStart \xE6\x97\xA5 & Co", nihon, cafe));
    EXPECT_STREQ(NamesAsWritten(expanded, nihon, cafe).Text(), "\xEF\xBB\xBF&Start \xE6\x97\xA5 && Co, Caf\xC3\xA9 &&");
    // This name has a character that code page 1252 lacks, so it cannot occur in an 8-bit text,
    // and the "&" stays single.
    EXPECT_STREQ(NamesAsWritten("Caf\xE9 & Co", nihon, String()).Text(), "Caf\xE9 & Co");
}
