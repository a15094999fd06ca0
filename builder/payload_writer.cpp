/*
 * Assembles an installer from a stub executable by appending a section that holds the payload
 * header, the file sizes, the scrambled installation data and, inside or right behind the section,
 * the archive. WritePayload checks the input, appends to a PayloadSink in file order, and at the
 * end rewrites the headers, whose sizes and checksums are known only then. The archive is
 * streamed: BlockCutter reads one block of file data, which is compressed or kept as it is and
 * then stored behind its length and checksum. The in-memory overload takes the same path through
 * MemorySink.
 */
#include "builder/payload_writer.h"

#include <cstring>
#include <fstream>
#include <span>

#include "builder/lz_encode.h"
#include "builder/pe_writer.h"
#include "core/checksum.h"
#include "core/little_endian.h"
#include "core/lz_decode.h"
#include "core/payload_format.h"
#include "core/uninstaller_image.h"

namespace {

using payload::kEntryLengthSize;

// Appends the value lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

PayloadResult Fail(std::string error) {
    PayloadResult result;
    result.error = std::move(error);
    return result;
}

// Cuts the stream of file entries (each a 32-bit length, then its bytes) into blocks of blockSize bytes, one
// block at a time, reading the files' data as it goes. A block is cut short rather than split an entry's length
// word: the reader takes the word from one block.
class BlockCutter {
public:
    // Only a reference to the entries is kept, so the vector has to outlive the cutter and must
    // not change between calls to Next.
    BlockCutter(const std::vector<PayloadInput::FileEntry>& files, size_t blockSize)
        : files_(files), blockSize_(blockSize) {}

    // The number of blocks the entries give.
    static size_t CountBlocks(const std::vector<PayloadInput::FileEntry>& files, size_t blockSize) {
        // Works from the lengths alone and opens no file. It has to cut by the same rules as Next,
        // because WritePayload asks for exactly this many blocks. With blocks of 100 bytes and
        // entries of 94 and 10 bytes, the first entry takes 4 + 94 = 98; the 2 bytes left cannot
        // hold a length word, so the second entry starts block two and the count is 2.
        size_t count = 0;
        uint64_t used = 0;
        for (const PayloadInput::FileEntry& file : files) {
            if (blockSize - used < kEntryLengthSize) ++count, used = 0;
            used += kEntryLengthSize;
            for (uint64_t left = file.Length(); left > 0;) {
                // The length word may have filled the block exactly; the entry's bytes then start
                // in the next one.
                if (used == blockSize) ++count, used = 0;
                const uint64_t take = std::min<uint64_t>(left, blockSize - used);
                used += take;
                left -= take;
            }
            // A block that ends exactly full is counted here, so the test after the loop adds one
            // only for a block that is partly filled.
            if (used == blockSize) ++count, used = 0;
        }
        return count + (used > 0 ? 1 : 0);
    }

