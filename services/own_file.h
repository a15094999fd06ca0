// The program's own file: its path and positioned reads.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/win/win32.h"

// The process command line, read as UTF-16, in UTF-8.
String CommandLineUtf8();

// The own path from the process command line (its program part, ".EXE" appended when the file name has no
// extension), in the path form: the ANSI text where the code page holds it, else the "|" UTF-8 form. An empty
// command line gives the module file name.
String OwnPathFromCommandLine();

// Opens a file (a path in either form) for reading, others may read it too.
HANDLE OpenForReading(const String& path);

// Reads exactly `count` bytes at `offset`.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, uint64_t count);
