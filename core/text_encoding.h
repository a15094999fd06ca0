// Conversions between 8-bit text, UTF-8 and UTF-16.
//
// UTF-16 text lives in a String as UTF-16LE code units (the String's Wide... members). The UTF-8 conversions
// are exact rules and portable. The system's 8-bit (ANSI) code page is a property of the running Windows:
// the Windows layer installs a converter built on MultiByteToWideChar / WideCharToMultiByte with CP_ACP;
// until it does, and on every host, code page 1252 serves, which agrees with it for all 7-bit text.
#pragma once

#include <initializer_list>

#include "core/format.h"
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
// The mark that starts a text in the UTF-8 form: the byte-order mark.
inline constexpr const char kUtf8InterfaceMark[] = "\xEF\xBB\xBF";
// Whether the text is in the UTF-8 form (it starts with the byte-order mark).
bool IsUtf8InterfaceText(const String& text);
// The text with 7-bit `prefix` before its first character, in the text's own form (after the mark of the UTF-8
// form, which must stay first).
String PrependToInterfaceText(const String& text, const char* prefix);
// UTF-16 back in that form: code page 1252 when the code page holds every character, else the byte-order mark and
// UTF-8. A name typed on the command line or read from the registry becomes a text the screen shows exactly.
String WideToInterfaceText(const String& wide);
// The text as UTF-8 without a byte-order mark, from either form.
String InterfaceTextToUtf8(const String& text);
// A text for the screen put together through the bounded formatter from a text of the installation data and
// arguments that are such texts or paths in either form (a product's name, a folder). When the format or an
// argument is in a UTF-8 form (after a byte-order mark, or a path after "|"), the result is the UTF-8 form with
// every piece converted, so that no 8-bit byte lands raw in UTF-8 text; otherwise it is what String::Format gives.
String FormatInterfaceTextArgs(const char* format, std::initializer_list<FormatArg> args);
template <class... Args>
String FormatInterfaceText(const char* format, const Args&... args) {
    return FormatInterfaceTextArgs(format, {FormatArg(args)...});
}

// A document of the licence or readme page as UTF-16: UTF-8 after its byte-order mark, UTF-16 after FF FE or FE FF
// (the two bytes skipped, the rest little-endian), else code page 1252.
String DocumentToWide(const String& bytes);
