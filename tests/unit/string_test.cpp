/*
 * Checks the String value, mostly through tables of inputs and expected results, from its storage
 * up to parsing and placeholders. W widens 8-bit literals for the UTF-16 calls, and Std and Joined
 * turn results back into comparable text. Tests that change a text often ask Integrity() for 0 as
 * well, so a right text in a damaged block still fails. Calls that stop the process run in a
 * death-test child.
 */
#include "core/string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "core/checksum.h"
#include "core/containers.h"
#include "core/fatal.h"
#include "tests/string_text.h"

namespace {

// All means no limit: the rest of the text as a count, no bound on replacements, and the end of
// the text as the start of a backward search.
constexpr int All = String::All;


// A UTF-16 String from an 8-bit literal (ASCII / Latin-1 content).
String W(const char* text) {
    return String(text).Widened();
}

// An empty piece shows as two bars in a row. An empty list and one empty piece look alike here, so
// the Split table compares the count too.
std::string Joined(const Array<String>& pieces, bool wide = false) {
    std::string out;
    for (int i = 0; i < pieces.Count(); ++i) {
        if (i > 0) out += '|';
        out += Std(wide ? pieces[i].Narrowed() : pieces[i]);
    }
    return out;
}

// A death test matches what its child writes to standard error; the brackets mark both ends of the
// message.
void PrintingCallback(const char* text) {
    std::fprintf(stderr, "[%s]\n", text);
}

// ---------------------------------------------------------------------------------------------------------
// Representation and growth

TEST(StringTest, EmptyValueHasNoBufferButReadsAsEmptyText) {
    // An empty value owns no block, yet Text() and WideText() give a readable terminated text. A
    // null pointer and a length of zero or below build the same value.
    String s;
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.AllocatedLength(), 0);
    ASSERT_NE(s.Text(), nullptr);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.WideText()[0], 0);
    EXPECT_EQ(String(nullptr).Data(), nullptr);
    EXPECT_EQ(String("abc", 0).Data(), nullptr);
    EXPECT_EQ(String("abc", -4).Data(), nullptr);

    for (int n : {0, -1}) {
        String t("some text");
        EXPECT_EQ(t.SetLength(n), nullptr);
        EXPECT_EQ(t.Data(), nullptr);
        EXPECT_EQ(t.AllocatedLength(), 0);
        EXPECT_EQ(t.Integrity(), 0);
    }
}

// The allocated size includes the two zero bytes after the text. A new block gets the length plus
// 2 up to 63, plus 40 from 64 to 16383, and plus 1024 from 16384 on; the cases stand on both sides
// of each step.
TEST(StringTest, ExactFitGrowth) {
    struct Case {
        int length;
        int allocated;
    } cases[] = {{1, 3}, {63, 65}, {64, 104}, {16383, 16423}, {16384, 17408}, {100000, 101024}};
    for (const Case& c : cases) {
        String s;
        s.SetLength(c.length);
        EXPECT_EQ(s.AllocatedLength(), c.allocated) << c.length;
        EXPECT_EQ(s.Integrity(), 0);
    }
    // Shrinking keeps the block unless more than 1024 bytes would be left over.
    String s;
    // A text of 4000 leaves 1000 bytes of the 5000 over, so the block stays. At 3000 the rest is
    // 2000, and the block becomes 3000 + 40.
    s.SetLength(4960);
    ASSERT_EQ(s.AllocatedLength(), 5000);
    s.SetLength(4000);
    EXPECT_EQ(s.AllocatedLength(), 5000);
    s.SetLength(3000);
    EXPECT_EQ(s.AllocatedLength(), 3040);
    EXPECT_EQ(s.Length(), 3000);
    EXPECT_EQ(s.Integrity(), 0);
    // Growing within the block does not reallocate.
    s.SetLength(3038);
    EXPECT_EQ(s.AllocatedLength(), 3040);
    s.SetLength(3039);
    EXPECT_EQ(s.AllocatedLength(), 3079);
}

TEST(StringTest, ReserveGrowthOnAppend) {
    String s;
    s.Append('x');
    EXPECT_EQ(s.AllocatedLength(), 16);  // 2*1 + 14
    // The block is reallocated only when the text no longer fits: 2*m + e for the new length m.
    std::vector<int> sizes{s.AllocatedLength()};
    for (int i = 1; i < 5000; ++i) {
        s.Append('x');
        if (s.AllocatedLength() != sizes.back()) sizes.push_back(s.AllocatedLength());
    }
    // A block of 16 holds 14 characters and two zeros, so the 15th asks for 2*15 + 14 = 44 and the
    // 43rd for 2*43 + 14 = 100. The extra e is 48 from length 211 on, as in 2*211 + 48 = 470, and
    // 2048 at length 21023 below.
    std::vector<int> expected{16, 44, 100, 212, 470, 986, 2018, 4082, 8210};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(s.Length(), 5000);
    EXPECT_EQ(s.Integrity(), 0);

    String big;
    big.SetLength(20000);
    big.AppendRepeated('x', 1022);  // 21022 bytes still fit the block of 21024
    EXPECT_EQ(big.AllocatedLength(), 21024);
    big.Append('x');
    EXPECT_EQ(big.AllocatedLength(), 2 * 21023 + 2048);
}

// Code 1 is a negative used length, 2 a negative allocated length, 3 a used length without a
// buffer, 4 an allocated length without one, 5 a block too short for the text and its two zeros, 6
// a text not followed by zeros. So a block of 4 is enough for 2 characters but not for 3.
TEST(StringTest, IntegrityCodes) {
    char sound[8] = {'a', 'b', 0, 0, 'x', 'x', 'x', 'x'};
    char unterminated[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};
    struct Case {
        const char* buffer;
        int used;
        int allocated;
        int code;
    } cases[] = {
        {nullptr, 0, 0, 0},        {sound, 2, 8, 0},          {sound, 2, 4, 0},
        {nullptr, -1, 0, 1},       {sound, -1, 8, 1},         {nullptr, 0, -1, 2},
        {nullptr, 1, 0, 3},        {nullptr, 0, 5, 4},        {sound, 3, 4, 5},
        {sound, 7, 8, 5},          {unterminated, 2, 8, 6},   {unterminated, 3, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String::IntegrityCode(c.buffer, c.used, c.allocated), c.code)
            << c.used << " " << c.allocated;
}

TEST(StringDeathTest, DamagedStringStops) {
    char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The byte after the two used ones is 'c', hence code 6. EXPECT_EXIT runs the block in a child
    // process, so the callback set there does not reach other tests.
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            String::CheckIntegrity(block, 2, 8);
        },
        testing::ExitedWithCode(1), "\\[Damaged String \\(6\\):\r\nused length=2\r\nallocated length=8\\]");
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            String::CheckIntegrity(nullptr, -5, 0);
        },
        testing::ExitedWithCode(1), "\\[Damaged String \\(1\\):\r\nused length=-5\r\nallocated length=0\\]");
}

