// The data checksum: a 32-bit additive sum that guards the payload (the installation data, the archive and
// its blocks, the program part of the stub) and hashes map keys. The setup builder and the stub both use
// this one definition, so the starting constant can never drift apart between them.
#pragma once

#include <cstdint>

constexpr uint32_t kChecksumStart = 0x5A17C0DE;

// kChecksumStart, plus every complete 4-byte group read as a little-endian number, plus each of the 1 to 3
// remaining bytes as a signed 8-bit value, plus the length; all modulo 2^32. No data, or a length of 0 or
// less, gives kChecksumStart.
uint32_t DataChecksum(const void* data, int length);

// The same checksum of bytes handed over piece by piece, for streams never held whole: Value() equals
// DataChecksum of all the pieces joined (up to INT32_MAX bytes).
class DataChecksumStream {
public:
    void Add(const void* data, uint64_t length);
    uint32_t Value() const;

private:
    uint32_t sum_ = kChecksumStart;
    uint64_t length_ = 0;
    unsigned char pending_[4] = {};  // the bytes of a word not yet complete
    unsigned pendingCount_ = 0;
};
