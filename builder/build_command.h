// `brackwater build`: a project file and a stub in, an installer out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builder/payload_writer.h"
#include "builder/project.h"

struct BuildOptions {
    std::string project;
    std::string output;
    std::string stub;      // empty: the stub beside the builder for `arch`
    bool x64 = false;      // the 64-bit stub
    int level = 1;         // 0 fast, 1 default, 2 dense
    int blockSize = 0;     // 0: the payload writer's default
    std::optional<int64_t> sourceDateEpoch;
    // The compression's progress (see PayloadInput::progress); empty: none.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Changes the loaded project before its payload is made (tests give the installer data that no project
    // file can express, such as malformed registry lines).
    std::function<void(Project&)> adjust;
};

struct BuildOutcome {
    bool ok = false;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::string summary;  // what was written, for the author
};

// The stub a build uses when none is named: brackwater-stub.exe or brackwater-stub64.exe beside the builder.
std::string DefaultStubPath(bool x64);

// Reads the project, builds the installer and writes it through a temporary file, so that a failed build
// leaves no output and an existing installer untouched.
BuildOutcome RunBuild(const BuildOptions& options);

// The payload writer's input for a loaded project: the installation data stream and the file entries.
bool MakePayloadInput(Project& project, PayloadInput& input, std::string& error);

// Writes the product's resources into the stub's resource section: its version information always, its icon,
// pictures and execution level as the project's [installer] table names them. False with a reason.
bool ApplyInstallerResources(const Project& project, std::vector<uint8_t>& stub, std::string* error);
