// Bounded message formatting.
//
// Message texts come from the payload, from Uninstall.DAT and from the message table: they are never handed
// to printf as formats. This formatter understands only the placeholders the messages use, %s %d %i %u %c %x %X
// and %%, with an optional "-" (left-justify), "0" (zero padding) and a width (at most 64); size modifiers
// (l, ll, h, I64) are accepted and ignored. %f takes a floating-point argument with a precision ("%.1f"; 6
// when none is given, at most 40), rounded exactly as the C library does: the decimal value nearest to the
// binary one, ties to even. Every argument is typed: a placeholder whose argument is missing
// or of the wrong kind is written out literally, so a hostile format can neither read memory nor overflow.
#pragma once

#include <cstdint>
#include <initializer_list>

class String;

// The most decimals %f writes.
constexpr int kMaxFormatPrecision = 40;

struct FormatArg {
    enum class Kind : uint8_t { Text, Signed, Unsigned, Char, Real };
    Kind kind;
    const char* text = nullptr;
    int textLength = -1;  // -1: up to the NUL
    int64_t number = 0;
    double real = 0;

    FormatArg() : kind(Kind::Text), text("") {}
    FormatArg(const char* s) : kind(Kind::Text), text(s) {}
    FormatArg(char* s) : kind(Kind::Text), text(s) {}
    FormatArg(const String& s);
    FormatArg(char c) : kind(Kind::Char), number(static_cast<unsigned char>(c)) {}
    FormatArg(int v) : kind(Kind::Signed), number(v) {}
    FormatArg(long v) : kind(Kind::Signed), number(v) {}
    FormatArg(long long v) : kind(Kind::Signed), number(v) {}
    FormatArg(unsigned v) : kind(Kind::Unsigned), number(v) {}
    FormatArg(unsigned long v) : kind(Kind::Unsigned), number(static_cast<int64_t>(v)) {}
    FormatArg(unsigned long long v) : kind(Kind::Unsigned), number(static_cast<int64_t>(v)) {}
    FormatArg(double v) : kind(Kind::Real), real(v) {}
};

// Formats into out[0 .. capacity-1]; the result is always NUL-terminated (capacity > 0) and cut at
// capacity - 1 bytes. Returns the number of bytes written, without the NUL.
int FormatBounded(char* out, int capacity, const char* format, std::initializer_list<FormatArg> args);
// The same over the arguments first .. last - 1.
int FormatBounded(char* out, int capacity, const char* format, const FormatArg* first, const FormatArg* last);

template <class... Args>
int FormatInto(char* out, int capacity, const char* format, const Args&... args) {
    return FormatBounded(out, capacity, format, {FormatArg(args)...});
}
