// The version text of a Windows program or library, read from its version resource without any Windows call:
// the file is parsed as bytes (PE headers, the resource directory, the VS_VERSIONINFO blocks).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file's version text as the installer reads it from an installed file: the "FileVersion" string of the
// version resource, commas made periods and blanks, CR, LF and tabs removed. When the resource has no such
// string, the fixed file version ("1.2.3.4"). Nothing when the bytes are no PE file or hold no version
// resource. Every offset is checked against the bytes, so damaged files give nothing, never a crash.
std::optional<std::string> ReadVersionText(const std::vector<uint8_t>& file);

// The same rule applied to a version text given by hand.
std::string NormalizeVersionText(const std::string& text);
