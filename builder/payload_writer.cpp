#include "builder/payload_writer.h"

#include <cstring>
#include <span>

#include "builder/lz_encode.h"
#include "builder/pe_writer.h"
#include "core/little_endian.h"
#include "core/lz_decode.h"
#include "core/payload_format.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

PayloadResult Fail(std::string error) {
    PayloadResult result;
    result.error = std::move(error);
    return result;
}

// Cuts the stream of file entries (each a 32-bit length, then its bytes) into blocks of blockSize bytes. A
// block is cut short rather than split an entry's length word: the reader takes the word from one block.
std::vector<std::vector<uint8_t>> CutArchiveBlocks(const std::vector<PayloadInput::FileEntry>& files,
                                                   size_t blockSize) {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint8_t> block;
    block.reserve(blockSize);
    auto flush = [&] {
        blocks.push_back(std::move(block));
        block = {};
        block.reserve(blockSize);
    };
    for (const PayloadInput::FileEntry& file : files) {
        if (blockSize - block.size() < payload::kEntryLengthSize) flush();
        Put32(block, static_cast<uint32_t>(file.bytes.size()));
        const uint8_t* bytes = file.bytes.data();
        size_t left = file.bytes.size();
        while (left > 0) {
            if (block.size() == blockSize) flush();
            size_t take = std::min(left, blockSize - block.size());
            block.insert(block.end(), bytes, bytes + take);
            bytes += take;
            left -= take;
        }
        if (block.size() == blockSize) flush();
    }
    if (!block.empty()) flush();
    return blocks;
}

}  // namespace

