// The program's own file: its path and positioned reads.
#pragma once

#include <cstdint>

#include "core/win/win32.h"

// The own path from the process command line: trimmed, then up to the closing quote when it begins with one,
// else up to the first space; ".EXE" appended when the file name has no extension. An empty command line gives
// the module file name. `path` has room for MAX_PATH + 8 bytes.
void OwnPathFromCommandLine(char* path);

// The module file name (MAX_PATH + 8 bytes of room).
void ModulePath(char* path);

// Opens a file for reading, others may read it too.
HANDLE OpenForReading(const char* path);

// Reads exactly `count` bytes at `offset`.
bool ReadAt(HANDLE file, uint64_t offset, void* buffer, uint64_t count);
