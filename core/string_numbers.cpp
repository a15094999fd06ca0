// String: number parsing and formatting.
#include <cmath>
#include <cstring>

#include "core/big_number.h"
#include "core/format.h"
#include "core/string.h"
#include "core/text_algorithms.h"

namespace text_algo {

namespace {

// 2^k for -1022 <= k <= 1023, built from its bits.
double PowerOfTwo(int k) {
    const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// numerator / denominator rounded to the nearest double, ties to even (both below 2^1500, numerator not zero).
double RoundedQuotient(BigNumber numerator, BigNumber denominator) {
    // Scaled by 2^s so that the quotient q has 63 or 64 bits: value = (q + rest) * 2^-s.
    const int b = numerator.BitLength() - denominator.BitLength();
    const int s = 63 - b;
    if (s >= 0) numerator.ShiftLeft(s);
    else denominator.ShiftLeft(-s);
    // Long division, one bit of the quotient at a time.
    BigNumber step = denominator;
    step.ShiftLeft(63);
    uint64_t q = 0;
    for (int i = 63; i >= 0; --i) {
        if (numerator.Compare(step) >= 0) {
            numerator.Subtract(step);
            q |= uint64_t{1} << i;
        }
        step.ShiftRight(1);
    }
    const bool sticky = !numerator.IsZero();
    int length = 0;
    for (uint64_t t = q; t != 0; t >>= 1) ++length;
    // The value lies in [2^e, 2^(e+1)); below 2^-1022 fewer bits than 53 are kept. q has 63 or 64 bits, so at
    // least ten are dropped.
    const int e = length - 1 - s;
    int drop = length - 53;
    if (e < -1022) drop += -1022 - e;
    if (drop > 64) return 0.0;
    uint64_t kept = drop == 64 ? 0 : q >> drop;
    const uint64_t rest = drop == 64 ? q : q & ((uint64_t{1} << drop) - 1);
    const uint64_t halfway = uint64_t{1} << (drop - 1);
    if (rest > halfway || (rest == halfway && (sticky || (kept & 1) != 0))) ++kept;
    // kept * 2^(drop - s), in two exact steps (each factor a normal power of two).
    const int k = drop - s;
    const int half = k / 2;
    double value = static_cast<double>(kept);
    value *= PowerOfTwo(half);
    value *= PowerOfTwo(k - half);
    return value;
}

}  // namespace

// The value of a run of decimal digits with `fractionDigits` of them after the point, rounded to the nearest
// double (ties to even). Small values take the fast path (an integer mantissa below 2^53 divided by an exact
// power of ten rounds correctly); others are divided exactly in big-number arithmetic.
double DigitsToDouble(const char* digits, int integerDigits, int fractionDigits, int droppedIntegerDigits) {
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int total = integerDigits + fractionDigits;
    // Leading zeros do not count toward the exact range.
    int first = 0;
    while (first < total && digits[first] == '0') ++first;
    if (total - first <= 15 && fractionDigits <= 22 && droppedIntegerDigits == 0) {
        uint64_t mantissa = 0;
        for (int i = first; i < total; ++i) mantissa = mantissa * 10 + static_cast<unsigned>(digits[i] - '0');
        return static_cast<double>(mantissa) / kPowers[fractionDigits];
    }
    // More than 309 integer digits: beyond the largest double.
    if (integerDigits - first + droppedIntegerDigits > 309) return HUGE_VAL;
    if (first == total) return 0.0;
    BigNumber numerator;
    for (int i = first; i < total; ++i) numerator.MultiplyAdd(10, static_cast<uint32_t>(digits[i] - '0'));
    for (int i = 0; i < droppedIntegerDigits; ++i) numerator.Multiply(10);
    BigNumber denominator(1);
    for (int i = 0; i < fractionDigits; ++i) denominator.Multiply(10);
    return RoundedQuotient(numerator, denominator);
}

}  // namespace text_algo

int32_t ParseInt32(const char*& cursor, int flags) {
    return static_cast<int32_t>(text_algo::ParseInteger<uint32_t>(cursor, flags, 0x80000000u));
}

int64_t ParseInt64(const char*& cursor, int flags) {
    return static_cast<int64_t>(
        text_algo::ParseInteger<uint64_t>(cursor, flags, static_cast<uint64_t>(ParseErrorInt64)));
}

double ParseFloat(const char*& cursor, int flags) {
    return text_algo::ParseFloating(cursor, flags);
}

int32_t ParseInt32(const char16_t*& cursor, int flags) {
    return static_cast<int32_t>(text_algo::ParseInteger<uint32_t>(cursor, flags, 0x80000000u));
}

int64_t ParseInt64(const char16_t*& cursor, int flags) {
    return static_cast<int64_t>(
        text_algo::ParseInteger<uint64_t>(cursor, flags, static_cast<uint64_t>(ParseErrorInt64)));
}

double ParseFloat(const char16_t*& cursor, int flags) {
    return text_algo::ParseFloating(cursor, flags);
}

int64_t String::ToInt64() const {
    const char* p = Text();
    return ParseInt64(p, ParseNoSign);
}

int String::FindNumberStart() const {
    for (int i = 0; i < used_; ++i) {
        char c = buffer_[i];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return i;
    }
    return -1;
}

int32_t String::FirstNumber() const {
    int start = FindNumberStart();
    if (start < 0) return 0;
    const char* p = Text() + start;
    return ParseInt32(p, ParseThousands);
}

double String::FirstFloat() const {
    int start = FindNumberStart();
    if (start < 0) return 0.0;
    const char* p = Text() + start;
    return ParseFloat(p, ParseThousands);
}

bool String::FindDigitRun(int& position, int& length) const {
    for (int i = 0; i < used_; ++i) {
        if (!IsAsciiDigit(static_cast<unsigned char>(buffer_[i]))) continue;
        int end = i;
        while (end < used_ && IsAsciiDigit(static_cast<unsigned char>(buffer_[end]))) ++end;
        position = i;
        length = end - i;
        return true;
    }
    return false;
}

int32_t String::ReadSigned(int& position) const {
    if (position < 0 || position >= used_) return INT32_MIN;
    const char* start = Text();
    const char* p = start + position;
    int32_t value = ParseInt32(p, 0);
    position = static_cast<int>(p - start);
    return value;
}

String& String::AppendHex(uint64_t value, int minWidth) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = HexDigitChar(static_cast<int>(value & 15));
        value >>= 4;
    } while (value != 0);
    if (minWidth > 64) minWidth = 64;
    if (minWidth > n) AppendRepeated('0', minWidth - n);
    char* room = Splice(used_, 0, n);
    for (int i = 0; i < n; ++i) room[i] = digits[n - 1 - i];
    return *this;
}

String& String::AppendFloat(double value, int precision) {
    // A negative zero (and a value that rounds to zero from below) is written as zero.
    if (value == 0) value = 0.0;
    if (precision > kMaxFormatPrecision) precision = kMaxFormatPrecision;
    char format[8] = {'%', '.', 0};
    const int digits = precision < 0 ? 6 : precision;
    int f = 2;
    if (digits >= 10) format[f++] = static_cast<char>('0' + digits / 10);
    format[f++] = static_cast<char>('0' + digits % 10);
    format[f++] = 'f';
    char text[400];
    int n = FormatInto(text, sizeof text, format, value);
    if (precision < 0 && std::memchr(text, '.', static_cast<size_t>(n)) != nullptr) {
        while (n > 0 && text[n - 1] == '0') --n;
        if (n > 0 && text[n - 1] == '.') --n;
        text[n] = 0;
    }
    if (n <= 0) return *this;
    const char* begin = text;
    if (text[0] == '-' && std::strspn(text + 1, "0.") == static_cast<size_t>(n - 1)) ++begin;
    return Append(begin, static_cast<int>(text + n - begin));
}
