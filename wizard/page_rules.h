// The pages' rules that need no system: the language preselected on the language page and the start-menu
// folder text that keeps OK enabled.
#pragma once

#include "core/containers.h"
#include "core/string.h"

// The entry preselected on the language page: the first name that begins with the user's language in its own
// name (cut at the first "(" and trimmed; letter case ignored), else the first that begins with "English", else
// the first. 0 for an empty list.
int PreselectedLanguage(const Array<String>& names, const String& nativeLanguageName);

// Whether the start-menu page's OK button is enabled for this text (UTF-16, String's wide form): none of
// / " < > | * ? : ; may occur, it may not begin with a backslash nor hold two in a row. An empty text is allowed.
bool IsAcceptableStartMenuText(const String& wide);

// Labels and buttons draw "&" as the mark of the letter after it, their mnemonic (Alt with that letter moves to
// the control); "&&" draws one "&". Message texts may carry such marks. The names put into them (the product's
// name and description) are shown as written: `NamesAsWritten` doubles every "&" of those names in `text`.
String NamesAsWritten(const String& text, const String& product, const String& description);
// Whether `text` carries a mnemonic of its own: a single "&" before a character, outside those names.
bool CarriesMnemonic(const String& text, const String& product, const String& description);
