/*
 * Computes one checksum in two ways that must agree: DataChecksum over a block in memory, and
 * DataChecksumStream over pieces, where up to three bytes of an unfinished word wait in pending_
 * between calls to Add.
 */
#include "core/checksum.h"

uint32_t DataChecksum(const void* data, int length) {
    uint32_t sum = kChecksumStart;
    if (data == nullptr || length <= 0) return sum;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    int groups = length / 4;
    // Byte by byte: the same result on every host, whatever its byte order and alignment rules.
    for (int i = 0; i < groups; ++i, p += 4)
        sum += uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    // The cast through signed char sign-extends: a leftover byte 0xFF adds 0xFFFFFFFF, which takes
    // 1 from the sum.
    for (int i = groups * 4; i < length; ++i, ++p)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return sum + static_cast<uint32_t>(length);
}

void DataChecksumStream::Add(const void* data, uint64_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    length_ += length;
    while (length > 0 && pendingCount_ != 0) {
        pending_[pendingCount_++] = *p++;
        --length;
        if (pendingCount_ == 4) {
            sum_ += uint32_t{pending_[0]} | uint32_t{pending_[1]} << 8 | uint32_t{pending_[2]} << 16 |
                    uint32_t{pending_[3]} << 24;
            pendingCount_ = 0;
        }
    }
    for (; length >= 4; length -= 4, p += 4)
        sum_ += uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    // Bytes get here only with pendingCount_ at 0, because the first loop otherwise uses up the
    // piece; so at most 3 are stored.
    for (; length > 0; --length) pending_[pendingCount_++] = *p++;
}

uint32_t DataChecksumStream::Value() const {
    if (length_ == 0) return kChecksumStart;
    // The tail goes into a copy, so Value can be called between pieces.
    uint32_t sum = sum_;
    for (unsigned i = 0; i < pendingCount_; ++i)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(pending_[i])));
    return sum + static_cast<uint32_t>(length_);
}
