// The payload container end to end on the host: installers written by WritePayload over a synthetic stub and
// read back the way the stub reads them (core/payload_reader.h), the header checks and the archive failures as
// tables of hand-made bytes, and the uninstaller image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "builder/lz_encode.h"
#include "builder/payload_writer.h"
#include "core/checksum.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/lz_decode.h"
#include "core/payload_format.h"
#include "core/payload_reader.h"
#include "core/pe_image.h"
#include "core/uninstaller_image.h"
#include "tests/unit/stub_fixture.h"

namespace {

using namespace payload;
using stubfixture::Get16;
using stubfixture::Get32;
using stubfixture::MakeStub;
using Bytes = std::vector<uint8_t>;

// The buffer grows first because Put32 writes in place at an offset: on a 13-byte buffer the word
// lands at 13..16 and the size becomes 17.
void Append32(Bytes& b, uint32_t v) {
    const size_t at = b.size();
    b.resize(at + 4);
    stubfixture::Put32(b, at, v);
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every host. The low
// eight bits of each draw are kept, which leaves next to nothing for the compressor to find.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

// Text-like bytes: compressible, so compressed blocks differ from stored ones.
Bytes TextBytes(size_t n, uint32_t seed) {
    static const char* words[] = {"setup ", "file ", "archive ", "block ", "entry ", "\r\n"};
    std::mt19937 rng(seed);
    Bytes b;
    // Whole words are added until the buffer holds at least n bytes, so it can overshoot by up to
    // seven ("archive " has eight characters).
    while (b.size() < n) {
        const char* w = words[rng() % 6];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // Trims the overshoot, which may cut the last word or split its line break; n = 0 skips the
    // loop and gives an empty buffer.
    b.resize(n);
    return b;
}

// ---- reading an installer as the stub does -------------------------------------------------------------

struct ReadBack {
    // Besides the reader's own codes, ReadInstaller puts -1 here when the file has no payload
    // section that FindPeSection can find.
    int code = 0;  // the first failure, 0 when everything passed
    // A version mismatch comes back with code still 0 and with data and entries empty, so code
    // alone doesn't tell a full read from this early return.
    bool versionMismatch = false;
    Bytes data;
    std::vector<Bytes> entries;
};

// The loaded section as the loader maps it: the raw data up to VirtualSize (zeros past the raw data).
Bytes LoadedSection(const Bytes& installer, PeSectionLookup* lookupOut = nullptr) {
    PeSectionLookup lookup = FindPeSection(installer.data(), installer.size(), kSectionName);
    // Handed out before the result is tested, so a caller that gets an empty section can still see
    // why from lookup.result.
    if (lookupOut) *lookupOut = lookup;
    if (lookup.result != PeWalkResult::Found) return {};
    // File offset of the section's own header: 4 bytes of PE signature and 20 of file header make
    // the 24, then comes the optional header, then 40 bytes for each section before this one.
    size_t entry = lookup.peHeader + 24 + lookup.sizeOfOptionalHeader + size_t(lookup.index) * 40;
    // VirtualSize lies 8 bytes into the section header, right after the name.
    uint32_t virtualSize = Get32(installer, entry + 8);
    Bytes section(virtualSize, 0);
    size_t from = lookup.section.PointerToRawData;
    // Three limits end the copy: the mapped size, the raw size and the end of the file. Raw
    // padding beyond VirtualSize is dropped, and a section larger than its raw data keeps the
    // zeros it was created with.
    for (size_t i = 0; i < virtualSize && i < lookup.section.SizeOfRawData && from + i < installer.size(); ++i)
        section[i] = installer[from + i];
    return section;
}

// Runs the reader's steps in sequence and returns at the first failure: find the section, check
// the header, decode and verify the data, verify the program, locate the archive, read its
// entries. Later steps use header fields as offsets and lengths, so they must not run before
// CheckPayloadHeader has passed. archiveInFile and compressed have to match how the installer was
// written, since they are not taken from the header here.
ReadBack ReadInstaller(const Bytes& installer, bool archiveInFile, bool compressed, bool verifyChecksums) {
    ReadBack r;
    PeSectionLookup lookup;
    Bytes section = LoadedSection(installer, &lookup);
    if (lookup.result != PeWalkResult::Found) {
        r.code = -1;
        return r;
    }
    HeaderCheck check = CheckPayloadHeader(section.data(), section.size());
    r.versionMismatch = check.versionMismatch;
    if ((r.code = check.code) != 0 || r.versionMismatch) return r;
    const PayloadHeader& h = check.header;
    uint8_t* data = nullptr;
    int dataLength = 0;
    if ((r.code = OpenInstallationData(section.data(), section.size(), h, &data, &dataLength)) != 0) return r;
    // Copied out before FreeBlock releases the block that OpenInstallationData handed over; the
    // checksum below then runs on the copy.
    r.data.assign(data, data + dataLength);
    FreeBlock(data);
    if ((r.code = CheckInstallationDataChecksum(r.data.data(), dataLength, h)) != 0) return r;
    // This check covers the file in front of the section, so it takes the installer's bytes and
    // the section's raw offset, not the mapped section.
    if (verifyChecksums &&
        (r.code = CheckProgramChecksum(installer.data(), lookup.section.PointerToRawData, lookup.peHeader, h)) != 0)
        return r;

    // Measured from the start of the section: 36 header bytes, 4 for each file and the data block,
    // the same sum the round trip test works out by hand.
    int64_t offset = ArchiveOffset(h.FileCount, h.DataLength);
    const uint8_t* bytes = nullptr;
    int64_t located;
    if (!archiveInFile) {
        // In the section, the archive should be what remains of PayloadLength after the header,
        // size table and data. A remainder other than ArchiveLength is left for CheckArchive to
        // refuse.
        located = h.PayloadLength - offset;
        // The sum is made in 64 bits, so large header values can't wrap around. An archive
        // reaching past the mapped section gets length -1 and leaves bytes null, so no pointer
        // beyond the buffer is formed.
        if (offset + h.ArchiveLength > int64_t(section.size())) located = -1;
        else bytes = section.data() + offset;
    } else {
        int64_t at = lookup.section.PointerToRawData + offset;
        // In the file, the archive must run exactly to the end: one appended byte makes located
        // differ from ArchiveLength, bytes stays null, and CheckArchive is left to report it.
        located = int64_t(installer.size()) - at;
        if (located == h.ArchiveLength) bytes = installer.data() + at;
    }
    if ((r.code = CheckArchive(bytes, located, h)) != 0) return r;
    ArchiveReader reader;
    reader.Open(bytes, size_t(h.ArchiveLength), compressed, verifyChecksums);
    for (int i = 0; i < h.FileCount; ++i) {
        const uint8_t* entry;
        uint32_t length;
        if ((r.code = reader.Next(&entry, &length)) != 0) return r;
        // The bytes are copied because r outlives the local reader that handed out the pointer.
        r.entries.emplace_back(entry, entry + length);
    }
    // Finish is part of the result: it reports what is left after the last file, 80 for a further
    // block and 83 for bytes remaining in the current one.
    r.code = reader.Finish();
    return r;
}

// ---- writer to reader ----------------------------------------------------------------------------------

struct RoundTrip {
    const char* name;
    bool compressed;
    bool inFile;
    // Upper limit for the plain bytes of one block. The writer refuses 8, and 16 is the smallest
    // size used here.
    int blockSize;
    // One entry per size; the test alternates text and random contents by index, so neighbouring
    // blocks compress differently.
    std::vector<size_t> fileSizes;
    bool pe32 = false;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// in place of the struct's raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class PayloadRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Checks one installer twice: first field by field at raw offsets with expectations computed here,
// then through ReadInstaller. The first half matters because a writer and a reader that share the
// same wrong layout would still agree with each other.
TEST_P(PayloadRoundTrip, ReadsBackWhatWasWritten) {
    const RoundTrip& c = GetParam();
    const Bytes stub = MakeStub({.sections = 5, .pe32 = c.pe32});
    PayloadInput input;
    input.installationData = TextBytes(3000, 7);
    for (size_t i = 0; i < c.fileSizes.size(); ++i) {
        PayloadInput::FileEntry e;
        e.bytes = i % 2 ? RandomBytes(c.fileSizes[i], uint32_t(i)) : TextBytes(c.fileSizes[i], uint32_t(i));
        // Deliberately unrelated to the size of bytes: entry 3 holds 12 bytes but declares 3000.
        // The size table must carry the declared value as given, while the archive's length words
        // carry the real one.
        e.dataLength = int32_t(i * 1000);
        input.files.push_back(std::move(e));
    }
    input.compressedArchive = c.compressed;
    input.archiveInFile = c.inFile;
    input.blockSize = c.blockSize;
    input.level = 0;
    PayloadResult w = WritePayload(stub, input);
    ASSERT_TRUE(w.ok) << w.error;
    const Bytes& f = w.installer;

    // The section and the headers, read here at their raw offsets.
    const uint32_t pe = stubfixture::kPeHeader, oh = pe + 24;
    // The stub has five section headers, so the new one is the sixth, 5 * 40 = 200 bytes into the
    // table.
    const size_t slot = stubfixture::SectionTable(c.pe32) + 5 * 40;
    EXPECT_EQ(Get16(f, pe + 6), 6);
    // The explicit length 8 keeps the two padding zeros in both strings; without it the expected
    // string would end at the first zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[slot]), 8), std::string(".setup\0\0", 8));
    const uint32_t virtualSize = Get32(f, slot + 8), va = Get32(f, slot + 12), raw = Get32(f, slot + 16),
                   ptr = Get32(f, slot + 20);
    EXPECT_EQ(Get32(f, slot + 36), 0x40000040u);  // initialized data, read
    EXPECT_EQ(va, 0x6000u);
    // The section's raw data starts where the stub ends, so the stub's own bytes keep their
    // offsets.
    EXPECT_EQ(ptr, stub.size());
    // The raw size is rounded to the section alignment, not just to a file alignment. That is what
    // lets SizeOfImage below grow by the same number.
    EXPECT_EQ(raw % stubfixture::kSectionAlignment, 0u);
    EXPECT_GE(raw, virtualSize);
    EXPECT_EQ(Get32(f, oh + 56), Get32(stub, oh + 56) + raw);  // SizeOfImage
    EXPECT_EQ(Get32(f, oh + 8), Get32(stub, oh + 8) + raw);    // SizeOfInitializedData
    EXPECT_EQ(Get32(f, oh + 64), stubfixture::kPeChecksum);    // the PE checksum as the stub has it
    EXPECT_EQ(Get32(f, ptr + 0), kMagic);
    EXPECT_EQ(Get32(f, ptr + 4), 2700u);
    EXPECT_EQ(Get32(f, ptr + 24), c.fileSizes.size());
    // The size table follows the nine header words, 9 * 4 = 36 bytes, with one word per file.
    for (size_t i = 0; i < c.fileSizes.size(); ++i) EXPECT_EQ(Get32(f, ptr + 36 + 4 * i), i * 1000);
    const uint32_t dataLength = Get32(f, ptr + 8), archiveLength = Get32(f, ptr + 28);
    // With the 17 sizes of kMixed the table takes 68 bytes, so the data block starts at 104 and
    // the archive at 104 + dataLength.
    const uint32_t archiveOffset = 36 + 4 * uint32_t(c.fileSizes.size()) + dataLength;
    EXPECT_EQ(Get32(f, ptr + 20), archiveOffset + archiveLength);  // PayloadLength
    // The program checksum starts right after the optional header's CheckSum field (24 + 64 + 4 =
    // 92 bytes from the PE signature) and stops at the section's raw data. Changing the PE
    // checksum therefore doesn't disturb it, but changing the new section's header does.
    EXPECT_EQ(Get32(f, ptr + 16), DataChecksum(f.data() + pe + 92, int(ptr - pe - 92)));
    // Taken over the 3000 plain bytes, not over the stored block, so it can be verified only after
    // decoding.
    EXPECT_EQ(Get32(f, ptr + 12), DataChecksum(input.installationData.data(), 3000));
    if (c.inFile) {
        // With the archive outside, header, size table and data block must fill the section to its
        // last raw byte. Then the archive's offset within the payload is also its place right
        // behind the section, and one ArchiveOffset formula serves both layouts.
        EXPECT_EQ(virtualSize, raw);
        EXPECT_EQ(archiveOffset, raw);
        EXPECT_EQ(f.size(), size_t(ptr) + raw + archiveLength);
    } else {
        EXPECT_EQ(virtualSize, archiveOffset + archiveLength);
        EXPECT_EQ(f.size(), size_t(ptr) + raw);
    }
    // Empty entries still cost a length word, so an archive has no bytes exactly when there are no
    // files.
    EXPECT_EQ(archiveLength == 0, c.fileSizes.empty());

    ReadBack r = ReadInstaller(f, c.inFile, c.compressed, true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.data, input.installationData);
    ASSERT_EQ(r.entries.size(), c.fileSizes.size());
    for (size_t i = 0; i < r.entries.size(); ++i) EXPECT_EQ(r.entries[i], input.files[i].bytes) << "entry " << i;
}

// Entry sizes that put length words at every position around block ends, an empty entry, and entries that
// span several blocks.
const std::vector<size_t> kMixed = {0, 1, 11, 12, 13, 14, 15, 16, 17, 40, 3, 2, 200, 0, 5000, 7, 64};

// The block sizes are picked against kMixed: 16, 17 and 19 bytes force a cut every few entries, 64
// and 100 cut less often, and 1 << 20 holds the whole archive in one block. The lambda turns each
// name into part of the test's name, so names must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    Payload, PayloadRoundTrip,
    testing::Values(RoundTrip{"CompressedInSection", true, false, 64, kMixed},
                    RoundTrip{"StoredInSectionTinyBlocks", false, false, 17, kMixed},
                    RoundTrip{"StoredInSectionBlocksOf16", false, false, 16, kMixed},
                    RoundTrip{"CompressedInFile", true, true, 4096, kMixed},
                    RoundTrip{"StoredInFile", false, true, 19, kMixed},
                    RoundTrip{"OneBlockForAll", true, false, 1 << 20, kMixed},
                    RoundTrip{"NoFiles", true, false, 64, {}},
                    RoundTrip{"NoFilesInFile", true, true, 64, {}},
                    RoundTrip{"Pe32Stub", true, false, 100, kMixed, true}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

TEST(PayloadWriter, FilesReadWhileTheBlocksAreCutGiveTheSameInstaller) {
    // Entries whose data comes from files, across block ends, equal the same entries held in memory; a file
    // that changed size since its entry was made fails the build with its name.
    const std::string folder = testing::TempDir() + "payload-stream";
    std::filesystem::create_directories(folder);
    // The sizes 70000 and 200000 exceed the 65536-byte block, so their data has to be cut in the
    // middle of reading a file; 0 covers an empty file.
    const std::vector<size_t> sizes = {0, 5, 70000, 3, 200000};
    PayloadInput inMemory, streamed;
    inMemory.installationData = streamed.installationData = TextBytes(500, 1);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const Bytes head = TextBytes(20 + i, uint32_t(i));
        const Bytes data = i % 2 ? RandomBytes(sizes[i], uint32_t(i)) : TextBytes(sizes[i], uint32_t(i));
        const std::string path = folder + "/" + std::to_string(i);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before WritePayload opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), long(data.size()));
        // The in-memory twin of a streamed entry spells out the bytes that the writer must produce
        // from a path: the head, the file's data and then a 4-byte checksum of the data alone.
        PayloadInput::FileEntry whole{head, int32_t(data.size())};
        whole.bytes.insert(whole.bytes.end(), data.begin(), data.end());
        Append32(whole.bytes, DataChecksum(data.data(), int(data.size())));
        inMemory.files.push_back(whole);
        // The same entry by path: bytes holds just the head, and dataLength says how much the file
        // is expected to supply.
        streamed.files.push_back({head, int32_t(data.size()), path});
    }
    for (bool compressed : {true, false}) {
        inMemory.compressedArchive = streamed.compressedArchive = compressed;
        inMemory.blockSize = streamed.blockSize = 65536;
        PayloadResult a = WritePayload(MakeStub(), inMemory);
        PayloadResult b = WritePayload(MakeStub(), streamed);
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        // Compared as a plain condition, so a mismatch doesn't print two installers of several
        // hundred kilobytes.
        EXPECT_TRUE(a.installer == b.installer) << compressed;
        EXPECT_EQ(a.layout.blockCount, b.layout.blockCount);
    }
    // The entry now expects 70001 bytes from a file of 70000, as if the file had shrunk; the error
    // must name the path.
    streamed.files[2].dataLength += 1;
    PayloadResult shorter = WritePayload(MakeStub(), streamed);
    EXPECT_FALSE(shorter.ok);
    EXPECT_NE(shorter.error.find(streamed.files[2].path), std::string::npos) << shorter.error;
    // Two less than that is 69999, one below the file's real size, as if the file had grown.
    // Reading just the expected number of bytes would miss this case.
    streamed.files[2].dataLength -= 2;
    PayloadResult longer = WritePayload(MakeStub(), streamed);
    EXPECT_FALSE(longer.ok);
    EXPECT_NE(longer.error.find("has grown"), std::string::npos) << longer.error;
    std::filesystem::remove_all(folder);
}

TEST(PayloadWriter, CutsBlocksShortRatherThanSplitALengthWord) {
    // 16-byte blocks; entries of 9 bytes put the second length word at 13..16: that block is cut at 13.
    PayloadInput input;
    input.installationData = {1, 2, 3};
    // Stored blocks make the archive's bytes predictable, so it can be compared whole.
    input.compressedArchive = false;
    input.blockSize = 16;
    for (int i = 0; i < 3; ++i) input.files.push_back({Bytes(9, uint8_t(i + 1)), 9});
    PayloadResult w = WritePayload(MakeStub(), input);
    ASSERT_TRUE(w.ok) << w.error;
    // Stored blocks: [len 9][9 bytes] (13), [len 9][9 bytes] (13), [len 9][9 bytes] (13).
    Bytes expected;
    for (int i = 0; i < 3; ++i) {
        Bytes block;
        Append32(block, 9);
        block.insert(block.end(), 9, uint8_t(i + 1));
        // Each block is an 8-byte header, length and checksum, followed by its 13 stored bytes: 21
        // bytes in all, and 63 for the archive.
        Append32(expected, uint32_t(block.size()));
        Append32(expected, DataChecksum(block.data(), int(block.size())));
        expected.insert(expected.end(), block.begin(), block.end());
    }
    const Bytes& f = w.installer;
    Bytes archive(f.begin() + long(w.layout.archiveFileOffset),
                  f.begin() + long(w.layout.archiveFileOffset) + w.layout.archiveLength);
    EXPECT_EQ(archive, expected);
    EXPECT_EQ(w.layout.blockCount, 3);
}

// Each row spoils one thing in an otherwise usable input and looks for a part of the message. File
// entries are numbered from 1 in messages, so files[1] is reported as "file entry 2". The last row
// feeds a finished installer back in as the stub, which also needs a payload with default settings
// to be writable.
TEST(PayloadWriter, RejectsBadInputWithAReason) {
    struct Row {
        const char* what;
        std::function<void(PayloadInput&, Bytes&)> change;
        const char* error;
    } rows[] = {
        {"level 3", [](PayloadInput& in, Bytes&) { in.level = 3; }, "compression level"},
        {"block size 8", [](PayloadInput& in, Bytes&) { in.blockSize = 8; }, "block size"},
        {"negative data length", [](PayloadInput& in, Bytes&) { in.files[1].dataLength = -1; }, "file entry 2"},
        {"data length above 1 GiB",
         [](PayloadInput& in, Bytes&) { in.files[0].dataLength = kMaxFileSize + 1; }, "file entry 1"},
        {"not a program", [](PayloadInput&, Bytes& stub) { stub[0] = 'X'; }, "not a Windows program"},
        {"already an installer", [](PayloadInput&, Bytes& stub) { stub = WritePayload(stub, {}).installer; },
         "already has a .setup section"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Input and stub are built anew for each row, so one row's change can't cause the next
        // row's error.
        PayloadInput input;
        input.files = {{Bytes(3, 1), 3}, {Bytes(2, 2), kMaxFileSize}};
        Bytes stub = MakeStub();
        row.change(input, stub);
        PayloadResult w = WritePayload(stub, input);
        EXPECT_FALSE(w.ok);
        EXPECT_NE(w.error.find(row.error), std::string::npos) << w.error;
        // A failed write must hand back no bytes, so a partial installer can't be taken for a
        // result.
        EXPECT_TRUE(w.installer.empty());
    }
}

TEST(PayloadWriter, IsReproducible) {
    PayloadInput input;
    input.installationData = TextBytes(20000, 3);
    // The entries add up to 190000 bytes plus 80 of length words, at least 47 blocks of 4096, so
    // four threads have blocks to finish out of order.
    for (int i = 0; i < 20; ++i) input.files.push_back({TextBytes(size_t(1000 * i), uint32_t(i)), 1000 * i});
    input.blockSize = 4096;
    input.threads = 1;
    PayloadResult one = WritePayload(MakeStub(), input);
    // The thread count is the one difference between the two runs, and it must not show in the
    // order or contents of the blocks.
    input.threads = 4;
    PayloadResult two = WritePayload(MakeStub(), input);
    ASSERT_TRUE(one.ok && two.ok);
    EXPECT_EQ(one.installer, two.installer);
}

// ---- the header checks ---------------------------------------------------------------------------------

// A header with two files and a 100-byte data block, built field by field.
struct HeaderFields {
    uint32_t magic = kMagic;
    int32_t version = 2700, dataLength = 100, payloadLength = 0, fileCount = 2, archiveLength = 0;
    // The second size is the largest one accepted, so the valid row also tests the upper limit;
    // 0x40000001 is refused with 28.
    std::vector<int32_t> sizes = {5, 0x40000000};
};

Bytes MakeHeader(const HeaderFields& h) {
    Bytes b;
    // Nine words, 36 bytes. The zeros at offsets 12, 16 and 32 are not judged by
    // CheckPayloadHeader, so the rows need no real values there.
    for (uint32_t v : {h.magic, uint32_t(h.version), uint32_t(h.dataLength), 0u, 0u, uint32_t(h.payloadLength),
                       uint32_t(h.fileCount), uint32_t(h.archiveLength), 0u})
        Append32(b, v);
    for (int32_t s : h.sizes) Append32(b, uint32_t(s));
    // The data area is 100 bytes whatever dataLength says, so changing that field doesn't change
    // the buffer: with two sizes it has 36 + 8 + 100 = 144 bytes.
    b.resize(b.size() + 100, 0);
    return b;
}

// Rows with two bad fields fix the order of the checks: version before data length, data length
// before file count, file count before archive length. The data length is held only to its range
// here: 0x31FFFFF passes on a 144-byte buffer, and OpenInstallationData is what compares it with
// the section.
TEST(PayloadHeader, ChecksEveryFieldInOrder) {
    struct Row {
        const char* what;
        std::function<void(HeaderFields&)> change;
        int code;
        // Expected separately from code, because a version that is too new is reported with code
        // 0.
        bool mismatch = false;
        // The row that uses it removes 8 + 100 + 1 bytes from 144 and leaves 35, one short of the
        // fixed header.
        size_t cut = 0;  // bytes removed from the end of what can be read
    } rows[] = {
        {"valid", [](HeaderFields&) {}, 0},
        {"wrong magic", [](HeaderFields& h) { h.magic = 0xA4F23DE4; }, 20},
        {"header cut short", [](HeaderFields&) {}, 20, false, 8 + 100 + 1},
        {"version 2650", [](HeaderFields& h) { h.version = 2650; }, 0},
        {"version 0", [](HeaderFields& h) { h.version = 0; }, 0},
        {"negative version", [](HeaderFields& h) { h.version = -5; }, 0},
        {"version 2701", [](HeaderFields& h) { h.version = 2701; }, 0, true},
        {"version 2702", [](HeaderFields& h) { h.version = 2702; }, 0, true},
        {"version before the data length", [](HeaderFields& h) { h.version = 2702, h.dataLength = 0; }, 0, true},
        {"data length 0", [](HeaderFields& h) { h.dataLength = 0; }, 22},
        {"data length -1", [](HeaderFields& h) { h.dataLength = -1; }, 22},
        {"data length 0x3200000", [](HeaderFields& h) { h.dataLength = 0x3200000; }, 22},
        {"data length 0x31FFFFF", [](HeaderFields& h) { h.dataLength = 0x31FFFFF; }, 0},
        {"payload length -1", [](HeaderFields& h) { h.payloadLength = -1; }, 45},
        {"file count -1", [](HeaderFields& h) { h.fileCount = -1; }, 27},
        {"archive length -1", [](HeaderFields& h) { h.archiveLength = -1; }, 29},
        {"data length before file count", [](HeaderFields& h) { h.dataLength = 0, h.fileCount = -1; }, 22},
        {"file count before archive length", [](HeaderFields& h) { h.fileCount = -1, h.archiveLength = -1; }, 27},
        {"size 0x40000001", [](HeaderFields& h) { h.sizes = {5, 0x40000001}; }, 28},
        {"size -1", [](HeaderFields& h) { h.sizes = {-1, 5}; }, 28},
        {"size table beyond the section", [](HeaderFields& h) { h.fileCount = 0x10000000; }, 28},
        {"no files", [](HeaderFields& h) { h.fileCount = 0; }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HeaderFields fields;
        row.change(fields);
        Bytes b = MakeHeader(fields);
        // The cut shortens the length passed in, not the buffer itself.
        HeaderCheck check = CheckPayloadHeader(b.data(), b.size() - row.cut);
        EXPECT_EQ(check.code, row.code);
        EXPECT_EQ(check.versionMismatch, row.mismatch);
        if (row.code == 0 && !row.mismatch) {
            EXPECT_EQ(check.header.FileCount, fields.fileCount);
            // The table is a pointer into the caller's buffer, not a copy, so the section must
            // stay in memory as long as the check's result is used.
            EXPECT_EQ(check.fileSizeTable, b.data() + 36);
            if (fields.fileCount == 2) {
                EXPECT_EQ(FileSize(check.fileSizeTable, 1), 0x40000000);
            }
        }
    }
}

TEST(PayloadHeader, VersionCheckIsDoubleArithmetic) {
    // v = n * 0.01 and v - 27.0 > 0.01: 2701 gives 27.010000000000001563... - 27 > 0.01, so every version
    // above 2700 is too new, and every one up to it passes.
    for (int32_t n : {INT32_MIN, -1, 0, 100, 2650, 2699, 2700})
        EXPECT_FALSE(BuilderVersionTooNew(BuilderVersionNumber(n))) << n;
    for (int32_t n : {2701, 2702, 2750, 2800, INT32_MAX}) EXPECT_TRUE(BuilderVersionTooNew(BuilderVersionNumber(n))) << n;
    char text[200];
    // One decimal hides small differences: 2702 is 27.02 and prints as 27.0, so the message can
    // show the same number twice although the versions differ.
    FormatInto(text, sizeof text, "The installer version (%.1f) does not match the version of %s (%.1f).", kStubVersion,
               "Brackwater Setup", BuilderVersionNumber(2702));
    EXPECT_STREQ(text, "The installer version (27.0) does not match the version of Brackwater Setup (27.0).");
    FormatInto(text, sizeof text, "%.1f", BuilderVersionNumber(2705));
    EXPECT_STREQ(text, "27.1");  // 27.05 is stored as 27.050000000000000710...
}

TEST(PayloadData, DecodesOnlyWhatTheSectionHolds) {
    const Bytes stream = TextBytes(500, 9);
    std::vector<uint8_t> block;
    ASSERT_TRUE(lz::Compress(stream.data(), stream.size(), lz::Level::Default, &block));
    // The checksum of the plain data has two uses: it is the key for scrambling the compressed
    // block, and it is the value the decoded data is verified against. It must therefore be taken
    // before Scramble runs, and stored in the header for the reader to undo the scrambling.
    const uint32_t key = DataChecksum(stream.data(), int(stream.size()));
    Scramble(block.data(), int(block.size()), key);
    HeaderFields fields;
    // With no files there is no size table, so the data block starts directly at offset 36.
    fields.fileCount = 0;
    fields.sizes = {};
    fields.dataLength = int32_t(block.size());
    Bytes section = MakeHeader(fields);
    // Drops the 100 filler bytes of MakeHeader, so the real block can follow the header.
    section.resize(36);
    // The key goes into the header's data checksum word at offset 12, low byte first.
    section[12] = uint8_t(key), section[13] = uint8_t(key >> 8), section[14] = uint8_t(key >> 16),
    section[15] = uint8_t(key >> 24);
    section.insert(section.end(), block.begin(), block.end());
    HeaderCheck check = CheckPayloadHeader(section.data(), section.size());
    ASSERT_EQ(check.code, 0);

    uint8_t* data = nullptr;
    int length = 0;
    ASSERT_EQ(OpenInstallationData(section.data(), section.size(), check.header, &data, &length), 0);
    EXPECT_EQ(Bytes(data, data + length), stream);
    EXPECT_EQ(CheckInstallationDataChecksum(data, length, check.header), 0);
    // A single flipped bit in the decoded data must be noticed, with code 25.
    data[0] ^= 1;
    EXPECT_EQ(CheckInstallationDataChecksum(data, length, check.header), 25);
    FreeBlock(data);

    // A block that reaches past the section's bytes, and a damaged block.
    EXPECT_EQ(OpenInstallationData(section.data(), section.size() - 1, check.header, &data, &length), 47);
    section[36] ^= 0xFF;  // the compressed block's magic
    EXPECT_EQ(OpenInstallationData(section.data(), section.size(), check.header, &data, &length), 47);
}

// ---- the archive's failures ----------------------------------------------------------------------------

Bytes Entry(const Bytes& bytes) {
    // An entry is a 4-byte length and then the bytes; an empty one is just four zero bytes.
    Bytes e(4 + bytes.size());
    stubfixture::Put32(e, 0, uint32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), e.begin() + 4);
    return e;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A stored block: its length and checksum (right unless given), then the bytes.
Bytes Block(const Bytes& stored, std::optional<int32_t> length = {}, std::optional<uint32_t> checksum = {}) {
    Bytes b;
    // The given length replaces the true one in the header alone, so a row can lie about it: -4 is
    // written as 0xFFFFFFFC while the stored bytes stay intact.
    Append32(b, uint32_t(length.value_or(int32_t(stored.size()))));
    // Computed from the bytes as passed in, so contents damaged beforehand get a matching
    // checksum, and the damage reaches the decoder instead of stopping at code 62.
    Append32(b, checksum.value_or(DataChecksum(stored.data(), int(stored.size()))));
    b.insert(b.end(), stored.begin(), stored.end());
    return b;
}

Bytes Compressed(const Bytes& plain) {
    Bytes out;
    lz::Compress(plain.data(), plain.size(), lz::Level::Fast, &out);
    return out;
}

// Decodes the blocks ahead on a thread of its own, as the stub's worker does.
class ThreadWorker final : public BackgroundWorker {
public:
    // Destroying a std::thread that is still joinable ends the program, so the last job is joined
    // first.
    ~ThreadWorker() override { Wait(); }
    bool Start(void (*job)(void*), void* context) override {
        // One job at a time: assigning to a thread that is still joinable would end the program
        // too.
        Wait();
        // Counted on the calling thread, after the previous job is joined, so a plain int is
        // enough.
        ++started;
        thread_ = std::thread(job, context);
        return true;
    }
    void Wait() override {
        // The test for joinable lets Wait be called before the first Start and more than once.
        if (thread_.joinable()) thread_.join();
    }
    int started = 0;

private:
    std::thread thread_;
};

// A worker that cannot start a thread: the reader reads each block itself.
class RefusingWorker final : public BackgroundWorker {
public:
    // The job is not run at all, so the caller has to do the work itself.
    bool Start(void (*)(void*), void*) override { return false; }
    void Wait() override {}
};

// Reads up to `files` entries and finishes (after a failure: its code): the entries read, and the code.
struct ArchiveRead {
    // Holds the entries completed before a failure, so a test can check how far the reading got as
    // well as the code.
    std::vector<Bytes> entries;
    int code = 0;
};

// Goes straight to ArchiveReader, without CheckArchive. With the checksum over the whole archive
// in front, damage would be reported as 55 and the codes of single blocks could not be told apart.
// The worker may be null.
ArchiveRead ReadArchive(const Bytes& archive, int files, bool compressed, bool verify, BackgroundWorker* worker) {
    ArchiveRead r;
    ArchiveReader reader;
    reader.Open(archive.data(), archive.size(), compressed, verify, worker);
    for (int i = 0; i < files && r.code == 0; ++i) {
        const uint8_t* entry;
        uint32_t length;
        if ((r.code = reader.Next(&entry, &length)) == 0) r.entries.emplace_back(entry, entry + length);
    }
    // Finish is skipped after a failure, so its code can't replace the one that stopped the loop.
    if (r.code == 0) r.code = reader.Finish();
    return r;
}

TEST(PayloadArchive, EachDamageGivesItsCode) {
    const Bytes a = TextBytes(30, 1), b = TextBytes(50, 2);
    const Bytes ab = Concat({Entry(a), Entry(b)});
    // Block computes its checksum after this change, so the block passes verification and fails in
    // decoding, with 60.
    Bytes badMagic = Compressed(ab);
    badMagic[0] ^= 1;
    Bytes overlong = Compressed(ab);
    overlong[4] += 1;  // declares one byte more than its tokens give
    struct Row {
        const char* what;
        Bytes archive;
        int files;
        bool compressed;
        bool verify;
        int code;
        // Entries handed out before the failure; the checks on them apply to failing rows too. For
        // scale, a's entry takes 34 bytes and b's 54, so a block length of 35 is one too many, and
        // a cut at 36 leaves two bytes of b's length word on each side.
        int entriesRead;
    } rows[] = {
        {"two stored blocks", Concat({Block(Entry(a)), Block(Entry(b))}), 2, false, true, 0, 2},
        {"an entry across three blocks",
         Concat({Block(Bytes(ab.begin(), ab.begin() + 10)), Block(Bytes(ab.begin() + 10, ab.begin() + 20)),
                 Block(Bytes(ab.begin() + 20, ab.end()))}),
         2, false, true, 0, 2},
        {"compressed", Block(Compressed(ab)), 2, true, true, 0, 2},
        {"no files, no bytes", {}, 0, true, true, 0, 0},
        {"block length 0", Concat({Block(Entry(a)), Block({}, 0)}), 2, false, true, 61, 1},
        {"block length negative", Block(Entry(a), -4), 1, false, true, 61, 0},
        {"block longer than the rest", Block(Entry(a), 35), 1, false, true, 63, 0},
        {"half a block header", Concat({Block(Entry(a)), Bytes{1, 0, 0}}), 2, false, true, 63, 1},
        {"block header without its checksum", Concat({Block(Entry(a)), Bytes{1, 0, 0, 0, 7}}), 2, false, true, 63, 1},
        {"an entry the archive does not hold", Block(Entry(a)), 2, false, true, 63, 1},
        {"a length word split between blocks",
         Concat({Block(Bytes(ab.begin(), ab.begin() + 36)), Block(Bytes(ab.begin() + 36, ab.end()))}), 2, false,
         true, 63, 1},
        {"wrong block checksum", Block(ab, {}, 12345), 2, false, true, 62, 0},
        {"wrong block checksum, not verified", Block(ab, {}, 12345), 2, false, false, 0, 2},
        {"compressed block with a wrong magic", Block(badMagic), 2, true, true, 60, 0},
        {"compressed block that overshoots", Block(overlong), 2, true, true, 60, 0},
        {"stored bytes read as compressed", Block(ab), 2, true, true, 60, 0},
        {"a block after the last file", Concat({Block(Entry(a)), Block(Entry(b))}), 1, false, true, 80, 1},
        {"bytes after the last entry", Block(Concat({Entry(a), Bytes{9}})), 1, false, true, 83, 1},
    };
    // Block by block, and with the next block decoded ahead on a thread (or a worker that cannot start one):
    // the same entries and the same code.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ThreadWorker thread;
        RefusingWorker refusing;
        for (BackgroundWorker* worker : {static_cast<BackgroundWorker*>(nullptr), static_cast<BackgroundWorker*>(&thread),
                                         static_cast<BackgroundWorker*>(&refusing)}) {
            SCOPED_TRACE(worker == nullptr ? "no worker" : worker == &thread ? "thread" : "refusing worker");
            // Reading ahead is an optimization that must not be visible: every row is held to the
            // same code and entry count with each worker.
            const ArchiveRead r = ReadArchive(row.archive, row.files, row.compressed, row.verify, worker);
            EXPECT_EQ(r.code, row.code);
            ASSERT_EQ(int(r.entries.size()), row.entriesRead);
            for (size_t i = 0; i < r.entries.size(); ++i) EXPECT_EQ(r.entries[i], i == 0 ? a : b);
        }
    }
}

// Many compressed blocks, read with the next block decoded ahead on a thread: entries that end at a block's
// end, continue over several blocks or lie inside one come out whole, and a damaged block gives its code when
// the entries reach it, never earlier (a block after the last file is never reached, even when damaged).
TEST(PayloadArchive, BlocksDecodedAheadGiveTheSameEntriesAndCodes) {
    const std::vector<Bytes> files = {TextBytes(5000, 3), TextBytes(70000, 4), TextBytes(10, 5), {},
                                      RandomBytes(3000, 6), TextBytes(20000, 7)};
    Bytes all;
    // With their length words the entries end at 5004, 75008, 75022, 75026, 78030 and 98034.
    for (const Bytes& f : files) all = Concat({all, Entry(f)});
    // Cut points: inside the first entry, at the second entry's end, and inside the last ones.
    const std::vector<size_t> cuts = {3000, 20000, 40000, 60000, 5004 + 70004, 5004 + 70004 + 14 + 4 + 1000, all.size()};
    std::vector<Bytes> blocks;
    // from trails one cut behind i, so the blocks cover 0..3000, 3000..20000 and so on up to the
    // end, seven in all, without gaps or overlap.
    for (size_t i = 0, from = 0; i < cuts.size(); from = cuts[i++])
        blocks.push_back(Block(Compressed(Bytes(all.begin() + from, all.begin() + cuts[i]))));
    auto archiveOf = [](const std::vector<Bytes>& parts) {
        Bytes a;
        for (const Bytes& p : parts) a = Concat({a, p});
        return a;
    };
    auto damaged = [&](size_t block, size_t at, int code) {  // at: byte of the block's stored bytes
        std::vector<Bytes> parts = blocks;
        // The first 8 bytes of a block are its length and checksum, so at counts from the stored
        // bytes that follow.
        parts[block][8 + at] ^= 0x55;
        // For code 60 the checksum is made to match the damaged bytes, so decoding is what fails;
        // for 62 the old checksum stays and no longer matches.
        if (code == 60) stubfixture::Put32(parts[block], 4, DataChecksum(parts[block].data() + 8, int(parts[block].size() - 8)));
        return archiveOf(parts);
    };
    const Bytes extra = Block(Compressed(Entry(TextBytes(100, 8))));
    Bytes badExtra = extra;
    // The checksum is not renewed either, yet the expected code is 80, not 60 or 62: the block's
    // presence is reported, not its contents.
    badExtra[8] ^= 1;  // its magic
    struct Row {
        const char* what;
        Bytes archive;
        int code;
        // Follows from where the entries end. The second one runs to 75008, through the fourth and
        // fifth blocks, so damage there leaves one entry. The fifth runs from 75026 to 78030 and
        // crosses the cut at 76026 into the last block, so damage there leaves four.
        size_t entriesRead;
    } rows[] = {
        {"whole", archiveOf(blocks), 0, files.size()},
        {"fourth block does not decode", damaged(3, 0, 60), 60, 1},
        {"fifth block's checksum", damaged(4, 30, 62), 62, 1},
        {"last block does not decode", damaged(6, 1, 60), 60, 4},
        {"a damaged block after the last file", Concat({archiveOf(blocks), badExtra}), 80, files.size()},
        {"a block after the last file", Concat({archiveOf(blocks), extra}), 80, files.size()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ThreadWorker worker;
        // The same archive is read with and without the worker; both must stop at the same entry
        // with the same code.
        const ArchiveRead alone = ReadArchive(row.archive, int(files.size()), true, true, nullptr);
        const ArchiveRead ahead = ReadArchive(row.archive, int(files.size()), true, true, &worker);
        for (const ArchiveRead& r : {alone, ahead}) {
            EXPECT_EQ(r.code, row.code);
            ASSERT_EQ(r.entries.size(), row.entriesRead);
            for (size_t i = 0; i < r.entries.size(); ++i) EXPECT_EQ(r.entries[i], files[i]) << "entry " << i;
        }
        // Proves that the second run really used the thread; if the reader had quietly decoded
        // each block itself, the comparison would say nothing.
        EXPECT_GE(worker.started, 2);
    }
}

TEST(PayloadArchive, LocationAndChecksum) {
    const Bytes archive = Block(Entry(TextBytes(20, 4)));
    PayloadHeader h{};
    // The header holds just the two fields that CheckArchive is tested on here, the length and
    // checksum of the whole archive.
    h.ArchiveLength = int32_t(archive.size());
    h.ArchiveChecksum = DataChecksum(archive.data(), int(archive.size()));
    EXPECT_EQ(CheckArchive(archive.data(), h.ArchiveLength, h), 0);
    EXPECT_EQ(CheckArchive(archive.data(), h.ArchiveLength + 1, h), 46);  // a byte appended to the file
    // What ReadInstaller passes when the archive doesn't fit: the length must be refused before
    // the null pointer is read.
    EXPECT_EQ(CheckArchive(nullptr, -1, h), 46);
    Bytes damaged = archive;
    // Byte 10 is the third stored byte, past the block's 8-byte header, so both block words stay
    // intact and the checksum over the whole archive catches the change.
    damaged[10] ^= 4;
    EXPECT_EQ(CheckArchive(damaged.data(), h.ArchiveLength, h), 55);
    // FileCount 0 with ArchiveLength 0: the checks pass and no block is read.
    PayloadHeader empty{};
    // The header carries the checksum of no bytes, computed by the same function and not assumed
    // to be zero.
    empty.ArchiveChecksum = DataChecksum(nullptr, 0);
    EXPECT_EQ(CheckArchive(nullptr, 0, empty), 0);
}

// ---- the uninstaller image -----------------------------------------------------------------------------

Bytes ImageOf(const Bytes& installer) {
    PeSectionLookup l = FindPeSection(installer.data(), installer.size(), kSectionName);
    EXPECT_EQ(l.result, PeWalkResult::Found);
    // The payload section's raw data is the range from program to end. The image is the file
    // without it: what comes before, joined to what comes after.
    size_t program = l.section.PointerToRawData, end = program + l.section.SizeOfRawData;
    Bytes image(installer.begin(), installer.begin() + long(program));
    // An installer that ends with the section has nothing to add here.
    if (installer.size() > end) image.insert(image.end(), installer.begin() + long(end), installer.end());
    // Joining the pieces leaves headers that still describe the removed section; this call
    // corrects them in place, given where the section's header is and how many raw bytes went
    // missing.
    EXPECT_TRUE(MakeUninstallerImage(image.data(), image.size(), program, {l.peHeader, l.index, l.section.SizeOfRawData}));
    return image;
}

TEST(UninstallerImage, IsTheStubItselfWhenTheStubEndsWithItsSections) {
    for (bool pe32 : {false, true}) {
        SCOPED_TRACE(pe32 ? "PE32" : "PE32+");
        const Bytes stub = MakeStub({.sections = 6, .pe32 = pe32});
        PayloadInput input;
        input.installationData = TextBytes(10000, 5);
        input.files = {{RandomBytes(70000, 1), 70000}, {TextBytes(100, 2), 100}};
        PayloadResult w = WritePayload(stub, input);
        ASSERT_TRUE(w.ok) << w.error;
        // Equality with the stub, byte for byte, means the writer's header changes are all undone:
        // the section count, both sizes and the added section header.
        EXPECT_EQ(ImageOf(w.installer), stub);

        // With the archive after the section, its bytes follow the section: the image carries them along.
        input.archiveInFile = true;
        w = WritePayload(stub, input);
        ASSERT_TRUE(w.ok) << w.error;
        Bytes expected = stub;
        // The archive is the last archiveLength bytes of the installer, so it is taken from the
        // end.
        expected.insert(expected.end(), w.installer.end() - w.layout.archiveLength, w.installer.end());
        EXPECT_EQ(ImageOf(w.installer), expected);
    }
}

TEST(UninstallerImage, MovesTheLaterSectionHeadersUp) {
    // .setup is the third of six sections; the bytes of the three after it follow it in the file.
    const Bytes file = MakeStub({.sections = 6, .names = {".a", ".b", ".setup", ".d", ".e", ".f"}});
    const size_t table = stubfixture::SectionTable(false), oh = stubfixture::kPeHeader + 24;
    const Bytes image = ImageOf(file);
    ASSERT_EQ(image.size(), file.size() - 0x200);
    EXPECT_EQ(Get16(image, stubfixture::kPeHeader + 6), 5);
    EXPECT_EQ(Get32(image, oh + 8), Get32(file, oh + 8) - 0x200);
    EXPECT_EQ(Get32(image, oh + 56), Get32(file, oh + 56) - 0x200);
    for (int slot = 2; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        // Slot e of the image must hold what the file has one slot later: .d moves from index 3 to
        // 2, .e from 4 to 3 and .f from 5 to 4.
        const size_t e = table + size_t(slot) * 40, moved = e + 40;
        // The first 20 bytes are the name, VirtualSize, VirtualAddress and SizeOfRawData. They are
        // moved unchanged, so the sections keep their addresses in memory.
        EXPECT_TRUE(std::equal(image.begin() + long(e), image.begin() + long(e) + 20, file.begin() + long(moved)));
        // The raw data pointer is the one field that has to follow the removed bytes: for .d it
        // goes from 0xA00 to 0x800.
        EXPECT_EQ(Get32(image, e + 20), Get32(file, moved + 20) - 0x200);
        EXPECT_EQ(Get32(image, e + 36), Get32(file, moved + 36));
        // The moved header finds its section's bytes in the image.
        EXPECT_EQ(image[Get32(image, e + 20) + 5], file[Get32(file, moved + 20) + 5]);
    }
    // The sixth slot, free after the move, must be zeroed and not keep a second copy of .f's
    // header.
    EXPECT_TRUE(std::all_of(image.begin() + long(table + 5 * 40), image.begin() + long(table + 6 * 40),
                            [](uint8_t c) { return c == 0; }));
    // Nothing else changes: the headers before the payload section's, and every section's bytes.
    Bytes expectedHead(file.begin(), file.begin() + long(table + 2 * 40));
    // The expected head is the original with just three fields changed: the section count and the
    // two sizes that counted the payload section.
    stubfixture::Put16(expectedHead, stubfixture::kPeHeader + 6, 5);
    stubfixture::Put32(expectedHead, oh + 8, Get32(file, oh + 8) - 0x200);
    stubfixture::Put32(expectedHead, oh + 56, Get32(file, oh + 56) - 0x200);
    EXPECT_TRUE(std::equal(expectedHead.begin(), expectedHead.end(), image.begin()));
    // The expected body is .a and .b from 0x400 to 0x800, then everything from 0xA00 on, which
    // skips .setup.
    Bytes expectedBody(file.begin() + 0x400, file.begin() + 0x800);
    expectedBody.insert(expectedBody.end(), file.begin() + 0xA00, file.end());
    EXPECT_TRUE(std::equal(expectedBody.begin(), expectedBody.end(), image.begin() + 0x400));
}

TEST(UninstallerImage, RefusesHeadersOutsideTheProgramPart) {
    Bytes file = MakeStub({.sections = 6, .names = {".a", ".b", ".c", ".d", ".e", ".setup"}});
    const Bytes before = file;
    // .setup has index 5, the last of six, with 0x200 raw bytes.
    PayloadSectionPlace place{stubfixture::kPeHeader, 5, 0x200};
    const size_t tableEnd = stubfixture::SectionTable(false) + 6 * 40;
    // A program part one byte shorter than the section table must be refused, since rewriting the
    // headers would reach past it.
    EXPECT_FALSE(MakeUninstallerImage(file.data(), file.size(), tableEnd - 1, place));
    // Index 6 is one past the last of the six headers.
    EXPECT_FALSE(MakeUninstallerImage(file.data(), file.size(), file.size(), {stubfixture::kPeHeader, 6, 0x200}));
    // Both refusals must leave the buffer as it was, so the checks have to come before the first
    // write.
    EXPECT_EQ(file, before);
    // The limit itself is accepted: a program part that ends exactly with the section table holds
    // every header that is rewritten.
    EXPECT_TRUE(MakeUninstallerImage(file.data(), file.size(), tableEnd, place));
}

}  // namespace
