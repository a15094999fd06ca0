/*
 * Checks the bounded formatter through its two entry points: FormatBounded, which takes a list of
 * FormatArg, and FormatInto, which takes plain C++ arguments. Most cases run through one helper
 * that checks the terminator and the returned length before the text is compared. Accepted
 * placeholders come first, then those that must come out as written, then the capacity limit and
 * argument conversion.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The 'Z' fill makes a missing terminator show, since no byte after the text is zero by chance.
// The length must equal strlen, so it counts the characters written, without the terminator. A
// capacity above 512 would overrun the local buffer.
std::string Format(const char* format, std::initializer_list<FormatArg> args, int capacity = 256) {
    char out[512];
    std::memset(out, 'Z', sizeof out);
    int n = FormatBounded(out, capacity, format, args);
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(out));
    return out;
}

TEST(FormatTest, Placeholders) {
    struct Case {
        const char* format;
        std::initializer_list<FormatArg> args;
        const char* expected;
    };
    // Width counts the sign, so -42 in %06d gives -00042, six characters. A '-' flag overrides
    // '0', and text is padded with spaces even under '0'. An int -1 in %08X gives eight F digits,
    // not the sixteen of a 64-bit value.
    const Case cases[] = {
        {"plain text", {}, "plain text"},
        {"%s and %s", {"cats", "dogs"}, "cats and dogs"},
        {"%d|%i|%u", {-42, 7, 3000000000u}, "-42|7|3000000000"},
        {"%x %X %08X", {255, 255, 0xBEEFu}, "ff FF 0000BEEF"},
        {"%08X", {-1}, "FFFFFFFF"},
        {"%c%c", {'o', 'k'}, "ok"},
        {"%c", {65}, "A"},
        {"100%%", {}, "100%"},
        {"[%5d][%-5d][%05d][%-05d]", {42, 42, 42, 42}, "[   42][42   ][00042][42   ]"},
        {"[%06d]", {-42}, "[-00042]"},
        {"[%6s][%-6s][%06s]", {"ab", "ab", "ab"}, "[    ab][ab    ][    ab]"},
        {"[%2s]", {"longer"}, "[longer]"},
        {"%ld %lld %hd %I64d %lu %zu", {1, 2, 3, 4, 5u, 6u}, "1 2 3 4 5 6"},
        {"%d", {-9223372036854775807LL - 1}, "-9223372036854775808"},
        {"%u", {18446744073709551615ULL}, "18446744073709551615"},
        {"%s", {static_cast<const char*>(nullptr)}, "(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTest, TextArgumentWithLength) {
    FormatArg part("abcdef");
    // The length bounds the read, so text without a terminator at that point is cut there too.
    part.textLength = 3;
    EXPECT_EQ(Format("<%s>", {part}), "<abc>");
}

// Formats from the payload or Uninstall.DAT may be hostile: nothing they ask for can read an argument that
// is not there or of another kind.
TEST(FormatTest, HostileFormatsAreWrittenLiterally) {
    struct Case {
        const char* format;
        std::initializer_list<FormatArg> args;
        const char* expected;
    };
    const Case cases[] = {
        {"%s %d", {}, "%s %d"},
        {"%s %s %s", {"one"}, "one %s %s"},
        {"%d", {"text"}, "%d"},
        {"%s", {42}, "%s"},
        {"%c", {"x"}, "%c"},
        // A wrong-kind placeholder still uses up its argument: the next one gets its own.
        {"%d %s", {"text", "next"}, "%d next"},
        {"%n%p%f%.2s", {1, 2, 3, 4}, "%n%p%f%.2s"},
        {"%-08lx", {}, "%-08lx"},
        {"%99999999999d", {1}, "%99999999999d"},
        {"%65d", {1}, "%65d"},
        {"end %", {}, "end %"},
        {"end %-0", {}, "end %-0"},
        {"%I64", {}, "%I64"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
    // The widest allowed field still works.
    EXPECT_EQ(Format("%64d", {1}).size(), 64u);
}

TEST(FormatTest, OutputIsCutAtCapacity) {
    EXPECT_EQ(Format("abcdef", {}, 4), "abc");
    EXPECT_EQ(Format("%s", {"abcdef"}, 4), "abc");
    // Capacity includes the terminator: 00000005 keeps five of its eight characters.
    EXPECT_EQ(Format("%08d", {5}, 6), "00000");
    EXPECT_EQ(Format("%d%%", {12345}, 6), "12345");
    EXPECT_EQ(Format("x", {}, 1), "");

    char out[8];
    std::memset(out, 'Z', sizeof out);
    // Unlike snprintf, which would return 6 here, the result is the length after cutting.
    EXPECT_EQ(FormatInto(out, 4, "%s", "abcdef"), 3);
    EXPECT_EQ(out[4], 'Z');  // nothing written past the capacity
    EXPECT_EQ(FormatBounded(out, 0, "abc", {}), 0);
    // The 'a' is left from the "abc" of the FormatInto call above, so these checks depend on their
    // order.
    EXPECT_EQ(out[0], 'a');  // capacity 0 writes nothing at all
    EXPECT_EQ(FormatBounded(nullptr, 10, "abc", {}), 0);
    // A null format still terminates the buffer, replacing that "abc" with an empty string.
    EXPECT_EQ(FormatBounded(out, sizeof out, nullptr, {}), 0);
    EXPECT_STREQ(out, "");
}

TEST(FormatTest, FormatIntoConvertsArguments) {
    char out[64];
    size_t size = 1234;
    long l = -5;
    unsigned char byte = 200;  // promoted to int
    EXPECT_EQ(FormatInto(out, sizeof out, "%u %d %d %s", size, l, byte, "z"), 13);
    EXPECT_STREQ(out, "1234 -5 200 z");
}

}  // namespace
