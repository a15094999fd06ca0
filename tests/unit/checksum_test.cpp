/*
 * Checks DataChecksum against sums worked out by hand and then uses it as the yardstick for
 * DataChecksumStream. The table fixes the rule: the start value, plus each whole group of four
 * bytes as a little-endian number, plus each byte left over as a signed value, plus the length,
 * modulo 2^32. The stream test compares two results only with each other, so an error they share
 * shows up in the table alone.
 */
#include "core/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(ChecksumTest, Table) {
    struct Case {
        std::vector<unsigned char> bytes;
        uint32_t expected;
    };
    constexpr uint32_t S = kChecksumStart;
    const Case cases[] = {
        {{}, S},
        {{0xFF}, S},  // -1 plus the length 1
        {{0x01, 0x00, 0x00, 0x00}, S + 5},
        {{0x80}, S - 128 + 1},
        // 7 bytes: one little-endian group 0x04030201, then 0x05, 0xFE (-2) and 0x7F as signed bytes.
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0xFE, 0x7F}, S + 0x04030201u + 5 - 2 + 127 + 7},
        // Groups add modulo 2^32.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, S - 2 + 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataChecksum(c.bytes.data(), static_cast<int>(c.bytes.size())), c.expected) << c.bytes.size();
}

TEST(ChecksumTest, AbsentDataOrNoLength) {
    const unsigned char data[] = {1, 2, 3};
    EXPECT_EQ(DataChecksum(nullptr, 3), kChecksumStart);
    EXPECT_EQ(DataChecksum(data, 0), kChecksumStart);
    EXPECT_EQ(DataChecksum(data, -1), kChecksumStart);
}

TEST(ChecksumTest, UnalignedStart) {
    // The groups are read byte by byte, so a start at an odd address gives the same sum.
    alignas(4) unsigned char buffer[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char copy[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(DataChecksum(buffer + 1, 8), DataChecksum(copy, 8));
    EXPECT_EQ(DataChecksum(copy, 8), kChecksumStart + 0x04030201u + 0x08070605u + 8);
}

TEST(ChecksumTest, StreamEqualsTheWholeInPieces) {
    std::vector<unsigned char> bytes(1000);
    // The added i >> 3 keeps the pattern from repeating after 256 bytes, so a piece read at a
    // wrong offset changes the sum.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + (i >> 3));
    for (size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{1000}}) {
        // Pieces of 1, 2, 3 and 5 bytes split the groups of four, so the stream has to carry
        // unfinished groups from one Add to the next.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}}) {
            DataChecksumStream stream;
            for (size_t at = 0; at < length; at += piece) stream.Add(bytes.data() + at, std::min(piece, length - at));
            EXPECT_EQ(stream.Value(), DataChecksum(bytes.data(), static_cast<int>(length))) << length << "/" << piece;
        }
    }
}

}  // namespace
