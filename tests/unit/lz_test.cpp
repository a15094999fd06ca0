// The payload's byte-level steps: the checksum, the scrambling step, the block decoder (against hand-made
// streams written bit by bit here, independently of the encoder) and encoder-to-decoder round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "builder/lz_encode.h"
#include "core/checksum.h"
#include "core/fatal.h"
#include "core/lz_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a block's bit stream token by token: bit k is bit (k mod 8) of byte k div 8, values least significant
// bit first.
class StreamWriter {
public:
    StreamWriter& Bits(uint64_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
            ++bits_;
        }
        return *this;
    }
    // A Number written with exactly `ones` leading 1-bits (so tests can extend it beyond its shortest form).
    StreamWriter& Number(unsigned base, unsigned step, unsigned ones, uint32_t value) {
        for (unsigned i = 0; i < ones; ++i) Bits(1, 1);
        Bits(0, 1);
        unsigned width = base + ones * step;
        return Bits(value, width > 32 ? 32 : width);
    }
    // The shortest Number holding `value`.
    StreamWriter& Number(unsigned base, unsigned step, uint32_t value) {
        unsigned ones = 0;
        while (base + ones * step < 32 && (uint64_t{value} >> (base + ones * step)) != 0) ++ones;
        return Number(base, step, ones, value);
    }
    StreamWriter& Literals(const std::string& text) {
        Bits(0, 1);
        Number(2, 2, static_cast<uint32_t>(text.size() - 1));
        for (char c : text) Bits(static_cast<uint8_t>(c), 8);
        return *this;
    }
    StreamWriter& Match(uint32_t length, uint32_t distance) {
        Bits(1, 1).Bits(0, 1);
        Number(2, 1, length - 4);
        return Number(12, 2, distance - 4);
    }
    StreamWriter& Fill(uint8_t byte, uint32_t count) {
        Bits(1, 1).Bits(1, 1).Bits(byte, 8);
        return Number(1, 1, count - 3);
    }
    // The block: magic, declared length, then the stream.
    Bytes Block(int32_t declared) const {
        Bytes block = {0xA1, 0x2B, 0xC7, 0x9E};
        for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(static_cast<uint32_t>(declared) >> (8 * i)));
        block.insert(block.end(), bytes_.begin(), bytes_.end());
        return block;
    }
    uint64_t BitCount() const { return bits_; }

private:
    Bytes bytes_;
    uint64_t bits_ = 0;
};

Bytes SampleText(size_t size);

// Decodes through the stub's entry point; the result is empty when decoding failed.
bool DecodeBlock(const Bytes& block, Bytes* out) {
    int length = static_cast<int>(block.size());
    unsigned char* buffer = static_cast<unsigned char*>(CheckedAlloc(block.size()));
    if (!block.empty()) std::memcpy(buffer, block.data(), block.size());
    bool ok = Decompress(&buffer, &length);
    out->assign(buffer, buffer + length);
    FreeBlock(buffer);
    return ok;
}