    // Fills `block` with the next block; false with `error` when a file cannot be read as the project found it.
    bool Next(std::vector<uint8_t>& block, std::string& error) {
        block.clear();
        block.reserve(blockSize_);
        // Between calls the position is held in index_, started_ and done_, so an entry may run
        // over many blocks. After the last entry Next still returns true, with an empty block; the
        // caller stops by the count from CountBlocks.
        while (index_ < files_.size()) {
            const PayloadInput::FileEntry& file = files_[index_];
            if (!started_) {
                // Nothing of the entry has been taken yet and started_ is still false, so the next
                // call begins its block with this length word.
                if (blockSize_ - block.size() < kEntryLengthSize) return true;
                // The cast loses nothing: WritePayload refuses input whose entries add up to more
                // than INT32_MAX.
                Put32(block, static_cast<uint32_t>(file.Length()));
                started_ = true;
                done_ = 0;
                // An entry without a path has no file behind it and is served from its bytes in
                // memory.
                if (!file.path.empty() && !Open(file, error)) return false;
            }
            const uint64_t length = file.Length();
            // done_ selects one of three stretches: the bytes held in memory, then dataLength
            // bytes from the file, then the checksum of those file bytes. With 10 bytes in memory
            // and 100 in the file, the checksum lies at 110 to 113. Length() may exceed the first
            // two stretches by 4 at most, or the last branch would stop advancing.
            while (done_ < length && block.size() < blockSize_) {
                const size_t room = blockSize_ - block.size();
                const uint64_t head = file.bytes.size();
                if (done_ < head) {
                    const size_t take = static_cast<size_t>(std::min<uint64_t>(room, head - done_));
                    block.insert(block.end(), file.bytes.begin() + static_cast<ptrdiff_t>(done_),
                                 file.bytes.begin() + static_cast<ptrdiff_t>(done_ + take));
                    done_ += take;
                } else if (done_ < head + static_cast<uint64_t>(file.dataLength)) {
                    const size_t take =
                        static_cast<size_t>(std::min<uint64_t>(room, head + uint64_t(file.dataLength) - done_));
                    const size_t at = block.size();
                    block.resize(at + take);
                    // A read that comes up short puts the stream into a failed state, which is how
                    // a file that has shrunk is noticed.
                    if (!in_.read(reinterpret_cast<char*>(block.data() + at), static_cast<std::streamsize>(take))) {
                        error = "cannot read \"" + file.path + "\" (it is shorter than when the project was read)";
                        return false;
                    }
                    checksum_.Add(block.data() + at, take);
                    done_ += take;
                } else {
                    uint8_t sum[4];
                    // The four checksum bytes may be split between blocks: with room for one, the
                    // next call finds from = 1 and adds the other three. The value is the same
                    // both times, as no file data is read in between.
                    StoreLe32(sum, checksum_.Value());
                    const size_t from = static_cast<size_t>(done_ - head - uint64_t(file.dataLength));
                    const size_t take = std::min<size_t>(room, 4 - from);
                    block.insert(block.end(), sum + from, sum + from + take);
                    done_ += take;
                }
            }
            // Also reached at once by an entry of length 0, which consists of its length word
            // only. An entry cut off by a full block skips this and goes on in the next call.
            if (done_ == length) {
                if (in_.is_open()) {
                    // Exactly dataLength bytes were read, so one more byte in the file means it
                    // has grown, and the length already written for it no longer fits.
                    const bool longer = in_.peek() != std::char_traits<char>::eof();
                    in_.close();
                    if (longer) {
                        error = "\"" + file.path + "\" has grown since the project was read";
                        return false;
                    }
                }
                ++index_;
                started_ = false;
            }
            // Without a return here the next entry follows in the same block, so small files share
            // blocks.
            if (block.size() == blockSize_) return true;
        }
        return true;
    }

private:
    bool Open(const PayloadInput::FileEntry& file, std::string& error) {
        // Closing a stream with no open file sets its fail flag, and the peek at the end of the
        // previous file leaves the end-of-file flag. Both are cleared before the next file is
        // opened.
        in_.close();
        in_.clear();
        in_.open(file.path, std::ios::binary);
        // Each file gets a checksum of its own, so the sum starts afresh here.
        checksum_ = {};
        if (!in_) {
            error = "cannot read \"" + file.path + "\"";
            return false;
        }
        return true;
    }

