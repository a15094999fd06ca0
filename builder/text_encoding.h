// The builder reads UTF-8 (project files, language files) and writes 8-bit texts in code page 1252, the code
// page in which the installer shows every text of the installation data.
#pragma once

#include <string>
#include <string_view>

// Converts UTF-8 to code page 1252. False when the text is not valid UTF-8 or holds a character that code page
// 1252 lacks; `badOffset` then gives the byte offset of the first such character in the input.
bool Utf8ToCp1252(std::string_view utf8, std::string& out, size_t* badOffset = nullptr);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Converts code page 1252 to UTF-8 (the five unassigned bytes become U+FFFD).
std::string Cp1252ToUtf8(std::string_view text);

// A text of the installation data in UTF-8: after a byte-order mark it is UTF-8 already (a text beyond code page
// 1252), anything else is code page 1252.
std::string InstallerTextToUtf8(std::string_view text);

// Converts little-endian UTF-16 (as in a version resource) to code page 1252, "?" for what it lacks.
std::string Utf16LeToCp1252(const unsigned char* bytes, size_t units);

// Every lone CR, lone LF and LF CR pair becomes CR LF: the line ends of the installer's texts.
std::string ToCrLf(std::string_view text);
