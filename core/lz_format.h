// The compressed block format of the payload, defined once for the stub's decoder and the builder's encoder.
//
// A block is a 32-bit magic, the 32-bit signed decompressed length, then a bit stream. Bit k of the stream is
// bit (k mod 8), counted from the least significant bit, of stream byte k div 8; a value of w bits is read
// least significant bit first. Tokens follow one another without alignment until the output has the declared
// length:
//
//   0    literal run   n = Number(2,2) + 1, then n bytes of 8 bits each
//   1 0  match         L = Number(2,1) + 4, then D = Number(12,2) + 4: copy L bytes from D bytes back (L <= D)
//   1 1  fill          a byte b of 8 bits, then c = Number(1,1) + 3: append c copies of b
//
// Number(base, step) is a run of 1-bits ended by a 0-bit, each 1-bit widening the value by `step` bits, then
// the value itself in base + ones * step bits, the width capped at 32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lz {

constexpr uint32_t kBlockMagic = 0x9EC72BA1;

// The block header, little-endian on disk. Readers never assume the block is aligned (it may lie at any
// address inside the payload); the struct pins the layout.
struct BlockHeader {
    uint32_t magic;
    int32_t decodedLength;
};
static_assert(sizeof(BlockHeader) == 8, "the block header is two 32-bit words");
static_assert(offsetof(BlockHeader, magic) == 0);
static_assert(offsetof(BlockHeader, decodedLength) == 4);

constexpr size_t kHeaderSize = sizeof(BlockHeader);

// One variable-width number's parameters.
struct NumberCode {
    unsigned base;
    unsigned step;
};

constexpr NumberCode kLiteralRunCode = {2, 2};  // literal run length - 1
constexpr NumberCode kMatchLengthCode = {2, 1}; // match length - 4
constexpr NumberCode kDistanceCode = {12, 2};   // match distance - 4
constexpr NumberCode kFillCountCode = {1, 1};   // fill count - 3

constexpr unsigned kMaxNumberWidth = 32;

// What each field adds to its coded number.
constexpr uint32_t kLiteralRunBias = 1;
constexpr uint32_t kMatchLengthBias = 4;
constexpr uint32_t kDistanceBias = 4;
constexpr uint32_t kFillCountBias = 3;

// Token prefixes, in stream order: a literal run is the single bit 0; a match the bits 1 then 0; a fill the
// bits 1 then 1. As 2-bit values read least significant bit first, a match is 0b01 and a fill 0b11.
constexpr unsigned kLiteralPrefix = 0;     // one bit
constexpr unsigned kMatchPrefix = 0b01;    // two bits
constexpr unsigned kFillPrefix = 0b11;     // two bits

constexpr uint32_t kMinMatchLength = kMatchLengthBias;
constexpr uint32_t kMinDistance = kDistanceBias;
constexpr uint32_t kMinFillCount = kFillCountBias;

// The width of a Number with `ones` leading 1-bits.
constexpr unsigned NumberWidth(NumberCode code, uint64_t ones) {
    uint64_t width = code.base + ones * code.step;
    return width > kMaxNumberWidth ? kMaxNumberWidth : static_cast<unsigned>(width);
}

// The number of leading 1-bits the shortest coding of `value` needs.
constexpr unsigned NumberOnes(NumberCode code, uint32_t value) {
    unsigned bits = 0;
    for (uint32_t v = value; v != 0; v >>= 1) ++bits;
    if (bits <= code.base) return 0;
    return (bits - code.base + code.step - 1) / code.step;
}

// The exact length in bits of the shortest coding of `value`.
constexpr unsigned NumberBits(NumberCode code, uint32_t value) {
    unsigned ones = NumberOnes(code, value);
    return ones + 1 + NumberWidth(code, ones);
}

static_assert(NumberBits(kDistanceCode, 0) == 13);
static_assert(NumberBits(kDistanceCode, 4095) == 13);
static_assert(NumberBits(kDistanceCode, 4096) == 16);
static_assert(NumberBits(kLiteralRunCode, 3) == 3);
static_assert(NumberBits(kFillCountCode, 0xFFFFFFFFu) == 31 + 1 + 32);

}  // namespace lz
