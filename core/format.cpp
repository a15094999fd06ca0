#include "core/format.h"

#include <cstring>

#include "core/big_number.h"

namespace {

constexpr int kMaxWidth = 64;
constexpr int kMaxPrecision = kMaxFormatPrecision;
constexpr int kDefaultPrecision = 6;

// Appends to the output while there is room; the writer keeps the last byte for the NUL.
class BoundedWriter {
public:
    BoundedWriter(char* out, int capacity) : out_(out), limit_(capacity - 1) {}

    void Put(char c) {
        if (length_ < limit_) out_[length_++] = c;
    }
    void Put(const char* text, int count) {
        int room = limit_ - length_;
        if (count > room) count = room;
        if (count <= 0) return;
        std::memcpy(out_ + length_, text, static_cast<size_t>(count));
        length_ += count;
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count && length_ < limit_; ++i) out_[length_++] = c;
    }
    int Finish() {
        out_[length_] = '\0';
        return length_;
    }

private:
    char* out_;
    int limit_;
    int length_ = 0;
};

// One parsed placeholder: flags, width and conversion letter. `end` points after the conversion letter.
struct Placeholder {
    bool leftJustify = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;  // -1: none given
    char conversion = 0;
    const char* end = nullptr;
    bool valid = false;
};

bool IsSizeModifier(const char*& p) {
    if (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 't') {
        ++p;
        return true;
    }
    // The Microsoft forms I64 and I32.
    if (p[0] == 'I' && ((p[1] == '6' && p[2] == '4') || (p[1] == '3' && p[2] == '2'))) {
        p += 3;
        return true;
    }
    return false;
}

// Parses the placeholder that starts at `percent` (which points at the '%'). An invalid one (unknown
// conversion, width above the limit, end of the text) is reported with `end` after the last byte examined,
// so that the caller copies exactly those bytes literally.
Placeholder ParsePlaceholder(const char* percent) {
    Placeholder ph;
    const char* p = percent + 1;
    for (;; ++p) {
        if (*p == '-') ph.leftJustify = true;
        else if (*p == '0') ph.zeroPad = true;
        else break;
    }
    while (*p >= '0' && *p <= '9') {
        ph.width = ph.width * 10 + (*p - '0');
        ++p;
        if (ph.width > kMaxWidth) {
            // Copy the rest of the digits literally too, so "%99999d" shows up whole.
            while (*p >= '0' && *p <= '9') ++p;
            ph.end = p;
            return ph;
        }
    }
    if (*p == '.') {
        // A precision, taken by %f only; any other conversion with one is written literally.
        ph.precision = 0;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            ph.precision = ph.precision * 10 + (*p - '0');
            if (ph.precision > kMaxPrecision) {
                while (*p >= '0' && *p <= '9') ++p;
                ph.end = p;
                return ph;
            }
        }
    }
    for (int i = 0; i < 3 && IsSizeModifier(p); ++i) {
    }
    if (ph.precision >= 0 && *p != 'f') {
        ph.end = *p == '\0' ? p : p + 1;
        return ph;
    }
    switch (*p) {
    case 'f':
        if (ph.precision < 0) ph.precision = kDefaultPrecision;
        [[fallthrough]];
    case 's':
    case 'd':
    case 'i':
    case 'u':
    case 'c':
    case 'x':
    case 'X':
    case '%':
        ph.conversion = *p;
        ph.end = p + 1;
        ph.valid = true;
        return ph;
    case '\0':
        ph.end = p;
        return ph;
    default:
        // Unknown conversions (%n, %p, %e, ...) are written literally, the letter included.
        ph.end = p + 1;
        return ph;
    }
}

// Writes `body` (length n) padded to the width.
void PutPadded(BoundedWriter& w, const Placeholder& ph, const char* body, int n, bool zeroPadAllowed) {
    int pad = ph.width > n ? ph.width - n : 0;
    if (ph.leftJustify) {
        w.Put(body, n);
        w.Repeat(' ', pad);
    } else if (ph.zeroPad && zeroPadAllowed) {
        // Zeros go between the sign and the digits: "-0042".
        if (n > 0 && body[0] == '-') {
            w.Put('-');
            w.Repeat('0', pad);
            w.Put(body + 1, n - 1);
        } else {
            w.Repeat('0', pad);
            w.Put(body, n);
        }
    } else {
        w.Repeat(' ', pad);
        w.Put(body, n);
    }
}

// Digits of v in the given base, right-aligned in buf (24 bytes); returns the start.
char* UnsignedDigits(char* bufEnd, uint64_t v, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = bufEnd;
    do {
        *--p = digits[v % base];
        v /= base;
    } while (v != 0);
    return p;
}

// The unsigned reading of an argument for %u, %x and %X. A negative number that fits in 32 bits is read as
// its 32-bit pattern, as the C library does for an int (so "%08X" of -1 gives FFFFFFFF).
uint64_t AsUnsigned(const FormatArg& a) {
    if (a.kind == FormatArg::Kind::Signed && a.number < 0 && a.number >= INT32_MIN)
        return static_cast<uint32_t>(a.number);
    return static_cast<uint64_t>(a.number);
}

