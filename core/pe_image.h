// The parts of the PE file layout that the stub reads in its own file and the builder writes.
#pragma once

#include <cstddef>
#include <cstdint>

// Offsets inside a PE file, relative to the PE header unless said otherwise.
constexpr size_t kPeHeaderOffsetField = 60;   // file offset of e_lfanew (only its low 16 bits are used)
constexpr size_t kPeNumberOfSections = 6;
constexpr size_t kPeSizeOfOptionalHeader = 20;
constexpr size_t kPeSectionTable = 24;         // + SizeOfOptionalHeader
constexpr size_t kPeSectionEntrySize = 40;
constexpr size_t kPeSizeOfImage = 80;         // 24 + 56: the same in PE32 and PE32+
constexpr uint32_t kPeMinHeaderOffset = 64, kPeMaxHeaderOffset = 4096;
constexpr uint32_t kPeMinSections = 4, kPeMaxSections = 99;

struct PeSection {
    char Name[9] = {};  // the 8 name bytes and a NUL
    uint32_t VirtualAddress = 0;
    uint32_t SizeOfRawData = 0;
    uint32_t PointerToRawData = 0;
};

enum class PeWalkResult {
    Found,
    NotFound,
    BadHeaderOffset,  // the PE header offset is unreadable or outside 64..4096
    BadSectionCount,  // the section count is unreadable or outside 4..99
};

struct PeSectionLookup {
    PeWalkResult result = PeWalkResult::NotFound;
    uint32_t peHeader = 0;
    uint16_t numberOfSections = 0;
    uint16_t sizeOfOptionalHeader = 0;
    int index = -1;  // of the section found
    PeSection section;
};

// The certificate table of a signed file (its Authenticode signature), named by the security entry of the data
// directories: unlike the other entries a file offset and a size, not an RVA. Signing writes that entry, the PE
// checksum and the table itself (appended at the end of the file, after zero bytes that align it to 8); the
// signature's hash leaves out exactly these three.
struct PeCertificateTable {
    size_t entryOffset = 0;  // file offset of the 8-byte directory entry; 0 when the headers have none
    uint32_t offset = 0;     // of the table in the file; 0 and 0: the file is not signed
    uint32_t size = 0;
};
constexpr size_t kPeCertificateEntrySize = 8;
constexpr size_t kPeCertificateAlignment = 8;

// Reads the security entry of the PE32 or PE32+ headers among the first `size` bytes of a file whose PE header
// is at `peHeader`. An entry that the headers do not hold (too few data directories, an unknown optional header)
// gives entryOffset 0.
PeCertificateTable FindCertificateTable(const uint8_t* bytes, size_t size, uint32_t peHeader);

// Walks the section table of the PE file whose first `size` bytes are `bytes`, looking for the first section
// whose name equals `name` (case-sensitive, compared as a NUL-terminated text). Exactly NumberOfSections
// entries are examined; an entry that lies beyond the bytes given does not match.
PeSectionLookup FindPeSection(const uint8_t* bytes, size_t size, const char* name);