std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(LzDecodeTest, HandMadeStreams) {
    struct Case {
        const char* name;
        Bytes block;
        bool ok;
        std::string expected;  // the output when ok
    };
    // A literal "abcd" ends at bit 36; a match with shortest fields then ends at bit 54 and a literal prefix
    // at 55: one bit before the end of a 7-byte stream.
    StreamWriter oneBitLeft;
    oneBitLeft.Literals("abcd").Match(4, 4).Bits(0, 1);

    const Case cases[] = {
        {"seven bytes", {0xA1, 0x2B, 0xC7, 0x9E, 0, 0, 0}, false, ""},
        {"wrong magic", {0xA1, 0x2B, 0xC7, 0x9F, 0, 0, 0, 0}, false, ""},
        {"exactly the header, length 0", StreamWriter().Block(0), true, ""},
        {"length 0 ignores the stream", StreamWriter().Literals("xyz").Block(0), true, ""},
        {"negative length", StreamWriter().Literals("a").Block(-1), false, ""},
        {"literal run", StreamWriter().Literals("hello").Block(5), true, "hello"},
        {"literal run of 17 (two extension bits)", StreamWriter().Literals("abcdefghijklmnopq").Block(17), true,
         "abcdefghijklmnopq"},
        {"match with length equal to distance", StreamWriter().Literals("abcd").Match(4, 4).Block(8), true,
         "abcdabcd"},
        {"match longer than its distance", StreamWriter().Literals("abcd").Match(5, 4).Block(9), false, ""},
        {"match from before the output", StreamWriter().Literals("abcd").Match(4, 5).Block(8), false, ""},
        {"match from the first byte", StreamWriter().Literals("abcdefg").Match(7, 7).Block(14), true,
         "abcdefgabcdefg"},
        {"fill", StreamWriter().Literals("x").Fill('-', 5).Literals("y").Block(7), true, "x-----y"},
        // Eight 1-bits widen the distance to 12 + 16 = 28 bits; the literal after it shows the reader took
        // exactly those bits.
        {"distance with eight extension bits reads 28 bits",
         StreamWriter().Literals("wxyz").Bits(1, 1).Bits(0, 1).Number(2, 1, 0).Number(12, 2, 8, 0).Literals("!")
             .Block(9),
         true, "wxyzwxyz!"},
        // Eleven 1-bits would give 34 bits; the width stops at 32.
        {"distance with eleven extension bits reads 32 bits",
         StreamWriter().Literals("wxyz").Bits(1, 1).Bits(0, 1).Number(2, 1, 0).Number(12, 2, 11, 0).Literals("!")
             .Block(9),
         true, "wxyzwxyz!"},
        {"fill count with forty extension bits reads 32 bits",
         StreamWriter().Bits(0b11, 2).Bits('z', 8).Number(1, 1, 40, 1).Literals("!").Block(5), true, "zzzz!"},
        // A run count of 2^32 must not wrap to 0 and let decoding go on.
        {"literal run of 2^32", StreamWriter().Bits(0, 1).Number(2, 2, 15, 0xFFFFFFFF).Literals("ok").Block(2),
         false, ""},
        {"distance of 2^32 + 3", StreamWriter().Literals("abcd").Bits(1, 1).Bits(0, 1).Number(2, 1, 0)
             .Number(12, 2, 10, 0xFFFFFFFF).Block(8),
         false, ""},
        {"stream ends inside a literal run", StreamWriter().Bits(0, 1).Number(2, 2, 3).Bits('a', 8).Bits('b', 8)
             .Block(4),
         false, ""},
        {"stream ends before the declared length", StreamWriter().Literals("abc").Block(4), false, ""},
        {"number with one bit left", oneBitLeft.Block(12), false, ""},
        {"literal run passes the length", StreamWriter().Literals("abcdef").Block(5), false, ""},
        {"fill passes the length", StreamWriter().Literals("ab").Fill('c', 4).Block(5), false, ""},
        {"match passes the length", StreamWriter().Literals("abcd").Match(4, 4).Block(7), false, ""},
        {"bits after the last token are ignored", StreamWriter().Literals("abc").Bits(0xFFFF, 16).Block(3), true,
         "abc"},
        // Two stream bytes can produce at most a handful of bytes; the length is refused before any allocation.
        {"length absurd for the stream", StreamWriter().Fill('a', 3).Block(1000), false, ""},
        {"largest length for an 8-byte stream", StreamWriter().Literals("abcdefg").Block(0x7FFFFFFF), false, ""},
    };
    for (const Case& c : cases) {
        Bytes out;
        bool ok = DecodeBlock(c.block, &out);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok && c.ok) {
            EXPECT_EQ(AsText(out), c.expected) << c.name;
        }
    }
}

