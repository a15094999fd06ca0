#include "core/payload_reader.h"

#include <cstring>
#include <utility>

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

ArchiveReader::~ArchiveReader() { Close(); }

void ArchiveReader::Close() {
    if (aheadStarted_) {
        worker_->Wait();
        aheadStarted_ = false;
    }
    Release(ahead_);
    Release(current_);
    position_ = 0;
    Free(aheadSpare_);
    Free(retired_);
    Free(joined_);
}

void ArchiveReader::Free(Memory& memory) {
    FreeBlock(memory.bytes);
    memory = Memory{};
}

void ArchiveReader::Release(Block& block) {
    Free(block.owned);
    block = Block{};
}

// A block whose entries are all handed out: its memory, already written once, takes the next decoded block
// (the larger of two is kept).
void ArchiveReader::Retire(Block& block) {
    Retire(block.owned);
    block = Block{};
}

void ArchiveReader::Retire(Memory& memory) {
    if (memory.capacity > retired_.capacity) std::swap(memory, retired_);
    Free(memory);
}

// Starts decoding the block at offset_ on the worker, with the retired block's memory to decode into.
void ArchiveReader::StartAhead() {
    if (worker_ == nullptr || offset_ >= length_) return;
    aheadSpare_ = std::exchange(retired_, Memory{});
    aheadStarted_ = worker_->Start(&DecodeAhead, this);
    if (!aheadStarted_) Retire(aheadSpare_);
}

void ArchiveReader::Open(const uint8_t* archive, size_t length, bool compressed, bool verifyChecksums,
                         BackgroundWorker* worker) {
    Close();
    archive_ = archive;
    length_ = archive != nullptr ? length : 0;
    offset_ = 0;
    compressed_ = compressed;
    verifyChecksums_ = verifyChecksums;
    worker_ = worker;
    StartAhead();
}

void ArchiveReader::DecodeAhead(void* reader) {
    ArchiveReader& self = *static_cast<ArchiveReader*>(reader);
    self.ahead_ = self.ReadBlockAt(self.offset_, &self.aheadSpare_);
}

int ArchiveReader::Next(const uint8_t** entry, uint32_t* length) {
    for (;;) {
        const size_t left = current_.size - position_;
        if (left >= kEntryLengthSize) {
            const uint32_t n = Load32(current_.bytes + position_);
            if (left - kEntryLengthSize < n) {
                if (int code = JoinEntry(n, entry)) return code;
                *length = n;
                return 0;
            }
            *entry = current_.bytes + position_ + kEntryLengthSize;
            *length = n;
            position_ += kEntryLengthSize + n;
            return 0;
        }
        if (left > 0) {
            // The builder never splits a length word between blocks: no entry can start here. The blocks that
            // follow are read until one fails (at the latest where the archive ends).
            for (;;) {
                Block next;
                if (int code = TakeBlock(&next)) return code;
                Retire(next);
            }
        }
        Retire(current_);
        position_ = 0;
        if (int code = TakeBlock(&current_)) return code;
    }
}

int ArchiveReader::Finish() const {
    if (offset_ != length_) return kCodeArchiveLeftOver;
    if (position_ != current_.size) return kCodeEntriesLeftOver;
    return 0;
}

// The block at offset_: the one decoded ahead, or read now. Once taken, the block after it is started on the
// worker.
int ArchiveReader::TakeBlock(Block* block) {
    Block taken;
    if (aheadStarted_) {
        worker_->Wait();
        aheadStarted_ = false;
        taken = std::exchange(ahead_, Block{});
        Retire(aheadSpare_);  // not taken: too small
    } else {
        taken = ReadBlockAt(offset_, &retired_);
    }
    if (taken.code != 0) {
        const int code = taken.code;
        Release(taken);
        return code;
    }
    offset_ = taken.next;
    *block = taken;
    StartAhead();
    return 0;
}

