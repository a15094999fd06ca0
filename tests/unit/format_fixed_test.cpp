// The bounded formatter's %f: the same text as the C library's printf, whose rounding of the exact binary
// value (ties to even) is the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/format.h"

namespace {

std::string Format(const char* format, double v) {
    char out[512];
    FormatInto(out, sizeof out, format, v);
    return out;
}

std::string CFormat(const char* format, double v) {
    char out[512];
    std::snprintf(out, sizeof out, format, v);
    return out;
}

TEST(FormatFixed, MatchesTheCLibrary) {
    const double special[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1e-7, 27.0, 27.02, 27.05, 0.05,
                              0.15, 0.25, 0.35, 9.95, 99.5, 999999.5, 1e15 + 0.5, 123456789.987654321,
                              std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                              4503599627370496.5, 9007199254740993.0, 1e22, 1e23, 0.1, 0.7, 2.675};
    const char* formats[] = {"%f", "%.0f", "%.1f", "%.2f", "%.3f", "%.17f", "%.40f", "%12.3f", "%-12.1f|",
                             "%012.2f", "%lf"};
    for (double v : special)
        for (const char* f : formats) EXPECT_EQ(Format(f, v), CFormat(f, v)) << f << " of " << v;

    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        if (i % 2) v = std::ldexp(static_cast<double>(rng() % 2000000) - 1000000.0, -static_cast<int>(rng() % 30));
        char format[8];
        std::snprintf(format, sizeof format, "%%.%df", static_cast<int>(rng() % 12));
        ASSERT_EQ(Format(format, v), CFormat(format, v)) << format << " of bits " << bits;
    }
}

TEST(FormatFixed, InfinityAndNan) {
    EXPECT_EQ(Format("%.1f", std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(Format("%.1f", -std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(Format("%06.1f", std::numeric_limits<double>::infinity()), "   inf");
    EXPECT_EQ(Format("%.1f", std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(FormatFixed, ArgumentsOfTheWrongKindAreWrittenLiterally) {
    char out[128];
    // A precision on anything but %f, or above 40, is not a placeholder and takes no argument.
    FormatInto(out, sizeof out, "%f|%d|%.1d|%.2s|%.41f|%c", 3, 2.5, 1.0);
    EXPECT_STREQ(out, "%f|%d|%.1d|%.2s|%.41f|%c");
    // Placeholders after a mismatched one still meet their own arguments.
    FormatInto(out, sizeof out, "%d %.1f %s", 1.5, 2.25, "x");
    EXPECT_STREQ(out, "%d 2.2 x");
}

}  // namespace
