// The uninstaller image: the installer's own file without its payload section, made in memory when the
// installation data asks for it (BuildUninstallerImage) and written as the uninstaller program.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the payload section is in the own file, as the section walk found it.
struct PayloadSectionPlace {
    uint32_t peHeader = 0;
    int sectionIndex = 0;        // of the payload section in the section table
    uint32_t sizeOfRawData = 0;  // of the payload section
};

// `image` holds the own file's first `programLength` bytes (offset 0 up to the payload section's raw data)
// followed by the bytes that come after the section's raw data in the file, `length` in all. Rewrites the
// headers in place so that the image describes a program without the section:
//   - NumberOfSections one less;
//   - SizeOfInitializedData (PE header + 32) and SizeOfImage (PE header + 80) each reduced by SizeOfRawData;
//   - every section header after the payload section's moves up one slot, and each moved header has its
//     PointerToRawData reduced by SizeOfRawData; the slot freed at the end is cleared to zeros;
//   - the certificate directory entry cleared: the installer's signature does not sign the uninstaller (the
//     caller leaves the certificate table out of the bytes after the section).
// False (and the image unchanged) when the headers it must change do not lie inside the program part.
bool MakeUninstallerImage(uint8_t* image, size_t length, size_t programLength, const PayloadSectionPlace& place);