// Reads the block at `offset` without changing the reader (it runs on the worker as well), decoding into
// *spare when that memory holds the block (it then belongs to the block).
ArchiveReader::Block ArchiveReader::ReadBlockAt(size_t offset, Memory* spare) const {
    Block block;
    const size_t remaining = length_ - offset;
    if (remaining < sizeof(int32_t)) {
        block.code = kCodeBlockTooLong;  // an entry needs more than the archive holds
        return block;
    }
    const int32_t blockLength = LoadSigned32(archive_ + offset + offsetof(ArchiveBlockHeader, BlockLength));
    if (blockLength < 1) {
        block.code = kCodeBlockTooShort;
        return block;
    }
    if (remaining < kBlockHeaderSize || static_cast<size_t>(blockLength) > remaining - kBlockHeaderSize) {
        block.code = kCodeBlockTooLong;
        return block;
    }
    const uint32_t checksum = Load32(archive_ + offset + offsetof(ArchiveBlockHeader, BlockChecksum));
    const uint8_t* stored = archive_ + offset + kBlockHeaderSize;
    block.next = offset + kBlockHeaderSize + static_cast<size_t>(blockLength);
    if (verifyChecksums_ && PayloadChecksum(stored, blockLength) != checksum) {
        block.code = kCodeBlockChecksum;
        return block;
    }
    if (!compressed_) {
        block.bytes = stored;
        block.size = static_cast<size_t>(blockLength);
        return block;
    }
    int32_t decoded;
    // The declared length is bounded by what the block's bit stream can produce; memory may still run out.
    if (!lz::ReadDecodedLength(stored, static_cast<size_t>(blockLength), &decoded)) {
        block.code = kCodeBlockDecompression;
        return block;
    }
    if (spare->bytes != nullptr && spare->capacity >= static_cast<size_t>(decoded))
        block.owned = std::exchange(*spare, Memory{});
    else
        block.owned = {static_cast<uint8_t*>(TryAlloc(static_cast<size_t>(decoded))), static_cast<size_t>(decoded)};
    if (block.owned.bytes == nullptr ||
        !lz::DecodeInto(stored, static_cast<size_t>(blockLength), block.owned.bytes, decoded)) {
        Free(block.owned);
        block.code = kCodeBlockDecompression;
        return block;
    }
    block.bytes = block.owned.bytes;
    block.size = static_cast<size_t>(decoded);
    return block;
}

// Gathers an entry of `length` bytes that starts in the current block and continues in the blocks after it;
// the block where it ends becomes the current one.
int ArchiveReader::JoinEntry(uint32_t length, const uint8_t** entry) {
    size_t have = current_.size - position_ - kEntryLengthSize;
    if (!GrowJoined(have)) return kCodeBlockDecompression;
    if (have > 0) std::memcpy(joined_.bytes, current_.bytes + position_ + kEntryLengthSize, have);
    Retire(current_);
    position_ = 0;
    while (have < length) {
        Block next;
        if (int code = TakeBlock(&next)) return code;
        const size_t take = next.size < length - have ? next.size : length - have;
        if (!GrowJoined(have + take)) {
            Release(next);
            return kCodeBlockDecompression;
        }
        std::memcpy(joined_.bytes + have, next.bytes, take);
        have += take;
        if (take < next.size) {
            current_ = next;
            position_ = take;
        } else {
            Retire(next);
        }
    }
    *entry = joined_.bytes;
    return 0;
}

// Room for `size` gathered bytes, growing by doubling. Decoded blocks come from outside data: a failed
// allocation is a block that cannot be decompressed; stored blocks end in the out-of-memory stop, as any
// allocation of the program does.
bool ArchiveReader::GrowJoined(size_t size) {
    if (size <= joined_.capacity) return true;
    const size_t grown = joined_.capacity <= SIZE_MAX / 2 ? joined_.capacity * 2 : SIZE_MAX;
    size_t capacity = grown > size ? grown : size;
    void* block = compressed_ ? TryRealloc(joined_.bytes, capacity) : nullptr;
    if (block == nullptr && compressed_ && capacity > size) {
        capacity = size;  // the doubled size may be what fails: try the exact size
        block = TryRealloc(joined_.bytes, capacity);
    }
    if (!compressed_) block = CheckedRealloc(joined_.bytes, capacity);
    if (block == nullptr) return false;
    joined_ = {static_cast<uint8_t*>(block), capacity};
    return true;
}

}  // namespace payload
