/*
 * Reads an installer step by step into an InstallerContents: it finds the payload section in the
 * PE image, checks the payload header, decodes the installation data and then walks the archive.
 * Each step relies on what the one before has stored, so reading ends at the first failure, which
 * Problem records, and whatever was filled in up to then stays for the caller. The flags
 * sectionFound, headerRead, dataRead and archiveRead tell how far it got. File entries are either
 * collected in the contents or handed to a visitor one at a time.
 */
#include "builder/installer_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/fatal.h"
#include "core/payload_reader.h"
#include "core/pe_image.h"
#include "core/uninstaller_image.h"

namespace {

// Keeps the first problem and ignores later ones. A positive code is put in front of the text, as
// in "corrupt installer, code 7: ..."; with -1 the text stands alone.
void Problem(InstallerContents& c, int code, const std::string& text) {
    if (c.code != 0 || !c.problem.empty()) return;
    c.code = code;
    c.problem = code > 0 ? "corrupt installer, code " + std::to_string(code) + ": " + text : text;
}

// The kind decides the target folder unless the entry names its own or goes to the uninstall data folder; only
// then is a kind that is none of the defined ones a damage the installer meets.
bool EntryNeedsItsKind(const FileEntry& e) {
    // A destination without a backslash is only a new file name: "readme.txt" leaves the folder to
    // the kind, while "docs\readme.txt" names its own.
    const bool renamedOnly = !e.destination.IsEmpty() && e.destination.FindChar('\\') < 0;
    return (e.destination.IsEmpty() || renamedOnly) && (e.flags & FileEntryFlag::ToUninstallDataDir) == 0;
}

// Needs the header, the installation data, fileSizes and unsignedEnd to be filled in already. It
// finds the archive, checks it as a whole and only then decodes entries.
void ReadArchive(InstallerContents& c, const uint8_t* section, size_t available, const EntryVisitor& onEntry) {
    const payload::PayloadHeader& h = c.header;
    int64_t offset = payload::ArchiveOffset(h.FileCount, h.DataLength);
    const uint8_t* bytes = nullptr;
    int64_t located = -1;
    if (c.data.ArchiveInFile) {
        // Added in 64 bits, so the sum cannot wrap at 32. If the start lies past the unsigned end,
        // bytes stays null and located stays -1.
        uint64_t start = uint64_t{c.pointerToRawData} + static_cast<uint64_t>(offset);
        c.archiveFileOffset = start;
        if (start <= c.unsignedEnd) {
            bytes = c.file.data() + start;
            located = static_cast<int64_t>(c.unsignedEnd - start);
            if (located > h.ArchiveLength)  // the zero bytes that align a certificate table
                located = payload::ArchiveLengthBeforeCertificates(located, h, c.isSigned, bytes + h.ArchiveLength);
        }
    } else {
        c.archiveFileOffset = c.pointerToRawData + static_cast<uint64_t>(offset);
        // The archive is what the payload holds after the offset: a PayloadLength of 5000 and an
        // offset of 1200 leave 3800 bytes.
        located = int64_t{h.PayloadLength} - offset;
        // bytes is set only if the whole range lies within the section. Otherwise a length that
        // matches the header is replaced by -1, so that CheckArchive does not get a fitting length
        // together with a null pointer.
        if (offset <= static_cast<int64_t>(available) && located >= 0 &&
            located <= static_cast<int64_t>(available) - offset)
            bytes = section + offset;
        else if (located == h.ArchiveLength)
            located = -1;  // the header claims bytes the section does not hold
    }
    c.archiveLength = located;
    if (int code = payload::CheckArchive(bytes, located, h)) {
        Problem(c, code, code == payload::kCodeArchiveLength ? "the archive's length differs from the header"
                                                             : "the archive checksum differs from the header");
        return;
    }
    payload::ArchiveReader reader;
    reader.Open(bytes, static_cast<size_t>(h.ArchiveLength), c.data.Has(ProductFlag::CompressedArchive), true);
    if (!onEntry) c.entries.reserve(static_cast<size_t>(h.FileCount));
    // One entry at a time, as the installer takes them: a damaged block stops the walk at the entry that
    // needs it.
    for (int i = 0; i < h.FileCount; ++i) {
        const uint8_t* entry = nullptr;
        uint32_t length = 0;
        if (int code = reader.Next(&entry, &length)) {
            Problem(c, code, "archive block before entry " + std::to_string(i) + " is damaged");
            return;
        }
        // ReadFileEntry takes the length as an int, so a larger one must be turned away before the
        // cast.
        if (length > INT32_MAX) {
            Problem(c, kCorruptEntryLayout, "file entry " + std::to_string(i) + " is damaged");
            return;
        }
        FileEntry e;
        int code = ReadFileEntry(entry, static_cast<int>(length), c.fileSizes[i], e);
        if (code == 0 && EntryNeedsItsKind(e) && !IsDefinedFileKind(e.kind)) code = kCorruptFileKind;
        if (code != 0) {
            Problem(c, code, "file entry " + std::to_string(i) + " is damaged");
            return;
        }
        // With a visitor nothing is stored in entries or entryBytes, and the entry's data still
        // points into the bytes the reader returned. A visitor that returns false ends the walk,
        // and its error text becomes the problem.
        if (onEntry) {
            std::string error;
            if (!onEntry(i, e, error)) {
                Problem(c, -1, error);
                return;
            }
            continue;
        }
        // The entry's texts are its own; its data is moved into a copy that stays where it is.
        c.entryBytes.emplace_back(entry, entry + length);
        // Moves the pointer to the same distance from the start of the copy: data 64 bytes into
        // the entry is again 64 bytes into the copy.
        if (e.data != nullptr) e.data = c.entryBytes.back().data() + (e.data - entry);
        c.entries.push_back(e);
    }
    // Reached only after all FileCount entries; anything left over still counts as damage, so
    // archiveRead is set after this check.
    if (int code = reader.Finish()) {
        Problem(c, code, code == payload::kCodeArchiveLeftOver ? "archive bytes left after the last file"
                                                               : "decoded entries left after the last file");
        return;
    }
    c.archiveRead = true;
}

}  // namespace

