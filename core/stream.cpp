/*
 * Builds the text, formatting and line operations on top of the primitives that a concrete stream
 * supplies. Each ByteWriter helper ends in WriteBytes and passes its failure on, while ReadLine
 * needs ReadBytes and MoveBack. MemoryStream and MemoryReader supply these primitives over memory,
 * and both check a request in full before they change their position.
 */
#include "core/stream.h"

#include <cstring>

#include "core/fatal.h"

namespace {
constexpr int kFormatArea = 65536;
constexpr int kRepeatPiece = 1024;
constexpr int kMemoryStreamReserve = 4096;
}  // namespace

bool ByteWriter::Write(const String& text) {
    return WriteBytes(text.Text(), text.Length());
}

bool ByteWriter::WriteLine(const String& text) {
    return Write(text) && WriteBytes("\r\n", 2);
}

bool ByteWriter::WriteText(const char* text) {
    if (text == nullptr) return true;
    return WriteBytes(text, static_cast<int>(std::strlen(text)));
}

bool ByteWriter::WriteList(std::initializer_list<const char*> texts) {
    String all;
    all.AppendList(texts);
    // Joining first means one WriteBytes call, not one for each text.
    return Write(all);
}

bool ByteWriter::WriteFormatArgs(const char* format, std::initializer_list<FormatArg> args) {
    if (format == nullptr) return true;
    char* area = static_cast<char*>(CheckedAlloc(kFormatArea));
    FormatBounded(area, kFormatArea, format, args);
    // The result is kept so that the area is freed after a failed write too.
    bool ok = WriteText(area);
    FreeBlock(area);
    return ok;
}

bool ByteWriter::WriteHex32(uint32_t value) {
    char digits[8];
    // Fills from the last digit backwards, which leaves leading zeros: 0x1A2B becomes "00001A2B".
    // There is no NUL, hence the explicit length below.
    for (int i = 7; i >= 0; --i) {
        digits[i] = HexDigitChar(static_cast<int>(value & 15));
        value >>= 4;
    }
    return WriteBytes(digits, 8);
}

bool ByteWriter::WriteRepeated(unsigned char byte, int count) {
    if (count <= 0) return true;
    unsigned char piece[kRepeatPiece];
    std::memset(piece, byte, sizeof piece);
    while (count > 0) {
        // A count of 2500 goes out as 1024, 1024 and 452 bytes. If a later piece fails, the
        // earlier ones stay written.
        int n = count < kRepeatPiece ? count : kRepeatPiece;
        if (!WriteBytes(piece, n)) return false;
        count -= n;
    }
    return true;
}

bool MemoryStream::WriteBytes(const void* data, int count) {
    if (count < 0 || (count > 0 && data == nullptr)) return false;
    if (count == 0) return true;
    // Bytes that come from this stream's own text must be copied before the block can move.
    const char* source = static_cast<const char*>(data);
    String copy;
    if (text_.AllocatedLength() > 0 && source >= text_.Text() && source < text_.Text() + text_.AllocatedLength()) {
        copy.Assign(source, count);
        source = copy.Text();
    }
    // The sum is made in 64 bits because position plus count can exceed an int. An end that is too
    // large is refused before the text or the position changes.
    const int64_t end = int64_t(position_) + count;
    if (end > String::All - kMemoryStreamReserve - 2) return false;
    // A write inside the text overwrites without shortening it. With length 10 and position 4, 3
    // bytes leave the length at 10, while 8 bytes extend it to 12.
    if (end > text_.Length()) text_.SetLengthReserving(static_cast<int>(end), kMemoryStreamReserve);
    std::memcpy(text_.Data() + position_, source, static_cast<size_t>(count));
    position_ = static_cast<int>(end);
    return true;
}

String MemoryStream::TakeText() {
    String text;
    text.MoveFrom(text_);
    // The old position would lie beyond the text, which is now empty.
    position_ = 0;
    return text;
}

void MemoryStream::SetPosition(int position) {
    if (position < 0) position = 0;
    if (position > text_.Length()) position = text_.Length();
    position_ = position;
}

bool ByteReader::ReadLine(String& line, int maxBytes) {
    line.Clear();
    unsigned char c;
    if (maxBytes <= 0 || !ReadBytes(&c, 1)) return false;
    int count = 1;
    for (;;) {
        line.Append(static_cast<char>(c));
        if (c == '\r' || c == '\n') {
            unsigned char next;
            if (ReadBytes(&next, 1)) {
                // Only two different bytes form a pair. In "\n\n" the second LF is put back and
                // becomes a line of its own.
                if ((next == '\r' || next == '\n') && next != c)
                    line.Append(static_cast<char>(next));
                else
                    MoveBack(1);
            }
            return true;
        }
        // A line cut at maxBytes or by the end of the data still returns true. With maxBytes 3,
        // "abcd" gives "abc", and the next call starts at "d".
        if (count >= maxBytes || !ReadBytes(&c, 1)) return true;
        ++count;
    }
}

MemoryReader::MemoryReader(const void* data, int length)
    : data_(static_cast<const unsigned char*>(data)), length_(data && length > 0 ? length : 0) {}

bool MemoryReader::ReadBytes(void* data, int count) {
    // Comparing with the bytes left avoids the overflow that position_ + count could cause. With 3
    // bytes left, a request for 4 fails and consumes nothing.
    if (count < 0 || count > length_ - position_) return false;
    if (count == 0) return true;
    if (data == nullptr) return false;
    std::memcpy(data, data_ + position_, static_cast<size_t>(count));
    position_ += count;
    return true;
}

bool MemoryReader::MoveBack(int count) {
    // Together with the check in ReadBytes this keeps position_ within 0 .. length_.
    if (count < 0 || count > position_) return false;
    position_ -= count;
    return true;
}