TEST(StringDeathTest, PointerOutsideTextIsInternalError) {
    String s("abc");
    // Index 2 is the last valid one. Index 3 holds the terminating zero, and asking for it stops
    // the program although the byte lies inside the block.
    EXPECT_EQ(*s.PointerAt(2), 'c');
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            s.PointerAt(3);
        },
        testing::ExitedWithCode(1), "\\[Internal Fatal Error\r\nModule: Core\r\nLine: [0-9]+\\]");
}

// Runs in a death-test child: with the address space limited to 512 MB a 1 GB block cannot be had.
void TryLengthInLimitedAddressSpace() {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(512) << 20;
    setrlimit(RLIMIT_AS, &limit);
    String t("keep");
    char* q = t.TrySetLength(1 << 30);
    // Printed after the failed call, so the parent sees that text and length are unchanged. Exit
    // code 0 tells a null returned to the caller from a stop inside the allocation.
    std::fprintf(stderr, "result %s text %s length %d\n", q ? "block" : "null", t.Text(), t.Length());
    std::exit(0);
}

TEST(StringTest, TrySetLengthFailsWithoutChangingTheValue) {
    String s("abc");
    char* p = s.TrySetLength(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, s.Data());
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(std::memcmp(s.Text(), "abc", 3), 0);
    // A failed allocation in a process whose address space is limited (the address sanitizer cannot run so).
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address space limit and address sanitizer do not mix";
#endif
    EXPECT_EXIT(TryLengthInLimitedAddressSpace(), testing::ExitedWithCode(0), "result null text keep length 4");
}

// Splice removes and opens room in one step and returns the place the caller must fill, here with
// X. Removing more than is left stops at the end, and a negative removal counts as none. It
// refuses a position outside 0 to the length, a negative insertion and a call with nothing to do.
TEST(StringTest, SpliceRules) {
    struct Case {
        const char* text;
        int position, remove, insert;
        const char* result;  // null: the splice fails and nothing changes
    } cases[] = {
        {"abcdef", 2, 0, 2, "abXXcdef"}, {"abcdef", 2, 2, 1, "abXef"},  {"abcdef", 2, 10, 1, "abX"},
        {"abcdef", 6, 0, 3, "abcdefXXX"}, {"abcdef", 0, 6, 0, ""},     {"abcdef", 1, 1, 0, "acdef"},
        {"abcdef", 4, 2, 4, "abcdXXXX"}, {"abcdef", 0, -3, 2, "XXabcdef"}, {"", 0, 0, 2, "XX"},
        {"abcdef", -1, 0, 1, nullptr},   {"abcdef", 7, 0, 1, nullptr},  {"abcdef", 2, 0, 0, nullptr},
        {"abcdef", 2, -1, -1, nullptr},  {"abcdef", 2, 1, -1, nullptr},
    };
    for (const Case& c : cases) {
        String s(c.text);
        char* room = s.Splice(c.position, c.remove, c.insert);
        if (c.result == nullptr) {
            EXPECT_EQ(room, nullptr);
            EXPECT_EQ(Std(s), c.text);
            continue;
        }
        ASSERT_NE(room, nullptr) << c.text << " " << c.position;
        // After a pure removal the result is not null although it offers no room, so the fill is
        // limited to the inserted length.
        std::memset(room, 'X', static_cast<size_t>(c.insert > 0 ? c.insert : 0));
        EXPECT_EQ(Std(s), c.result) << c.text << " " << c.position << " " << c.remove << " " << c.insert;
        EXPECT_EQ(s.Integrity(), 0);
    }
    // Removing from the middle of a large block shrinks it by the exact-fit rule.
    String big;
    big.SetLength(10000);
    std::memset(big.Data(), 'a', 10000);
    int before = big.AllocatedLength();
    big.Splice(10, 5000, 0);
    EXPECT_EQ(big.Length(), 5000);
    EXPECT_EQ(big.AllocatedLength(), 5040);
    EXPECT_LT(big.AllocatedLength(), before);
}

// Sources may lie in the buffer being changed. Insert takes "or" from offset 1 of "world" and has
// to get those bytes right even though the text moves to make room for them.
TEST(StringTest, AssignAdoptSwapMove) {
    String s("hello world");
    s.Assign(s.Text() + 6, 5);  // from its own buffer
    EXPECT_EQ(Std(s), "world");
    s.Insert(0, s.Text() + 1, 2);  // inserting its own text
    EXPECT_EQ(Std(s), "orworld");
    s.Append(s);
    EXPECT_EQ(Std(s), "orworldorworld");

    // The block comes from CheckedAlloc and belongs to the String after Adopt, so the test does
    // not free it. It has no terminator; Adopt makes it 3 + 2 bytes and adds the zeros.
    char* block = static_cast<char*>(CheckedAlloc(3));
    std::memcpy(block, "xyz", 3);
    String adopted;
    adopted.Adopt(block, 3);
    EXPECT_EQ(Std(adopted), "xyz");
    EXPECT_EQ(adopted.AllocatedLength(), 5);
    EXPECT_EQ(adopted.Integrity(), 0);

    String a("a"), b("bb");
    a.Swap(b);
    EXPECT_EQ(Std(a), "bb");
    EXPECT_EQ(Std(b), "a");
    a.MoveFrom(b);
    EXPECT_EQ(Std(a), "a");
    EXPECT_EQ(b.Data(), nullptr);
    String c(std::move(a));
    EXPECT_EQ(Std(c), "a");
    EXPECT_EQ(a.Length(), 0);
}

TEST(StringTest, AppendForms) {
    String s;
    // INT64_MIN has no positive counterpart in 64 bits, so turning its sign around before writing
    // the digits would overflow.
    s.Append("ab").Append('c').Append(String("de")).AppendDecimal(-42).AppendDecimal(INT64_MIN);
    EXPECT_EQ(Std(s), "abcde-42-9223372036854775808");
    s.Clear();
    s.AppendList({"x", "y", nullptr, "never"});
    EXPECT_EQ(Std(s), "xy");
    // The second call adds nothing: the text already begins with a backslash and keeps just the
    // one.
    s.PrependChar('\\').PrependChar('\\');
    EXPECT_EQ(Std(s), "\\xy");
    s.AssignFormat("%s=%d (%c) %05u %%", "n", -3, 'q', 42u);
    EXPECT_EQ(Std(s), "n=-3 (q) 00042 %");
    s.AppendFormat(" %s", String("more"));
    EXPECT_EQ(Std(s), "n=-3 (q) 00042 % more");
    // A long result is cut at 65535 bytes.
    std::string longText(70000, 'z');
    String cut;
    cut.AppendFormat("%s", longText.c_str());
    EXPECT_EQ(cut.Length(), 65535);
}

// ---------------------------------------------------------------------------------------------------------
// Access and cutting

