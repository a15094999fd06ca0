#include "core/checksum.h"

uint32_t DataChecksum(const void* data, int length) {
    uint32_t sum = kChecksumStart;
    if (data == nullptr || length <= 0) return sum;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    int groups = length / 4;
    // Byte by byte: the same result on every host, whatever its byte order and alignment rules.
    for (int i = 0; i < groups; ++i, p += 4)
        sum += uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    for (int i = groups * 4; i < length; ++i, ++p)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return sum + static_cast<uint32_t>(length);
}