// Sign, up to 309 integer digits, the point and up to kMaxPrecision decimals.
constexpr int kFixedTextSize = 320 + kMaxPrecision;

// Writes v with `precision` decimals (the "%.Nf" form) into out; returns the length.
int FixedText(double v, int precision, char* out) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    int n = 0;
    if (bits >> 63) out[n++] = '-';
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        const char* word = mantissa != 0 ? "nan" : "inf";
        std::memcpy(out + n, word, 3);
        return n + 3;
    }
    // |v| = mantissa * 2^exponent exactly.
    int exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) mantissa |= uint64_t{1} << 52;

    BigNumber scaled(mantissa);
    for (int i = 0; i < precision; ++i) scaled.Multiply(10);
    if (exponent >= 0) scaled.ShiftLeft(exponent);
    else scaled.ShiftRightRounded(-exponent);

    char digits[kFixedTextSize];
    int count = 0;
    while (!scaled.IsZero()) digits[count++] = static_cast<char>('0' + scaled.Divide(10));
    while (count < precision + 1) digits[count++] = '0';
    for (int i = count - 1; i >= 0; --i) {
        out[n++] = digits[i];
        if (i == precision && precision > 0) out[n++] = '.';
    }
    return n;
}

bool FormatOne(BoundedWriter& w, const Placeholder& ph, const FormatArg& a) {
    char buf[24];
    char* end = buf + sizeof buf;
    switch (ph.conversion) {
    case 's': {
        if (a.kind != FormatArg::Kind::Text) return false;
        const char* text = a.text ? a.text : "(null)";
        int n = (a.text && a.textLength >= 0) ? a.textLength : static_cast<int>(std::strlen(text));
        PutPadded(w, ph, text, n, false);
        return true;
    }
    case 'c': {
        if (a.kind == FormatArg::Kind::Text || a.kind == FormatArg::Kind::Real) return false;
        char c = static_cast<char>(a.number & 0xFF);
        PutPadded(w, ph, &c, 1, false);
        return true;
    }
    case 'd':
    case 'i': {
        if (a.kind == FormatArg::Kind::Text || a.kind == FormatArg::Kind::Real) return false;
        char* p;
        if (a.kind == FormatArg::Kind::Unsigned) {
            p = UnsignedDigits(end, static_cast<uint64_t>(a.number), 10, false);
        } else {
            bool negative = a.number < 0;
            // Negate in unsigned arithmetic: INT64_MIN has no positive counterpart.
            uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(a.number) : static_cast<uint64_t>(a.number);
            p = UnsignedDigits(end, magnitude, 10, false);
            if (negative) *--p = '-';
        }
        PutPadded(w, ph, p, static_cast<int>(end - p), true);
        return true;
    }
    case 'u':
    case 'x':
    case 'X': {
        if (a.kind == FormatArg::Kind::Text || a.kind == FormatArg::Kind::Real) return false;
        unsigned base = ph.conversion == 'u' ? 10 : 16;
        char* p = UnsignedDigits(end, AsUnsigned(a), base, ph.conversion == 'X');
        PutPadded(w, ph, p, static_cast<int>(end - p), true);
        return true;
    }
    case 'f': {
        if (a.kind != FormatArg::Kind::Real) return false;
        char digits[kFixedTextSize];
        int n = FixedText(a.real, ph.precision, digits);
        // Infinities and NaN are never zero-padded.
        PutPadded(w, ph, digits, n, n > 0 && (digits[n - 1] >= '0' && digits[n - 1] <= '9'));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

int FormatBounded(char* out, int capacity, const char* format, std::initializer_list<FormatArg> args) {
    return FormatBounded(out, capacity, format, args.begin(), args.end());
}

int FormatBounded(char* out, int capacity, const char* format, const FormatArg* next, const FormatArg* last) {
    if (out == nullptr || capacity <= 0) return 0;
    BoundedWriter w(out, capacity);
    if (format == nullptr) return w.Finish();
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            // Copy the run of plain text up to the next placeholder at once.
            const char* run = p;
            while (*p && *p != '%') ++p;
            w.Put(run, static_cast<int>(p - run));
            continue;
        }
        Placeholder ph = ParsePlaceholder(p);
        if (ph.valid && ph.conversion == '%') {
            w.Put('%');
        } else if (ph.valid) {
            // A placeholder takes its argument even when the argument is of the wrong kind, so that the
            // placeholders after it still meet their own arguments.
            const FormatArg* arg = next != last ? next++ : nullptr;
            if (!arg || !FormatOne(w, ph, *arg)) w.Put(p, static_cast<int>(ph.end - p));
        } else {
            w.Put(p, static_cast<int>(ph.end - p));
        }
        p = ph.end;
    }
    return w.Finish();
}
