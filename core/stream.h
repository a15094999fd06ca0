// Byte streams: the writer and reader abstraction under the installation log, the uninstall data and the crash
// report. A writer has one primitive, WriteBytes; every operation built on it returns false as soon as one
// write fails. A reader has one primitive, ReadBytes, plus a position that can be moved back.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/format.h"
#include "core/string.h"

class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    // Writes all count bytes or fails. A count of 0 succeeds; a negative count fails.
    virtual bool WriteBytes(const void* data, int count) = 0;

    bool Write(const String& text);
    bool WriteLine(const String& text);  // the text, then CR LF
    bool WriteText(const char* text);    // up to the NUL; a null text writes nothing and succeeds
    // The texts up to the first null entry, concatenated first and written once.
    bool WriteList(std::initializer_list<const char*> texts);
    // Bounded formatting in a 65536-byte area, then written as a NUL-terminated text.
    template <class... Args>
    bool WriteFormat(const char* format, const Args&... args) {
        return WriteFormatArgs(format, {FormatArg(args)...});
    }
    bool WriteFormatArgs(const char* format, std::initializer_list<FormatArg> args);
    bool WriteHex32(uint32_t value);  // exactly 8 upper-case hexadecimal digits
    // n copies of one byte, written in pieces of at most 1024 bytes.
    bool WriteRepeated(unsigned char byte, int count);
};

// A writer over a String with a write position. A write at the position extends the text to at least
// position + n bytes (when the block must grow it reserves 4096 further bytes), copies the bytes and advances
// the position.
class MemoryStream : public ByteWriter {
public:
    MemoryStream() = default;
    explicit MemoryStream(String initial) : text_(static_cast<String&&>(initial)) {}
    bool WriteBytes(const void* data, int count) override;

    const String& Text() const { return text_; }
    String& Text() { return text_; }
    // Hands over the text; the stream becomes empty with position 0.
    String TakeText();
    int Position() const { return position_; }
    // Clamped to 0 .. Length().
    void SetPosition(int position);

private:
    String text_;
    int position_ = 0;
};

class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads exactly count bytes or fails (then nothing is consumed). A count of 0 succeeds.
    virtual bool ReadBytes(void* data, int count) = 0;
    virtual int64_t Position() const = 0;
    // Moves the position back by count bytes (not before the start); false when it cannot.
    virtual bool MoveBack(int count) = 0;

    // Reads one line into `line`, with its line end: up to maxBytes bytes, stopping after the first CR or LF;
    // a CR LF or LF CR pair is taken whole (its second byte even past maxBytes). A failed first read gives an
    // empty line and false.
    bool ReadLine(String& line, int maxBytes);
};

// A reader over bytes in memory that it does not own (the caller keeps them alive).
class MemoryReader : public ByteReader {
public:
    MemoryReader(const void* data, int length);
    explicit MemoryReader(const String& text) : MemoryReader(text.Text(), text.Length()) {}
    bool ReadBytes(void* data, int count) override;
    int64_t Position() const override { return position_; }
    bool MoveBack(int count) override;
    bool AtEnd() const { return position_ >= length_; }
    int Remaining() const { return length_ - position_; }

private:
    const unsigned char* data_;
    int length_;
    int position_ = 0;
};
