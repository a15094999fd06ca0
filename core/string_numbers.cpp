// String: number parsing and formatting.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/string.h"
#include "core/text_algorithms.h"

namespace text_algo {

// The value of a run of decimal digits with `fractionDigits` of them after the point. Small values take the
// exact path (an integer mantissa below 2^53 divided by an exact power of ten rounds correctly); others go
// through strtod, which the runtime keeps in the "C" locale because this program never changes it.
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
    char text[512];
    int n = 0;
    for (int i = 0; i < integerDigits; ++i) text[n++] = digits[i];
    if (integerDigits == 0) text[n++] = '0';
    text[n++] = '.';
    for (int i = 0; i < fractionDigits; ++i) text[n++] = digits[integerDigits + i];
    text[n++] = '0';
    text[n] = 0;
    double value = std::strtod(text, nullptr);
    for (int i = 0; i < droppedIntegerDigits; ++i) value *= 10;
    return value;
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
    char text[400];
    int n;
    if (precision < 0) {
        n = std::snprintf(text, sizeof text, "%.6f", value);
        if (n > 0 && n < static_cast<int>(sizeof text) && std::strchr(text, '.')) {
            while (n > 0 && text[n - 1] == '0') --n;
            if (n > 0 && text[n - 1] == '.') --n;
            text[n] = 0;
        }
    } else {
        if (precision > 60) precision = 60;
        n = std::snprintf(text, sizeof text, "%.*f", precision, value);
    }
    if (n <= 0) return *this;
    if (n >= static_cast<int>(sizeof text)) n = static_cast<int>(sizeof text) - 1;
    const char* begin = text;
    if (text[0] == '-' && std::strspn(text + 1, "0.") == static_cast<size_t>(n - 1)) ++begin;
    return Append(begin, static_cast<int>(text + n - begin));
}
