// Comma-separated records: the record format of the registry-entry lines and of the uninstall data sections.
// The 8-bit and the UTF-16 forms follow the same rules on characters or code units; wide fields and records
// are Strings holding UTF-16 text.
//
// Writing: the fields are joined by "," and the record ends with CR LF. In each field every double quote is
// doubled (with the escape option every backslash too), and the field is enclosed in double quotes when it
// contains one of , " TAB CR LF ; | or begins with a space or an apostrophe, or ends with a space.
//
// Reading: see CsvReadRecord.
#pragma once

#include <initializer_list>

#include "core/containers.h"
#include "core/string.h"

// Appends one field, quoted as needed (no separator).
void CsvAppendField(String& record, const char* field, int length, bool escape);
void WideCsvAppendField(String& record, const char16_t* field, int units, bool escape);

String CsvRecord(const Array<String>& fields, bool escape = false);
String CsvRecord(std::initializer_list<const char*> fields, bool escape = false);
String WideCsvRecord(const Array<String>& fields, bool escape = false);

// Splits one line into fields and appends them to `fields`; returns how many were read (at least one: an
// empty line is one empty field). Spaces before a field are skipped; a field that begins with a double quote
// runs to its closing quote ("" does not close it) and on to the next separator; a separator at the very end
// gives one more, empty field. Each field is trimmed of spaces, CR, LF and TAB, loses one pair of enclosing
// double quotes, and "" becomes ". With the escape option a backslash makes the next character literal while
// the line is split, and then "\n" becomes LF, "\r" becomes CR, and a backslash before any other character is
// dropped. Length All: up to the NUL.
int CsvReadRecord(const char* line, int length, Array<String>& fields, const char* separators = ",",
                  bool escape = false);
int CsvReadRecord(const String& line, Array<String>& fields, const char* separators = ",", bool escape = false);
int WideCsvReadRecord(const char16_t* line, int units, Array<String>& fields, const char16_t* separators = u",",
                      bool escape = false);
int WideCsvReadRecord(const String& line, Array<String>& fields, const char16_t* separators = u",",
                      bool escape = false);
