/*
 * Checks the line and text operations that ByteWriter, MemoryStream and MemoryReader build on raw
 * bytes. RecordingWriter keeps the accepted writes apart, so a test sees how a text was cut into
 * writes and not only the sum. MemoryStream is tested for its reserve and for writes in the
 * middle, MemoryReader for line breaks, maximum lengths and steps back.
 */
#include "core/stream.h"
#include "tests/string_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every write; fails every write after the first `budget` ones.
class RecordingWriter : public ByteWriter {
public:
    explicit RecordingWriter(int budget = 1 << 30) : budget_(budget) {}
    bool WriteBytes(const void* data, int count) override {
        // The budget counts writes, not bytes; a refused write records nothing.
        if (count < 0 || writes.size() >= static_cast<size_t>(budget_)) return false;
        writes.emplace_back(static_cast<const char*>(data), static_cast<size_t>(count));
        all += writes.back();
        return true;
    }
    std::vector<std::string> writes;
    std::string all;

private:
    int budget_;
};

TEST(StreamTest, WriterOperations) {
    RecordingWriter w;
    EXPECT_TRUE(w.Write(String("abc")));
    EXPECT_TRUE(w.WriteLine(String("line")));
    EXPECT_TRUE(w.WriteText("text"));
    EXPECT_TRUE(w.WriteText(nullptr));
    // The null ends the list, so "c" is not written.
    EXPECT_TRUE(w.WriteList({"a", "b", nullptr, "c"}));
    EXPECT_TRUE(w.WriteFormat("[%s:%d]", "n", 5));
    EXPECT_TRUE(w.WriteHex32(0xBEEF));
    EXPECT_TRUE(w.WriteHex32(0xFFFFFFFF));
    EXPECT_EQ(w.all, "abcline\r\ntextab[n:5]0000BEEFFFFFFFFF");
    // The list is written in one piece, the null text not at all.
    EXPECT_EQ(w.writes[4], "ab");

    RecordingWriter r;
    EXPECT_TRUE(r.WriteRepeated('x', 2500));
    // 2500 characters go out in blocks of 1024: 1024 + 1024 + 452.
    ASSERT_EQ(r.writes.size(), 3u);
    EXPECT_EQ(r.writes[0].size(), 1024u);
    EXPECT_EQ(r.writes[2].size(), 452u);
    EXPECT_EQ(r.all, std::string(2500, 'x'));
    EXPECT_TRUE(r.WriteRepeated('x', 0));
}

TEST(StreamTest, OperationsStopAtTheFirstFailedWrite) {
    RecordingWriter line(1);
    EXPECT_FALSE(line.WriteLine(String("first")));  // the CR LF write fails
    EXPECT_EQ(line.all, "first");

    RecordingWriter repeated(1);
    EXPECT_FALSE(repeated.WriteRepeated('-', 3000));
    EXPECT_EQ(repeated.writes.size(), 1u);

    RecordingWriter none(0);
    EXPECT_FALSE(none.WriteHex32(1));
    EXPECT_FALSE(none.WriteFormat("%d", 1));
    // A null text needs no write, so it succeeds even where each write fails.
    EXPECT_TRUE(none.WriteText(nullptr));
}

TEST(StreamTest, MemoryStreamGrowsAndOverwrites) {
    MemoryStream m;
    EXPECT_TRUE(m.WriteText("hello"));
    // The text, 4096 bytes of reserve and the two zeros after the text.
    EXPECT_EQ(m.Text().AllocatedLength(), 5 + 4096 + 2);
    EXPECT_TRUE(m.WriteText(" world"));
    EXPECT_EQ(m.Text().AllocatedLength(), 5 + 4096 + 2);  // fits the reserve
    m.SetPosition(0);
    EXPECT_TRUE(m.WriteText("J"));
    EXPECT_EQ(Std(m.Text()), "Jello world");
    EXPECT_EQ(m.Position(), 1);
    // From 9 in a text of 11, "ld" overwrites two characters and "!!" adds two. The position 100
    // set below is then cut to the length, 13.
    m.SetPosition(9);
    EXPECT_TRUE(m.WriteText("ld!!"));
    EXPECT_EQ(Std(m.Text()), "Jello world!!");
    EXPECT_EQ(m.Text().Integrity(), 0);
    m.SetPosition(100);
    EXPECT_EQ(m.Position(), 13);

    std::string big(5000, 'b');
    EXPECT_TRUE(m.WriteText(big.c_str()));
    EXPECT_EQ(m.Text().AllocatedLength(), 5013 + 4096 + 2);
    // Writing the stream's own bytes into it.
    MemoryStream self;
    self.WriteText("abc");
    EXPECT_TRUE(self.WriteBytes(self.Text().Text(), 3));
    EXPECT_EQ(Std(self.Text()), "abcabc");
    EXPECT_FALSE(self.WriteBytes(nullptr, 2));
    // TakeText hands the text over and leaves the stream empty at position 0.
    EXPECT_EQ(Std(self.TakeText()), "abcabc");
    EXPECT_EQ(self.Position(), 0);
    EXPECT_TRUE(self.Text().IsEmpty());
}

TEST(StreamTest, ReadLine) {
    String data("one\r\ntwo\n\rthree\n\nfour\rfive-is-long\r");
    MemoryReader reader(data);
    String line;
    std::vector<std::string> lines;
    while (reader.ReadLine(line, 8)) lines.push_back(Std(line));
    // Two different break characters make one break, two equal ones make two. The maximum of 8
    // cuts the last line after "five-is-".
    EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\n\r", "three\n", "\n", "four\r", "five-is-", "long\r"}));
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_TRUE(reader.AtEnd());

    // The pair's second byte is taken even past the maximum; a lone break leaves the next byte unread.
    String pairText("ab\r\nc");
    MemoryReader pair(pairText);
    EXPECT_TRUE(pair.ReadLine(line, 3));
    EXPECT_EQ(Std(line), "ab\r\n");
    EXPECT_TRUE(pair.ReadLine(line, 3));
    EXPECT_EQ(Std(line), "c");
    EXPECT_FALSE(pair.ReadLine(line, 3));

    String abc("abc");
    MemoryReader back(abc);
    char bytes[3];
    // A read that asks for too much takes nothing, so the next one still gets all three bytes.
    EXPECT_FALSE(back.ReadBytes(bytes, 4));
    EXPECT_TRUE(back.ReadBytes(bytes, 3));
    EXPECT_FALSE(back.MoveBack(4));
    EXPECT_TRUE(back.MoveBack(2));
    EXPECT_EQ(back.Position(), 1);
    EXPECT_TRUE(back.ReadBytes(bytes, 2));
    EXPECT_EQ(std::string(bytes, 2), "bc");
}

}  // namespace
