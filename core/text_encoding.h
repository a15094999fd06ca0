// Conversions between 8-bit text, UTF-8 and UTF-16.
//
// UTF-16 text lives in a String as UTF-16LE code units (the String's Wide... members). The UTF-8 conversions
// are exact rules and portable. The system's 8-bit (ANSI) code page is a property of the running Windows:
// the Windows layer installs a converter built on MultiByteToWideChar / WideCharToMultiByte with CP_ACP;
// until it does, and on every host, code page 1252 serves, which agrees with it for all 7-bit text.
#pragma once

#include "core/string.h"

// UTF-8 bytes to UTF-16. A byte that does not start or continue a well-formed sequence (also an overlong
// form, an encoded surrogate or a value above U+10FFFF) becomes U+FFFD; decoding never fails.
String Utf8ToWide(const char* text, int length = String::All);
inline String Utf8ToWide(const String& text) {
    return Utf8ToWide(text.Text(), text.Length());
}
// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD.
String WideToUtf8(const char16_t* text, int units = String::All);
inline String WideToUtf8(const String& wide) {
    return WideToUtf8(wide.WideText(), wide.WideLength());
}

// The ANSI code page as the portable rules see it.
struct AnsiCodePage {
    // 8-bit text to UTF-16.
    String (*toWide)(const String& text);
    // UTF-16 to 8-bit text; a character the code page lacks becomes "?".
    String (*fromWide)(const String& wide);
};

// Installs a converter and returns the one it replaces; null brings back the built-in code page 1252.
const AnsiCodePage* SetAnsiCodePage(const AnsiCodePage* codePage);

String AnsiToWide(const String& text);
String WideToAnsi(const String& wide);
// True when the 8-bit form of the UTF-16 text converts back to the same UTF-16 text, the test for "the
// ANSI code page represents it exactly"; `ansi` receives that form either way.
bool WideToAnsiExactly(const String& wide, String& ansi);
String AnsiToUtf8(const String& text);

// A text of the installation data as UTF-16 for the screen: the builder stores a text that code page 1252 cannot
// hold as UTF-8 after a byte-order mark; every other text is code page 1252.
String InterfaceTextToWide(const String& text);
// A document of the licence or readme page as UTF-16: UTF-8 after its byte-order mark, UTF-16 after FF FE or FE FF
// (the two bytes skipped, the rest little-endian), else code page 1252.
String DocumentToWide(const String& bytes);
