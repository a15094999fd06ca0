/*
 * Builds small PE heads in memory and checks which section, or which reason for refusal,
 * FindPeSection returns for them. MakeHead gives every section numbers that depend on its
 * position, so a wrong table entry shows in the section's fields as well as in the index. The
 * tests share no state: each builds its own heads, changes bytes where needed and passes the
 * finder a pointer and a size, which may be smaller than the buffer.
 */
#include "core/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A PE head with the given header offset, section names and optional-header size; section i gets
// VirtualAddress 0x1000 * (i + 1), SizeOfRawData 0x200 * (i + 1) and PointerToRawData 0x400 * (i + 1).
std::vector<uint8_t> MakeHead(uint16_t peHeader, const std::vector<std::string>& names, uint16_t optional = 0xE0) {
    // The 24 bytes are the 4-byte signature and the 20-byte file header; the optional header and
    // 40 bytes per section follow. The zero fill matters, since only the fields set below are
    // written.
    std::vector<uint8_t> b(peHeader + 24 + optional + names.size() * 40, 0);
    auto put16 = [&](size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    b[0] = 'M', b[1] = 'Z';
    put16(60, peHeader);
    std::memcpy(&b[peHeader], "PE\0\0", 4);
    put16(peHeader + 6, static_cast<uint16_t>(names.size()));
    put16(peHeader + 20, optional);
    for (size_t i = 0; i < names.size(); ++i) {
        size_t e = peHeader + 24 + optional + i * 40;
        // A shorter name keeps its zero padding; a name of eight characters or more fills the
        // field and has no terminator.
        std::memcpy(&b[e], names[i].data(), std::min<size_t>(8, names[i].size()));
        put32(e + 12, 0x1000 * (i + 1)), put32(e + 16, 0x200 * (i + 1)), put32(e + 20, 0x400 * (i + 1));
    }
    return b;
}

// Offsets 64 and 4096 are still accepted. Three sections are refused although the third is .setup,
// so the count is checked before a name can match.
TEST(PeImage, FindsTheSectionOrSaysWhyNot) {
    const std::vector<std::string> four = {".text", ".data", ".rdata", ".setup"};
    struct Row {
        const char* what;
        std::vector<uint8_t> head;
        PeWalkResult result;
        int index;
    } rows[] = {
        {"last of four", MakeHead(128, four), PeWalkResult::Found, 3},
        {"seventh of seven", MakeHead(64, {".a", ".b", ".c", ".d", ".e", ".f", ".setup"}), PeWalkResult::Found, 6},
        {"first of two named alike", MakeHead(4096, {".setup", ".b", ".c", ".setup"}), PeWalkResult::Found, 0},
        {"other letter case", MakeHead(128, {".text", ".data", ".rdata", ".SETUP"}), PeWalkResult::NotFound, -1},
        {"longer name", MakeHead(128, {".text", ".data", ".rdata", ".setupx"}), PeWalkResult::NotFound, -1},
        {"header offset 63", MakeHead(63, four), PeWalkResult::BadHeaderOffset, -1},
        {"header offset 4097", MakeHead(4097, four), PeWalkResult::BadHeaderOffset, -1},
        {"three sections", MakeHead(128, {".a", ".b", ".setup"}), PeWalkResult::BadSectionCount, -1},
        {"no bytes", {}, PeWalkResult::BadHeaderOffset, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PeSectionLookup l = FindPeSection(r.head.data(), r.head.size(), ".setup");
        EXPECT_EQ(l.result, r.result);
        EXPECT_EQ(l.index, r.index);
        // The fields are compared on a hit only: index 3 means addresses 0x4000, 0x800 and 0x1000
        // in this order.
        if (l.result == PeWalkResult::Found) {
            EXPECT_EQ(l.section.VirtualAddress, 0x1000u * (r.index + 1));
            EXPECT_EQ(l.section.SizeOfRawData, 0x200u * (r.index + 1));
            EXPECT_EQ(l.section.PointerToRawData, 0x400u * (r.index + 1));
        }
    }
}

TEST(PeImage, ExaminesExactlyTheCountedEntries) {
    // A fifth entry named .setup beyond NumberOfSections (4) is not looked at.
    std::vector<uint8_t> head = MakeHead(128, {".a", ".b", ".c", ".d", ".setup"});
    // This is the low byte of NumberOfSections, changed from 5 to 4; the high byte is already 0.
    head[128 + 6] = 4;
    EXPECT_EQ(FindPeSection(head.data(), head.size(), ".setup").result, PeWalkResult::NotFound);
    // A table cut short by the end of the bytes read: the missing entries do not match.
    head = MakeHead(128, {".a", ".b", ".c", ".setup"});
    // One byte less cuts the end of the .setup entry while its name is still complete, and a
    // partial entry must not match.
    EXPECT_EQ(FindPeSection(head.data(), head.size() - 1, ".setup").result, PeWalkResult::NotFound);
}

}  // namespace
