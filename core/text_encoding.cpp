/*
 * Converts text between single-byte code pages, UTF-8 and UTF-16 units held in String. Two
 * single-byte routes exist: the Ansi functions go through the replaceable g_codePage, while
 * interface text is fixed to code page 1252 unless it opens with a three-byte mark, after which it
 * is UTF-8. Conversions between single-byte text and UTF-8 pass through the wide form. The
 * formatter brings its format and text arguments to UTF-8 as soon as one of them is in that form,
 * so a result never mixes encodings.
 */
#include "core/text_encoding.h"

#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code page 1252 differs from Latin-1 only in 0x80-0x9F. The five bytes the code page leaves undefined map
// to the C1 control of the same value, as the system's own conversion does.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
    0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0x009D, 0x017E, 0x0178,
};

// SetLength counts bytes, hence n * 2 for n units. Byte 0x93 takes table entry 0x13 and becomes
// 0x201C; bytes outside 0x80-0x9F keep their value.
String CodePage1252ToWide(const String& text) {
    String wide;
    int n = text.Length();
    if (n <= 0) return wide;
    char16_t* out = reinterpret_cast<char16_t*>(wide.SetLength(n * 2));
    const unsigned char* in = text.Bytes();
    for (int i = 0; i < n; ++i) out[i] = in[i] >= 0x80 && in[i] < 0xA0 ? k1252High[in[i] - 0x80] : in[i];
    return wide;
}

String CodePage1252FromWide(const String& wide) {
    String text;
    int n = wide.WideLength();
    if (n <= 0) return text;
    char* out = text.SetLength(n);
    const char16_t* in = wide.WideText();
    for (int i = 0; i < n; ++i) {
        char16_t c = in[i];
        char b = '?';
        // Units 0x80-0x9F are left to the table search, since only the five undefined codes map to
        // themselves: 0x81 is found at entry 1, but 0x80 is absent and becomes '?'.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (k1252High[k] == c) {
                    b = static_cast<char>(0x80 + k);
                    break;
                }
        }
        out[i] = b;
    }
    return text;
}

const AnsiCodePage kCodePage1252 = {CodePage1252ToWide, CodePage1252FromWide};
// Never null, because SetAnsiCodePage turns null into the built-in page; the Ansi functions rely
// on this and call through it unchecked.
const AnsiCodePage* g_codePage = &kCodePage1252;

void PutUnit(String& wide, char16_t unit) {
    wide.AppendWide(unit);
}

}  // namespace

String Utf8ToWide(const char* text, int length) {
    String wide;
    if (!text) return wide;
    // String::All measures up to the terminator; an explicit length may run past zero bytes, which
    // are converted like other ASCII.
    if (length == String::All) length = static_cast<int>(std::strlen(text));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    while (i < length) {
        unsigned c = p[i];
        if (c < 0x80) {
            PutUnit(wide, static_cast<char16_t>(c));
            ++i;
            continue;
        }
        int extra;
        uint32_t value;
        uint32_t minimum;
        // C0 and C1 could only begin overlong forms and F5 upwards would exceed 0x10FFFF, so
        // these, like stray continuation bytes, fall to the replacement branch.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, value = c & 0x1F, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, value = c & 0x0F, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, value = c & 0x07, minimum = 0x10000;
        } else {
            PutUnit(wide, kReplacement);
            ++i;
            continue;
        }
        int k = 1;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC. The loop
        // stops early at the end of input or at a byte that is no continuation.
        for (; k <= extra && i + k < length && (p[i + k] & 0xC0) == 0x80; ++k) value = (value << 6) | (p[i + k] & 0x3F);
        // k <= extra means the sequence was cut short; minimum rejects overlong forms such as E0
        // 80 80. A final E2 82 yields two replacements, one for each byte.
        if (k <= extra || value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            // A broken sequence costs one replacement for its lead byte; what follows is read afresh.
            PutUnit(wide, kReplacement);
            ++i;
            continue;
        }
        // Values beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, giving D83D and
        // DE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            PutUnit(wide, static_cast<char16_t>(0xD800 + (value >> 10)));
            PutUnit(wide, static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        } else {
            PutUnit(wide, static_cast<char16_t>(value));
        }
        i += extra + 1;
    }
    return wide;
}

