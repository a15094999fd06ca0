#include "services/payload.h"

#include <cstring>

#include "core/fatal.h"
#include "core/little_endian.h"
#include "core/path_rules.h"
#include "core/pe_image.h"
#include "core/win/system_info.h"
#include "core/uninstaller_image.h"
#include "services/fatal_exit.h"
#include "services/own_file.h"
#include "services/state.h"

PayloadContainer Payload;

namespace {

// Enough of the file to hold the PE header (at most 4096 bytes in) and a section table of 99 entries after an
// optional header of any size.
constexpr size_t kHeadSize = 4096 + 24 + 0xFFFF + 99 * 40;
constexpr size_t kSectionVirtualSize = 8;  // in a section header

const char kNoInstallationData[] =
    "This program performs installations and uninstallations.\r\nThere is no installation data present.\r\nNo "
    "uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

void CorruptIf(int code) {
    if (code != 0) CorruptInstaller(code);
}

HANDLE OpenOwnFile(String& path) {
    path = OwnPathFromCommandLine();
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        ModulePath(path);
        file = OpenForReading(path);
    }
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        char reason[512] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason,
                       sizeof reason - 1, nullptr);
        FatalMessage("Error code 1: The installer could not open itself.\r\nFilename: %s\r\nError #%d: %s",
                     PathAsAnsi(path), static_cast<int>(error), reason);
    }
    return file;
}

// How many bytes of the section at `virtualAddress` can be read in the loaded image: its virtual size (the
// loader maps that much, the part beyond the raw data as zeros), never beyond the image's end. The section
// table read from the file might not be this image's (the file named on the command line is another program).
size_t ReadableSectionBytes(const uint8_t* base, uint32_t virtualAddress, uint32_t virtualSize,
                            uint32_t sizeOfRawData) {
    uint32_t peHeader = LoadLe32(base + kPeHeaderOffsetField);
    uint32_t sizeOfImage = LoadLe32(base + peHeader + kPeSizeOfImage);
    if (virtualAddress >= sizeOfImage) return 0;
    uint32_t bytes = virtualSize != 0 ? virtualSize : sizeOfRawData;
    uint32_t room = sizeOfImage - virtualAddress;
    return bytes < room ? bytes : room;
}

}  // namespace

void OpenPayload() {
    String path;
    HANDLE file = OpenOwnFile(path);
    Payload.File = file;
    Payload.InstallSource = path;
    LARGE_INTEGER size;
    Payload.FileSize = GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;

    // The section walk, over the head of the file.
    uint8_t* head = static_cast<uint8_t*>(CheckedAlloc(kHeadSize));
    size_t headBytes = static_cast<size_t>(Payload.FileSize < kHeadSize ? Payload.FileSize : kHeadSize);
    if (!ReadAt(file, 0, head, headBytes)) headBytes = 0;
    PeSectionLookup lookup = FindPeSection(head, headBytes, payload::kSectionName);
    switch (lookup.result) {
        case PeWalkResult::BadHeaderOffset: CorruptInstaller(payload::kCodeBadHeaderOffset);
        case PeWalkResult::BadSectionCount: CorruptInstaller(payload::kCodeBadSectionCount);
        case PeWalkResult::NotFound: FatalMessage(kNoInstallationData);
        case PeWalkResult::Found: break;
    }
    size_t entry = lookup.peHeader + kPeSectionTable + lookup.sizeOfOptionalHeader +
                   static_cast<size_t>(lookup.index) * kPeSectionEntrySize;
    uint32_t virtualSize = LoadLe32(head + entry + kSectionVirtualSize);
    FreeBlock(head);
    Payload.PeHeader = lookup.peHeader;
    Payload.SectionIndex = lookup.index;
    Payload.PointerToRawData = lookup.section.PointerToRawData;
    Payload.SizeOfRawData = lookup.section.SizeOfRawData;
    if (Payload.PointerToRawData == 0) CorruptInstaller(payload::kCodeNoRawData);
    LARGE_INTEGER at;
    at.QuadPart = Payload.PointerToRawData;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) CorruptInstaller(payload::kCodeSeekFailed);

    // The header is read from the loaded image, not from the file.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    Payload.Section = base + lookup.section.VirtualAddress;
    Payload.SectionBytes =
        ReadableSectionBytes(base, lookup.section.VirtualAddress, virtualSize, lookup.section.SizeOfRawData);
    payload::HeaderCheck check = payload::CheckPayloadHeader(Payload.Section, Payload.SectionBytes);
    if (check.versionMismatch) {
        const char* family = State.ProductFamilyName;
        FatalMessage("The installer version (%.1f) does not match the version of %s (%.1f).  Close all "
                     "applications and reinstall %s.",
                     payload::kStubVersion, family, check.version, family);
    }
    CorruptIf(check.code);
    const payload::PayloadHeader& h = check.header;
    Payload.Header = h;
    Payload.FileCount = h.FileCount;
    Payload.FileSizeTable = check.fileSizeTable;
    Payload.ArchiveOffset = payload::ArchiveOffset(h.FileCount, h.DataLength);
    Payload.ArchiveLength = h.ArchiveLength;
    Payload.ArchiveChecksum = h.ArchiveChecksum;

    CorruptIf(payload::OpenInstallationData(Payload.Section, Payload.SectionBytes, h, &Payload.InstallationData,
                                            &Payload.InstallationDataLength));
}

