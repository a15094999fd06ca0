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
