/*
 * Edits PE headers in memory to drop one section, and carries a signature from a signed copy of
 * the resulting image to an equal image made later. MakeUninstallerImage comes first on both
 * sides. The signing side then passes DescribeUninstallerSignature's result to
 * WriteUninstallerSignatureRecord; the other side reads the record back and hands it to
 * ApplyUninstallerSignature. No state is kept between calls, but a signature's tail is borrowed,
 * so the buffer it points into must outlive it.
 */
#include "core/uninstaller_image.h"

#include <cstdint>
#include <cstring>

#include "core/checksum.h"
#include "core/little_endian.h"
#include "core/pe_image.h"

namespace {

constexpr size_t kSizeOfInitializedData = 32;  // PE header + 24 (optional header) + 8
constexpr size_t kPointerToRawData = 20;       // in a section header

void Reduce32(uint8_t* p, uint32_t by) { StoreLe32(p, LoadLe32(p) - by); }

}  // namespace

// Every check comes before the first write, which is what keeps the image unchanged on false.
bool MakeUninstallerImage(uint8_t* image, size_t length, size_t programLength, const PayloadSectionPlace& place) {
    if (image == nullptr || programLength > length) return false;
    size_t pe = place.peHeader;
    // SizeOfImage lies further into the headers than the section count and the optional header
    // size, so this one check covers reading those two as well.
    if (pe + kPeSizeOfImage + 4 > programLength) return false;
    uint8_t* countField = image + pe + kPeNumberOfSections;
    unsigned count = LoadLe16(countField);
    unsigned optionalSize = LoadLe16(image + pe + kPeSizeOfOptionalHeader);
    size_t table = pe + kPeSectionTable + optionalSize;
    // Passing this also proves that count is at least 1, so the count - 1 below cannot wrap.
    if (place.sectionIndex < 0 || static_cast<unsigned>(place.sectionIndex) >= count ||
        table + size_t{count} * kPeSectionEntrySize > programLength)
        return false;

    StoreLe16(countField, static_cast<uint16_t>(count - 1));
    Reduce32(image + pe + kSizeOfInitializedData, place.sizeOfRawData);
    Reduce32(image + pe + kPeSizeOfImage, place.sizeOfRawData);
    // With 5 sections and index 2, slots 2 and 3 take the headers of 3 and 4, and slot 4 is
    // cleared afterwards. The copy must precede the reduction, which is meant for the header that
    // has just moved in.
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

namespace {

bool Refuse(const char** problem, const char* text) {
    if (problem != nullptr) *problem = text;
    return false;
}

// The signed file's table must end it, right after the image and its alignment.
bool TableEndsTheFile(const UninstallerSignature& s) {
    // The sum is made in 64 bits so that large fields cannot wrap into a match. Image length 1000,
    // table offset 1008, size 512 and tail length 520 pass: both sides give 1520.
    return s.certificateOffset >= s.imageLength &&
           uint64_t{s.certificateOffset} + s.certificateSize == uint64_t{s.imageLength} + s.tailLength;
}

}  // namespace

// `signature` is assigned only on success; its tail points into `signedFile`.
bool DescribeUninstallerSignature(const uint8_t* image, size_t imageLength, uint32_t peHeader,
                                  const uint8_t* signedFile, size_t signedLength, UninstallerSignature& signature,
                                  const char** problem) {
    // The record stores lengths as 32-bit fields, and the casts below rely on this limit.
    if (imageLength > UINT32_MAX || signedLength > UINT32_MAX) return Refuse(problem, "the image is too large");
    if (signedLength <= imageLength) return Refuse(problem, "signing left no signature in the uninstaller");
    const PeCertificateTable table = FindCertificateTable(signedFile, imageLength, peHeader);
    if (table.entryOffset == 0 || table.size == 0) return Refuse(problem, "signing left no signature in the uninstaller");
    if (peHeader + kPeChecksumField + 4 > imageLength) return Refuse(problem, "the image has no PE checksum field");
    UninstallerSignature s;
    s.imageLength = static_cast<uint32_t>(imageLength);
    s.peChecksum = LoadLe32(signedFile + peHeader + kPeChecksumField);
    s.certificateOffset = table.offset;
    s.certificateSize = table.size;
    s.tail = signedFile + imageLength;
    s.tailLength = static_cast<uint32_t>(signedLength - imageLength);
    if (!TableEndsTheFile(s)) return Refuse(problem, "the certificate table of the signed uninstaller does not end it");
    // Everything else is the image's: the checksum field and the certificate entry are the only changes.
    for (size_t i = 0; i < imageLength; ++i) {
        // With the PE header at 256, bytes 344 to 347 are the checksum and may differ.
        const bool signingField = (i >= peHeader + kPeChecksumField && i < peHeader + kPeChecksumField + 4) ||
                                  (i >= table.entryOffset && i < table.entryOffset + kPeCertificateEntrySize);
        if (!signingField && image[i] != signedFile[i])
            return Refuse(problem, "signing changed the uninstaller image beyond its signature");
    }
    // The alignment bytes before the table must be zero. TableEndsTheFile has already ruled out an
    // offset below the image length, so the subtraction cannot wrap.
    for (size_t i = 0; i < s.certificateOffset - imageLength; ++i)
        if (s.tail[i] != 0) return Refuse(problem, "signing changed the uninstaller image beyond its signature");
    signature = s;
    return true;
}

size_t UninstallerSignatureRecordLength(const UninstallerSignature& signature) {
    return kUninstallerSignatureFixed + signature.tailLength;
}

// The checksum goes in last because it covers the six fields (24 bytes) and the tail.
void WriteUninstallerSignatureRecord(const UninstallerSignature& s, uint8_t* out) {
    const uint32_t fields[6] = {kUninstallerSignatureMagic, s.imageLength, s.peChecksum,
                                s.certificateOffset, s.certificateSize, s.tailLength};
    for (int i = 0; i < 6; ++i) StoreLe32(out + 4 * i, fields[i]);
    if (s.tailLength > 0) std::memcpy(out + 24, s.tail, s.tailLength);
    const size_t body = 24 + size_t{s.tailLength};
    StoreLe32(out + body, DataChecksum(out, static_cast<int>(body)));
}

bool ReadUninstallerSignatureRecord(const uint8_t* bytes, size_t length, UninstallerSignature& signature) {
    if (bytes == nullptr || length < kUninstallerSignatureFixed || LoadLe32(bytes) != kUninstallerSignatureMagic)
        return false;
    UninstallerSignature s;
    s.imageLength = LoadLe32(bytes + 4);
    s.peChecksum = LoadLe32(bytes + 8);
    s.certificateOffset = LoadLe32(bytes + 12);
    s.certificateSize = LoadLe32(bytes + 16);
    s.tailLength = LoadLe32(bytes + 20);
    // The length test above keeps this subtraction from wrapping, and the tail's bound must hold
    // before the checksum behind it is read. Of 548 bytes, the tail may take at most 520.
    if (s.tailLength == 0 || s.tailLength > length - kUninstallerSignatureFixed || !TableEndsTheFile(s)) return false;
    const size_t body = 24 + size_t{s.tailLength};
    // DataChecksum takes an int length, so a larger body is rejected before the cast.
    if (body > INT32_MAX || LoadLe32(bytes + body) != DataChecksum(bytes, static_cast<int>(body))) return false;
    s.tail = bytes + 24;
    signature = s;
    return true;
}

bool ApplyUninstallerSignature(uint8_t* image, size_t imageLength, uint32_t peHeader,
                               const UninstallerSignature& signature) {
    if (image == nullptr || imageLength != signature.imageLength || peHeader + kPeChecksumField + 4 > imageLength)
        return false;
    const PeCertificateTable table = FindCertificateTable(image, imageLength, peHeader);
    // MakeUninstallerImage left the entry zeroed, so only its presence is required here, not a
    // table size.
    if (table.entryOffset == 0) return false;
    StoreLe32(image + peHeader + kPeChecksumField, signature.peChecksum);
    StoreLe32(image + table.entryOffset, signature.certificateOffset);
    StoreLe32(image + table.entryOffset + 4, signature.certificateSize);
    // The tail starts right at the image's end, so its leading zeros bring the table to the
    // recorded offset.
    std::memcpy(image + imageLength, signature.tail, signature.tailLength);
    return true;
}