void CheckInstallationData() {
    CorruptIf(payload::CheckInstallationDataChecksum(Payload.InstallationData, Payload.InstallationDataLength,
                                                     Payload.Header));
}

void ReleaseInstallationData() {
    FreeBlock(Payload.InstallationData);
    Payload.InstallationData = nullptr;
    Payload.InstallationDataLength = 0;
}

void CheckProgram(bool verifyChecksums, bool buildUninstallerImage) {
    const uint64_t program = Payload.PointerToRawData;
    const uint64_t sectionEnd = program + Payload.SizeOfRawData;
    // The trailing bytes are only known once the headers are read: the buffer grows for them below.
    uint8_t* buffer = program <= SIZE_MAX ? static_cast<uint8_t*>(TryAlloc(static_cast<size_t>(program))) : nullptr;
    if (buffer == nullptr || !ReadAt(Payload.File, 0, buffer, program)) CorruptInstaller(payload::kCodeProgramReadFailed);
    // A signed installer ends with its certificate table: not part of the payload, nor of the uninstaller.
    const PeCertificateTable certificates = FindCertificateTable(buffer, static_cast<size_t>(program), Payload.PeHeader);
    Payload.UnsignedEnd = payload::UnsignedFileEnd(Payload.FileSize, certificates);
    Payload.Signed = Payload.UnsignedEnd != Payload.FileSize;
    const uint64_t trailing = Payload.UnsignedEnd > sectionEnd ? Payload.UnsignedEnd - sectionEnd : 0;
    const uint64_t imageSize = program + (buildUninstallerImage ? trailing : 0);
    if (verifyChecksums)
        CorruptIf(payload::CheckProgramChecksum(buffer, static_cast<size_t>(program), Payload.PeHeader, Payload.Header));
    if (!buildUninstallerImage) {
        // The uninstaller is then a plain copy of the own file.
        FreeBlock(buffer);
        Payload.UninstallerImageSize = Payload.FileSize;
        return;
    }
    if (imageSize > SIZE_MAX) CorruptInstaller(payload::kCodeTrailingReadFailed);
    buffer = static_cast<uint8_t*>(TryRealloc(buffer, static_cast<size_t>(imageSize)));
    if (buffer == nullptr || (trailing > 0 && !ReadAt(Payload.File, sectionEnd, buffer + program, trailing)))
        CorruptInstaller(payload::kCodeTrailingReadFailed);
    PayloadSectionPlace place;
    place.peHeader = Payload.PeHeader;
    place.sectionIndex = Payload.SectionIndex;
    place.sizeOfRawData = Payload.SizeOfRawData;
    // The section table lies before the raw data in every file the walk accepted but a damaged one.
    if (!MakeUninstallerImage(buffer, static_cast<size_t>(imageSize), static_cast<size_t>(program), place))
        CorruptInstaller(payload::kCodeProgramReadFailed);
    Payload.UninstallerImage = buffer;
    Payload.UninstallerImageSize = imageSize;
    SignUninstallerImage();
}

void SignUninstallerImage() {
    // The signature record follows the archive inside the section; an archive in the file leaves no room.
    const int64_t at = Payload.Header.PayloadLength;
    if (Payload.UninstallerImage == nullptr || State.ArchiveInFile != 0 || at <= 0 ||
        static_cast<uint64_t>(at) >= Payload.SectionBytes)
        return;
    UninstallerSignature signature;
    if (!ReadUninstallerSignatureRecord(Payload.Section + at, Payload.SectionBytes - static_cast<size_t>(at),
                                        signature))
        return;
    const uint64_t signedSize = Payload.UninstallerImageSize + signature.tailLength;
    uint8_t* grown = signedSize <= SIZE_MAX ? static_cast<uint8_t*>(TryRealloc(Payload.UninstallerImage,
                                                                                static_cast<size_t>(signedSize)))
                                            : nullptr;
    if (grown == nullptr) return;  // the image stays as it was, unsigned
    Payload.UninstallerImage = grown;
    if (ApplyUninstallerSignature(grown, static_cast<size_t>(Payload.UninstallerImageSize), Payload.PeHeader, signature))
        Payload.UninstallerImageSize = signedSize;
}
