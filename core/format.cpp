#include "core/format.h"

#include <cstring>

namespace {

constexpr int kMaxWidth = 64;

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
    for (int i = 0; i < 3 && IsSizeModifier(p); ++i) {
    }
    switch (*p) {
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
        // Unknown conversions (%n, %p, %f, ...) are written literally, the letter included.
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
        if (a.kind == FormatArg::Kind::Text) return false;
        char c = static_cast<char>(a.number & 0xFF);
        PutPadded(w, ph, &c, 1, false);
        return true;
    }
    case 'd':
    case 'i': {
        if (a.kind == FormatArg::Kind::Text) return false;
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
        if (a.kind == FormatArg::Kind::Text) return false;
        unsigned base = ph.conversion == 'u' ? 10 : 16;
        char* p = UnsignedDigits(end, AsUnsigned(a), base, ph.conversion == 'X');
        PutPadded(w, ph, p, static_cast<int>(end - p), true);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

int FormatBounded(char* out, int capacity, const char* format, std::initializer_list<FormatArg> args) {
    if (out == nullptr || capacity <= 0) return 0;
    BoundedWriter w(out, capacity);
    if (format == nullptr) return w.Finish();
    const FormatArg* next = args.begin();
    const FormatArg* last = args.end();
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
