#include "core/lz_decode.h"

#include <bit>
#include <cstring>

#include "core/checksum.h"
#include "core/fatal.h"
#include "core/lz_format.h"

// The bit stream is read as little-endian 64-bit words and the block header as little-endian fields; every
// target of this program (x86 and x86-64) is little-endian.
static_assert(std::endian::native == std::endian::little, "the block reader assumes a little-endian machine");

uint32_t PayloadChecksum(const void* bytes, int length) {
    return DataChecksum(bytes, length);
}

void Unscramble(void* buffer, int length, uint32_t key) {
    if (buffer == nullptr || length <= 0) return;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    int words = length / 4;
    for (int i = 0; i < words; ++i, p += 4) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        word ^= key;
        std::memcpy(p, &word, 4);
    }
    for (int i = 0; i < length % 4; ++i) p[i] ^= static_cast<unsigned char>(key >> (8 * i));
}

namespace lz {

uint64_t MaxDecodedLength(uint64_t streamBits) {
    if (streamBits < 12) return 0;  // not even one token fits
    uint64_t exponent = (streamBits - 10 + 1) / 2;  // rounded up: 2^((c-10)/2) <= 2^exponent
    if (exponent >= 40) return uint64_t{1} << 40;   // far beyond any 32-bit declared length
    return (uint64_t{1} << exponent) + 5 * (streamBits / 12);
}

namespace {

uint32_t LoadLe32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t LoadLe64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A cursor over the bit stream. Peek gives at least 57 bits from the cursor (64 minus the bit offset within
// the first byte); bits past the end of the stream read as 0, and every consumer checks the stream length
// before it moves the cursor, so those bits are never taken as data.
class BitReader {
public:
    BitReader(const unsigned char* bytes, size_t byteCount)
        : bytes_(bytes), byteCount_(byteCount), endBit_(uint64_t{byteCount} * 8) {}

    uint64_t Remaining() const { return endBit_ - pos_; }

    uint64_t PeekAt(uint64_t bit) const {
        size_t byte = static_cast<size_t>(bit >> 3);
        uint64_t word;
        if (byte + 8 <= byteCount_) {
            word = LoadLe64(bytes_ + byte);
        } else {
            word = 0;
            for (size_t i = 0; byte + i < byteCount_; ++i) word |= uint64_t{bytes_[byte + i]} << (8 * i);
        }
        return word >> (bit & 7);
    }
    uint64_t Peek() const { return PeekAt(pos_); }

    void Skip(uint64_t bits) { pos_ += bits; }

    // Reads Number(base, step). Fails when fewer than 2 bits are left at its start or when its bits run past
    // the end of the stream.
    bool ReadNumber(NumberCode code, uint32_t* value) {
        if (Remaining() < 2) return false;
        uint64_t word = Peek();
        uint64_t ones = static_cast<unsigned>(std::countr_one(word));
        if (ones >= 56) {
            // A long run of 1-bits (only a damaged or deliberately odd stream has one): count it 56 at a time.
            ones = 0;
            for (;;) {
                unsigned run = static_cast<unsigned>(std::countr_one(PeekAt(pos_ + ones)));
                if (run < 56) {
                    ones += run;
                    break;
                }
                ones += 56;
                if (ones > Remaining()) return false;
            }
        }
        unsigned width = NumberWidth(code, ones);
        if (ones + 1 + width > Remaining()) return false;
        pos_ += ones + 1;
        *value = static_cast<uint32_t>(Peek() & ((uint64_t{1} << width) - 1));
        pos_ += width;
        return true;
    }

    uint64_t Position() const { return pos_; }
    const unsigned char* Bytes() const { return bytes_; }
    size_t ByteCount() const { return byteCount_; }

private:
    const unsigned char* bytes_;
    size_t byteCount_;
    uint64_t endBit_;
    uint64_t pos_ = 0;
};

// Copies n literal bytes that start `shift` bits into src (0 < shift < 8). The caller has checked that the
// stream holds all n * 8 bits, so src[0..n] exist.
void CopyShifted(unsigned char* dst, unsigned char* dstEnd, const unsigned char* src, const unsigned char* srcEnd,
                 size_t n, unsigned shift) {
    // Seven whole bytes per 64-bit load. The bytes stored beyond the run lie inside the output, where later
    // tokens write them before anything reads them.
    while (n > 0 && srcEnd - src >= 8 && dstEnd - dst >= 8) {
        uint64_t word = LoadLe64(src) >> shift;
        std::memcpy(dst, &word, 8);
        size_t step = n < 7 ? n : 7;
        dst += step;
        src += step;
        n -= step;
    }
    for (; n > 0; --n, ++src, ++dst)
        *dst = static_cast<unsigned char>((src[0] >> shift) | (src[1] << (8 - shift)));
}

}  // namespace

bool ReadDecodedLength(const void* block, size_t blockLength, int32_t* decodedLength) {
    if (block == nullptr || blockLength < kHeaderSize) return false;
    const unsigned char* p = static_cast<const unsigned char*>(block);
    if (LoadLe32(p) != kBlockMagic) return false;
    int32_t n = static_cast<int32_t>(LoadLe32(p + 4));
    if (n < 0) return false;
    if (static_cast<uint64_t>(n) > MaxDecodedLength(uint64_t{blockLength - kHeaderSize} * 8)) return false;
    *decodedLength = n;
    return true;
}

bool DecodeInto(const void* block, size_t blockLength, void* out, int32_t decodedLength) {
    int32_t declared;
    if (!ReadDecodedLength(block, blockLength, &declared) || declared != decodedLength) return false;
    const unsigned char* streamStart = static_cast<const unsigned char*>(block) + kHeaderSize;
    const unsigned char* streamEnd = static_cast<const unsigned char*>(block) + blockLength;
    BitReader in(streamStart, blockLength - kHeaderSize);
    unsigned char* const outStart = static_cast<unsigned char*>(out);
    unsigned char* const outEnd = outStart + decodedLength;
    unsigned char* op = outStart;

    while (op < outEnd) {
        if (in.Remaining() < 1) return false;
        uint64_t prefix = in.Peek();
        if ((prefix & 1) == kLiteralPrefix) {
            in.Skip(1);
            uint32_t value;
            if (!in.ReadNumber(kLiteralRunCode, &value)) return false;
            uint64_t n = uint64_t{value} + kLiteralRunBias;
            if (n * 8 > in.Remaining() || n > static_cast<uint64_t>(outEnd - op)) return false;
            uint64_t bit = in.Position();
            const unsigned char* src = streamStart + (bit >> 3);
            unsigned shift = static_cast<unsigned>(bit & 7);
            if (shift == 0)
                std::memcpy(op, src, static_cast<size_t>(n));
            else
                CopyShifted(op, outEnd, src, streamEnd, static_cast<size_t>(n), shift);
            in.Skip(n * 8);
            op += n;
            continue;
        }
        if (in.Remaining() < 2) return false;
        in.Skip(2);
        if ((prefix & 3) == kMatchPrefix) {
            uint32_t lengthValue, distanceValue;
            if (!in.ReadNumber(kMatchLengthCode, &lengthValue)) return false;
            if (!in.ReadNumber(kDistanceCode, &distanceValue)) return false;
            uint64_t length = uint64_t{lengthValue} + kMatchLengthBias;
            uint64_t distance = uint64_t{distanceValue} + kDistanceBias;
            // The source range must lie wholly inside what is already written: no overlapping copies.
            if (distance > static_cast<uint64_t>(op - outStart) || length > distance) return false;
            if (length > static_cast<uint64_t>(outEnd - op)) return false;
            const unsigned char* src = op - distance;
            size_t count = static_cast<size_t>(length);
            if (outEnd - op >= 32 && count <= 32) {
                // Short copies in 8-byte steps: since length <= distance, every byte below `length` comes from
                // before the copy's start; what the steps write past `length` is rewritten by later tokens.
                for (size_t i = 0; i < count; i += 8) {
                    uint64_t word = LoadLe64(src + i);
                    std::memcpy(op + i, &word, 8);
                }
            } else {
                std::memcpy(op, src, count);
            }
            op += count;
        } else {
            if (in.Remaining() < 8) return false;
            unsigned char byte = static_cast<unsigned char>(in.Peek());
            in.Skip(8);
            uint32_t value;
            if (!in.ReadNumber(kFillCountCode, &value)) return false;
            uint64_t count = uint64_t{value} + kFillCountBias;
            if (count > static_cast<uint64_t>(outEnd - op)) return false;
            // In pieces of at most 1024 bytes: a fill may be as long as the whole output.
            for (size_t left = static_cast<size_t>(count); left > 0;) {
                size_t piece = left < 1024 ? left : 1024;
                std::memset(op, byte, piece);
                op += piece;
                left -= piece;
            }
        }
    }
    return true;
}

}  // namespace lz

bool Decompress(unsigned char** buffer, int* length) {
    if (buffer == nullptr || length == nullptr || *buffer == nullptr || *length < 0) return false;
    int32_t n;
    if (!lz::ReadDecodedLength(*buffer, static_cast<size_t>(*length), &n)) return false;
    // One allocation at the declared length; a failed allocation is a failed decompression, not a stop.
    unsigned char* out = static_cast<unsigned char*>(TryAlloc(static_cast<size_t>(n)));
    if (out == nullptr) return false;
    if (!lz::DecodeInto(*buffer, static_cast<size_t>(*length), out, n)) {
        FreeBlock(out);
        return false;
    }
    FreeBlock(*buffer);
    *buffer = out;
    *length = n;
    return true;
}