TEST(LzDecodeTest, DensestStreamsPassTheLengthBound) {
    // One fill with k extension bits and an all-ones count is the most output per stream bit; its length must
    // never be refused as absurd.
    for (unsigned ones = 0; ones <= 27; ++ones) {
        unsigned width = 1 + ones;
        uint32_t value = static_cast<uint32_t>((uint64_t{1} << width) - 1);
        StreamWriter stream;
        stream.Bits(0b11, 2).Bits(0x5A, 8).Number(1, 1, ones, value);
        int32_t count = static_cast<int32_t>(value + 3);
        Bytes block = stream.Block(count);
        int32_t declared = -1;
        ASSERT_TRUE(lz::ReadDecodedLength(block.data(), block.size(), &declared)) << ones;
        EXPECT_EQ(declared, count);
        EXPECT_GE(lz::MaxDecodedLength((block.size() - 8) * 8), uint64_t(count));
        if (ones <= 20) {
            Bytes out(static_cast<size_t>(count));
            ASSERT_TRUE(lz::DecodeInto(block.data(), block.size(), out.data(), count)) << ones;
            EXPECT_EQ(out.front(), 0x5A);
            EXPECT_EQ(out.back(), 0x5A);
        }
    }
}

TEST(LzDecodeTest, DamagedBlocksFailCleanly) {
    // Every cut of a valid block, and single flipped bits anywhere in it: decoding gives an answer (a cut
    // always fails) and never reads or writes outside its buffers (the sanitizer build checks that).
    Bytes data = SampleText(3000);
    for (int i = 0; i < 500; ++i) data.push_back(static_cast<uint8_t>(i * i));
    Bytes packed;
    ASSERT_TRUE(lz::Compress(data.data(), data.size(), lz::Level::Default, &packed));
    for (size_t cut = 0; cut < packed.size(); ++cut) {
        Bytes out;
        EXPECT_FALSE(DecodeBlock(Bytes(packed.begin(), packed.begin() + cut), &out)) << cut;
    }
    for (size_t bit = 0; bit < packed.size() * 8; bit += 3) {
        Bytes damaged = packed;
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        Bytes out;
        if (DecodeBlock(damaged, &out)) {
            EXPECT_EQ(out.size(), data.size()) << bit;
        }
    }
}

TEST(LzDecodeTest, FailureLeavesTheBufferAsItWas) {
    Bytes block = StreamWriter().Literals("abcd").Match(5, 4).Block(9);
    int length = static_cast<int>(block.size());
    unsigned char* buffer = static_cast<unsigned char*>(CheckedAlloc(block.size()));
    std::memcpy(buffer, block.data(), block.size());
    unsigned char* before = buffer;
    EXPECT_FALSE(Decompress(&buffer, &length));
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(length, static_cast<int>(block.size()));
    EXPECT_EQ(std::memcmp(buffer, block.data(), block.size()), 0);
    FreeBlock(buffer);
}

TEST(LzDecodeTest, SuccessReplacesTheBuffer) {
    Bytes block = StreamWriter().Block(0);
    int length = static_cast<int>(block.size());
    unsigned char* buffer = static_cast<unsigned char*>(CheckedAlloc(block.size()));
    std::memcpy(buffer, block.data(), block.size());
    ASSERT_TRUE(Decompress(&buffer, &length));
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(length, 0);
    FreeBlock(buffer);
}

TEST(PayloadChecksumTest, OneByteOfAllOnesIsTheStart) {
    const uint8_t byte = 0xFF;
    EXPECT_EQ(PayloadChecksum(&byte, 1), kChecksumStart);
}