    const std::vector<PayloadInput::FileEntry>& files_;
    size_t blockSize_;
    size_t index_ = 0;      // the entry being cut
    bool started_ = false;  // its length word is written
    uint64_t done_ = 0;     // its bytes written
    // Stays open from one call of Next to the next while a file spans several blocks.
    std::ifstream in_;
    DataChecksumStream checksum_;
};

// Collects the installer in a vector owned by the caller, which must outlive the sink. Rewrite
// changes only bytes that were appended before; a range past the end is refused rather than
// growing the vector.
class MemorySink : public PayloadSink {
public:
    explicit MemorySink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Append(const uint8_t* bytes, size_t length) override {
        bytes_.insert(bytes_.end(), bytes, bytes + length);
        return true;
    }
    bool Rewrite(uint64_t offset, const uint8_t* bytes, size_t length) override {
        if (offset + length > bytes_.size()) return false;
        std::memcpy(bytes_.data() + offset, bytes, length);
        return true;
    }

private:
    std::vector<uint8_t>& bytes_;
};

// The uninstaller's signature record for the section that will hold `contentBefore` bytes and the record: the
// image is made from headers placed for that length, signed, and made again for the record's own length until
// it stays the same (the image keeps none of the section's sizes, so the first signature normally holds).
bool MakeUninstallerSignature(const PayloadInput& input, const pe::StubLayout& layout, const std::vector<uint8_t>& head,
                              size_t stubSize, uint64_t contentBefore, std::vector<uint8_t>& record,
                              std::string& error) {
    // Builds the headers as they would be with a section of `content` bytes and derives the
    // uninstaller image from them. It works on a copy, so the caller's head keeps its unfinished
    // section header.
    auto imageFor = [&](uint64_t content, std::vector<uint8_t>& image) {
        pe::SectionPlace place;
        if (!pe::PlaceSection(layout, stubSize, content, &place, &error)) return false;
        std::vector<uint8_t> headers = head;
        pe::WriteSectionHeader(headers, layout, payload::kSectionName, place, pe::kInitializedReadOnlyData);
        if (UninstallerImageOf(headers, layout.peHeader, place.index, place.sizeOfRawData, image)) return true;
        error = "the uninstaller image cannot be made from the stub's headers";
        return false;
    };
    std::vector<uint8_t> image;
    if (!imageFor(contentBefore, image)) return false;
    // The record lies in the section it affects, so its length can change the headers the image is
    // made from. Each round signs the image and makes it again for the section with the record
    // included; if the bytes are equal, the signature belongs to the final headers. If not, the
    // new image is signed in the next round.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<uint8_t> signedImage;
        if (!input.signUninstaller(image, signedImage, error)) return false;
        UninstallerSignature signature;
        const char* problem = nullptr;
        if (!DescribeUninstallerSignature(image.data(), image.size(), layout.peHeader, signedImage.data(),
                                          signedImage.size(), signature, &problem)) {
            error = std::string("signing the uninstaller: ") + problem;
            return false;
        }
        // The record is sized anew in each round, since another signature may need another length.
        record.assign(UninstallerSignatureRecordLength(signature), 0);
        WriteUninstallerSignatureRecord(signature, record.data());
        std::vector<uint8_t> final;
        if (!imageFor(contentBefore + record.size(), final)) return false;
        if (final == image) return true;
        image = std::move(final);
    }
    error = "signing the uninstaller: its image does not settle";
    return false;
}

}  // namespace

bool UninstallerImageOf(const std::vector<uint8_t>& head, uint32_t peHeader, int sectionIndex, uint32_t sizeOfRawData,
                        std::vector<uint8_t>& image) {
    // The image is made in place, so it starts as a copy and head stays as it is. The image is
    // meant for use only when the result is true.
    image = head;
    PayloadSectionPlace place;
    place.peHeader = peHeader;
    place.sectionIndex = sectionIndex;
    place.sizeOfRawData = sizeOfRawData;
    return MakeUninstallerImage(image.data(), image.size(), image.size(), place);
}

PayloadResult WritePayload(const std::vector<uint8_t>& stub, const PayloadInput& input) {
    std::vector<uint8_t> installer;
    MemorySink sink(installer);
    PayloadResult result = WritePayload(stub, input, sink);
    // After a failure the partly written bytes are dropped with the local vector, and the caller
    // gets only the error.
    if (result.ok) result.installer = std::move(installer);
    return result;
}