String WideToUtf8(const char16_t* text, int units) {
    String out;
    if (!text) return out;
    if (units == String::All) {
        units = 0;
        while (text[units]) ++units;
    }
    for (int i = 0; i < units; ++i) {
        uint32_t c = text[i];
        // The bound on i + 1 keeps a high surrogate in the last place from reading past the text;
        // unpaired, it is replaced below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        if (c < 0x80) {
            out.Append(static_cast<char>(c));
        } else if (c < 0x800) {
            out.Append(static_cast<char>(0xC0 | (c >> 6)));
            out.Append(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.Append(static_cast<char>(0xE0 | (c >> 12)));
            out.Append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.Append(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.Append(static_cast<char>(0xF0 | (c >> 18)));
            out.Append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.Append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.Append(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Returns null when the built-in page was active, and null selects that page, so a caller can
// restore the earlier state by passing the result back. The pointer itself is kept, so the table
// must outlive its use.
const AnsiCodePage* SetAnsiCodePage(const AnsiCodePage* codePage) {
    const AnsiCodePage* previous = g_codePage;
    g_codePage = codePage ? codePage : &kCodePage1252;
    return previous == &kCodePage1252 ? nullptr : previous;
}

String AnsiToWide(const String& text) {
    return g_codePage->toWide(text);
}

String WideToAnsi(const String& wide) {
    return g_codePage->fromWide(wide);
}

// Converting back exposes any character that was substituted on the way. ansi is overwritten even
// when the result is false.
bool WideToAnsiExactly(const String& wide, String& ansi) {
    ansi = WideToAnsi(wide);
    return AnsiToWide(ansi).Equals(wide);
}

String AnsiToUtf8(const String& text) {
    return WideToUtf8(AnsiToWide(text));
}

bool IsUtf8InterfaceText(const String& text) { return text.StartsWith(kUtf8InterfaceMark); }

// The prefix goes behind the mark, which must stay first to be recognised. It is inserted
// unconverted, so it has to suit the encoding of the text; plain ASCII suits both.
String PrependToInterfaceText(const String& text, const char* prefix) {
    if (IsUtf8InterfaceText(text)) return String(kUtf8InterfaceMark).Append(prefix).Append(text.Text() + 3);
    return String(prefix).Append(text);
}

String InterfaceTextToWide(const String& text) {
    if (IsUtf8InterfaceText(text)) return Utf8ToWide(text.Text() + 3, text.Length() - 3);
    return CodePage1252ToWide(text);
}

// Prefers the unmarked code page 1252 form and turns to marked UTF-8 only when the round trip
// loses something.
String WideToInterfaceText(const String& wide) {
    String text = CodePage1252FromWide(wide);
    if (CodePage1252ToWide(text).Equals(wide)) return text;
    return String(kUtf8InterfaceMark).Append(WideToUtf8(wide));
}

String InterfaceTextToUtf8(const String& text) {
    return IsUtf8InterfaceText(text) ? text.Substring(3) : WideToUtf8(CodePage1252ToWide(text));
}

namespace {

// A text argument in a UTF-8 form: after the byte-order mark, or a path after "|".
int Utf8FormStart(const FormatArg& arg) {
    // Returns the offset where the UTF-8 bytes begin, or -1 for other arguments. A negative
    // textLength means the text is zero-terminated.
    if (arg.kind != FormatArg::Kind::Text || arg.text == nullptr) return -1;
    const int length = arg.textLength >= 0 ? arg.textLength : static_cast<int>(std::strlen(arg.text));
    if (length >= 3 && std::memcmp(arg.text, kUtf8InterfaceMark, 3) == 0) return 3;
    if (length >= 1 && arg.text[0] == '|') return 1;
    return -1;
}

}  // namespace

String FormatInterfaceTextArgs(const char* format, std::initializer_list<FormatArg> args) {
    constexpr int kMaxArgs = 8;
    bool utf8 = format != nullptr && std::strncmp(format, kUtf8InterfaceMark, 3) == 0;
    for (const FormatArg& arg : args) utf8 = utf8 || Utf8FormStart(arg) >= 0;
    // The arrays below hold kMaxArgs entries, so a longer list must not reach the loop.
    if (!utf8 || args.size() > kMaxArgs) return String().AppendFormatArgs(format, args);
    // Owns the converted bytes that the entries of converted point into, so it must live until
    // formatting is done.
    String texts[kMaxArgs];
    FormatArg converted[kMaxArgs];
    int n = 0;
    for (const FormatArg& arg : args) {
        converted[n] = arg;
        if (arg.kind == FormatArg::Kind::Text && arg.text != nullptr) {
            const int start = Utf8FormStart(arg);
            const String text(arg.text, arg.textLength >= 0 ? arg.textLength : String::All);
            // The argument's own mark or "|" is dropped, as the result carries a single mark at
            // its front.
            texts[n] = start >= 0 ? text.Substring(start) : InterfaceTextToUtf8(text);
            converted[n].text = texts[n].Text();
            converted[n].textLength = texts[n].Length();
        }
        ++n;
    }
    const String body = InterfaceTextToUtf8(String(format));
    return String(kUtf8InterfaceMark).AppendFormatArgs(body.Text(), converted, converted + n);
}

String DocumentToWide(const String& bytes) {
    const unsigned char* b = bytes.Bytes();
    const int n = bytes.Length();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        String wide;
        // The two mark bytes are not counted and an odd last byte is ignored: FF FE 41 00 42 gives
        // the one unit 0x0041.
        const int units = (n - 2) / 2;
        char16_t* out = units > 0 ? reinterpret_cast<char16_t*>(wide.SetLength(units * 2)) : nullptr;
        for (int i = 0; i < units; ++i) out[i] = static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
        return wide;
    }
    return InterfaceTextToWide(bytes);
}
