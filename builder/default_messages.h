// The built-in texts of the installer's message table: English for every message number the installer uses,
// and further languages from builder/languages/*.toml, compiled into the builder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/message_numbers.h"

// Messages 0 to 104: the table every product gets unless it adds numbers of its own.
constexpr int kDefaultMessageCount = Msg::Count;

// The English text of message `id`: "" for the numbers the installer leaves unused, null beyond the table.
const char* DefaultMessageText(int id);

// The placeholders a message is formatted with, as their conversion letters in order ("s", "scs", "d");
// null for a message that is shown as it is.
const char* MessageFormatSignature(int id);

// The conversion letters of the placeholders in a text, in order, "%%" skipped: "%s of %d" gives "sd".
std::string PlaceholderSignature(std::string_view text);

// A language file compiled into the builder: its name (the language's name in the language list, such as
// "Deutsch") and its TOML text.
struct BuiltInLanguage {
    const char* name;
    const char* toml;
};
// Null when there is no built-in file for that name.
const BuiltInLanguage* FindBuiltInLanguage(std::string_view name);
std::vector<std::string> BuiltInLanguageNames();