// The input's limits are checked before the first Append, but files are read and blocks compressed
// after it. A later failure therefore leaves a partial installer in the sink, which the caller has
// to discard. The sink must also allow bytes near its start to be rewritten at the end.
PayloadResult WritePayload(const std::vector<uint8_t>& stub, const PayloadInput& input, PayloadSink& sink) {
    using namespace payload;
    pe::StubLayout stubLayout;
    std::string error;
    if (!pe::ReadStubLayout(stub, kSectionName, &stubLayout, &error)) return Fail(error);

    if (input.level < 0 || input.level > 2) return Fail("the compression level must be 0, 1 or 2");
    // The upper bound is the encoder's limit for one call, so it is applied only when the archive
    // is compressed.
    if (input.blockSize < kMinArchiveBlockSize ||
        (input.compressedArchive && static_cast<size_t>(input.blockSize) > lz::kMaxCompressInput))
        return Fail("the archive block size must be from " + std::to_string(kMinArchiveBlockSize) + " to " +
                    std::to_string(lz::kMaxCompressInput) + " bytes");
    if (input.installationData.size() > lz::kMaxCompressInput)
        return Fail("the installation data is larger than " + std::to_string(lz::kMaxCompressInput) + " bytes");
    // Keeps the header and the table of file sizes within INT32_MAX bytes, and so the file count
    // within an int32_t.
    constexpr size_t kMaxFiles = (INT32_MAX - kHeaderSize) / kFileSizeEntry;
    if (input.files.size() > kMaxFiles) return Fail("too many files");
    uint64_t archiveBytes = 0;
    for (size_t i = 0; i < input.files.size(); ++i) {
        const PayloadInput::FileEntry& file = input.files[i];
        if (file.dataLength < 0 || file.dataLength > kMaxFileSize)
            return Fail("file entry " + std::to_string(i + 1) + ": its data length " +
                        std::to_string(file.dataLength) + " is outside 0 to 1 GiB");
        archiveBytes += kEntryLengthSize + file.Length();
        // Tested after every entry, so the running sum cannot overflow. It counts the bytes before
        // compression, including the length words.
        if (archiveBytes > INT32_MAX) return Fail("the files do not fit into one installer (2 GiB at most)");
    }
    const lz::Level level = input.level == 0 ? lz::Level::Fast : input.level == 2 ? lz::Level::Dense : lz::Level::Default;
    // A negative count becomes 0, which the encoder takes as one thread per processor.
    const unsigned threads = input.threads < 0 ? 0u : static_cast<unsigned>(input.threads);
    // An archive that is stored uncompressed reports no progress, so its bytes are left out of the
    // total; otherwise the count would never reach it.
    const uint64_t total = input.installationData.size() + (input.compressedArchive ? archiveBytes : 0);

    // The installation data block: compressed, then scrambled with the checksum of the uncompressed stream.
    const uint32_t dataChecksum =
        PayloadChecksum(input.installationData.data(), static_cast<int>(input.installationData.size()));
    std::vector<uint8_t> data;
    // The result needs no test: Compress fails only for input beyond kMaxCompressInput, and that
    // was refused above.
    lz::Compress(input.installationData.data(), input.installationData.size(), level, &data, threads);
    if (input.progress) input.progress(input.installationData.size(), total);
    const int32_t fileCount = static_cast<int32_t>(input.files.size());
    if (input.archiveInFile) {
        // The archive must start right after the section's raw data, whose size is a multiple of the section
        // alignment: zeros after the compressed stream fill the data block up to there (the decoder stops at
        // the declared length and never reads them).
        size_t content = kHeaderSize + kFileSizeEntry * input.files.size() + data.size();
        // With an alignment of 512 and 1300 bytes of content the raw size is 1536, so 236 zeros
        // are added. This comes before Scramble, so the zeros are scrambled too and count in
        // dataLength.
        data.resize(data.size() + (pe::RawSizeFor(stubLayout, content) - content), 0);
    }
    if (data.size() >= static_cast<size_t>(kDataLengthLimit))
        return Fail("the installation data compresses to " + std::to_string(data.size()) + " bytes; at most " +
                    std::to_string(kDataLengthLimit - 1) + " fit into an installer");
    // The key is the checksum that also goes into the payload header, so it can be read there
    // before the data is unscrambled.
    Scramble(data.data(), static_cast<int>(data.size()), dataChecksum);
    const int32_t dataLength = static_cast<int32_t>(data.size());
    const int64_t archiveOffset = ArchiveOffset(fileCount, dataLength);

    // The stub and the section up to the archive; the headers are written again once the archive's size is known.
    std::vector<uint8_t> head = stub;
    // Rounds the stub up to the file alignment, where the new section's raw data begins: 1000
    // bytes at an alignment of 512 give 1511 / 512 * 512 = 1024.
    head.resize((stub.size() + stubLayout.fileAlignment - 1) / stubLayout.fileAlignment * stubLayout.fileAlignment, 0);
    std::vector<uint8_t> section;
    section.reserve(static_cast<size_t>(archiveOffset));
    Put32(section, kMagic);
    Put32(section, static_cast<uint32_t>(kBuilderVersion));
    Put32(section, static_cast<uint32_t>(dataLength));
    Put32(section, dataChecksum);
    // These five words keep the places of ProgramChecksum, PayloadLength, FileCount, ArchiveLength
    // and ArchiveChecksum, so that what follows lies at its final offset.
    for (int i = 0; i < 5; ++i) Put32(section, 0);  // the checksum and the sizes: written at the end
    // The table holds the length of the file data alone, without the bytes kept in memory or the
    // checksum that an entry also carries.
    for (const PayloadInput::FileEntry& file : input.files) Put32(section, static_cast<uint32_t>(file.dataLength));
    section.insert(section.end(), data.begin(), data.end());
    data = {};
    if (!sink.Append(head.data(), head.size()) || !sink.Append(section.data(), section.size()))
        return Fail("cannot write");

    // The archive: blocks with their stored length and checksum, written as they are compressed.
    DataChecksumStream archiveChecksum;
    uint64_t archiveLength = 0;
    bool tooLarge = false, sinkFailed = false;
    // Used for compressed and uncompressed blocks alike. False only tells the caller to stop; the
    // two flags keep the reason for the checks below. The archive checksum runs over the block
    // headers as well as the stored bytes.
    auto store = [&](const std::vector<uint8_t>& stored) {
        // Tested before anything is added, so archiveLength stays within INT32_MAX and its later
        // casts lose nothing.
        if (archiveLength + kBlockHeaderSize + stored.size() > INT32_MAX) {
            tooLarge = true;
            return false;
        }
        std::vector<uint8_t> blockHeader;
        Put32(blockHeader, static_cast<uint32_t>(stored.size()));
        // Taken over the bytes as stored, so a block can be checked without decompressing it.
        Put32(blockHeader, PayloadChecksum(stored.data(), static_cast<int>(stored.size())));
        archiveChecksum.Add(blockHeader.data(), blockHeader.size());
        archiveChecksum.Add(stored.data(), stored.size());
        archiveLength += blockHeader.size() + stored.size();
        if (!sink.Append(blockHeader.data(), blockHeader.size()) || !sink.Append(stored.data(), stored.size())) {
            sinkFailed = true;
            return false;
        }
        return true;
    };
    const size_t blockSize = static_cast<size_t>(input.blockSize);
    const size_t blockCount = BlockCutter::CountBlocks(input.files, blockSize);
    BlockCutter cutter(input.files, blockSize);
    std::string cutError;
    bool archived = true;
    if (input.compressedArchive) {
        // The block index is ignored because the cutter can only go forward. This relies on
        // CompressStream reading each block once and in order.
        auto read = [&](size_t, std::vector<uint8_t>& block) { return cutter.Next(block, cutError); };
        auto write = [&](size_t, const std::vector<uint8_t>& compressed) { return store(compressed); };
        lz::BlockProgress progress;
        if (input.progress)
            progress = [&](uint64_t done) { input.progress(input.installationData.size() + done, total); };
        archived = lz::CompressStream(blockCount, level, threads, read, write, progress);
    } else {
        std::vector<uint8_t> block;
        // When a cut fails, store is not called, and either failure ends the loop. With no blocks
        // archived stays true, and the archive is empty.
        for (size_t k = 0; k < blockCount && archived; ++k) archived = cutter.Next(block, cutError) && store(block);
    }
    // A false archived does not say what went wrong, so the specific causes are tested first. What
    // remains is a block the encoder refused.
    if (!cutError.empty()) return Fail(cutError);
    if (tooLarge) return Fail("the archive does not fit into one installer (2 GiB at most)");
    if (sinkFailed) return Fail("cannot write");
    if (!archived) return Fail("a block is too large to compress");
    const int64_t payloadLength = archiveOffset + static_cast<int64_t>(archiveLength);
    if (payloadLength > INT32_MAX) return Fail("the payload does not fit into one installer (2 GiB at most)");

    // The uninstaller's signature, after the archive.
    std::vector<uint8_t> signatureRecord;
    if (input.signUninstaller) {
        if (input.archiveInFile) return Fail("the uninstaller can only be signed with the archive in the section");
        // The record goes behind the archive, so the section content before it is the whole
        // payload. This has to run before the archive's padding is written and before head gets
        // its final section header.
        if (!MakeUninstallerSignature(input, stubLayout, head, stub.size(), static_cast<uint64_t>(payloadLength),
                                      signatureRecord, error))
            return Fail(error);
        if (!sink.Append(signatureRecord.data(), signatureRecord.size())) return Fail("cannot write");
    }

    pe::SectionPlace place;
    // An archive behind the section does not count towards the section's size, so the content then
    // ends at archiveOffset.
    const uint64_t content =
        static_cast<uint64_t>(input.archiveInFile ? archiveOffset : payloadLength) + signatureRecord.size();
    if (!pe::PlaceSection(stubLayout, stub.size(), content, &place, &error)) return Fail(error);
    // The section's bytes are already in the sink right after head, so the computed place has to
    // agree with where they went.
    if (place.pointerToRawData != head.size()) return Fail("internal error: the section is not after the stub");
    if (input.archiveInFile) {
        // The section's raw data ends exactly where the archive starts (the data block was padded for it).
        if (place.sizeOfRawData != archiveOffset) return Fail("internal error: the archive is not after the section");
    } else {
        // Fills the section up to its raw size, so the file is as long as the section header says.
        const std::vector<uint8_t> zeros(place.sizeOfRawData - content, 0);
        if (!sink.Append(zeros.data(), zeros.size())) return Fail("cannot write");
    }
    // Has to come before the program checksum, which covers this header. The copy of head appended
    // at the start still has the old one and is replaced below.
    pe::WriteSectionHeader(head, stubLayout, kSectionName, place, pe::kInitializedReadOnlyData);

    // The program checksum covers the final headers, from just past the PE checksum field to the raw data.
    const size_t from = stubLayout.peHeader + kProgramChecksumStart;
    StoreLe32(section.data() + offsetof(PayloadHeader, ProgramChecksum),
              PayloadChecksum(head.data() + from, static_cast<int>(place.pointerToRawData - from)));
    // PayloadLength ends with the archive; the uninstaller's signature record behind it is not
    // included.
    StoreLe32(section.data() + offsetof(PayloadHeader, PayloadLength), static_cast<uint32_t>(payloadLength));
    StoreLe32(section.data() + offsetof(PayloadHeader, FileCount), static_cast<uint32_t>(fileCount));
    StoreLe32(section.data() + offsetof(PayloadHeader, ArchiveLength), static_cast<uint32_t>(archiveLength));
    StoreLe32(section.data() + offsetof(PayloadHeader, ArchiveChecksum), archiveChecksum.Value());
    // Only the headers changed after they were appended. Of the section just the first kHeaderSize
    // bytes are written again, as the file sizes and the data were final from the start.
    if (!sink.Rewrite(0, head.data(), head.size()) ||
        !sink.Rewrite(place.pointerToRawData, section.data(), kHeaderSize))
        return Fail("cannot write");

    PayloadResult result;
    // Set only after both rewrites have succeeded, so a true ok means that the headers in the sink
    // are the final ones.
    result.ok = true;
    PayloadLayout& l = result.layout;
    l.peHeader = stubLayout.peHeader;
    l.sectionIndex = place.index;
    l.virtualAddress = place.virtualAddress;
    l.pointerToRawData = place.pointerToRawData;
    l.sizeOfRawData = place.sizeOfRawData;
    l.dataLength = dataLength;
    l.archiveOffset = static_cast<uint32_t>(archiveOffset);
    // archiveOffset counts from the start of the section's raw data, and this one from the start
    // of the file: raw data at 1024 and an offset of 1536 give 2560.
    l.archiveFileOffset = uint64_t{place.pointerToRawData} + static_cast<uint64_t>(archiveOffset);
    l.archiveLength = static_cast<int32_t>(archiveLength);
    l.blockCount = static_cast<int>(blockCount);
    // Zero when no signature was asked for, as the record then stays empty.
    l.uninstallerSignatureLength = static_cast<uint32_t>(signatureRecord.size());
    return result;
}
