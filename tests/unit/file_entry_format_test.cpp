/*
 * Builds serialized file entries byte by byte and holds the reader and the writer to that layout.
 * The expected bytes are assembled without the writer, so a layout error made in both directions
 * cannot hide behind a round trip. A full entry is read and written back, a small one shows which
 * fields are left out, and damaged copies of the full one must give the code for their damage. The
 * length of the file data is not part of the entry, so each read is told it separately.
 */
#include "core/file_entry_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/checksum.h"
#include "tests/string_text.h"

// GCC 12 reports a false overlap inside std::string's inlined copies at -O3 (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

struct Bytes {
    Bytes& U32(uint32_t v) {
        // Lowest byte first, whatever the machine's own order: 0x21 becomes 21 00 00 00.
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    Bytes& Str(const std::string& text) {
        s += text;
        s.push_back('\0');
        return *this;
    }
    Bytes& Raw(const std::string& bytes) {
        s += bytes;
        return *this;
    }
    std::string s;
};

// The length is given because the literal holds a zero byte, at which a plain C string would end
// after two characters.
const std::string kData("MZ\0\x90payload", 11);

// a + b by appending (GCC 12 warns falsely about std::string's operator+ at -O3).
std::string Cat(std::string a, const std::string& b) { return a.append(b); }

// Uses the library's own DataChecksum, so these tests check where the checksum is stored and
// compared, not how it is computed.
uint32_t Checksum(const std::string& data) { return DataChecksum(data.data(), static_cast<int>(data.size())); }

// An entry of kind 11 with both shortcut flags: every conditional field present.
std::string MsiEntryBytes(const std::string& data = kData) {
    Bytes b;
    // The flags come to 0x8F: 0x83 joined with mode 3 shifted left by two, which is 0x0C.
    b.Str("sub\\setup.msi").U32(11).U32(0x83 | (3 << 2)).U32(0x21);
    for (int32_t v : {2024, 2, 29, 13, 14, 15}) b.U32(static_cast<uint32_t>(v));
    b.Str("title").Str("icon.ico").Str("-x").Str("dest\\").Str("wd").U32(5).Raw(data).U32(Checksum(data));
    return b.s;
}

int Read(const std::string& bytes, int32_t dataLength, FileEntry& e) {
    return ReadFileEntry(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                         dataLength, e);
}

TEST(FileEntryFormatTest, HandMadeEntryReadsAndWritesBack) {
    std::string bytes = MsiEntryBytes();
    FileEntry e;
    ASSERT_EQ(Read(bytes, static_cast<int32_t>(kData.size()), e), 0);
    EXPECT_EQ(Std(e.name), "sub\\setup.msi");
    EXPECT_EQ(e.kind, FileKind::MsiPackage);
    EXPECT_EQ(e.flags, 0x8Fu);
    EXPECT_EQ(ReplaceModeOf(e.flags), ReplaceMode::IfAbsent);
    EXPECT_EQ(e.attributes, 0x21u);
    EXPECT_TRUE((e.timestamp == FileTimestamp{2024, 2, 29, 13, 14, 15}));
    EXPECT_EQ(Std(e.text), "title");
    EXPECT_EQ(Std(e.icon), "icon.ico");
    EXPECT_EQ(Std(e.arguments), "-x");
    EXPECT_EQ(Std(e.destination), "dest\\");
    EXPECT_EQ(Std(e.workingDir), "wd");
    EXPECT_EQ(e.msiUiLevel, 5u);
    ASSERT_EQ(e.dataLength, static_cast<int32_t>(kData.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), kData.size()), kData);

    String written;
    ASSERT_EQ(WriteFileEntry(e, written), 0);
    EXPECT_EQ(Std(written), bytes);
}

