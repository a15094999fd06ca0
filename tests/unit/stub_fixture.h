// A small synthetic stub for the payload and PE writer tests: a PE32+ (or PE32) image with the given number of
// sections, written byte by byte here so that the tests do not share the writer's reading of the layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace stubfixture {

constexpr uint32_t kPeHeader = 0x80;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kSizeOfHeaders = 0x400;
constexpr uint32_t kPeChecksum = 0x0006A5C3;  // any value: the builder must leave it alone

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

struct StubOptions {
    int sections = 5;
    bool pe32 = false;  // PE32 instead of PE32+
    std::vector<std::string> names;  // default ".s0", ".s1", ...
};

inline uint16_t OptionalHeaderSize(bool pe32) { return pe32 ? 0xE0 : 0xF0; }
inline size_t SectionTable(bool pe32) { return kPeHeader + 24 + OptionalHeaderSize(pe32); }

// Section i: VirtualAddress 0x1000 * (i + 1), VirtualSize 0x180, SizeOfRawData 0x200 at 0x400 + 0x200 * i,
// its raw bytes a pattern of i. No bytes follow the last section.
inline std::vector<uint8_t> MakeStub(const StubOptions& o = {}) {
    const uint32_t n = static_cast<uint32_t>(o.sections);
    std::vector<uint8_t> b(kSizeOfHeaders + n * kFileAlignment, 0);
    b[0] = 'M', b[1] = 'Z';
    Put32(b, 60, kPeHeader);
    std::memcpy(&b[kPeHeader], "PE\0\0", 4);
    Put16(b, kPeHeader + 4, o.pe32 ? 0x14C : 0x8664);
    Put16(b, kPeHeader + 6, static_cast<uint16_t>(n));
    Put16(b, kPeHeader + 20, OptionalHeaderSize(o.pe32));
    const size_t oh = kPeHeader + 24;
    Put16(b, oh, o.pe32 ? 0x10B : 0x20B);
    Put32(b, oh + 4, 0x200);                    // SizeOfCode
    Put32(b, oh + 8, (n - 1) * kFileAlignment);  // SizeOfInitializedData
    Put32(b, oh + 32, kSectionAlignment);
    Put32(b, oh + 36, kFileAlignment);
    Put32(b, oh + 56, kSectionAlignment * (n + 1));  // SizeOfImage
    Put32(b, oh + 60, kSizeOfHeaders);
    Put32(b, oh + 64, kPeChecksum);
    Put16(b, oh + 68, 2);  // Subsystem: GUI
    Put32(b, oh + (o.pe32 ? 92 : 108), 16);  // NumberOfRvaAndSizes
    for (uint32_t i = 0; i < n; ++i) {
        size_t e = SectionTable(o.pe32) + i * 40;
        std::string name = i < o.names.size() ? o.names[i] : ".s" + std::to_string(i);
        std::memcpy(&b[e], name.data(), std::min<size_t>(8, name.size()));
        Put32(b, e + 8, 0x180);
        Put32(b, e + 12, kSectionAlignment * (i + 1));
        Put32(b, e + 16, kFileAlignment);
        Put32(b, e + 20, kSizeOfHeaders + i * kFileAlignment);
        Put32(b, e + 36, i == 0 ? 0x60000020 : 0x40000040);
        for (uint32_t k = 0; k < kFileAlignment; ++k)
            b[kSizeOfHeaders + i * kFileAlignment + k] = static_cast<uint8_t>(i * 31 + k);
    }
    return b;
}

}  // namespace stubfixture