TEST(StringTest, Access) {
    String s("AB\x01\xFF");
    EXPECT_EQ(s.CharAt(3), 0xFF);
    EXPECT_EQ(s.CharAt(4), 0);
    EXPECT_EQ(s.CharAt(-1), 0);
    EXPECT_EQ(s.FirstChar(), 'A');
    EXPECT_EQ(s.LastChar(), 0xFF);
    EXPECT_EQ(String().LastChar(), 0);
    EXPECT_EQ(s.ReadBigEndian16(0), 0x4142u);
    // A read that does not lie wholly in the text gives all bits set, without mixing in the bytes
    // that are there. At 3 one byte of two is left, at 1 three of four.
    EXPECT_EQ(s.ReadBigEndian16(3), 0xFFFFu);
    EXPECT_EQ(s.ReadBigEndian32(0), 0x414201FFu);
    EXPECT_EQ(s.ReadBigEndian32(1), 0xFFFFFFFFu);
    EXPECT_EQ(s.ReadBigEndian32(-1), 0xFFFFFFFFu);
    EXPECT_TRUE(s.SetCharAt(0, 'a'));
    EXPECT_FALSE(s.SetCharAt(4, 'a'));
    EXPECT_EQ(s.CharAt(0), 'a');

    String w = W("hi");
    EXPECT_EQ(w.WideLength(), 2);
    EXPECT_EQ(w.WideCharAt(1), u'i');
    // Past the end the wide form gives 0xFFFF, where CharAt gives 0.
    EXPECT_EQ(w.WideCharAt(2), 0xFFFF);

    struct Case {
        // A negative start counts as 0 and does not shorten the count, so (-3, 2) gives "ab". A
        // count of -1 gives an empty text; the rest needs All.
        int start, count;
        const char* result;
    } cases[] = {{0, All, "abcdef"}, {-3, 2, "ab"}, {4, 10, "ef"}, {6, 1, ""}, {2, 0, ""}, {2, -1, ""}};
    for (const Case& c : cases) EXPECT_EQ(Std(String("abcdef").Substring(c.start, c.count)), c.result);
    EXPECT_EQ(Std(String("abcdef").Right(2)), "ef");
}

TEST(StringTest, Cutting) {
    String s("key=value=more");
    String head;
    s.MoveHeadTo(4, head);
    EXPECT_EQ(Std(head), "key=");
    EXPECT_EQ(Std(s), "value=more");

    String before("x"), after("y");
    // When the separator is missing, both outputs keep what they held. When it is found, it goes
    // into neither part.
    EXPECT_FALSE(s.SplitAtFirst("::", before, after));
    EXPECT_EQ(Std(before), "x");
    EXPECT_TRUE(s.SplitAtFirst("=", before, after));
    EXPECT_EQ(Std(before), "value");
    EXPECT_EQ(Std(after), "more");
    EXPECT_TRUE(String("C:\\dir\\file.txt").SplitAtLast('\\', before, after));
    EXPECT_EQ(Std(before), "C:\\dir");
    EXPECT_EQ(Std(after), "file.txt");

    String lines("first\r\nsecond\n\rthird");
    EXPECT_EQ(Std(lines.TakeFirstLine()), "first");
    EXPECT_EQ(Std(lines.TakeFirstLine()), "second");
    EXPECT_EQ(Std(lines), "third");
    EXPECT_EQ(Std(lines.TakeFirstLine()), "third");
    EXPECT_TRUE(lines.IsEmpty());

    // TakeQuoted needs a quote at the given position, and 0 holds an r. From 4 it takes the part
    // up to the closing quote, makes one quote of each doubled one and cuts it all out, so two
    // blanks remain side by side. Without a closing quote it changes nothing.
    String q("run \"say \"\"hi\"\"\" now");
    String part;
    EXPECT_FALSE(q.TakeQuoted(0, part));
    EXPECT_TRUE(q.TakeQuoted(4, part));
    EXPECT_EQ(Std(part), "say \"hi\"");
    EXPECT_EQ(Std(q), "run  now");
    String open("\"unclosed");
    EXPECT_FALSE(open.TakeQuoted(0, part));
    EXPECT_EQ(Std(open), "\"unclosed");
}

// The number keeps its width, so 009 becomes 010, and 9 grows to 10. A minus before it is a sign
// unless ignoreSign is set: "x-5" plus 10 gives "x5", or "x-15" when the 5 is read alone. Without
// a number valueWhenNone is appended as it is, the amount not added; INT32_MIN means append
// nothing.
TEST(StringTest, TrailingAndFirstNumbers) {
    struct Case {
        const char* text;
        int amount, valueWhenNone;
        bool ignoreSign;
        const char* result;
    } cases[] = {
        {"file009", 1, INT32_MIN, false, "file010"}, {"v1.9", 1, INT32_MIN, false, "v1.10"},
        {"x-5", 10, INT32_MIN, false, "x5"},         {"x-5", 10, INT32_MIN, true, "x-15"},
        {"a01", -3, INT32_MIN, false, "a-02"},       {"copy", 1, 2, false, "copy2"},
        {"copy", 1, INT32_MIN, false, "copy"},       {"", 1, 0, false, "0"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.AddToTrailingNumber(c.amount, c.valueWhenNone, c.ignoreSign);
        EXPECT_EQ(Std(s), c.result) << c.text;
    }
    // Unlike the trailing number, the first one loses its leading zeros: 007 plus 1 gives 8.
    struct FirstCase {
        const char* text;
        int amount;
        const char* result;
    } firstCases[] = {{"v007b12", 1, "v8b12"}, {"none", 5, "none5"}, {"99", 1, "100"}};
    for (const FirstCase& c : firstCases) {
        String s(c.text);
        s.AddToFirstNumber(c.amount);
        EXPECT_EQ(Std(s), c.result) << c.text;
    }
}

TEST(StringTest, TrimAndUnquote) {
    EXPECT_EQ(Std(String(" \t a b \r\n").Trim()), "a b");
    EXPECT_EQ(Std(String(" \t a b \r\n").TrimLeft()), "a b \r\n");
    EXPECT_EQ(Std(String(" \t a b \r\n").TrimRight()), " \t a b");
    EXPECT_EQ(Std(String("xxaxx").Trim("x")), "a");
    EXPECT_EQ(Std(String("  ").Trim()), "");
    EXPECT_EQ(Std(String("path\\\\\\").TrimRightRun('\\')), "path");
    EXPECT_EQ(Std(String("000120").TrimLeftRun('0')), "120");
    EXPECT_EQ(Std(String("abcdef").DropRight(2).DropLeft(1)), "bcd");
    EXPECT_EQ(Std(String("abc").DropRight(10)), "");
    // A NUL inside the text is not part of any trim set.
    String nul("a\0 ", 3);
    // Only the blank goes. A search that took the zero ending the set for one of its characters
    // would cut the NUL as well and give 1.
    EXPECT_EQ(nul.Trim().Length(), 2);

    // Unquote needs a quote at both ends and at least two characters; a single quote is not its
    // own pair.
    struct Case {
        const char* text;
        bool changed;
        const char* result;
    } cases[] = {{"\"a b\"", true, "a b"}, {"\"\"", true, ""}, {"\"", false, "\""}, {"\"a", false, "\"a"},
                 {"a\"", false, "a\""}};
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.Unquote(), c.changed) << c.text;
        EXPECT_EQ(Std(s), c.result);
    }
    String lines("one\r\ntwo");
    lines.RemoveFirstLine();
    EXPECT_EQ(Std(lines), "two");
    lines.RemoveFirstLine();
    EXPECT_TRUE(lines.IsEmpty());
    EXPECT_EQ(Std(W("  hi \r").WideTrim().Narrowed()), "hi");
}