TEST(FileEntryFormatTest, IconAndMsiLevelAreStoredOnlyWhenTheyApply) {
    FileEntry e;
    e.name = "a.txt";
    e.kind = FileKind::Program;
    e.flags = FileEntryFlag::Permanent;
    e.icon = "dropped.ico";  // no shortcut flag: not stored
    e.msiUiLevel = 3;        // not an MSI package: not stored
    e.timestamp = {2000, 1, 2, -1, 0, 0};
    String written;
    ASSERT_EQ(WriteFileEntry(e, written), 0);
    Bytes expected;
    // The attributes were not set above, so 0xFFFFFFFF is what a fresh FileEntry holds.
    expected.Str("a.txt").U32(0).U32(0x20).U32(0xFFFFFFFF);
    for (int32_t v : {2000, 1, 2, -1, 0, 0}) expected.U32(static_cast<uint32_t>(v));
    // Four empty texts with no slot for the icon or the MSI level; the checksum is written even
    // when there is no data.
    expected.Str("").Str("").Str("").Str("").U32(Checksum(""));
    EXPECT_EQ(Std(written), expected.s);

    FileEntry back;
    ASSERT_EQ(Read(expected.s, 0, back), 0);
    EXPECT_TRUE(back.icon.IsEmpty());
    EXPECT_EQ(back.msiUiLevel, 0u);
    EXPECT_FALSE(back.timestamp.HasTime());
}

TEST(FileEntryFormatTest, DamagedEntriesGiveTheirCodes) {
    const std::string good = MsiEntryBytes();
    const int32_t n = static_cast<int32_t>(kData.size());
    // Each row spoils one thing in a good entry. After the MSI level come 11 data bytes and a
    // 4-byte checksum, 15 in all, so a data length of n + 8 asks for 19 and runs past the end. The
    // flipped byte keeps the old checksum, so only the comparison can catch it.
    struct Case {
        const char* name;
        std::string bytes;
        int32_t dataLength;
        int code;
    } cases[] = {
        {"empty name", Cat(std::string(1, '\0'), good.substr(good.find('\0') + 1)), n, kCorruptEmptyFileName},
        {"negative data length", good, -1, kCorruptNegativeDataLength},
        {"data length above 1 GiB", good, kMaxFileDataLength + 1, kCorruptDataLengthTooLarge},
        {"data longer than the entry", good, n + 8, kCorruptEntryLayout},
        {"cut inside a text", good.substr(0, 5), n, kCorruptEntryLayout},
        {"cut inside the checksum", good.substr(0, good.size() - 1), n, kCorruptEntryLayout},
        {"bytes left over", Cat(good, "x"), n, kCorruptEntryLayout},
        {"no bytes at all", std::string(), 0, kCorruptEntryLayout},
        {"a flipped data byte",
         Cat(MsiEntryBytes(std::string(kData).replace(3, 1, "\x91")).substr(0, good.size() - 4),
             good.substr(good.size() - 4)),
         n, kCorruptFileDataChecksum},
    };
    for (const Case& c : cases) {
        FileEntry e;
        EXPECT_EQ(Read(c.bytes, c.dataLength, e), c.code) << c.name;
    }

    // The writer refuses what the reader would refuse, and leaves nothing behind.
    FileEntry e;
    // Filled beforehand to show that a refused write leaves the output as it was.
    String out = "keep";
    EXPECT_EQ(WriteFileEntry(e, out), kCorruptEmptyFileName);
    e.name = String("a\0b", 3);
    EXPECT_EQ(WriteFileEntry(e, out), kFileEntryTextWithZeroByte);
    EXPECT_EQ(Std(out), "keep");
}

TEST(FileEntryFormatTest, KindNames) {
    for (uint32_t kind : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) EXPECT_TRUE(IsDefinedFileKind(kind)) << kind;
    // Kinds 2 and 3 are gaps inside the range, so a plain upper limit would not be enough.
    for (uint32_t kind : {2u, 3u, 13u, 0xFFFFFFFFu}) EXPECT_FALSE(IsDefinedFileKind(kind)) << kind;
    EXPECT_STREQ(FileKindName(FileKind::SystemTypeLib), "SystemTypeLib");
}

}  // namespace
