#include "core/uninstaller_image.h"

#include <cstring>

#include "core/little_endian.h"
#include "core/pe_image.h"

namespace {

constexpr size_t kSizeOfInitializedData = 32;  // PE header + 24 (optional header) + 8
constexpr size_t kPointerToRawData = 20;       // in a section header

void Reduce32(uint8_t* p, uint32_t by) { StoreLe32(p, LoadLe32(p) - by); }

}  // namespace

bool MakeUninstallerImage(uint8_t* image, size_t length, size_t programLength, const PayloadSectionPlace& place) {
    if (image == nullptr || programLength > length) return false;
    size_t pe = place.peHeader;
    if (pe + kPeSizeOfImage + 4 > programLength) return false;
    uint8_t* countField = image + pe + kPeNumberOfSections;
    unsigned count = LoadLe16(countField);
    unsigned optionalSize = LoadLe16(image + pe + kPeSizeOfOptionalHeader);
    size_t table = pe + kPeSectionTable + optionalSize;
    if (place.sectionIndex < 0 || static_cast<unsigned>(place.sectionIndex) >= count ||
        table + size_t{count} * kPeSectionEntrySize > programLength)
        return false;

    StoreLe16(countField, static_cast<uint16_t>(count - 1));
    Reduce32(image + pe + kSizeOfInitializedData, place.sizeOfRawData);
    Reduce32(image + pe + kPeSizeOfImage, place.sizeOfRawData);
    for (unsigned slot = static_cast<unsigned>(place.sectionIndex); slot + 1 < count; ++slot) {
        uint8_t* entry = image + table + size_t{slot} * kPeSectionEntrySize;
        std::memcpy(entry, entry + kPeSectionEntrySize, kPeSectionEntrySize);
        Reduce32(entry + kPointerToRawData, place.sizeOfRawData);
    }
    std::memset(image + table + size_t{count - 1} * kPeSectionEntrySize, 0, kPeSectionEntrySize);
    const PeCertificateTable certificates = FindCertificateTable(image, programLength, place.peHeader);
    if (certificates.entryOffset != 0) std::memset(image + certificates.entryOffset, 0, kPeCertificateEntrySize);
    return true;
}
