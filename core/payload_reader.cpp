#include "core/payload_reader.h"

#include <cstring>

#include "core/fatal.h"
#include "core/little_endian.h"
#include "core/lz_decode.h"

namespace payload {

namespace {

uint32_t Load32(const uint8_t* p) { return LoadLe32(p); }
int32_t LoadSigned32(const uint8_t* p) { return static_cast<int32_t>(LoadLe32(p)); }

// The payload checksum of a range that may exceed what one call takes (an int count): summed in pieces whose
// lengths are multiples of 4, so the words stay aligned to the range's start; the length term is added once.
uint32_t RangeChecksum(const uint8_t* bytes, size_t length) {
    constexpr size_t kPiece = size_t{1} << 30;
    if (length <= kPiece) return PayloadChecksum(bytes, static_cast<int>(length));
    uint32_t sum = PayloadChecksum(nullptr, 0);
    const uint32_t start = sum;
    size_t done = 0;
    for (; length - done > kPiece; done += kPiece)
        sum += PayloadChecksum(bytes + done, static_cast<int>(kPiece)) - start - static_cast<uint32_t>(kPiece);
    sum += PayloadChecksum(bytes + done, static_cast<int>(length - done)) - start;
    return sum + static_cast<uint32_t>(done);
}

}  // namespace

double BuilderVersionNumber(int32_t builderVersion) {
    // Through a volatile double: a target that computes in extended precision (the x87) still compares and
    // prints the value rounded to double.
    volatile double version = static_cast<double>(builderVersion) * 0.01;
    return version;
}

bool BuilderVersionTooNew(double version) {
    volatile double above = version - kStubVersion;
    return above > 0.01;
}

HeaderCheck CheckPayloadHeader(const uint8_t* section, size_t available) {
    HeaderCheck check;
    if (section == nullptr || available < kHeaderSize || Load32(section) != kMagic) {
        check.code = kCodeBadMagic;
        return check;
    }
    PayloadHeader& h = check.header;
    h.Magic = Load32(section + offsetof(PayloadHeader, Magic));
    h.BuilderVersion = LoadSigned32(section + offsetof(PayloadHeader, BuilderVersion));
    h.DataLength = LoadSigned32(section + offsetof(PayloadHeader, DataLength));
    h.DataChecksum = Load32(section + offsetof(PayloadHeader, DataChecksum));
    h.ProgramChecksum = Load32(section + offsetof(PayloadHeader, ProgramChecksum));
    h.PayloadLength = LoadSigned32(section + offsetof(PayloadHeader, PayloadLength));
    h.FileCount = LoadSigned32(section + offsetof(PayloadHeader, FileCount));
    h.ArchiveLength = LoadSigned32(section + offsetof(PayloadHeader, ArchiveLength));
    h.ArchiveChecksum = Load32(section + offsetof(PayloadHeader, ArchiveChecksum));

    check.version = BuilderVersionNumber(h.BuilderVersion);
    if (BuilderVersionTooNew(check.version)) {
        check.versionMismatch = true;
        return check;
    }
    if (h.DataLength <= 0 || h.DataLength >= kDataLengthLimit) {
        check.code = kCodeBadDataLength;
        return check;
    }
    if (h.PayloadLength < 0) {
        check.code = kCodeNegativePayloadLength;
        return check;
    }
    if (h.FileCount < 0) {
        check.code = kCodeNegativeFileCount;
        return check;
    }
    if (h.ArchiveLength < 0) {
        check.code = kCodeNegativeArchiveLength;
        return check;
    }
    check.fileSizeTable = section + kFileSizeTable;
    for (int32_t i = 0; i < h.FileCount; ++i) {
        size_t at = kFileSizeTable + static_cast<size_t>(i) * kFileSizeEntry;
        if (at + kFileSizeEntry > available) {
            check.code = kCodeBadFileSize;
            return check;
        }
        int32_t size = LoadSigned32(section + at);
        if (size < 0 || size > kMaxFileSize) {
            check.code = kCodeBadFileSize;
            return check;
        }
    }
    return check;
}

int32_t FileSize(const uint8_t* fileSizeTable, int i) {
    return LoadSigned32(fileSizeTable + static_cast<size_t>(i) * kFileSizeEntry);
}

int OpenInstallationData(const uint8_t* section, size_t available, const PayloadHeader& header, uint8_t** data,
                         int* length) {
    // The lengths were checked by CheckPayloadHeader, but never trust them beyond what the section holds.
    int64_t start = static_cast<int64_t>(kFileSizeTable) + int64_t{4} * header.FileCount;
    if (header.DataLength <= 0 || header.FileCount < 0 || static_cast<uint64_t>(start) > available ||
        static_cast<uint64_t>(header.DataLength) > available - static_cast<size_t>(start))
        return kCodeDataDecompression;
    // Memory for a block this size (under 50 MiB) may still be lacking: then it cannot be decompressed either.
    unsigned char* block = static_cast<unsigned char*>(TryAlloc(static_cast<size_t>(header.DataLength)));
    if (block == nullptr) return kCodeDataDecompression;
    std::memcpy(block, section + start, static_cast<size_t>(header.DataLength));
    Unscramble(block, header.DataLength, header.DataChecksum);
    int blockLength = header.DataLength;
    if (!Decompress(&block, &blockLength)) {
        FreeBlock(block);
        return kCodeDataDecompression;
    }
    *data = block;
    *length = blockLength;
    return 0;
}

int CheckInstallationDataChecksum(const uint8_t* data, int length, const PayloadHeader& header) {
    return PayloadChecksum(data, length) == header.DataChecksum ? 0 : kCodeDataChecksum;
}

int CheckProgramChecksum(const uint8_t* program, size_t length, uint32_t peHeader, const PayloadHeader& header) {
    size_t from = static_cast<size_t>(peHeader) + kProgramChecksumStart;
    // A program part that ends before PE header + 92 checks an empty range.
    uint32_t sum = from < length ? RangeChecksum(program + from, length - from) : PayloadChecksum(nullptr, 0);
    // The entry lies 60 (PE32) or 76 (PE32+) bytes after the range's start: two whole words of the sum.
    const PeCertificateTable certificates = FindCertificateTable(program, length, peHeader);
    const size_t entry = certificates.entryOffset;
    if (entry >= from && entry + kPeCertificateEntrySize <= length && (entry - from) % 4 == 0)
        sum -= Load32(program + entry) + Load32(program + entry + 4);
    return sum == header.ProgramChecksum ? 0 : kCodeProgramChecksum;
}

uint64_t UnsignedFileEnd(uint64_t fileSize, const PeCertificateTable& certificates) {
    if (certificates.size == 0 || certificates.offset > fileSize) return fileSize;
    return fileSize - certificates.offset == certificates.size ? certificates.offset : fileSize;
}

int64_t ArchiveLengthBeforeCertificates(int64_t located, const PayloadHeader& header, bool signedFile,
                                        const uint8_t* padding) {
    const int64_t extra = located - header.ArchiveLength;
    if (!signedFile || extra <= 0 || extra >= static_cast<int64_t>(kPeCertificateAlignment) || padding == nullptr)
        return located;
    for (int64_t i = 0; i < extra; ++i)
        if (padding[i] != 0) return located;
    return header.ArchiveLength;
}

int CheckArchive(const uint8_t* bytes, int64_t locatedLength, const PayloadHeader& header) {
    if (locatedLength != header.ArchiveLength) return kCodeArchiveLength;
    uint32_t sum = PayloadChecksum(bytes, header.ArchiveLength);
    return sum == header.ArchiveChecksum ? 0 : kCodeArchiveChecksum;
}

// ---- the archive reader -------------------------------------------------------------------------------------

ArchiveReader::~ArchiveReader() { FreeBlock(queue_); }

void ArchiveReader::Open(const uint8_t* archive, size_t length, bool compressed, bool verifyChecksums) {
    archive_ = archive;
    length_ = archive != nullptr ? length : 0;
    offset_ = 0;
    compressed_ = compressed;
    verifyChecksums_ = verifyChecksums;
    size_ = position_ = 0;
    blockEnds_.Clear();
}

int ArchiveReader::Next(const uint8_t** entry, uint32_t* length) {
    for (;;) {
        // Blocks whose bytes are all handed out leave the queue.
        while (!blockEnds_.IsEmpty() && position_ >= blockEnds_[0]) blockEnds_.RemoveAt(0);
        // The length word lies wholly inside the first block (the builder never splits it); the entry's bytes
        // may continue into the following blocks.
        if (!blockEnds_.IsEmpty() && blockEnds_[0] - position_ >= kEntryLengthSize) {
            uint32_t n = Load32(queue_ + position_);
            if (size_ - position_ - kEntryLengthSize >= n) {
                *entry = queue_ + position_ + kEntryLengthSize;
                *length = n;
                position_ += kEntryLengthSize + n;
                return 0;
            }
        }
        if (int code = ReadBlock()) return code;
    }
}

int ArchiveReader::Finish() const {
    if (offset_ != length_) return kCodeArchiveLeftOver;
    if (position_ != size_) return kCodeEntriesLeftOver;
    return 0;
}

int ArchiveReader::ReadBlock() {
    size_t remaining = length_ - offset_;
    if (remaining < sizeof(int32_t)) return kCodeBlockTooLong;  // an entry needs more than the archive holds
    int32_t blockLength = LoadSigned32(archive_ + offset_ + offsetof(ArchiveBlockHeader, BlockLength));
    if (blockLength < 1) return kCodeBlockTooShort;
    if (remaining < kBlockHeaderSize || static_cast<size_t>(blockLength) > remaining - kBlockHeaderSize)
        return kCodeBlockTooLong;
    uint32_t checksum = Load32(archive_ + offset_ + offsetof(ArchiveBlockHeader, BlockChecksum));
    const uint8_t* stored = archive_ + offset_ + kBlockHeaderSize;
    offset_ += kBlockHeaderSize + static_cast<size_t>(blockLength);
    if (verifyChecksums_ && PayloadChecksum(stored, blockLength) != checksum) return kCodeBlockChecksum;

    if (compressed_) {
        int32_t decoded;
        if (!lz::ReadDecodedLength(stored, static_cast<size_t>(blockLength), &decoded)) return kCodeBlockDecompression;
        // The declared length is bounded by what the block's bit stream can produce; memory may still run out.
        if (!Reserve(static_cast<size_t>(decoded), true)) return kCodeBlockDecompression;
        if (!lz::DecodeInto(stored, static_cast<size_t>(blockLength), queue_ + size_, decoded))
            return kCodeBlockDecompression;
        size_ += static_cast<size_t>(decoded);
    } else {
        Reserve(static_cast<size_t>(blockLength), false);
        std::memcpy(queue_ + size_, stored, static_cast<size_t>(blockLength));
        size_ += static_cast<size_t>(blockLength);
    }
    blockEnds_.Append(size_);
    return 0;
}

// Makes room for `extra` more bytes at the end of the queue. The bytes already handed out are dropped first;
// the queue grows by doubling so that an entry spanning many blocks costs linear time. With mayFail a failed
// allocation answers false; otherwise it ends in the out-of-memory stop.
bool ArchiveReader::Reserve(size_t extra, bool mayFail) {
    if (capacity_ - size_ >= extra) return true;
    if (position_ > 0) {
        std::memmove(queue_, queue_ + position_, size_ - position_);
        for (size_t& end : blockEnds_) end -= position_;
        size_ -= position_;
        position_ = 0;
        if (capacity_ - size_ >= extra) return true;
    }
    if (extra > SIZE_MAX - size_) {
        if (!mayFail) CheckedAlloc(SIZE_MAX);  // no such memory: the out-of-memory stop
        return false;
    }
    size_t needed = size_ + extra;
    size_t grown = capacity_ <= SIZE_MAX / 2 ? capacity_ * 2 : SIZE_MAX;
    size_t capacity = grown > needed ? grown : needed;
    void* block = mayFail ? TryRealloc(queue_, capacity) : nullptr;
    if (block == nullptr && mayFail && capacity > needed) {
        // The doubled size may be what fails: try the exact size.
        capacity = needed;
        block = TryRealloc(queue_, capacity);
    }
    if (!mayFail) block = CheckedRealloc(queue_, capacity);
    if (block == nullptr) return false;
    queue_ = static_cast<uint8_t*>(block);
    capacity_ = capacity;
    return true;
}

}  // namespace payload
