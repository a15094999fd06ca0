// A String's text as a std::string, for the tests' comparisons and messages, and the printer GoogleTest uses for
// String values in its failure reports.
#pragma once

#include <ostream>
#include <string>

#include "core/string.h"

inline std::string Std(const String& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << Std(s) << '"'; }
