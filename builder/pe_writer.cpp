/*
 * Checks a stub's PE headers, works out where one more section goes at the end of the file, and
 * writes that section and its header. ReadStubLayout has to come first: the other functions
 * compute from its StubLayout and do not check the headers again. PlaceSection is pure arithmetic
 * on that layout, and WriteSectionHeader stores its result in the header bytes. AppendSection runs
 * both around the content for a caller that holds the whole file in memory. Nothing is kept
 * between calls, so a layout must be used with the stub it was read from.
 */
#include "builder/pe_writer.h"

#include <cstring>

#include "core/little_endian.h"
#include "core/pe_image.h"

namespace pe {

namespace {

// Offsets in the optional header (PE header + 24), the same in PE32 and PE32+ up to the data directories.
constexpr size_t kOptionalHeader = 24;
constexpr size_t kOhSizeOfInitializedData = 8;
constexpr size_t kOhSectionAlignment = 32;
constexpr size_t kOhFileAlignment = 36;
constexpr size_t kOhSizeOfImage = 56;
constexpr size_t kOhSizeOfHeaders = 60;
// PE32+ stores the four stack and heap sizes in 8 bytes each instead of 4, which moves this count
// 16 bytes further on.
constexpr size_t kOhNumberOfRvaAndSizesPe32 = 92;
constexpr size_t kOhNumberOfRvaAndSizesPe32Plus = 108;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr unsigned kCertificateDirectory = 4;

// Section header fields.
constexpr size_t kShVirtualSize = 8;
constexpr size_t kShVirtualAddress = 12;
constexpr size_t kShSizeOfRawData = 16;
constexpr size_t kShPointerToRawData = 20;
constexpr size_t kShCharacteristics = 36;

uint16_t Load16(const uint8_t* p) { return LoadLe16(p); }
uint32_t Load32(const uint8_t* p) { return LoadLe32(p); }
void Store16(uint8_t* p, uint16_t v) { StoreLe16(p, v); }
void Store32(uint8_t* p, uint32_t v) { StoreLe32(p, v); }

// Clearing the lowest set bit leaves zero only when there was just one. Zero is refused too, which
// keeps it from reaching AlignUp as a divisor.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The sum is made in 64 bits, so a value near 4 GiB does not wrap. With alignment 0x200, 0x1234
// becomes 0x1400, while 0x1400 stays as it is.
uint64_t AlignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

// The checks run from the outside in: each one proves that the bytes read after it lie inside the
// stub, so their order matters.
bool ReadStubLayout(std::span<const uint8_t> stub, const char* name, StubLayout* layout, std::string* error) {
    const uint8_t* b = stub.data();
    size_t size = stub.size();
    if (size < 64 || b[0] != 'M' || b[1] != 'Z') return Fail(error, "the stub is not a Windows program (no MZ header)");
    uint32_t pe = Load32(b + kPeHeaderOffsetField);
    if (pe < kPeMinHeaderOffset || pe > kPeMaxHeaderOffset)
        return Fail(error, "the stub's PE header offset " + std::to_string(pe) + " is outside 64..4096");
    if (pe + kOptionalHeader + kOhSizeOfHeaders + 4 > size || std::memcmp(b + pe, "PE\0\0", 4) != 0)
        return Fail(error, "the stub has no PE header");
    // Filled while the checks pass and copied out only at the end, so a failure leaves the
    // caller's *layout as it was.
    StubLayout l;
    l.peHeader = pe;
    l.numberOfSections = Load16(b + pe + kPeNumberOfSections);
    l.sizeOfOptionalHeader = Load16(b + pe + kPeSizeOfOptionalHeader);
    // The + 1u counts the section still to be added, so the limits apply to the finished installer
    // and not to the stub.
    if (l.numberOfSections + 1u < kPeMinSections || l.numberOfSections + 1u > kPeMaxSections)
        return Fail(error, "the stub has " + std::to_string(l.numberOfSections) +
                               " sections; with the payload section it needs 4 to 99");
    const uint8_t* oh = b + pe + kOptionalHeader;
    uint16_t magic = Load16(oh);
    size_t countField = magic == kPe32Magic       ? kOhNumberOfRvaAndSizesPe32
                        : magic == kPe32PlusMagic ? kOhNumberOfRvaAndSizesPe32Plus
                                                  : 0;
    if (countField == 0) return Fail(error, "the stub is neither a PE32 nor a PE32+ image");
    if (l.sizeOfOptionalHeader < countField + 4 || pe + kOptionalHeader + l.sizeOfOptionalHeader > size)
        return Fail(error, "the stub's optional header is too short");
    l.sizeOfInitializedData = Load32(oh + kOhSizeOfInitializedData);
    l.sectionAlignment = Load32(oh + kOhSectionAlignment);
    l.fileAlignment = Load32(oh + kOhFileAlignment);
    l.sizeOfImage = Load32(oh + kOhSizeOfImage);
    uint32_t sizeOfHeaders = Load32(oh + kOhSizeOfHeaders);
    if (!IsPowerOfTwo(l.fileAlignment) || !IsPowerOfTwo(l.sectionAlignment) || l.fileAlignment > l.sectionAlignment)
        return Fail(error, "the stub's file and section alignments are not powers of two with file <= section");
    uint32_t directories = Load32(oh + countField);
    // The directories start right after the 4-byte count, 8 bytes each. For PE32 this gives 92 + 4
    // + 4 * 8 = 128, with the certificate's size at 132; a size other than zero means the stub is
    // signed.
    size_t certificate = countField + 4 + size_t{kCertificateDirectory} * 8;
    if (directories > kCertificateDirectory && certificate + 8 <= l.sizeOfOptionalHeader &&
        Load32(oh + certificate + 4) != 0)
        return Fail(error, "the stub is signed: appending the payload would break the signature (sign the "
                           "installer after building it instead)");

    l.sectionTable = pe + kPeSectionTable + l.sizeOfOptionalHeader;
    size_t tableEnd = l.sectionTable + size_t{l.numberOfSections} * kPeSectionEntrySize;
    if (tableEnd > size) return Fail(error, "the stub's section table runs past the end of the file");
    // Starts at the end of the headers and is only ever lowered, by sections that have bytes in
    // the file. A section without raw data may have a pointer of 0, which would otherwise leave no
    // room at all.
    uint64_t firstRawData = sizeOfHeaders;
    uint64_t virtualEnd = AlignUp(sizeOfHeaders, l.sectionAlignment);
    for (unsigned i = 0; i < l.numberOfSections; ++i) {
        const uint8_t* entry = b + l.sectionTable + size_t{i} * kPeSectionEntrySize;
        // The ninth byte stays zero, because a name that fills all 8 bytes has no terminator of
        // its own.
        char entryName[9] = {};
        std::memcpy(entryName, entry, 8);
        if (std::strcmp(entryName, name) == 0)
            return Fail(error, std::string("the stub already has a ") + name + " section (is it an installer?)");
        uint32_t rawSize = Load32(entry + kShSizeOfRawData), rawPointer = Load32(entry + kShPointerToRawData);
        if (rawSize != 0 && rawPointer != 0 && rawPointer < firstRawData) firstRawData = rawPointer;
        uint32_t virtualSize = Load32(entry + kShVirtualSize);
        // A virtual size of 0 means that the raw size counts instead. For example, address 0x3000
        // and size 0x1234 end at 0x4234, which section alignment 0x1000 rounds up to 0x5000.
        uint64_t end = uint64_t{Load32(entry + kShVirtualAddress)} + (virtualSize != 0 ? virtualSize : rawSize);
        if (AlignUp(end, l.sectionAlignment) > virtualEnd) virtualEnd = AlignUp(end, l.sectionAlignment);
    }
    // The new header goes into the slot after the last one: it must lie in the header area, before any
    // section's raw data, and be unused (zeros), or the uninstaller image could not restore it.
    size_t slotEnd = tableEnd + kPeSectionEntrySize;
    if (slotEnd > firstRawData || slotEnd > size)
        return Fail(error, "the stub has no room for one more section header (the header area ends at " +
                               std::to_string(firstRawData) + ", the new header would end at " +
                               std::to_string(slotEnd) + ")");
    for (size_t i = tableEnd; i < slotEnd; ++i)
        if (b[i] != 0) return Fail(error, "the slot after the stub's last section header is in use");
    // PlaceSection uses SizeOfImage as the new section's address, so it has to be the aligned end
    // of the last section; otherwise the new section would overlap it or leave a gap.
    if (virtualEnd != l.sizeOfImage)
        return Fail(error, "the stub's SizeOfImage (" + std::to_string(l.sizeOfImage) +
                               ") does not end where its last section ends (" + std::to_string(virtualEnd) + ")");
    l.endOfFile = size;
    *layout = l;
    return true;
}

// Returns 0 when the padded size does not fit 32 bits, which PlaceSection reports as too large; it
// refuses empty content beforehand, so 0 has one meaning there.
uint32_t RawSizeFor(const StubLayout& layout, size_t contentLength) {
    uint64_t raw = AlignUp(contentLength, layout.sectionAlignment);
    return raw > UINT32_MAX ? 0 : static_cast<uint32_t>(raw);
}

bool PlaceSection(const StubLayout& layout, uint64_t fileSize, uint64_t contentLength, SectionPlace* place,
                  std::string* error) {
    if (contentLength == 0) return Fail(error, "an empty section cannot be appended");
    // Tested before the call to RawSizeFor, whose size_t parameter would cut a larger length in a
    // 32-bit build.
    if (contentLength > UINT32_MAX) return Fail(error, "the installer would be larger than 4 GiB");
    uint32_t rawSize = RawSizeFor(layout, contentLength);
    uint64_t rawPointer = AlignUp(fileSize, layout.fileAlignment);
    if (rawSize == 0 || rawPointer + rawSize > UINT32_MAX)
        return Fail(error, "the installer would be larger than 4 GiB");
    if (uint64_t{layout.sizeOfImage} + rawSize > 0x7FFFFFFF)
        return Fail(error, "the payload section is too large to be loaded (the image would exceed 2 GiB)");
    if (uint64_t{layout.sizeOfInitializedData} + rawSize > UINT32_MAX)
        return Fail(error, "the stub's SizeOfInitializedData would overflow");
    SectionPlace p;
    p.index = layout.numberOfSections;
    p.virtualAddress = layout.sizeOfImage;
    p.virtualSize = static_cast<uint32_t>(contentLength);
    p.pointerToRawData = static_cast<uint32_t>(rawPointer);
    p.sizeOfRawData = rawSize;
    *place = p;
    return true;
}

void WriteSectionHeader(std::span<uint8_t> headers, const StubLayout& layout, const char* name,
                        const SectionPlace& p, uint32_t characteristics) {
    uint8_t* b = headers.data();
    uint8_t* entry = b + layout.sectionTable + size_t{layout.numberOfSections} * kPeSectionEntrySize;
    std::memset(entry, 0, kPeSectionEntrySize);
    // A name of 8 characters fills the field without a terminator; a shorter one is followed by
    // the zeros just written.
    std::memcpy(entry, name, std::min<size_t>(std::strlen(name), 8));
    Store32(entry + kShVirtualSize, p.virtualSize);
    Store32(entry + kShVirtualAddress, p.virtualAddress);
    Store32(entry + kShSizeOfRawData, p.sizeOfRawData);
    Store32(entry + kShPointerToRawData, p.pointerToRawData);
    Store32(entry + kShCharacteristics, characteristics);

    uint8_t* oh = b + layout.peHeader + kOptionalHeader;
    // The new counts come from the layout, not from the header bytes, so writing the header a
    // second time does not add the section twice.
    Store16(b + layout.peHeader + kPeNumberOfSections, static_cast<uint16_t>(layout.numberOfSections + 1));
    Store32(oh + kOhSizeOfImage, layout.sizeOfImage + p.sizeOfRawData);
    Store32(oh + kOhSizeOfInitializedData, layout.sizeOfInitializedData + p.sizeOfRawData);
}

// `content` must not point into `file`, since growing the vector can move its bytes. PlaceSection
// runs before the first change, so a failure leaves `file` untouched.
bool AppendSection(std::vector<uint8_t>& file, const StubLayout& layout, const char* name,
                   std::span<const uint8_t> content, uint32_t characteristics, SectionPlace* place,
                   std::string* error) {
    SectionPlace p;
    if (!PlaceSection(layout, file.size(), content.size(), &p, error)) return false;
    // Pads up to the file alignment. A file of 0x5A10 bytes with alignment 0x200 grows to 0x5C00;
    // 0x1801 bytes of content with section alignment 0x1000 then take 0x2000, and the file ends at
    // 0x7C00.
    file.resize(p.pointerToRawData, 0);
    file.insert(file.end(), content.begin(), content.end());
    file.resize(size_t{p.pointerToRawData} + p.sizeOfRawData, 0);
    WriteSectionHeader(file, layout, name, p, characteristics);
    if (place) *place = p;
    return true;
}

}  // namespace pe
