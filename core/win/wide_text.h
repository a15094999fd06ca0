// The system's wide-character strings and the String's UTF-16 text are the same 16-bit units under two type
// names (wchar_t is 16 bits on Windows): these three convert the pointers, so the casts are written once.
#pragma once

#include "core/string.h"
#include "core/win/win32.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide functions take UTF-16 units");

// The UTF-16 text of a String (from Utf8ToWide and the like) as the argument of a wide function.
inline const wchar_t* AsWide(const String& wide) { return reinterpret_cast<const wchar_t*>(wide.WideText()); }

// The String's buffer (sized beforehand with SetLength) for a wide function to write into.
inline wchar_t* AsWideBuffer(String& wide) { return reinterpret_cast<wchar_t*>(wide.WideData()); }

// A wide text the system returned, as a String of UTF-16 units; `units` All: up to the terminating NUL.
inline String FromWideText(const wchar_t* text, int units = String::All) {
    return String::FromWide(reinterpret_cast<const char16_t*>(text), units);
}
