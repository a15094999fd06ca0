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

// ---- The uninstaller's signature ----
//
// A signed installer can carry the signature of its uninstaller image: the builder makes the image as the
// installer will, has it signed, and stores what signing added in a record right after the archive, in the
// payload section's raw data past PayloadLength (room that readers of the payload never look at). The installer
// then writes the uninstaller exactly as the signing tool made it: the image with the PE checksum and the
// certificate directory entry set, followed by `tail` (the zero bytes that align the table, and the certificate
// table).
//
// Record, little-endian: u32 magic, u32 image length, u32 PE checksum, u32 certificate table offset, u32 its
// size, u32 tail length, the tail, and u32 DataChecksum of everything before it.
constexpr uint32_t kUninstallerSignatureMagic = 0x53555742;  // "BWUS"
constexpr size_t kUninstallerSignatureFixed = 28;            // the record without its tail
constexpr size_t kPeChecksumField = 88;                      // after the PE header, in PE32 and PE32+

struct UninstallerSignature {
    uint32_t imageLength = 0;  // of the image it signs
    uint32_t peChecksum = 0;
    uint32_t certificateOffset = 0;
    uint32_t certificateSize = 0;
    const uint8_t* tail = nullptr;  // points into the signed file or the record
    uint32_t tailLength = 0;
};

// The builder's side: what signing added to `image` (its PE header at `peHeader`), read from the signed file
// that the tool made of it. False with a reason when the signed file is more than the image with a signature:
// any other byte changed, no certificate table, or a table that is not at the end.
bool DescribeUninstallerSignature(const uint8_t* image, size_t imageLength, uint32_t peHeader,
                                  const uint8_t* signedFile, size_t signedLength, UninstallerSignature& signature,
                                  const char** problem);
// The record's length for a signature, and the record written into `out` (that many bytes).
size_t UninstallerSignatureRecordLength(const UninstallerSignature& signature);
void WriteUninstallerSignatureRecord(const UninstallerSignature& signature, uint8_t* out);

// The installer's side: the record at the start of `bytes` (what the section holds after PayloadLength). False
// when there is none (zeros: an unsigned product) or it is damaged (a wrong checksum, a tail longer than the
// bytes, a table that does not end the signed file); `signature.tail` then points into `bytes`.
bool ReadUninstallerSignatureRecord(const uint8_t* bytes, size_t length, UninstallerSignature& signature);
// Signs the image made by MakeUninstallerImage: `image` holds `imageLength` bytes and has room for the tail
// after them. False (nothing changed) when the signature is for an image of another length or the headers have
// no certificate entry.
bool ApplyUninstallerSignature(uint8_t* image, size_t imageLength, uint32_t peHeader,
                               const UninstallerSignature& signature);