// ---------------------------------------------------------------------------------------------------------
// Line breaks

TEST(StringTest, LineBreaks) {
    // Breaks are read from left to right. In "a\n\r\n" the first two characters form a pair and
    // the last stands alone: two breaks, both rewritten. The result counts the rewritten ones, so
    // CR LF throughout gives 0.
    struct Case {
        const char* text;
        int trailing;
        const char* normalised;
        int changes;
    } cases[] = {
        {"a\r\nb", 0, "a\r\nb", 0},         {"a\nb\rc", 0, "a\r\nb\r\nc", 2},
        {"a\n\rb", 0, "a\r\nb", 1},         {"a\r\n\r\n", 2, "a\r\n\r\n", 0},
        {"a\n\r\n", 2, "a\r\n\r\n", 2},     {"a\r\r", 2, "a\r\n\r\n", 2},
        {"", 0, "", 0},                     {"\n", 1, "\r\n", 1},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.CountTrailingLineBreaks(), c.trailing) << c.text;
        EXPECT_EQ(s.NormalizeLineBreaks(), c.changes) << c.text;
        EXPECT_EQ(Std(s), c.normalised);
    }

    // Without flags LineEnd gives the position after the break, with LineEndAtBreak the break
    // itself, 2 instead of 4. A break between quotes is passed over with LineEndSkipQuoted, giving
    // 8 instead of 4, and an unclosed quote hides the break after it.
    struct EndCase {
        const char* text;
        int start, flags, end;
    } ends[] = {
        {"ab\r\ncd", 0, 0, 4},          {"ab\r\ncd", 0, LineEndAtBreak, 2},   {"ab\n\rcd", 0, 0, 4},
        {"ab\n\ncd", 0, 0, 3},          {"ab\r\ncd", 4, 0, -1},               {"ab\r\ncd", 4, LineEndOrLength, 6},
        {"a\"x\ny\"b\nc", 0, 0, 4},    {"a\"x\ny\"b\nc", 0, LineEndSkipQuoted, 8},
        {"a\"x\ny", 0, LineEndSkipQuoted, -1}, {"a\"x\ny", 0, LineEndSkipQuoted | LineEndOrLength, 5},
    };
    for (const EndCase& c : ends) EXPECT_EQ(String(c.text).LineEnd(c.start, c.flags), c.end) << c.text << c.flags;
}

// ---------------------------------------------------------------------------------------------------------
// Case and comparison

TEST(StringTest, CaseRules) {
    String s("Abc \xC9t\xE9 \xFF");
    EXPECT_EQ(Std(String(s).ToUpper()), "ABC \xC9T\xE9 \xFF");  // 8-bit: ASCII letters only
    EXPECT_EQ(Std(String(s).ToLower()), "abc \xC9t\xE9 \xFF");

    String w = W("Abc \xC9t\xE9 \xFF \xD7\xF7");  // the multiplication and division signs stay
    String upper = String(w).WideToUpper();
    // The capital of U+00FF is U+0178, outside Latin-1, while U+00D7 and U+00F7 lie 0x20 apart
    // like a letter pair and are none. Moving by 0x20 alone would get all three wrong.
    std::u16string expectedUpper = u"ABC \u00C9T\u00C9 \u0178 \u00D7\u00F7";
    EXPECT_EQ(std::u16string(upper.WideText(), static_cast<size_t>(upper.WideLength())), expectedUpper);
    String lower = String(upper).WideToLower();
    std::u16string expectedLower = u"abc \u00E9t\u00E9 \u00FF \u00D7\u00F7";
    EXPECT_EQ(std::u16string(lower.WideText(), static_cast<size_t>(lower.WideLength())), expectedLower);
    EXPECT_TRUE(W("\xC9T\xC9").WideEqualsNoCase(W("\xE9t\xE9")));
    EXPECT_EQ(String("a,b,,c").CountChar(','), 3);
}

