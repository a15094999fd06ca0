/*
 * Converts texts between UTF-8, UTF-16 and code page 1252, and normalizes line ends. Everything
 * goes through single code points: Cp1252Byte maps one to its byte, Cp1252CodePoint maps a byte
 * back, and both share the table for 0x80 to 0x9F, the range where the code page differs from
 * Unicode. The functions keep no state between calls.
 */
#include "builder/text_encoding.h"

#include <cstdint>

namespace {

// Code points of bytes 0x80 to 0x9F in code page 1252; 0 where the byte is unassigned.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives -1 for what the code page lacks. U+20AC is entry 0 of the table and gives 0x80; U+0081 is
// not in the table and gives -1. Zero returns on the first line, so it cannot match the table's
// unassigned entries.
int Cp1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c && c != 0) return 0x80 + i;
    return -1;
}

char32_t Cp1252CodePoint(unsigned char b) {
    if (b < 0x80 || b >= 0xA0) return b;
    return kHigh[b - 0x80] ? kHigh[b - 0x80] : 0xFFFD;
}

// Writes at most three bytes, which is enough for the values of Cp1252CodePoint, none above
// U+FFFD. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// `out` is cleared first, so `utf8` must not be a view of it. After a failure `out` holds the text
// converted up to the bad character.
bool Utf8ToCp1252(std::string_view utf8, std::string& out, size_t* badOffset) {
    out.clear();
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else {
            // A continuation byte without a lead byte, or a byte from 0xF8 up, starts no sequence.
            n = 0;
            c = 0;
        }
        bool valid = n != 0 && i + n <= utf8.size();
        for (size_t k = 1; valid && k < n; ++k) {
            unsigned char cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) valid = false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29
            // = 0xE9.
            c = (c << 6) | (cont & 0x3F);
        }
        int byte = valid ? Cp1252Byte(c) : -1;
        if (byte < 0) {
            if (badOffset) *badOffset = i;
            return false;
        }
        out += static_cast<char>(byte);
        i += n;
    }
    return true;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // The lead bytes C0 and C1 could only spell code points below 0x80 in two bytes, a form
        // UTF-8 forbids.
        if (n == 0 || i + n > text.size() || (n == 2 && b < 0xC2)) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string InstallerTextToUtf8(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::string(text.substr(3));
    return Cp1252ToUtf8(text);
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) AppendUtf8(out, Cp1252CodePoint(static_cast<unsigned char>(ch)));
    return out;
}

std::string Utf16LeToCp1252(const unsigned char* bytes, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        char32_t c = static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        int b = Cp1252Byte(c);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

// Two equal characters in a row are two line ends: LF LF gives CR LF CR LF, and CR CR LF also
// gives two.
std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // A CR LF or LF CR pair is one line end.
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
        } else {
            out += c;
        }
    }
    return out;
}
