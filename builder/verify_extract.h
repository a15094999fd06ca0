// `brackwater verify` and `brackwater extract`: an installer checked as the installer checks itself, without
// installing, and its files written out as they would be installed.
#pragma once

#include <cstdint>
#include <string>

#include "builder/installer_reader.h"

// Every check the installer makes on its own payload: the PE section walk, the payload header and its file size
// table, the installation data (decompression and checksum), the archive's length and checksum, every block
// (length, checksum, decompression), every file entry (layout, data checksum, kind) and the bytes left after the
// last one, the program checksum when the product verifies checksums, and the uninstaller image when the
// product builds one. True when all pass; otherwise `problem` names the first that failed.
bool VerifyInstallerFile(const std::string& path, InstallerContents& contents, std::string& problem);

// Where extract puts an entry, relative to the output folder, in UTF-8 with "/" between folders: the path the
// installer would write it to, with the installation folder as the root and every other root a folder of its
// own: "{shared}", "{fonts}", "{system}", "{uninstall}", "{Name}" for a folder variable %Name% of a destination,
// "{C}" for a drive letter and "{UNC}" for a network path. False, with `error`, for a path that would leave the
// output folder or cannot be a file name ("..", empty folder names, characters Windows does not allow).
bool ExtractPathOf(const FileEntry& entry, std::string& path, std::string& error);

// A file time stamp as seconds since 1970 (the builder stores UTC calendar fields); nothing for a stamp without
// a date. A stamp without a time is midnight.
bool UnixTimeOf(const FileTimestamp& stamp, int64_t& seconds);

struct ExtractOutcome {
    bool ok = false;
    std::string error;
    int files = 0;
    uint64_t bytes = 0;
};

// Writes every file of the installer below `folder` (created when missing; it must be empty), with its folder
// and its time stamp. The payload is checked as by verify; a damaged installer stops the extraction at the
// damage with the problem named.
ExtractOutcome ExtractInstallerFile(const std::string& path, const std::string& folder);
