// Uninstall.DAT on disk: the whole text written in one operation, and read back whole and parsed. The format
// itself is uninstall/uninstall_data.h; paths may be ANSI text or the "|" UTF-8 form.
#pragma once

#include "core/path_rules.h"
#include "core/string.h"
#include "operations/uninstall_data.h"

// Creates or replaces the file with normal attributes and writes the whole text in one write. Returns the file
// error code (0 success; 2 for an empty path, 7 for a failed write, otherwise the code of the failed open); the
// system's last-error code is left set for the caller's error text.
FileError SaveUninstallData(const String& path, const UninstallRecords& records);

// Reads the whole file and parses it into `data` (reset first). Returns the file error code (0 success; 16 for
// a file of 2 GiB or more or when its memory cannot be had, 6 for a failed read, otherwise the code of the failed
// open); `data` is empty on failure. Malformed content is not a failure: it is described in `report`.
FileError LoadUninstallData(const String& path, LoadedUninstallData& data, UninstallDataReport* report = nullptr);

// The uninstaller's message when the file cannot be loaded: the display name, the path, the code and its text.
String UninstallDataLoadFailureText(const String& displayName, const String& path, int code);

// The installation's write at its end: Uninstall.DAT in the uninstall data folder. A failure is not fatal: the
// file-failure paragraph (message 31, the path, the system's error text) goes to the failure summary.
bool WriteInstallationUninstallData(const String& uninstallDataFolder, const UninstallRecords& records);
