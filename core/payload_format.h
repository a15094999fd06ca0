// The payload container: the ".setup" section that the builder appends to the stub, its header, the file size
// table and the archive blocks. Defined once for the stub's reader and the builder's writer.
//
// Section layout (all integers little-endian):
//
//   0                         PayloadHeader (36 bytes)
//   36                        FileSizeTable: FileCount signed 32-bit data lengths, in archive order
//   36 + 4 * FileCount        installation data block: DataLength bytes, compressed, then scrambled with the key
//                             DataChecksum
//   ArchiveOffset             the archive (ArchiveLength bytes): here, or in the file after the section when
//                             the installation data sets ArchiveInFile
//   PayloadLength             with the archive here: optionally the uninstaller's signature record
//                             (core/uninstaller_image.h), which readers of the payload never look at
//
// ArchiveOffset = 36 + 4 * FileCount + DataLength. The archive is a sequence of blocks, each an
// ArchiveBlockHeader followed by BlockLength stored bytes (a compressed block when the installation data sets
// CompressedArchive). The decoded bytes of all blocks, in order, are the file entries, each a 32-bit length and
// that many bytes; an entry may continue into the next block, but its length word never straddles two blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace payload {

constexpr char kSectionName[] = ".setup";
constexpr uint32_t kMagic = 0xA4F23DE5;

// The builder's version times 100. The stub accepts payloads of its own version and older ones.
constexpr int32_t kBuilderVersion = 2700;
// The stub's own version as the version check compares and prints it.
constexpr double kStubVersion = 27.0;

// DataLength must be greater than 0 and smaller than this (50 MiB).
constexpr int32_t kDataLengthLimit = 0x3200000;
// The largest data length a file may have (1 GiB), inclusive.
constexpr int32_t kMaxFileSize = 0x40000000;

// The program checksum covers the own file from this offset after the PE header (just past the PE checksum
// field, so that field may be changed) up to the section's raw data.
constexpr uint32_t kProgramChecksumStart = 92;

// The payload header at the start of the section. Readers take the fields byte by byte (the section may lie at
// any address); the struct pins the layout.
struct PayloadHeader {
    uint32_t Magic;
    int32_t BuilderVersion;
    int32_t DataLength;
    uint32_t DataChecksum;     // of the decompressed installation data; also the scrambling key
    uint32_t ProgramChecksum;  // of the own file from PE header + 92 up to the section's raw data
    int32_t PayloadLength;     // from the section start to the end of the archive
    int32_t FileCount;
    int32_t ArchiveLength;
    uint32_t ArchiveChecksum;  // of the whole archive
};
static_assert(sizeof(PayloadHeader) == 36, "the payload header is nine 32-bit words");
static_assert(offsetof(PayloadHeader, Magic) == 0);
static_assert(offsetof(PayloadHeader, BuilderVersion) == 4);
static_assert(offsetof(PayloadHeader, DataLength) == 8);
static_assert(offsetof(PayloadHeader, DataChecksum) == 12);
static_assert(offsetof(PayloadHeader, ProgramChecksum) == 16);
static_assert(offsetof(PayloadHeader, PayloadLength) == 20);
static_assert(offsetof(PayloadHeader, FileCount) == 24);
static_assert(offsetof(PayloadHeader, ArchiveLength) == 28);
static_assert(offsetof(PayloadHeader, ArchiveChecksum) == 32);

constexpr size_t kHeaderSize = sizeof(PayloadHeader);
constexpr size_t kFileSizeTable = kHeaderSize;  // offset of the file size table in the section
constexpr size_t kFileSizeEntry = 4;

// The header of each archive block.
struct ArchiveBlockHeader {
    int32_t BlockLength;     // at least 1, and within the archive bytes after this header
    uint32_t BlockChecksum;  // of the stored block bytes
};
static_assert(sizeof(ArchiveBlockHeader) == 8, "an archive block header is two 32-bit words");
static_assert(offsetof(ArchiveBlockHeader, BlockLength) == 0);
static_assert(offsetof(ArchiveBlockHeader, BlockChecksum) == 4);

constexpr size_t kBlockHeaderSize = sizeof(ArchiveBlockHeader);
// Each file entry in the decoded archive starts with its length.
constexpr size_t kEntryLengthSize = 4;

// ArchiveOffset for a file count and data length (both already checked not to be negative).
constexpr int64_t ArchiveOffset(int32_t fileCount, int32_t dataLength) {
    return static_cast<int64_t>(kHeaderSize) + int64_t{4} * fileCount + dataLength;
}

// Corrupt-installer codes of the payload container.
enum CorruptCode : int {
    kCodeNoRawData = 9,              // the section's raw data offset is 0
    kCodeSeekFailed = 10,            // positioning the own file at the raw data fails
    kCodeBadMagic = 20,
    kCodeBadDataLength = 22,
    kCodeDataChecksum = 25,
    kCodeNegativeFileCount = 27,
    kCodeBadFileSize = 28,
    kCodeNegativeArchiveLength = 29,
    kCodeProgramReadFailed = 35,
    kCodeProgramChecksum = 40,
    kCodeTrailingReadFailed = 42,
    kCodeBadHeaderOffset = 43,
    kCodeBadSectionCount = 44,
    kCodeNegativePayloadLength = 45,
    kCodeArchiveLength = 46,
    kCodeDataDecompression = 47,
    kCodeArchiveChecksum = 55,
    kCodeBlockDecompression = 60,
    kCodeBlockTooShort = 61,
    kCodeBlockChecksum = 62,
    kCodeBlockTooLong = 63,
    kCodeArchiveLeftOver = 80,
    kCodeEntriesLeftOver = 83,
};

}  // namespace payload
