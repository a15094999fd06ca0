// The product description: a TOML file that a setup author writes (docs/project-file.md), read into the
// installation data and the archive's file entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_entry_format.h"
#include "core/install_data_format.h"

struct ProjectFile {
    std::string source;  // the file on disk, as the project names it, for messages
    int line = 0;        // the [[files]] table that named it
    int column = 0;
    FileEntry entry;     // every field but the data, which is read from `source` when the archive is written
    uint64_t size = 0;   // the file's size when the project was read
};

// [signing]: how the built installer is signed (builder/signing.h runs it).
struct SigningSettings {
    bool declared = false;
    std::string command;        // a command template with {in} and {out}; or
    std::string pkcs12;         // a PKCS#12 file, signed with by osslsigncode,
    std::string passwordEnv;    //   its password in this environment variable
    std::string timestampUrl;   //   and an optional time-stamping server
};

// [installer]: the installer program's own resources (the uninstaller it writes has the same).
struct InstallerResources {
    std::string icon;           // an .ico file's bytes; empty: the stub's icon
    std::string sidePicture;    // .bmp files' bytes for the pages; empty: the stub's pictures
    std::string headerPicture;
    std::string executionLevel = "requireAdministrator";
};

struct Project {
    InstallationData data;
    std::vector<ProjectFile> files;
    SigningSettings signing;
    InstallerResources resources;
    std::vector<std::string> warnings;  // "file:line:column: warning: ..."
};

struct ProjectSettings {
    // SOURCE_DATE_EPOCH: when set, every time stamp the project does not give is this time, so the same
    // sources give the same installer wherever they are checked out.
    std::optional<int64_t> sourceDateEpoch;
    // The uninstaller's time stamp when neither the project nor sourceDateEpoch gives one (the builder passes
    // the stub file's time).
    FileTimestamp defaultUninstallerTime;
    // The installer the build writes: no input of the project may be that file. Empty: not checked.
    std::string outputPath;
};

// Reads the project file. On failure returns false with `errors` filled, each "file:line:column: message";
// nothing in `project` is to be used then.
bool LoadProject(const std::string& path, const ProjectSettings& settings, Project& project,
                 std::vector<std::string>& errors);
// The same for a text in memory; `path` names it in messages and relative paths start from its folder.
bool LoadProjectText(std::string_view text, const std::string& path, const ProjectSettings& settings,
                     Project& project, std::vector<std::string>& errors);

// Seconds since 1970-01-01 00:00 UTC as a file time stamp (UTC calendar fields).
FileTimestamp TimestampFromUnixTime(int64_t seconds);
// The last-write time of a file as a time stamp; nothing when it cannot be read.
std::optional<FileTimestamp> FileModificationTimestamp(const std::string& path);

// The project file's key for a flag's design name: "MustUninstallFirst" -> "must_uninstall_first".
std::string OptionKey(std::string_view designName);
