/*
 * Reads header fields and section entries from a byte buffer that may hold just the start of a PE
 * file. Offsets found in the buffer are compared with its size before they are followed.
 * FindPeSection also returns the PE header offset, which FindCertificateTable takes as input.
 * Failures come back as default or partly filled results.
 */
#include "core/pe_image.h"

#include <cstring>

namespace {

bool Read16(const uint8_t* bytes, size_t size, size_t at, uint16_t& out) {
    // Testing at > size first keeps the subtraction from wrapping. With size 10, at 8 passes and
    // at 9 fails.
    if (at > size || size - at < 2) return false;
    out = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    return true;
}

// Does no bounds check, so the caller must first make sure that four bytes exist at p.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

PeCertificateTable FindCertificateTable(const uint8_t* bytes, size_t size, uint32_t peHeader) {
    PeCertificateTable table;
    constexpr size_t kOptionalHeader = 24, kSecurityIndex = 4;
    uint16_t optionalSize = 0, magic = 0;
    if (!Read16(bytes, size, peHeader + kPeSizeOfOptionalHeader, optionalSize) ||
        !Read16(bytes, size, peHeader + kOptionalHeader, magic))
        return table;
    // NumberOfRvaAndSizes and the first data directory: after the PE32 or the PE32+ fields.
    size_t count, directories;
    if (magic == 0x10B) count = 92, directories = 96;
    else if (magic == 0x20B) count = 108, directories = 112;
    else return table;
    // For a PE32 header at 128 this is 128 + 24 + 96 + 4 * 8 = 280, and the optional header must
    // then span at least 96 + 40 = 136 bytes.
    const size_t entry = peHeader + kOptionalHeader + directories + kSecurityIndex * kPeCertificateEntrySize;
    // Index 4 exists only when the directory count is at least 5.
    if (optionalSize < directories + (kSecurityIndex + 1) * kPeCertificateEntrySize || entry > size ||
        size - entry < kPeCertificateEntrySize || peHeader + kOptionalHeader + count + 4 > size ||
        Read32(bytes + peHeader + kOptionalHeader + count) <= kSecurityIndex)
        return table;
    table.entryOffset = entry;
    table.offset = Read32(bytes + entry);
    table.size = Read32(bytes + entry + 4);
    return table;
}

PeSectionLookup FindPeSection(const uint8_t* bytes, size_t size, const char* name) {
    PeSectionLookup lookup;
    uint16_t peHeader = 0;
    if (!Read16(bytes, size, kPeHeaderOffsetField, peHeader) || peHeader < kPeMinHeaderOffset ||
        peHeader > kPeMaxHeaderOffset) {
        lookup.result = PeWalkResult::BadHeaderOffset;
        return lookup;
    }
    lookup.peHeader = peHeader;
    if (!Read16(bytes, size, peHeader + kPeNumberOfSections, lookup.numberOfSections) ||
        lookup.numberOfSections < kPeMinSections || lookup.numberOfSections > kPeMaxSections) {
        lookup.result = PeWalkResult::BadSectionCount;
        return lookup;
    }
    if (!Read16(bytes, size, peHeader + kPeSizeOfOptionalHeader, lookup.sizeOfOptionalHeader)) return lookup;

    size_t table = peHeader + kPeSectionTable + lookup.sizeOfOptionalHeader;
    for (int i = 0; i < lookup.numberOfSections; ++i) {
        size_t entry = table + static_cast<size_t>(i) * kPeSectionEntrySize;
        // Later entries lie further on, so none of them could fit either.
        if (entry > size || size - entry < kPeSectionEntrySize) break;
        // The ninth byte ends an 8-character name, which has no NUL in the file. A longer `name`
        // therefore never matches.
        char entryName[9] = {};
        std::memcpy(entryName, bytes + entry, 8);
        if (std::strcmp(entryName, name) != 0) continue;
        lookup.result = PeWalkResult::Found;
        lookup.index = i;
        std::memcpy(lookup.section.Name, entryName, sizeof entryName);
        lookup.section.VirtualAddress = Read32(bytes + entry + 12);
        lookup.section.SizeOfRawData = Read32(bytes + entry + 16);
        lookup.section.PointerToRawData = Read32(bytes + entry + 20);
        return lookup;
    }
    return lookup;
}
