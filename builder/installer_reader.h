// Reads a built installer back: the ".setup" section, the payload header, the installation data and every file
// entry of the archive, with the same portable readers the installer itself uses. The inspector prints what it
// finds; the tests use it as their oracle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/file_entry_format.h"
#include "core/install_data_format.h"
#include "core/payload_format.h"
#include "core/pe_image.h"

struct InstallerContents {
    std::vector<uint8_t> file;

    // The section and the header.
    bool sectionFound = false;
    uint32_t peHeader = 0;
    int sectionIndex = -1;
    int sectionCount = 0;
    uint32_t virtualAddress = 0, pointerToRawData = 0, sizeOfRawData = 0;
    bool headerRead = false;
    payload::PayloadHeader header = {};
    std::vector<int32_t> fileSizes;
    bool programChecksumMatches = false;
    // A signed installer's certificate table, and where the payload's part of the file ends before it.
    PeCertificateTable certificates;
    bool isSigned = false;
    uint64_t unsignedEnd = 0;

    // The installation data.
    bool dataRead = false;
    int dataStreamLength = 0;
    InstallationData data;
    // The payload carries a whole signature record for the uninstaller image (after the archive).
    bool uninstallerSigned = false;

    // The archive.
    bool archiveRead = false;
    uint64_t archiveFileOffset = 0;
    int64_t archiveLength = 0;
    int blockCount = 0;
    std::vector<FileEntry> entries;  // data pointers into entryBytes
    std::vector<std::vector<uint8_t>> entryBytes;

    // The first problem, as the installer would meet it: its corrupt-installer code (0 when none, -1 for a
    // problem without a code) and what it is.
    int code = 0;
    std::string problem;
};

// Called for each file entry as it is read, in archive order; the entry's data is valid during the call only.
// False (with `error` set) stops the reading with that error as the contents' problem.
using EntryVisitor = std::function<bool(int index, const FileEntry& entry, std::string& error)>;

// Reads what it can; `contents.problem` says where it stopped. False only when the file cannot be read. With
// `onEntry`, the file entries are handed to it instead of being kept in `contents`.
bool ReadInstallerFile(const std::string& path, InstallerContents& contents, std::string& error,
                       const EntryVisitor& onEntry = nullptr);
void ReadInstallerBytes(std::vector<uint8_t> file, InstallerContents& contents, const EntryVisitor& onEntry = nullptr);
