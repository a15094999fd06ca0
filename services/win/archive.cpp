// The archive of files: located and checked when the file installation starts, then split into its blocks and
// file entries one file at a time. Its blocks are decoded one ahead on a second thread; an archive in the loaded
// section has its first one started before the wizard.
#include "core/fatal.h"
#include "core/win/thread_worker.h"
#include "services/fatal_exit.h"
#include "services/own_file.h"
#include "services/payload.h"

namespace {

// The block after the current one is decoded on a second thread while the files of the current one are written.
// The 32-bit stub reads block by block on its one thread: under the processor emulator that runs its tests, a
// second thread of the 32-bit installer ends the process, so a thread there could never be tested.
#ifdef _WIN64
ThreadWorker Worker;
BackgroundWorker* DecodingWorker = &Worker;
#else
BackgroundWorker* DecodingWorker = nullptr;
#endif
payload::ArchiveReader Reader;
// The archive read from the own file (ArchiveInFile); an archive in the loaded section is read where it lies.
uint8_t* ArchiveBuffer = nullptr;

// The archive as it lies in the loaded section, or null when the header claims more than the section holds;
// *located: its length from its offset to the end of the payload.
const uint8_t* SectionArchive(int64_t* located) {
    *located = int64_t{Payload.Header.PayloadLength} - Payload.ArchiveOffset;
    if (Payload.ArchiveOffset + Payload.ArchiveLength > static_cast<int64_t>(Payload.SectionBytes)) {
        *located = -1;  // not this archive
        return nullptr;
    }
    return Payload.Section + Payload.ArchiveOffset;
}

// What the reader was opened on before the file stage (null: not opened early).
struct EarlyOpening {
    const uint8_t* bytes = nullptr;
    bool compressed = false;
    bool verify = false;
} Early;

}  // namespace

void StartArchiveDecoding(bool archiveInFile, bool compressedArchive, bool verifyChecksums) {
    if (archiveInFile || DecodingWorker == nullptr) return;
    int64_t located;
    const uint8_t* bytes = SectionArchive(&located);
    if (bytes == nullptr || located != Payload.ArchiveLength || located <= 0) return;
    Reader.Open(bytes, static_cast<size_t>(located), compressedArchive, verifyChecksums, DecodingWorker);
    Early = {bytes, compressedArchive, verifyChecksums};
}

void OpenArchive(bool archiveInFile, bool compressedArchive, bool verifyChecksums) {
    const int64_t length = Payload.ArchiveLength;
    const uint8_t* bytes = nullptr;
    int64_t located;
    if (!archiveInFile) {
        // From the archive's offset to the end of the payload, inside the section as loaded.
        bytes = SectionArchive(&located);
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
    // The first block is decoded while the archive's checksum is taken (or was started before the file stage);
    // it counts only if the archive passes.
    const bool openedEarly = bytes != nullptr && Early.bytes == bytes && Early.compressed == compressedArchive &&
                             Early.verify == verifyChecksums;
    if (!openedEarly && located == length && bytes != nullptr)
        Reader.Open(bytes, static_cast<size_t>(length), compressedArchive, verifyChecksums, DecodingWorker);
    Early = {};
    if (int code = payload::CheckArchive(bytes, located, Payload.Header)) {
        StopArchiveReading();
        CorruptInstaller(code);
    }
}

void NextFileEntry(const uint8_t** entry, uint32_t* length) {
    if (int code = Reader.Next(entry, length)) {
        StopArchiveReading();
        CorruptInstaller(code);
    }
}

void FinishArchive() {
    const int code = Reader.Finish();
    StopArchiveReading();
    if (code != 0) CorruptInstaller(code);
}

void WaitForArchiveWorker() {
    if (DecodingWorker != nullptr) DecodingWorker->Wait();
}

void StopArchiveReading() {
    Reader.Close();
    FreeBlock(ArchiveBuffer);
    ArchiveBuffer = nullptr;
}
