// Puts a product's payload into a copy of the stub: the ".setup" section with the payload header, the file
// size table, the scrambled and compressed installation data, and the archive of file entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PayloadInput {
    // The installation data stream, not yet compressed or scrambled.
    std::vector<uint8_t> installationData;
    // The archive's file entries in archive order. Without `path`, `bytes` is the whole entry (without the
    // 32-bit length word that the archive puts in front of it). With `path`, `bytes` is the entry up to its
    // data, and the data (dataLength bytes) and their checksum are read from that file while the archive
    // blocks are cut, so no file is ever held whole. dataLength goes into the file size table.
    struct FileEntry {
        std::vector<uint8_t> bytes;
        int32_t dataLength = 0;
        std::string path;

        uint64_t Length() const { return bytes.size() + (path.empty() ? 0 : uint64_t(dataLength) + 4); }
    };
    std::vector<FileEntry> files;
    // Archive blocks are compressed (the installation data must say so too: CompressedArchive).
    bool compressedArchive = true;
    // The archive follows the section in the file instead of lying inside it (installation data: ArchiveInFile).
    bool archiveInFile = false;
    // Uncompressed bytes per archive block; blocks compress independently, on `threads` threads.
    // 32 MiB: blocks that hold many files; smaller blocks lose ratio at every cut (8 MiB: ~29% of the corpus,
    // 32 MiB: ~27.4%).
    int blockSize = 32 << 20;
    int level = 1;  // 0 fast, 1 default, 2 dense
    int threads = 0;  // 0: as many as the machine has
    // Signs the uninstaller image (the program the installer will make of itself when the installation data
    // sets BuildUninstallerImage): `signedImage` receives the signed file the signing tool made of `image`. Set,
    // the signature is stored after the archive and the installer writes the signed uninstaller. Only with
    // the archive in the section.
    std::function<bool(const std::vector<uint8_t>& image, std::vector<uint8_t>& signedImage, std::string& error)>
        signUninstaller;
    // Told the bytes compressed so far and the bytes to compress, as blocks finish (from the compressing threads).
    std::function<void(uint64_t done, uint64_t total)> progress;
};

// Where the pieces went, for tools and tests.
struct PayloadLayout {
    uint32_t peHeader = 0;
    int sectionIndex = 0;
    uint32_t virtualAddress = 0;
    uint32_t pointerToRawData = 0;  // the section's raw data = the payload header
    uint32_t sizeOfRawData = 0;
    int32_t dataLength = 0;         // the stored installation data block, with any padding
    uint32_t archiveOffset = 0;     // from the section start
    uint64_t archiveFileOffset = 0;  // where the archive's bytes are in the installer file
    int32_t archiveLength = 0;
    int blockCount = 0;
    uint32_t uninstallerSignatureLength = 0;  // the record after the archive; 0 without one
};

struct PayloadResult {
    bool ok = false;
    std::string error;  // why not, for the author
    std::vector<uint8_t> installer;
    PayloadLayout layout;
};

// The uninstaller image that the installer makes of itself, from the installer's headers (`head`: the file up to
// the payload section's raw data, its section header written); false when the headers do not allow one.
bool UninstallerImageOf(const std::vector<uint8_t>& head, uint32_t peHeader, int sectionIndex, uint32_t sizeOfRawData,
                        std::vector<uint8_t>& image);

// The smallest archive block size WritePayload accepts.
constexpr int kMinArchiveBlockSize = 16;

// Where the installer goes: bytes appended in order, and a few rewritten once the archive's size is known.
class PayloadSink {
public:
    virtual ~PayloadSink() = default;
    virtual bool Append(const uint8_t* bytes, size_t length) = 0;
    virtual bool Rewrite(uint64_t offset, const uint8_t* bytes, size_t length) = 0;
};

// Builds the installer from the stub's bytes and the payload into `sink`; the archive goes out block by block
// as it is compressed. `result.installer` stays empty. A sink that fails gives the error "cannot write".
PayloadResult WritePayload(const std::vector<uint8_t>& stub, const PayloadInput& input, PayloadSink& sink);

// The same into memory (result.installer).
PayloadResult WritePayload(const std::vector<uint8_t>& stub, const PayloadInput& input);