TEST(StringTest, Comparisons) {
    EXPECT_TRUE(String().Equals(nullptr));
    EXPECT_TRUE(String().Equals(""));
    EXPECT_TRUE(String("") == String());
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_FALSE(String("abc") == "abcd");
    EXPECT_TRUE(String("ABC").EqualsNoCase("abc"));
    EXPECT_FALSE(String("\xC9").EqualsNoCase("\xE9"));
    EXPECT_FALSE(String("ABC").EqualsNoCase("abcd"));
    EXPECT_LT(String("abc").Compare(String("abd")), 0);
    EXPECT_LT(String("ab").Compare(String("abc")), 0);
    EXPECT_GT(String("\xE9").Compare(String("z")), 0);  // unsigned bytes
    EXPECT_EQ(String("ABC").CompareNoCase(String("abc")), 0);
    EXPECT_TRUE(String("Setup.exe").EndsWith(".EXE", true));
    EXPECT_FALSE(String("Setup.exe").EndsWith(".EXE"));
    EXPECT_TRUE(String("Setup.exe").StartsWith("Set"));
    EXPECT_TRUE(String("Setup.exe").StartsWith(""));
    EXPECT_FALSE(String("Se").StartsWith("Set"));
    EXPECT_EQ(String("abcdef").CompareFirst("abcxyz", 3), 0);
    EXPECT_LT(String("ab").CompareFirst("abc", 3), 0);
    EXPECT_EQ(String("ABc").CompareFirst("abC", 3, true), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Search

struct FindCase {
    const char* text;
    const char* pattern;
    int start;
    int flags;
    int result;
};

// A backward search takes start as the end of the searched part. In "abcabc" with start 5 the
// second "abc" would end at 6, so the first at 0 is found; with start 0 nothing fits.
TEST(StringTest, Find) {
    // A whole word has no word character beside it: the hit at 3 in "concat cat" follows an n, so
    // 7 is found. The underscore is a word character, the byte 0xE9 only with
    // FindHighBytesAreWord. An unclosed quote covers the rest of the text. The literals are split
    // after \xE9 because the c that follows is a hex digit and would join the escape.
    const FindCase cases[] = {
        {"concat cat", "cat", 0, 0, 3},
        {"concat cat", "cat", 0, FindWholeWord, 7},
        {"cat_x cat", "cat", 0, FindWholeWord, 6},
        {"a.a.a", "a", All, FindBackward, 4},
        {"abcabc", "abc", 5, FindBackward, 0},
        {"abcabc", "abc", 0, FindBackward, -1},
        {"abcabc", "ABC", 1, FindIgnoreCase, 3},
        {"abcabc", "ABC", 1, 0, -1},
        {"abcabc", "b", 0, FindReturnEnd, 2},
        {"abcabc", "b", -5, 0, 1},
        {"x\"a,b\",c", ",", 0, FindSkipQuoted, 6},
        {"x\"a,b\",c", ",", 0, 0, 3},
        {"x\"a,b", ",", 0, FindSkipQuoted, -1},
        {"a,\"b,c\"", ",", All, FindSkipQuoted | FindBackward, 1},
        {"hello world", "ow", 0, FindCharacterSet, 4},
        {"hello world", "ow", All, FindCharacterSet | FindBackward, 7},
        {"hello world", "OW", 5, FindCharacterSet | FindIgnoreCase, 6},
        {"a1b2", "?2", 0, FindQuestionMark, 2},
        {"a1b2", "?2", 0, 0, -1},
        {"\xC4", "\xE4", 0, FindIgnoreCase, -1},
        {"\xE9" "cat cat", "cat", 0, FindWholeWord, 1},
        {"\xE9" "cat cat", "cat", 0, FindWholeWord | FindHighBytesAreWord, 5},
        {"", "a", 0, 0, -1},
        {"abc", "", 0, 0, -1},
        {"ab", "abc", 0, 0, -1},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(String(c.text).Find(c.pattern, c.start, c.flags), c.result)
            << "\"" << c.text << "\" \"" << c.pattern << "\" start " << c.start << " flags " << c.flags;
}

TEST(StringTest, WildcardFind) {
    // A "*" takes as little as it can: "c*t" in "the cat sat" ends at 7 and not at 11. A pattern
    // that begins or ends with "*" finds nothing, and neither does a wildcard search backward.
    const int wc = FindWildcard;
    const FindCase cases[] = {
        {"the cat sat", "c*t", 0, wc, 4},
        {"the cat sat", "c*t", 0, wc | FindReturnEnd, 7},
        {"xx cat dog", "c*g", 0, wc | FindReturnEnd, 10},
        // A "*" must not span a line break: the first "b" cannot be used, the search backtracks to the next.
        {"ab\ncd xb cd", "b*d", 0, wc, 7},
        {"ab\ncd xb cd", "b*d", 0, wc | FindWildcardSpansLines, 1},
        {"ab\ncd", "b*d", 0, wc, -1},
        {"abc", "*c", 0, wc, -1},
        {"abc", "a*", 0, wc, -1},
        {"xa*b", "a**b", 0, wc, 1},
        {"xa*b", "a**b", 0, 0, -1},
        {"a-b-c-d", "a*c*d", 0, wc, 0},
        {"a-b-c", "a*c*d", 0, wc, -1},
        {"concat-dog cat-dog", "cat*dog", 0, wc | FindWholeWord, 11},
        {"CAT dog", "cat*DOG", 0, wc | FindIgnoreCase, 0},
        {"c1t", "c?t*t", 0, wc | FindQuestionMark, -1},
        {"c1t-t", "c?t*t", 0, wc | FindQuestionMark, 0},
        {"the cat sat", "c*t", All, wc | FindBackward, -1},
        {"ab ab", "a*b", 2, wc, 3},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(String(c.text).Find(c.pattern, c.start, c.flags), c.result)
            << "\"" << c.text << "\" \"" << c.pattern << "\" start " << c.start << " flags " << c.flags;

    // A pattern of very many portions, with backtracking over line breaks near the end.
    std::string pattern;
    // 50000 portions fit into 60000 x only because a "*" may match nothing; one nested call for
    // each would go 50000 deep. The x before the line break cannot begin a match unless the "*"
    // may cross the break, hence 2 without the flag and 0 with it.
    for (int i = 0; i < 50000; ++i) pattern += "x*";
    pattern += "y";
    std::string text = "x\n" + std::string(60000, 'x') + "y";
    String big(text.c_str());
    EXPECT_EQ(big.Find(pattern.c_str(), 0, FindWildcard), 2);
    EXPECT_EQ(big.Find(pattern.c_str(), 0, FindWildcard | FindWildcardSpansLines), 0);
}

TEST(StringTest, WideFind) {
    String w = W("Concat \xC9T\xC9 cat");
    // Positions count 16-bit units, not bytes.
    EXPECT_EQ(w.WideFind(u"cat"), 3);
    EXPECT_EQ(w.WideFind(u"cat", 0, FindWholeWord), 11);
    EXPECT_EQ(w.WideFind(u"\u00E9t\u00E9", 0, FindIgnoreCase), 7);
    EXPECT_EQ(w.WideFind(u"\u00E9t\u00E9", 0, 0), -1);
    EXPECT_EQ(w.WideFind(u"cat", All, FindBackward), 11);
}

// ---------------------------------------------------------------------------------------------------------
// Replace

TEST(StringTest, Replace) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        // skip passes over that many matches before max begins to count: 1 and 1 turn "a.a.a" into
        // "a.bb.a". Backward, the count runs from the end, and start 3 leaves the a at 4 alone.
        int flags, start, max, skip;
        const char* after;
        // The number of replacements, but with ReplaceFirstOnly the position of the one replaced,
        // or -1. An empty pattern and a wildcard searched backward change nothing.
        int result;
    } cases[] = {
        {"%VERSION% and %version%", "%Version%", "1.2", FindIgnoreCase, 0, All, 0, "1.2 and 1.2", 2},
        {"%VERSION% and %version%", "%Version%", "1.2", 0, 0, All, 0, "%VERSION% and %version%", 0},
        {"aaa", "a", "aa", 0, 0, All, 0, "aaaaaa", 3},
        {"aaa", "aa", "a", 0, 0, All, 0, "aa", 1},
        {"one two one", "one", "ONE", 0, 0, All, 0, "ONE two ONE", 2},
        {"abcabc", "b", "XY", ReplaceFirstOnly, 0, All, 0, "aXYcabc", 1},
        {"abcabc", "b", "X", ReplaceFirstOnly, 2, All, 0, "abcaXc", 4},
        {"abcabc", "z", "X", ReplaceFirstOnly, 0, All, 0, "abcabc", -1},
        {"a.a.a", "a", "b", 0, 0, All, 1, "a.b.b", 2},
        {"a.a.a", "a", "bb", 0, 0, 1, 1, "a.bb.a", 1},
        {"aXaXa", "a", "b", 0, 1, All, 0, "aXbXb", 2},
        {"a-a-a", "a", "bb", FindBackward, All, 1, 0, "a-a-bb", 1},
        {"a-a-a", "a", "b", FindBackward, All, 2, 0, "a-b-b", 2},
        {"a-a-a", "a", "bb", FindBackward, 3, All, 0, "bb-bb-a", 2},
        {"file1.txt file2.txt", "file?.txt", "doc?.bak", FindQuestionMark, 0, All, 0, "doc1.bak doc2.bak", 2},
        {"ab-cd", "?\?-?\?", "?\?+?", FindQuestionMark, 0, All, 0, "ab+c", 1},
        {"ab", "?\?", "?\??", FindQuestionMark, 0, All, 0, "ab?", 1},
        {"cat concat cat", "cat", "dog", FindWholeWord, 0, All, 0, "dog concat dog", 2},
        {"x = [abc] y [d]", "[*]", "()", FindWildcard, 0, All, 0, "x = () y ()", 2},
        {"k=v1;k=v22;", "k=?*;", "?;", FindWildcard | FindQuestionMark, 0, All, 0, "v;v;", 2},
        {"abc", "", "x", 0, 0, All, 0, "abc", 0},
        {"abc", "", "x", ReplaceFirstOnly, 0, All, 0, "abc", -1},
        {"abc", "b", "x", 0, 0, 0, 0, "abc", 0},
        {"abc", "b", "x", FindWildcard | FindBackward, 0, All, 0, "abc", 0},
        {"abc", "abc", "", 0, 0, All, 0, "", 1},
        {"abc", "b", nullptr, 0, 0, All, 0, "ac", 1},
        {"a\"b\"b", "b", "x", FindSkipQuoted, 0, All, 0, "a\"b\"x", 1},
        {"", "a", "b", 0, 0, All, 0, "", 0},
    };
    for (const Case& c : cases) {
        String s(c.text);
        int result = s.Replace(c.pattern, c.replacement, c.flags, c.start, c.max, c.skip);
        EXPECT_EQ(Std(s), c.after) << c.text << " / " << c.pattern << " -> " << (c.replacement ? c.replacement : "");
        EXPECT_EQ(result, c.result) << c.text << " / " << c.pattern;
        EXPECT_EQ(s.Integrity(), 0);
    }
}

TEST(StringTest, ReplaceBuildsUnequalResultInOneBlock) {
    String s;
    for (int i = 0; i < 1000; ++i) s.Append("ab");
    // Each replacement adds two characters, so 2000 become 4000. Growing by the appending rule
    // would leave a larger block than 4000 + 40.
    EXPECT_EQ(s.Replace("a", "xyz"), 1000);
    EXPECT_EQ(s.Length(), 4000);
    EXPECT_EQ(s.AllocatedLength(), 4040);  // one exact-fit block for the new text
    EXPECT_EQ(Std(s.Substring(0, 8)), "xyzbxyzb");
    // A pattern or replacement taken from the text itself.
    String self("abcabc");
    // The pattern points into the text itself, at "bcabc", and further down the replacement does.
    // Both have to stay readable until the new text is built.
    EXPECT_EQ(self.Replace(self.Text() + 1, "Z"), 1);
    EXPECT_EQ(Std(self), "aZ");
    String self2("abab");
    String pattern = self2.Substring(0, 2);
    EXPECT_EQ(self2.Replace(pattern.Text(), self2.Text() + 2), 2);
    EXPECT_EQ(Std(self2), "abab");
}

TEST(StringTest, WideReplace) {
    String w = W("%VERSION% or %version%");
    EXPECT_EQ(w.WideReplace(u"%Version%", u"2.0", FindIgnoreCase), 2);
    EXPECT_EQ(Std(w.Narrowed()), "2.0 or 2.0");
    String latin = W("\xC9t\xE9 \xE9T\xC9");
    EXPECT_EQ(latin.WideReplace(u"\u00E9t\u00E9", u"x", FindIgnoreCase), 2);
    EXPECT_EQ(Std(latin.Narrowed()), "x x");
    String a = W("aaa");
    EXPECT_EQ(a.WideReplace(u"a", u"aa"), 3);
    EXPECT_EQ(a.WideLength(), 6);
}

// ---------------------------------------------------------------------------------------------------------
// Split

TEST(StringTest, Split) {
    struct Case {
        std::string text;
        const char* separators;
        // Empty pieces are dropped unless SplitKeepEmpty is set, and trimming comes first, so a
        // piece of blanks counts as empty. After unquoting a piece is trimmed once more: the
        // quoted " a " gives "a". SplitUndoubleQuotes works only on a piece that lost its quotes.
        // A doubled separator or one after a backslash becomes part of the piece, and an escaped
        // quote does not end quoted text.
        int flags;
        const char* pieces;
        int count;
    } cases[] = {
        {"a,,b,", ",", 0, "a|b", 2},
        {"a,,b,", ",", SplitKeepEmpty, "a||b|", 4},
        {",a", ",", SplitKeepEmpty, "|a", 2},
        {"a;b,c", ",;", 0, "a|b|c", 3},
        {std::string("a\0b", 3), ",", SplitAtNul, "a|b", 2},
        {"l1\r\nl2\n\rl3\rl4\n\nl5", "", SplitAtLineBreaks, "l1|l2|l3|l4|l5", 5},
        {"l1\n\nl2", "", SplitAtLineBreaks | SplitKeepEmpty, "l1||l2", 3},
        {" a , b ,  ", ",", SplitTrim, "a|b", 2},
        {" a , b ,  ", ",", SplitTrim | SplitKeepEmpty, "a|b|", 3},
        {"\"a,b\",c", ",", SplitSkipQuoted, "\"a,b\"|c", 2},
        {"\"a,b\",c", ",", SplitSkipQuoted | SplitUnquote, "a,b|c", 2},
        {"\"a\"\"b\",c", ",", SplitSkipQuoted | SplitUnquote, "a\"\"b|c", 2},
        {"\"a\"\"b\",c", ",", SplitSkipQuoted | SplitUnquote | SplitUndoubleQuotes, "a\"b|c", 2},
        {"a\"\"b,c", ",", SplitSkipQuoted | SplitUnquote | SplitUndoubleQuotes, "a\"\"b|c", 2},
        {" \" a \" ,b", ",", SplitTrim | SplitUnquote, "a|b", 2},
        {"a,b\r\nc", ",", SplitKeepSeparator | SplitAtLineBreaks, "a,|b\r\n|c", 3},
        {"a,,b,c", ",", SplitDoubledSeparator, "a,b|c", 2},
        {"a\\,b,c", ",", SplitBackslashEscape, "a,b|c", 2},
        {"\"a\\\"b,c\",d", ",", SplitBackslashEscape | SplitSkipQuoted, "\"a\"b,c\"|d", 2},
        {"abc", ",", 0, "abc", 1},
        {"", ",", SplitKeepEmpty, "", 0},
    };
    for (const Case& c : cases) {
        String s(c.text.data(), static_cast<int>(c.text.size()));
        Array<String> pieces;
        EXPECT_EQ(s.Split(pieces, c.separators, c.flags), c.count) << c.text << " flags " << c.flags;
        EXPECT_EQ(Joined(pieces), c.pieces) << c.text << " flags " << c.flags;
    }
    // Pieces are appended to what the list holds.
    Array<String> pieces;
    pieces.Append(String("old"));
    String("x y").Split(pieces, " ");
    EXPECT_EQ(Joined(pieces), "old|x|y");

    Array<String> wide;
    EXPECT_EQ(W(" a ;\"b;c\"").WideSplit(wide, u";", SplitTrim | SplitSkipQuoted | SplitUnquote), 2);
    EXPECT_EQ(Joined(wide, true), "a|b;c");
}

// ---------------------------------------------------------------------------------------------------------
// Numbers

TEST(StringTest, ParseIntegers) {
    // Commas count only between digits and only with ParseThousands, so "1,,2" stops after the 1.
    // ParseEatComma takes one comma after the number, but a blank before that comma needs
    // ParseSkipTrailingSpace. 4294967297 is 2^32 + 1 and wraps to 1.
    struct Case {
        const char* text;
        int flags;
        int64_t value;  // the 32-bit result
        int consumed;
    } cases[] = {
        {" 1,234 ", ParseSkipLeadingSpace | ParseSkipTrailingSpace | ParseThousands, 1234, 7},
        {" 1,234 ", ParseSkipLeadingSpace, 1, 2},
        {"abc", ParseErrorValue, INT32_MIN, 0},
        {"abc", 0, 0, 0},
        {"-17x", 0, -17, 3},
        {"+17", 0, 17, 3},
        {"-17", ParseNoSign, 0, 0},
        {"-17", ParseNoSign | ParseErrorValue, INT32_MIN, 0},
        {"12, 13", ParseEatComma, 12, 3},
        {"12 , 13", ParseEatComma | ParseSkipTrailingSpace, 12, 5},
        {"1,,2", ParseThousands, 1, 1},
        {",12", ParseThousands, 0, 0},
        {"4294967297", 0, 1, 10},  // no overflow test: the value wraps
        {"\t\r\n 5", ParseSkipLeadingSpace, 5, 5},
        {"", ParseErrorValue, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        // The parser moves the pointer passed to it. Without a number it gives 0, or INT32_MIN
        // with ParseErrorValue, and the pointer stays.
        EXPECT_EQ(ParseInt32(p, c.flags), c.value) << "\"" << c.text << "\" " << c.flags;
        EXPECT_EQ(p - c.text, c.consumed) << "\"" << c.text << "\" " << c.flags;
        // The wide parser reads the same.
        String w = W(c.text);
        const char16_t* q = w.WideText();
        EXPECT_EQ(ParseInt32(q, c.flags), c.value);
        EXPECT_EQ(q - w.WideText(), c.consumed);
    }
    const char* p = "xyz";
    // The 32-bit error value with its sign extended, not INT64_MIN.
    EXPECT_EQ(ParseInt64(p, ParseErrorValue), static_cast<int64_t>(0xFFFFFFFF80000000ull));
    p = "-9223372036854775807";
    EXPECT_EQ(ParseInt64(p, 0), -9223372036854775807LL);

    // ToInt64 takes no sign, so "-12" gives 0. FirstNumber searches the text and takes signs and
    // thousands commas.
    EXPECT_EQ(String("12-34").ToInt64(), 12);
    EXPECT_EQ(String("-12").ToInt64(), 0);
    EXPECT_EQ(String("Version 1,234.5").FirstNumber(), 1234);
    EXPECT_EQ(String("size -42 kB").FirstNumber(), -42);
    EXPECT_EQ(String("none").FirstNumber(), 0);
    EXPECT_DOUBLE_EQ(String("about .5 s").FirstFloat(), 0.5);
    EXPECT_EQ(String("abc").FindNumberStart(), -1);
    int position = 0, length = 0;
    EXPECT_TRUE(String("ab123c4").FindDigitRun(position, length));
    EXPECT_EQ(position, 2);
    EXPECT_EQ(length, 3);
    EXPECT_FALSE(String("abc").FindDigitRun(position, length));
    int at = 2;
    EXPECT_EQ(String("x=-15;").ReadSigned(at), -15);
    EXPECT_EQ(at, 5);
    at = 6;
    EXPECT_EQ(String("x=-15;").ReadSigned(at), INT32_MIN);
}

TEST(StringTest, ParseFloats) {
    // A sign is used up even when no digit follows it: "- 3.5" gives 0 after one character, and
    // -3.5 only with ParseBlanksAfterSign. A point may stand first or last but not alone. In the
    // last row blank, number, blank and comma make 1 + 4 + 1 + 1 = 7.
    struct Case {
        const char* text;
        int flags;
        double value;
        int consumed;
    } cases[] = {
        {"2.5", 0, 2.5, 3},
        {".5", 0, 0.5, 2},
        {"5.", 0, 5.0, 2},
        {"-0.125x", 0, -0.125, 6},
        {"- 3.5", 0, 0.0, 1},
        {"- 3.5", ParseBlanksAfterSign, -3.5, 5},
        {"1,000.25", ParseThousands, 1000.25, 8},
        {"0.1", 0, 0.1, 3},
        {"123456789012345678901234", 0, 123456789012345678901234.0, 24},
        {"1e5", 0, 1.0, 1},  // no exponent
        {".", ParseErrorValue, -1.7e308, 0},
        {"x", 0, 0.0, 0},
        {" 7.25 ,8", ParseSkipLeadingSpace | ParseSkipTrailingSpace | ParseEatComma, 7.25, 7},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        EXPECT_DOUBLE_EQ(ParseFloat(p, c.flags), c.value) << c.text;
        EXPECT_EQ(p - c.text, c.consumed) << c.text;
        String w = W(c.text);
        const char16_t* q = w.WideText();
        EXPECT_DOUBLE_EQ(ParseFloat(q, c.flags), c.value) << c.text;
    }
}

// Long decimals go through the exact division: the nearest double, ties to even, as the C library's strtod
// (the reference here) gives it, from the largest values down to the subnormal ones.
TEST(StringTest, ParseFloatRoundsLongDecimalsExactly) {
    auto small = [](size_t zeros, const char* digits) {  // "0." then the zeros, then the digits
        std::string text = "0.";
        text.append(zeros, '0');
        return text.append(digits);
    };
    // Above 2^53 doubles lie 2 apart, so 9007199254740993 is midway between two of them and goes
    // to the even one below; a small digit far after the point is enough to send it up. The two
    // 309-digit numbers are the largest double and the midpoint between it and 2^1024, which
    // rounds to infinity.
    std::vector<std::string> texts = {
        "9007199254740993",                      // 2^53 + 1: a tie, to even
        "9007199254740995",                      // 2^53 + 3: a tie, to even (up)
        "9007199254740993.0000000000000000001",  // just above the tie
        "0.1000000000000000055511151231257827021181583404541015625",  // the double nearest 0.1, exactly
        "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368",
        "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792",
        small(323, "4940656458412465441765687928682213723651"),  // 2^-1074
        small(323, "2470328229206232720882538"), // half of it: 0
        small(323, "2470328229206232720882539"), // just above: 2^-1074
        small(307, "22250738585072011360574097967091319759348195463516456"),
        "123456789012345678901234567890.123456789012345678901234567890",
    };
    // The fixed seed gives the same 300 texts in each run, so a failure can be repeated.
    std::mt19937_64 random(16);
    for (int i = 0; i < 300; ++i) {
        std::string text = std::to_string(random() % 1000000);
        const int zeros = static_cast<int>(random() % 330);
        text += '.';
        text.append(static_cast<size_t>(zeros), '0');
        const int digits = 1 + static_cast<int>(random() % 40);
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const char* p = text.c_str();
        const double value = ParseFloat(p, 0);
        // EXPECT_EQ and not EXPECT_DOUBLE_EQ, which lets values up to four steps apart pass: here
        // the last bit counts.
        EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << text;
        EXPECT_EQ(p, text.c_str() + text.size()) << text;
    }
    std::string huge = "1";
    huge.append(400, '0').append(".5");
    const char* p = huge.c_str();
    EXPECT_EQ(ParseFloat(p, 0), HUGE_VAL);
}

TEST(StringTest, FormatNumbers) {
    // Precision -1 writes at most six decimals and drops trailing zeros, and a value that rounds
    // to zero loses its minus. 2.5, 0.125 and 0.375 are exact in binary and so real ties, which go
    // to the even digit: 2, 0.12 and 0.38.
    struct FloatCase {
        double value;
        int precision;
        const char* text;
    } floats[] = {
        {2.5, -1, "2.5"},   {3.0, -1, "3"},         {-0.0, -1, "0"},     {-0.0, 2, "0.00"},
        {0.1, -1, "0.1"},   {1234567.0, -1, "1234567"}, {-2.75, -1, "-2.75"}, {1.0 / 3, -1, "0.333333"},
        {2.5, 0, "2"},      {2.5, 3, "2.500"},      {-1e-9, -1, "0"},    {100.0, -1, "100"},
        {0.125, 2, "0.12"}, {0.375, 2, "0.38"},     {1e22, 0, "10000000000000000000000"},
        {0.1, 60, "0.1000000000000000055511151231257827021182"},  // at most 40 decimals
    };
    for (const FloatCase& c : floats) {
        String s;
        s.AppendFloat(c.value, c.precision);
        EXPECT_EQ(Std(s), c.text) << c.value << " " << c.precision;
    }
    // width is the least number of digits; a value of twelve digits is not cut to 8.
    struct HexCase {
        uint64_t value;
        int width;
        const char* text;
    } hexes[] = {{0, 1, "0"}, {255, 1, "FF"}, {255, 4, "00FF"}, {0xDEADBEEFCAFEull, 8, "DEADBEEFCAFE"}, {10, 0, "A"}};
    for (const HexCase& c : hexes) {
        String s;
        s.AppendHex(c.value, c.width);
        EXPECT_EQ(Std(s), c.text);
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('G'), -1);
    EXPECT_EQ(HexDigitChar(10), 'A');
}

// ---------------------------------------------------------------------------------------------------------
// Conversion, classes, checksum, placeholders

TEST(StringTest, WidenNarrowKindChecksum) {
    // Two characters become four bytes. The zero unit at index 2 needs both zero bytes after the
    // text; one would end only an 8-bit text.
    String s("A\xE9");
    String w = s.Widened();
    ASSERT_EQ(w.Length(), 4);
    EXPECT_EQ(w.WideCharAt(0), u'A');
    EXPECT_EQ(w.WideCharAt(1), 0xE9);
    EXPECT_EQ(w.WideText()[2], 0);
    String mixed = String::FromWide(u"A\u0141");  // U+0141 keeps its low byte 0x41
    EXPECT_EQ(Std(mixed.Narrowed()), "AA");

    // FF FE and FE FF are the UTF-16 byte-order marks, low byte first and high byte first. A lone
    // FF is no mark. The a has a literal of its own, since as a hex digit it would join \xFE.
    EXPECT_EQ(String("\xFF\xFE" "a").TextKind(), 3);
    EXPECT_EQ(String("\xFE\xFF").TextKind(), 2);
    EXPECT_EQ(String("\xFF").TextKind(), 1);
    EXPECT_EQ(String("text").TextKind(), 1);

    EXPECT_EQ(String().Checksum(), kChecksumStart);
    EXPECT_EQ(String("\xFF").Checksum(), kChecksumStart);
    EXPECT_EQ(String("\x01\0\0\0", 4).Checksum(), kChecksumStart + 5);
    // From 2 on only four of the 100 bytes asked for exist, the same four as above.
    EXPECT_EQ(String("xx\x01\0\0\0", 6).Checksum(2, 100), kChecksumStart + 5);
    EXPECT_EQ(HashKey(String("key")), DataChecksum("key", 3));

    EXPECT_TRUE(String("abc").IsSevenBit());
    EXPECT_FALSE(String("ab\x80").IsSevenBit());
    EXPECT_FALSE(String::FromWide(u"ab\u0080").WideIsSevenBit());
    EXPECT_TRUE(String("A1f").AllBytes(IsHexDigit));
    EXPECT_FALSE(String("A1g").AllBytes(IsHexDigit));
    EXPECT_TRUE(String("").AllBytes(IsAsciiLetter));
}

TEST(StringTest, PlaceholderExpansion) {
    const String product("Acme Writer"), description("word processor"), windows("C:\\Windows");
    String text("<PRODUCT> is a <Description>; <product> runs from <os>\\system32 <OS>");
    ExpandPlaceholders(text, product, description, windows);
    EXPECT_EQ(Std(text),
              "Acme Writer is a word processor; Acme Writer runs from C:\\Windows\\system32 C:\\Windows");

    // The mark makes this a UTF-16 document, so the 8-bit name is widened as it goes in. The mark
    // stays as unit 0, and the comparison begins at 1.
    String wide = String("\xFF\xFE", 2) + W("<Product> \xE9 <os>");
    ExpandPlaceholdersByKind(wide, String("Caf\xE9"), description, windows);
    EXPECT_EQ(Std(wide.WideSubstring(1).Narrowed()), "Caf\xE9 \xE9 C:\\Windows");
    EXPECT_EQ(wide.WideCharAt(0), 0xFEFF);

    String plain("<product>!");
    ExpandPlaceholdersByKind(plain, product, description, windows);
    EXPECT_EQ(Std(plain), "Acme Writer!");

    // Texts beyond code page 1252 are UTF-8 after a byte-order mark: when the text or a name is, a text with a
    // placeholder comes back in that form, every piece converted (no 8-bit byte inside UTF-8); one without a
    // placeholder stays as it is.
    const String nihon("\xEF\xBB\xBF\xE6\x97\xA5"), cafe("Caf\xE9");
    // E6 97 A5 is UTF-8 for U+65E5, and 0xE9 becomes C3 A9. The mark EF BB BF stands once at the
    // start of a result; the one in front of the name is not carried into the middle.
    struct Case {
        const char* text;
        const String* name;
        const char* expanded;
    } cases[] = {
        {"\xEF\xBB\xBF\xE6\x97\xA5 <product> <os>", &cafe, "\xEF\xBB\xBF\xE6\x97\xA5 Caf\xC3\xA9 C:\\Windows"},
        {"Uninstall <product> \xE9", &nihon, "\xEF\xBB\xBFUninstall \xE6\x97\xA5 \xC3\xA9"},
        {"\xEF\xBB\xBF<product>", &nihon, "\xEF\xBB\xBF\xE6\x97\xA5"},
        {"Caf\xE9 only", &nihon, "Caf\xE9 only"},
        {"\xEF\xBB\xBFno placeholder", &cafe, "\xEF\xBB\xBFno placeholder"},
    };
    for (const Case& c : cases) {
        String text(c.text);
        ExpandPlaceholders(text, *c.name, description, windows);
        EXPECT_EQ(Std(text), c.expanded) << c.text;
    }
    String document = String("\xFF\xFE", 2) + W("<product>");
    ExpandPlaceholdersByKind(document, nihon, description, windows);
    EXPECT_EQ(document.WideSubstring(1).WideCharAt(0), 0x65E5);
    // A Windows folder beyond the code page comes in the "|" form: a UTF-16 document shows the folder itself.
    String inFolder = String("\xFF\xFE", 2) + W("<os>");
    // The bar only announces the UTF-8 after it and does not appear in the result.
    ExpandPlaceholdersByKind(inFolder, product, description, String("|C:\\\xE6\x97\xA5"));
    EXPECT_TRUE(inFolder.WideSubstring(1) == String::FromWide(u"C:\\\u65E5"));
}

}  // namespace
