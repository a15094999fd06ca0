// The archive of files: located and checked when the file installation starts, then split into its blocks and
// file entries one file at a time.
#include "core/fatal.h"
#include "services/fatal_exit.h"
#include "services/own_file.h"
#include "services/payload.h"

namespace {

payload::ArchiveReader Reader;
// The archive read from the own file (ArchiveInFile); an archive in the loaded section is read where it lies.
uint8_t* ArchiveBuffer = nullptr;

}  // namespace

void OpenArchive(bool archiveInFile, bool compressedArchive, bool verifyChecksums) {
    const int64_t length = Payload.ArchiveLength;
    const uint8_t* bytes = nullptr;
    int64_t located;
    if (!archiveInFile) {
        // From the archive's offset to the end of the payload, inside the section as loaded.
        located = int64_t{Payload.Header.PayloadLength} - Payload.ArchiveOffset;
        // A header that claims more than the section holds does not describe this archive.
        if (Payload.ArchiveOffset + length > static_cast<int64_t>(Payload.SectionBytes)) located = -1;
        else bytes = Payload.Section + Payload.ArchiveOffset;
    } else {
        // From the archive's offset after the section's raw data to the end of the own file.
        const int64_t offset = int64_t{Payload.PointerToRawData} + Payload.ArchiveOffset;
        located = static_cast<int64_t>(Payload.UnsignedEnd) - offset;
        // Signing pads the file to a multiple of 8 before the certificate table: up to 7 zero bytes.
        uint8_t padding[kPeCertificateAlignment] = {};
        const int64_t extra = located - length;
        if (Payload.Signed && extra > 0 && extra < static_cast<int64_t>(kPeCertificateAlignment) &&
            ReadAt(Payload.File, static_cast<uint64_t>(offset + length), padding, static_cast<uint64_t>(extra)))
            located = payload::ArchiveLengthBeforeCertificates(located, Payload.Header, true, padding);
        if (located == length && length > 0) {
            ArchiveBuffer = static_cast<uint8_t*>(CheckedAlloc(static_cast<size_t>(length)));
            if (!ReadAt(Payload.File, static_cast<uint64_t>(offset), ArchiveBuffer, static_cast<uint64_t>(length)))
                FatalMessage("Error code 2: failed to read archive data\r\nsize=%d pos=%d", length, offset);
            bytes = ArchiveBuffer;
        }
    }
    if (int code = payload::CheckArchive(bytes, located, Payload.Header)) CorruptInstaller(code);
    Reader.Open(bytes, static_cast<size_t>(length), compressedArchive, verifyChecksums);
}

void NextFileEntry(const uint8_t** entry, uint32_t* length) {
    if (int code = Reader.Next(entry, length)) CorruptInstaller(code);
}

void FinishArchive() {
    if (int code = Reader.Finish()) CorruptInstaller(code);
    FreeBlock(ArchiveBuffer);
    ArchiveBuffer = nullptr;
}
