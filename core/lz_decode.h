// The three byte-level steps that turn a stored payload block back into its bytes: the payload checksum, the
// scrambling step of the installation data, and the decoder of the compressed block format (core/lz_format.h).
// None of them keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

// The data checksum (core/checksum.h) of `length` bytes; it guards every piece of the payload.
uint32_t PayloadChecksum(const void* bytes, int length);

// Combines every whole 32-bit little-endian word of the buffer with `key` by exclusive or, and the 1 to 3 bytes
// after the last whole word with the key's lowest, second and third byte. Its own inverse: the builder
// scrambles with the same call.
void Unscramble(void* buffer, int length, uint32_t key);

// Decompresses a block in place: `*buffer` (from TryAlloc or CheckedAlloc, released with FreeBlock) holds
// `*length` bytes of a compressed block. On success the old buffer is released, `*buffer` becomes a new one
// holding the decoded bytes (never null, even for 0 bytes) and `*length` their count. On failure (a damaged
// block, or no memory for the declared length) both are left as they were.
bool Decompress(unsigned char** buffer, int* length);

namespace lz {

// The most bytes any stream of `streamBits` bits can decode to. Every token takes at least 12 bits, and a token
// of c bits writes at most 2^((c-10)/2) + 3 bytes (a fill with a fully extended count is the densest), so a
// stream is bounded by one token taking all of it plus 5 bytes per further token.
uint64_t MaxDecodedLength(uint64_t streamBits);

// Checks the block header: at least 8 bytes, the magic, a declared length that is not negative and not beyond
// what the block's stream could produce. Gives the declared length.
bool ReadDecodedLength(const void* block, size_t blockLength, int32_t* decodedLength);

// Decodes the block into `out`, which has room for exactly `decodedLength` bytes (the value ReadDecodedLength
// gave). True only when every token is whole and valid and the output ends at exactly that length; on failure
// the bytes in `out` are unspecified.
bool DecodeInto(const void* block, size_t blockLength, void* out, int32_t decodedLength);

}  // namespace lz
