// Finding and checking the payload that the builder appended to this program as its ".setup" section, and
// reading the archive of files from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/payload_reader.h"
#include "core/string.h"
#include "core/win/win32.h"

// What the payload container keeps for the rest of the run. The own file stays open for the whole installation:
// it is read again for the program checksum, the uninstaller image and an archive that lies in the file.
struct PayloadContainer {
    HANDLE File = INVALID_HANDLE_VALUE;
    String InstallSource;  // the own file's path as it was opened
    uint64_t FileSize = 0;
    // Where the payload's part of the file ends: before the certificate table of a signed installer, else the
    // file size. Set by CheckProgram.
    uint64_t UnsignedEnd = 0;
    bool Signed = false;
    uint32_t PeHeader = 0;
    int SectionIndex = -1;
    uint32_t PointerToRawData = 0;
    uint32_t SizeOfRawData = 0;
    const uint8_t* Section = nullptr;  // the section in the loaded image
    size_t SectionBytes = 0;           // how many of its bytes can be read there
    payload::PayloadHeader Header = {};
    int32_t FileCount = 0;
    const uint8_t* FileSizeTable = nullptr;  // FileCount entries; payload::FileSize reads them
    int64_t ArchiveOffset = 0;               // from the section start
    int32_t ArchiveLength = 0;
    uint32_t ArchiveChecksum = 0;
    // The decompressed installation data stream, until its reader is done with it.
    uint8_t* InstallationData = nullptr;
    int InstallationDataLength = 0;
    // The uninstaller program: built by CheckProgram when asked, else a plain copy of the own file.
    uint8_t* UninstallerImage = nullptr;
    uint64_t UninstallerImageSize = 0;
};

extern PayloadContainer Payload;

// Opens the program's own file, walks its section table to ".setup", checks the payload header, and
// unscrambles and decompresses the installation data into Payload.InstallationData. Every failure is fatal.
void OpenPayload();

// The checksum of the whole decompressed installation data against the header (code 25). The installation
// data reader calls it once it has read the stream's first fields.
void CheckInstallationData();

// Releases the installation data once its reader is done.
void ReleaseInstallationData();

// After the installation data has been read: reads the own file up to the section's raw data and, with
// VerifyChecksums, checks the program checksum (codes 35, 40); then builds the uninstaller image when
// BuildUninstallerImage is set (code 42), else notes the own file's size as the uninstaller's.
void CheckProgram(bool verifyChecksums, bool buildUninstallerImage);
// Part of CheckProgram: when the payload carries the uninstaller's signature (the record after the archive) and
// it fits the image, the image becomes the signed uninstaller; else it stays as it is, unsigned.
void SignUninstallerImage();

// An archive in the loaded section starts decoding its first block on a second thread at once, so that the
// block is ready when the file stage reaches it; what it gives counts only after OpenArchive's checks.
void StartArchiveDecoding(bool archiveInFile, bool compressedArchive, bool verifyChecksums);

// Locates the archive (in the loaded section, or with ArchiveInFile in the own file after it) and checks its
// length and checksum (codes 46, 55, or the "Error code 2" message when the file cannot be read).
void OpenArchive(bool archiveInFile, bool compressedArchive, bool verifyChecksums);

// The next file entry's bytes (after its length word), valid until the next call; reads and decodes archive
// blocks as needed (codes 60 to 63).
void NextFileEntry(const uint8_t** entry, uint32_t* length);

// After the last file: nothing of the archive may be left over (codes 80, 83). Releases the archive.
void FinishArchive();

// Ends the archive's reading: waits for the block being decoded on the second thread and releases the archive
// (before a corrupt-installer stop as well).
void StopArchiveReading();

// Lets a block being decoded on the second thread finish (the process is about to end); frees nothing.
void WaitForArchiveWorker();
