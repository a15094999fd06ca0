// The product's registry-entry text read as the installation writes it: lines (a line break inside double
// quotes belongs to the field), the comma-separated fields of each line, its form (a key alone, a value, an
// ignored blank line or an illegal entry), and the value data converted by type into the bytes to write.
// The Windows side (engine/win/registry_entries.cpp) only creates the keys and writes the bytes.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// The text split into lines: CR LF, LF CR, a lone CR and a lone LF end a line, except inside double quotes. A
// last line without a break is a line too.
Array<String> RegistryEntryLines(const String& text);

struct RegistryEntry {
    enum Form : uint8_t { Blank, Key, Value, Illegal } form = Blank;
    String key;        // the key path as written ("\HKLM\..." or "\HKAU\...")
    String valueName;
    uint32_t type = 0;  // the third field read as a decimal number
    String data;        // the fourth field as written
    bool skip = false;  // the install flag (fifth field) is exactly "1"
};
// One line: 1 field is a key (Blank when empty), 6 fields a value, any other count Illegal.
RegistryEntry ParseRegistryEntry(const String& line);

// The bytes of a value by type: 1 the text and its NUL (the caller expands folder variables first); 2 the
// same; 7 the text and two NULs; 3 the hexadecimal digits as bytes once blanks are removed (an odd count or a
// non-hexadecimal character: the text without blanks as it is); 4 a signed decimal (digits up to the first
// non-digit) as 4 bytes, low 32 bits, little-endian; 11 an unsigned decimal as 8 bytes; any other type the
// text unchanged.
String RegistryValueBytes(uint32_t type, const String& data);

// The registry paths the installer writes to must name a root it knows: "\HKLM\..." and the other bracketed
// roots, or the all-users prefix "\HKAU\" followed by a key. Anything else is reported, never written.
bool IsWritableRegistryKeyPath(const String& key);
