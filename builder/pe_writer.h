// Appending the payload section to a copy of the stub.
//
// Every header change is one that the stub's uninstaller image undoes exactly (core/uninstaller_image.h):
// NumberOfSections goes up by one, SizeOfInitializedData and SizeOfImage go up by the section's SizeOfRawData,
// and the new section header takes the zeroed slot after the last one. So SizeOfRawData is a multiple of the
// section alignment (the image then grows by exactly SizeOfRawData), the new header's slot must be free, and
// the PE checksum field stays as the stub has it (the program checksum starts just past it). For a stub with
// no bytes after its sections, the uninstaller image is then the stub itself, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pe {

// What the builder needs to know about the stub, read and checked by ReadStubLayout.
struct StubLayout {
    uint32_t peHeader = 0;
    uint16_t numberOfSections = 0;
    uint16_t sizeOfOptionalHeader = 0;
    size_t sectionTable = 0;         // file offset of the first section header
    uint32_t fileAlignment = 0;
    uint32_t sectionAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfInitializedData = 0;
    size_t endOfFile = 0;            // the stub's size
};

// Where the new section went.
struct SectionPlace {
    int index = 0;                  // in the section table
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;       // the content's length
    uint32_t pointerToRawData = 0;
    uint32_t sizeOfRawData = 0;     // the content padded to the section alignment
};

// IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ: data the loader maps read-only.
constexpr uint32_t kInitializedReadOnlyData = 0x00000040 | 0x40000000;

// Reads the stub's headers and checks that a section can be appended: a PE32 or PE32+ image whose PE header
// offset and section count (after the addition) the stub's own section walk accepts, sane alignments, no
// section named `name` yet, no certificate (appending would break the signature), a free, zeroed slot for one
// more section header before the first section's raw data, and a SizeOfImage that ends at the last section.
// False with a reason in *error otherwise.
bool ReadStubLayout(std::span<const uint8_t> stub, const char* name, StubLayout* layout, std::string* error);

// The SizeOfRawData that a section with `contentLength` bytes of content gets.
uint32_t RawSizeFor(const StubLayout& layout, size_t contentLength);

// Where a section with `contentLength` bytes of content goes in a file of `fileSize` bytes that starts as the
// stub: its raw data at the end of the file padded to the file alignment, SizeOfRawData the content padded to
// the section alignment, VirtualAddress after the last section's end. False with a reason when the sizes do not
// fit the 32-bit fields or the image would exceed 2 GiB.
bool PlaceSection(const StubLayout& layout, uint64_t fileSize, uint64_t contentLength, SectionPlace* place,
                  std::string* error);

// Writes the section's header into the slot after the last one and raises the counts above; `headers` holds
// the stub's headers (at least up to the end of the section table).
void WriteSectionHeader(std::span<uint8_t> headers, const StubLayout& layout, const char* name,
                        const SectionPlace& place, uint32_t characteristics);

// Appends the section (PlaceSection, the content and its zero padding, WriteSectionHeader). `file` starts as
// the stub's bytes.
bool AppendSection(std::vector<uint8_t>& file, const StubLayout& layout, const char* name,
                   std::span<const uint8_t> content, uint32_t characteristics, SectionPlace* place,
                   std::string* error);

}  // namespace pe