PayloadResult WritePayload(const std::vector<uint8_t>& stub, const PayloadInput& input) {
    using namespace payload;
    pe::StubLayout stubLayout;
    std::string error;
    if (!pe::ReadStubLayout(stub, kSectionName, &stubLayout, &error)) return Fail(error);

    if (input.level < 0 || input.level > 2) return Fail("the compression level must be 0, 1 or 2");
    if (input.blockSize < kMinArchiveBlockSize ||
        (input.compressedArchive && static_cast<size_t>(input.blockSize) > lz::kMaxCompressInput))
        return Fail("the archive block size must be from " + std::to_string(kMinArchiveBlockSize) + " to " +
                    std::to_string(lz::kMaxCompressInput) + " bytes");
    if (input.installationData.size() > lz::kMaxCompressInput)
        return Fail("the installation data is larger than " + std::to_string(lz::kMaxCompressInput) + " bytes");
    constexpr size_t kMaxFiles = (INT32_MAX - kHeaderSize) / kFileSizeEntry;
    if (input.files.size() > kMaxFiles) return Fail("too many files");
    uint64_t archiveBytes = 0;
    for (size_t i = 0; i < input.files.size(); ++i) {
        const PayloadInput::FileEntry& file = input.files[i];
        if (file.dataLength < 0 || file.dataLength > kMaxFileSize)
            return Fail("file entry " + std::to_string(i + 1) + ": its data length " +
                        std::to_string(file.dataLength) + " is outside 0 to 1 GiB");
        archiveBytes += kEntryLengthSize + file.bytes.size();
        if (archiveBytes > INT32_MAX) return Fail("the files do not fit into one installer (2 GiB at most)");
    }
    const lz::Level level = input.level == 0 ? lz::Level::Fast : input.level == 2 ? lz::Level::Dense : lz::Level::Default;

    // The installation data and (when asked) the archive blocks compress independently, on every thread.
    std::vector<std::vector<uint8_t>> blocks = CutArchiveBlocks(input.files, static_cast<size_t>(input.blockSize));
    std::vector<std::span<const uint8_t>> toCompress{std::span<const uint8_t>(input.installationData)};
    if (input.compressedArchive)
        for (const auto& block : blocks) toCompress.emplace_back(block);
    uint64_t total = 0;
    for (const auto& block : toCompress) total += block.size();
    lz::BlockProgress progress;
    if (input.progress) progress = [&](uint64_t done) { input.progress(done, total); };
    std::vector<std::vector<uint8_t>> compressed =
        lz::CompressBlocks(toCompress, level, input.threads < 0 ? 0u : static_cast<unsigned>(input.threads), progress);
    if (compressed.size() != toCompress.size()) return Fail("a block is too large to compress");

    // The installation data block: compressed, then scrambled with the checksum of the uncompressed stream.
    const uint32_t dataChecksum =
        PayloadChecksum(input.installationData.data(), static_cast<int>(input.installationData.size()));
    std::vector<uint8_t> data = std::move(compressed[0]);
    const int32_t fileCount = static_cast<int32_t>(input.files.size());
    if (input.archiveInFile) {
        // The archive must start right after the section's raw data, whose size is a multiple of the section
        // alignment: zeros after the compressed stream fill the data block up to there (the decoder stops at
        // the declared length and never reads them).
        size_t content = kHeaderSize + kFileSizeEntry * input.files.size() + data.size();
        data.resize(data.size() + (pe::RawSizeFor(stubLayout, content) - content), 0);
    }
    if (data.size() >= static_cast<size_t>(kDataLengthLimit))
        return Fail("the installation data compresses to " + std::to_string(data.size()) + " bytes; at most " +
                    std::to_string(kDataLengthLimit - 1) + " fit into an installer");
    Scramble(data.data(), static_cast<int>(data.size()), dataChecksum);
    const int32_t dataLength = static_cast<int32_t>(data.size());

    // The archive: blocks with their stored length and checksum.
    std::vector<uint8_t> archive;
    for (size_t k = 0; k < blocks.size(); ++k) {
        const std::vector<uint8_t>& stored = input.compressedArchive ? compressed[k + 1] : blocks[k];
        if (archive.size() + kBlockHeaderSize + stored.size() > INT32_MAX)
            return Fail("the archive does not fit into one installer (2 GiB at most)");
        Put32(archive, static_cast<uint32_t>(stored.size()));
        Put32(archive, PayloadChecksum(stored.data(), static_cast<int>(stored.size())));
        archive.insert(archive.end(), stored.begin(), stored.end());
    }
    const int blockCount = static_cast<int>(blocks.size());
    blocks.clear();
    compressed.clear();
    const int32_t archiveLength = static_cast<int32_t>(archive.size());
    const int64_t archiveOffset = ArchiveOffset(fileCount, dataLength);
    const int64_t payloadLength = archiveOffset + archiveLength;
    if (payloadLength > INT32_MAX) return Fail("the payload does not fit into one installer (2 GiB at most)");

    std::vector<uint8_t> section;
    section.reserve(static_cast<size_t>(input.archiveInFile ? archiveOffset : payloadLength));
    Put32(section, kMagic);
    Put32(section, static_cast<uint32_t>(kBuilderVersion));
    Put32(section, static_cast<uint32_t>(dataLength));
    Put32(section, dataChecksum);
    Put32(section, 0);  // ProgramChecksum: computed once the headers are final
    Put32(section, static_cast<uint32_t>(payloadLength));
    Put32(section, static_cast<uint32_t>(fileCount));
    Put32(section, static_cast<uint32_t>(archiveLength));
    Put32(section, PayloadChecksum(archive.data(), archiveLength));
    for (const PayloadInput::FileEntry& file : input.files) Put32(section, static_cast<uint32_t>(file.dataLength));
    section.insert(section.end(), data.begin(), data.end());
    if (!input.archiveInFile) {
        section.insert(section.end(), archive.begin(), archive.end());
        archive = {};
    }

    PayloadResult result;
    result.installer = stub;
    pe::SectionPlace place;
    if (!pe::AppendSection(result.installer, stubLayout, kSectionName, section, pe::kInitializedReadOnlyData, &place,
                           &error))
        return Fail(error);
    if (input.archiveInFile) {
        // The section's raw data ends exactly where the archive starts (the data block was padded for it).
        if (place.sizeOfRawData != archiveOffset) return Fail("internal error: the archive is not after the section");
        result.installer.insert(result.installer.end(), archive.begin(), archive.end());
    }

    // The program checksum covers the final headers, from just past the PE checksum field to the raw data.
    size_t from = stubLayout.peHeader + kProgramChecksumStart;
    uint32_t programChecksum = PayloadChecksum(result.installer.data() + from, static_cast<int>(place.pointerToRawData - from));
    StoreLe32(result.installer.data() + place.pointerToRawData + offsetof(PayloadHeader, ProgramChecksum),
            programChecksum);

    result.ok = true;
    PayloadLayout& l = result.layout;
    l.peHeader = stubLayout.peHeader;
    l.sectionIndex = place.index;
    l.virtualAddress = place.virtualAddress;
    l.pointerToRawData = place.pointerToRawData;
    l.sizeOfRawData = place.sizeOfRawData;
    l.dataLength = dataLength;
    l.archiveOffset = static_cast<uint32_t>(archiveOffset);
    l.archiveFileOffset = uint64_t{place.pointerToRawData} + static_cast<uint64_t>(archiveOffset);
    l.archiveLength = archiveLength;
    l.blockCount = blockCount;
    return result;
}