// Clears the contents first, so an object can be used again. The file's bytes are moved in and
// stay there, as all later steps read from c.file.
void ReadInstallerBytes(std::vector<uint8_t> file, InstallerContents& c, const EntryVisitor& onEntry) {
    c = InstallerContents();
    c.file = std::move(file);
    PeSectionLookup lookup = FindPeSection(c.file.data(), c.file.size(), payload::kSectionName);
    c.peHeader = lookup.peHeader;
    c.sectionCount = lookup.numberOfSections;
    switch (lookup.result) {
        case PeWalkResult::BadHeaderOffset:
            return Problem(c, payload::kCodeBadHeaderOffset, "the PE header offset is not between 64 and 4096");
        case PeWalkResult::BadSectionCount:
            return Problem(c, payload::kCodeBadSectionCount, "the section count is not between 4 and 99");
        case PeWalkResult::NotFound: return Problem(c, -1, "no .setup section: this is not an installer");
        case PeWalkResult::Found: break;
    }
    c.sectionFound = true;
    c.sectionIndex = lookup.index;
    c.virtualAddress = lookup.section.VirtualAddress;
    c.pointerToRawData = lookup.section.PointerToRawData;
    c.sizeOfRawData = lookup.section.SizeOfRawData;
    if (c.pointerToRawData == 0) return Problem(c, payload::kCodeNoRawData, "the section has no raw data");
    if (c.pointerToRawData > c.file.size()) return Problem(c, payload::kCodeSeekFailed, "the section lies past the end");
    // The installer reads the section from its loaded image, which holds the raw data (and zeros after it).
    const uint8_t* section = c.file.data() + c.pointerToRawData;
    // Takes the smaller of the size the section declares and what the file still holds: 0x2000
    // declared with 0x1800 left gives 0x1800.
    size_t available = std::min<size_t>(c.sizeOfRawData, c.file.size() - c.pointerToRawData);

    payload::HeaderCheck check = payload::CheckPayloadHeader(section, available);
    // Stored before the result is judged, but headerRead is set only once the code and the version
    // have both passed.
    c.header = check.header;
    if (check.code != 0) return Problem(c, check.code, "the payload header fails its checks");
    if (check.versionMismatch)
        return Problem(c, -1, "the payload is from a newer builder (version " + std::to_string(check.version) + ")");
    c.headerRead = true;
    for (int i = 0; i < c.header.FileCount; ++i) c.fileSizes.push_back(payload::FileSize(check.fileSizeTable, i));
    // A mismatch is only noted here. It becomes a problem further down, and only if the product
    // has VerifyChecksums set.
    c.programChecksumMatches =
        payload::CheckProgramChecksum(c.file.data(), c.pointerToRawData, c.peHeader, c.header) == 0;
    c.certificates = FindCertificateTable(c.file.data(), c.pointerToRawData, c.peHeader);
    c.unsignedEnd = payload::UnsignedFileEnd(c.file.size(), c.certificates);
    c.isSigned = c.unsignedEnd != c.file.size();

    uint8_t* data = nullptr;
    int length = 0;
    if (int code = payload::OpenInstallationData(section, available, c.header, &data, &length))
        return Problem(c, code, "the installation data cannot be decompressed");
    c.dataStreamLength = length;
    InstallDataReadResult r = ReadInstallationData(data, length, c.data, &c.header.DataChecksum);
    // Freed before the result is looked at, so the failure return below does not leak the block.
    FreeBlock(data);
    if (r.code != 0)
        return Problem(c, r.code, std::string(InstallDataProblemText(r.code)) + " (stopped at field " +
                                      std::to_string(r.field) + ", " + InstallDataFieldName(r.field) + ")");
    c.dataRead = true;
    // The signature record follows the payload. A negative PayloadLength is raised to 0, as it
    // would otherwise become a huge unsigned offset, and recordAt < available is tested before the
    // subtraction that relies on it.
    const uint64_t recordAt = static_cast<uint64_t>(std::max<int32_t>(c.header.PayloadLength, 0));
    UninstallerSignature signature;
    c.uninstallerSigned = c.data.ArchiveInFile == 0 && recordAt < available &&
                          ReadUninstallerSignatureRecord(section + recordAt, available - recordAt, signature);
    // The installer checks its program part right after reading the installation data, before any file.
    if (c.data.Has(ProductFlag::VerifyChecksums) && !c.programChecksumMatches)
        return Problem(c, payload::kCodeProgramChecksum, "the program checksum differs from the header");
    ReadArchive(c, section, available, onEntry);
}

// Returns false only when the file cannot be opened, and then leaves contents untouched. Damage
// inside the file still returns true, so callers must also look at contents.code and
// contents.problem.
bool ReadInstallerFile(const std::string& path, InstallerContents& contents, std::string& error,
                       const EntryVisitor& onEntry) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReadInstallerBytes(std::move(bytes), contents, onEntry);
    return true;
}
