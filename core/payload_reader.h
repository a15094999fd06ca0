// Reading the payload container (core/payload_format.h) from bytes in memory: the header checks, the
// installation data block, the archive's place and the archive's file entries. The stub gives these functions
// its loaded image and its own file's bytes; the builder's inspector gives them an installer file read into
// memory. Every failure is reported as a corrupt-installer code (payload::CorruptCode); nothing here stops the
// process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/background_worker.h"
#include "core/payload_format.h"
#include "core/pe_image.h"

namespace payload {

// The result of the header checks.
struct HeaderCheck {
    int code = 0;                  // 0, or the corrupt code of the first failed check
    bool versionMismatch = false;  // the payload is from a newer builder (code stays 0): the version message
    double version = 0;            // BuilderVersion * 0.01, for the version message
    PayloadHeader header = {};
    const uint8_t* fileSizeTable = nullptr;  // FileCount little-endian entries, inside the section bytes
};

// The version check: v = builderVersion * 0.01 in double precision; a payload is too new when v - 27.0 is
// greater than 0.01. Older builder versions pass.
double BuilderVersionNumber(int32_t builderVersion);
bool BuilderVersionTooNew(double version);

// Reads and checks the header at `section`, of which `available` bytes can be read, in the order of its fields:
// the magic (20), the builder version, DataLength (22), PayloadLength (45), FileCount (27), ArchiveLength (29),
// then every entry of the file size table as it is read (28). A header that the bytes do not hold counts as a
// wrong magic (20); a size table that runs past them as a bad entry (28). Stops at the first failure, and after
// a version mismatch (the caller shows the version message).
HeaderCheck CheckPayloadHeader(const uint8_t* section, size_t available);

// The data length of file i (0 <= i < FileCount) from a checked file size table.
int32_t FileSize(const uint8_t* fileSizeTable, int i);

// The installation data block: copies DataLength bytes that follow the size table, unscrambles them with the
// key DataChecksum and decompresses them. On success *data (release with FreeBlock) holds *length decoded
// bytes. A block that reaches beyond the `available` section bytes or that does not decode gives 47.
int OpenInstallationData(const uint8_t* section, size_t available, const PayloadHeader& header, uint8_t** data,
                         int* length);

// The checksum of the whole decoded installation data against DataChecksum: 0 or 25.
int CheckInstallationDataChecksum(const uint8_t* data, int length, const PayloadHeader& header);

// The program checksum over the own file's bytes from offset 0 up to the section's raw data: the checksum of
// those from PE header + 92 on (just past the PE checksum field) must equal ProgramChecksum. 0 or 40. The
// certificate directory entry counts as zeros, as in an unsigned file: signing changes what the signature's own
// hash leaves out (the PE checksum, that entry, the appended table) and nothing this checksum covers. Unsigned
// installers of every builder version check as before.
int CheckProgramChecksum(const uint8_t* program, size_t length, uint32_t peHeader, const PayloadHeader& header);

// The end of the own file as the payload sees it: the offset of the certificate table when the file ends with
// one (a signed installer), else the file size.
uint64_t UnsignedFileEnd(uint64_t fileSize, const PeCertificateTable& certificates);

// The archive after the section in a signed file ends where signing padded it for its certificate table: the
// located length may exceed ArchiveLength by fewer than 8 bytes when those bytes (`padding`) are all zero. Gives
// the length to check against the header (ArchiveLength then, else `located` as it is).
int64_t ArchiveLengthBeforeCertificates(int64_t located, const PayloadHeader& header, bool signedFile,
                                        const uint8_t* padding);

// The archive as found, against the header: its length as located must equal ArchiveLength (46), then the
// checksum of its bytes must equal ArchiveChecksum (55). `bytes` may be null when the located length is wrong.
int CheckArchive(const uint8_t* bytes, int64_t locatedLength, const PayloadHeader& header);

// Splits the archive into its blocks and hands out the file entries one by one. Blocks are read only when the
// current block does not hold the next entry; an entry that continues into the following blocks is gathered
// into one buffer. Given a BackgroundWorker, the reader decodes the block after the current one on it while
// the caller works on the current block's entries: the entries, their bytes and the codes stay exactly those of
// reading block by block, since a block decoded ahead counts only once the entries reach it.
class ArchiveReader {
public:
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader();

    // The archive's bytes stay the caller's and must outlive the reader's use (until Close). `compressed`: the
    // blocks are compressed blocks (CompressedArchive); `verifyChecksums`: compare every block's checksum
    // (VerifyChecksums). `worker` (may be null) must outlive the reader's use as well; the first block is
    // started on it at once.
    void Open(const uint8_t* archive, size_t length, bool compressed, bool verifyChecksums,
              BackgroundWorker* worker = nullptr);

    // The next file entry: 0 with *entry pointing at its bytes (after the length word) and *length their
    // count, valid until the next call; or the code of the damaged block: 61 (length below 1), 63 (longer than
    // the archive bytes that remain, or no block left), 62 (checksum), 60 (does not decompress).
    int Next(const uint8_t** entry, uint32_t* length);

    // After the last file: archive bytes not read as blocks give 80, decoded bytes left in the block 83.
    int Finish() const;

    // Waits for a block being decoded ahead and frees what the reader holds: the archive's bytes may go after
    // it. Open and the destructor do it as well.
    void Close();

private:
    // Memory the reader allocated, with its size.
    struct Memory {
        uint8_t* bytes = nullptr;
        size_t capacity = 0;
    };
    // A block as read: its code (0 or the damage), where the next block starts, and its bytes: decoded into
    // `owned`, or a stored block's bytes inside the archive.
    struct Block {
        int code = 0;
        size_t next = 0;
        Memory owned;
        const uint8_t* bytes = nullptr;
        size_t size = 0;
    };

    Block ReadBlockAt(size_t offset, Memory* spare) const;
    void StartAhead();
    int TakeBlock(Block* block);
    int JoinEntry(uint32_t length, const uint8_t** entry);
    bool GrowJoined(size_t size);
    static void DecodeAhead(void* reader);
    static void Free(Memory& memory);
    static void Release(Block& block);
    // Keeps the larger of `memory` and the retired memory for the next decoded block and frees the other;
    // `memory` is left empty.
    void Retire(Block& block);
    void Retire(Memory& memory);

    const uint8_t* archive_ = nullptr;
    size_t length_ = 0;
    size_t offset_ = 0;  // of the next block the entries need
    bool compressed_ = false;
    bool verifyChecksums_ = false;
    BackgroundWorker* worker_ = nullptr;

    Block current_;         // the block that holds the next entry's start, from position_ on
    size_t position_ = 0;
    Block ahead_;           // the block at offset_, decoded on the worker while aheadStarted_
    bool aheadStarted_ = false;
    Memory aheadSpare_;  // memory the worker may decode the block ahead into
    Memory retired_;     // the memory of a block whose entries are all handed out
    Memory joined_;      // an entry gathered from several blocks
};

}  // namespace payload