TEST(ScrambleTest, SevenBytes) {
    Bytes buffer = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const uint32_t key = 0x44332211;
    Unscramble(buffer.data(), 7, key);
    EXPECT_EQ(buffer, (Bytes{0x11, 0x23, 0x31, 0x47, 0x15, 0x27, 0x35}));
    Unscramble(buffer.data(), 7, key);
    EXPECT_EQ(buffer, (Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
}

TEST(ScrambleTest, TwiceRestoresEveryLength) {
    for (int length = 0; length <= 13; ++length) {
        Bytes original(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) original[i] = static_cast<uint8_t>(i * 37 + 1);
        Bytes buffer = original;
        Scramble(buffer.data(), length, 0xA5C3E1F7);
        if (length > 0) {
            EXPECT_NE(buffer, original) << length;
        }
        Unscramble(buffer.data(), length, 0xA5C3E1F7);
        EXPECT_EQ(buffer, original) << length;
    }
}

// Encoder to decoder.

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes SampleText(size_t size) {
    static const char* const kWords[] = {"the ", "archive ", "is ", "read ", "block ", "by ", "installer ",
                                         "folder ", "and ", "file ", "of ", "a ", "setup ", "program\r\n"};
    std::mt19937 generator(7);
    Bytes text;
    while (text.size() < size) {
        const char* word = kWords[generator() % std::size(kWords)];
        text.insert(text.end(), word, word + std::strlen(word));
    }
    text.resize(size);
    return text;
}

Bytes Repeated(const std::string& pattern, size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(pattern[i % pattern.size()]);
    return bytes;
}

Bytes Mixed() {
    // Runs, text, random stretches and copies of earlier parts, as in a program file.
    Bytes bytes;
    auto append = [&](const Bytes& part) { bytes.insert(bytes.end(), part.begin(), part.end()); };
    append(Bytes(3, 0));
    append(SampleText(5000));
    append(Bytes(4096, 0xCC));
    append(RandomBytes(3000, 3));
    Bytes copy(bytes.begin() + 100, bytes.begin() + 2100);
    append(copy);
    append(Repeated(std::string("\x00\xFF", 2), 777));
    append(Repeated("abc", 50));
    append(RandomBytes(5, 4));
    return bytes;
}

Bytes ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Sample {
    std::string name;
    Bytes data;
    size_t maxPacked;  // an upper bound on the block size that shows the encoder found the obvious
};

std::vector<Sample> Samples() {
    std::vector<Sample> samples = {
        {"empty", {}, 8},
        {"one byte", {0x42}, 8 + 2},
        {"three bytes", {1, 2, 3}, 8 + 4},
        {"five equal bytes", Bytes(5, 'q'), 8 + 2},
        {"a long run", Bytes(1 << 20, 0), 8 + 16},  // a block this large is searched in two parts: a fill each
        {"a period of two", Repeated(std::string("\x00\xFF", 2), 1 << 20), 200},
        {"a period of three", Repeated("xyz", 100000), 200},
        {"a period of ten", Repeated("0123456789", 100000), 300},
        {"a period of 37", Repeated("The installer copies files to disk.\r\n", 200000), 400},
        {"random", RandomBytes(1 << 18, 1), (1 << 18) + (1 << 18) / 1000 + 16},
        {"text", SampleText(200000), 200000 / 3},
        {"mixed", Mixed(), 12000},
    };
    const char* pe = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll";
    Bytes file = ReadFile(pe);
    if (!file.empty()) samples.push_back({"kernel32.dll", std::move(file), 0});
    return samples;
}

TEST(LzRoundTripTest, EveryLevel) {
    for (const Sample& s : Samples()) {
        for (lz::Level level : {lz::Level::Fast, lz::Level::Default, lz::Level::Dense}) {
            Bytes packed;
            ASSERT_TRUE(lz::Compress(s.data.data(), s.data.size(), level, &packed)) << s.name;
            Bytes out;
            ASSERT_TRUE(DecodeBlock(packed, &out)) << s.name << " level " << int(level);
            EXPECT_TRUE(out == s.data) << s.name << " level " << int(level);
            size_t bound = s.maxPacked != 0 ? s.maxPacked : s.data.size() * 3 / 4;
            EXPECT_LE(packed.size(), bound) << s.name << " level " << int(level);
        }
    }
}

TEST(LzRoundTripTest, DenserLevelsAreNotLarger) {
    Bytes data = Mixed();
    Bytes text = SampleText(100000);
    data.insert(data.end(), text.begin(), text.end());
    Bytes fast, normal, dense;
    lz::Compress(data.data(), data.size(), lz::Level::Fast, &fast);
    lz::Compress(data.data(), data.size(), lz::Level::Default, &normal);
    lz::Compress(data.data(), data.size(), lz::Level::Dense, &dense);
    EXPECT_LE(normal.size(), fast.size());
    EXPECT_LE(dense.size(), normal.size());
}

TEST(LzEncodeTest, RunBecomesOneFill) {
    // Ten equal bytes: a single fill is the cheapest coding (16 bits), written exactly as the format says.
    Bytes data(10, 'a');
    Bytes packed;
    ASSERT_TRUE(lz::Compress(data.data(), data.size(), lz::Level::Default, &packed));
    EXPECT_EQ(packed, StreamWriter().Fill('a', 10).Block(10));
}

TEST(LzEncodeTest, BlocksOnThreadsMatchOneByOne) {
    std::vector<Bytes> inputs = {SampleText(70000), RandomBytes(5000, 9), {}, Mixed(), Bytes(100, 1)};
    std::vector<std::span<const uint8_t>> spans(inputs.begin(), inputs.end());
    auto packed = lz::CompressBlocks(spans, lz::Level::Fast, 3);
    ASSERT_EQ(packed.size(), inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        Bytes single;
        lz::Compress(inputs[k].data(), inputs[k].size(), lz::Level::Fast, &single);
        EXPECT_EQ(packed[k], single) << k;
    }
}

TEST(LzEncodeTest, RefusesOversizedInput) {
    Bytes packed = {1};
    uint8_t byte = 0;
    EXPECT_FALSE(lz::Compress(&byte, lz::kMaxCompressInput + 1, lz::Level::Fast, &packed));
    EXPECT_TRUE(packed.empty());
}

TEST(LzEncodeTest, RepeatsReachBackOverTheWholeBlock) {
    // A large block is searched in two parts at once; the second part must still find its copies in the first.
    // Random bytes twice over: only matches of the second half into the first make it smaller than the input.
    const Bytes half = RandomBytes(700000, 5);
    Bytes data = half;
    data.insert(data.end(), half.begin(), half.end());
    for (lz::Level level : {lz::Level::Fast, lz::Level::Default, lz::Level::Dense}) {
        Bytes packed;
        ASSERT_TRUE(lz::Compress(data.data(), data.size(), level, &packed, 2));
        EXPECT_LT(packed.size(), 700000u + 2000u) << int(level);
        Bytes out;
        ASSERT_TRUE(DecodeBlock(packed, &out));
        EXPECT_TRUE(out == data) << int(level);
    }
}

TEST(LzEncodeTest, ThreadsDoNotChangeTheOutput) {
    // Several segments, long runs and a repeat taken whole across segment ends, a long random stretch.
    Bytes data = SampleText(400000);
    data.insert(data.end(), 300000, 0);
    Bytes random = RandomBytes(200000, 3);
    data.insert(data.end(), random.begin(), random.end());
    data.insert(data.end(), data.begin(), data.begin() + 500000);
    for (lz::Level level : {lz::Level::Fast, lz::Level::Dense}) {
        Bytes one, two, three;
        ASSERT_TRUE(lz::Compress(data.data(), data.size(), level, &one, 1));
        ASSERT_TRUE(lz::Compress(data.data(), data.size(), level, &two, 2));
        ASSERT_TRUE(lz::Compress(data.data(), data.size(), level, &three, 3));
        EXPECT_EQ(one, two) << int(level);
        EXPECT_EQ(one, three) << int(level);
        Bytes out;
        ASSERT_TRUE(DecodeBlock(one, &out));
        EXPECT_TRUE(out == data) << int(level);
    }
}

}  // namespace
