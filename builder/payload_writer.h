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
    // The archive's file entries in archive order: each is the entry's bytes (without the 32-bit length word
    // that the archive puts in front of it) and the data length that goes into the file size table.
    struct FileEntry {
        std::vector<uint8_t> bytes;
        int32_t dataLength = 0;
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
};

struct PayloadResult {
    bool ok = false;
    std::string error;  // why not, for the author
    std::vector<uint8_t> installer;
    PayloadLayout layout;
};

// The smallest archive block size WritePayload accepts.
constexpr int kMinArchiveBlockSize = 16;

// Builds the installer from the stub's bytes and the payload.
PayloadResult WritePayload(const std::vector<uint8_t>& stub, const PayloadInput& input);
