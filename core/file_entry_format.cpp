/*
 * Turns one file entry into bytes and back through a single field walk, TransferFileEntry, which
 * is run over either a reader or a writer object with the same member functions, so both
 * directions keep one field order. Each object holds a position or output and the first error code
 * met; the walk asks for that code at its checks. The public functions add what the walk leaves
 * out: the reader's test for leftover bytes and its checksum comparison, and the writer's checksum
 * calculation and rollback.
 */
#include "core/file_entry_format.h"

#include <cstring>

#include "core/checksum.h"
#include "core/little_endian.h"

bool operator==(const FileTimestamp& a, const FileTimestamp& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
           a.Second == b.Second;
}

bool IsDefinedFileKind(uint32_t kind) { return FileKindName(kind) != nullptr; }

const char* FileKindName(uint32_t kind) {
    // Indexed by the kind's value, so the order is fixed; the empty names hold places 2 and 3,
    // which are no kinds and give null just as 13 and above do.
    static const char* const kNames[] = {"Program",   "Shared",        "",          "",
                                         "Font",      "Startup",       "System",    "SystemCom",
                                         "SystemTypeLib", "Versioned", "Driver",    "MsiPackage",
                                         "ControlPanelApplet"};
    if (kind >= sizeof kNames / sizeof kNames[0] || kNames[kind][0] == '\0') return nullptr;
    return kNames[kind];
}

namespace {

// Reads an entry strictly: a field that runs past the entry's bytes is the layout code, never a zero.
class EntryReader {
public:
    EntryReader(const unsigned char* bytes, int length) : bytes_(bytes), length_(length) {}

    void U32(uint32_t& value) {
        value = 0;
        // Take has already moved the position past the field, so its bytes start 4 back.
        if (Take(4)) value = LoadLe32(bytes_ + position_ - 4);
    }
    void I32(int32_t& value) {
        uint32_t v;
        U32(v);
        value = static_cast<int32_t>(v);
    }
    void Text(String& text) {
        text.Clear();
        if (code_ != 0) return;
        // The search is bounded by the entry's own bytes, so a string without its zero byte is
        // refused instead of running into whatever follows.
        const void* end = position_ < length_ ? std::memchr(bytes_ + position_, 0, length_ - position_) : nullptr;
        if (end == nullptr) {
            code_ = kCorruptEntryLayout;
            return;
        }
        int n = static_cast<int>(static_cast<const unsigned char*>(end) - (bytes_ + position_));
        text.Assign(reinterpret_cast<const char*>(bytes_ + position_), n);
        // Skips the terminator too: "ab" read at position 10 gives n = 2 and leaves the position
        // at 13.
        position_ += n + 1;
    }
    void Timestamp(FileTimestamp& t) {
        I32(t.Year);
        I32(t.Month);
        I32(t.Day);
        I32(t.Hour);
        I32(t.Minute);
        I32(t.Second);
    }
    // Hands out a pointer into the entry's bytes without copying, so it lives only as long as they
    // do.
    void Data(const unsigned char*& data, int32_t length) {
        data = nullptr;
        if (Take(length)) data = bytes_ + position_ - length;
    }
    // The first code wins. An unterminated name is cleared and sets 73, and the empty-name check
    // that follows then fails without changing it to 70.
    bool Check(bool condition, int code) {
        if (code_ == 0 && !condition) code_ = code;
        return code_ == 0;
    }
    bool Ok() const { return code_ == 0; }
    int Code() const { return code_; }
    int Remaining() const { return length_ - position_; }

private:
    bool Take(int32_t n) {
        if (code_ != 0) return false;
        // Comparing with the remaining length, not adding n to the position, keeps a huge n from
        // overflowing.
        if (n < 0 || n > length_ - position_) {
            code_ = kCorruptEntryLayout;
            return false;
        }
        position_ += n;
        return true;
    }

    const unsigned char* bytes_;
    int length_;
    int position_ = 0;
    int code_ = 0;
};

// Takes non-const references only to match the reader's signatures; it changes none of the values.
// It goes on appending after an error, so the caller has to cut the output back.
class EntryWriter {
public:
    explicit EntryWriter(String& out) : out_(out) {}

    void U32(uint32_t& value) {
        unsigned char b[4];
        StoreLe32(b, value);
        Append(b, 4);
    }
    void I32(int32_t& value) {
        uint32_t v = static_cast<uint32_t>(value);
        U32(v);
    }
    void Text(String& text) {
        // An inner zero byte would end the string early on reading: the rest would be taken for
        // the next field.
        if (std::memchr(text.Text(), 0, static_cast<size_t>(text.Length())) != nullptr && code_ == 0)
            code_ = kFileEntryTextWithZeroByte;
        Append(text.Bytes(), text.Length());
        out_.Append('\0');
    }
    void Timestamp(FileTimestamp& t) {
        I32(t.Year);
        I32(t.Month);
        I32(t.Day);
        I32(t.Hour);
        I32(t.Minute);
        I32(t.Second);
    }
    void Data(const unsigned char*& data, int32_t length) { Append(data, length); }
    bool Check(bool condition, int code) {
        if (code_ == 0 && !condition) code_ = code;
        return code_ == 0;
    }
    bool Ok() const { return code_ == 0; }
    int Code() const { return code_; }

private:
    void Append(const unsigned char* bytes, int n) {
        if (n > 0) out_.Append(reinterpret_cast<const char*>(bytes), n);
    }

    String& out_;
    int code_ = 0;
};

}  // namespace

int ReadFileEntry(const unsigned char* bytes, int length, int32_t dataLength, FileEntry& entry) {
    // Clears leftovers of an earlier read, since icon and msiUiLevel are skipped for entries that
    // do not store them.
    entry = FileEntry();
    entry.dataLength = dataLength;
    EntryReader reader(bytes, length);
    if (!TransferFileEntry(reader, entry)) return reader.Code();
    if (reader.Remaining() != 0) return kCorruptEntryLayout;
    if (DataChecksum(entry.data, entry.dataLength) != entry.checksum) return kCorruptFileDataChecksum;
    return 0;
}

int WriteFileEntry(const FileEntry& entry, String& out) {
    // The walk needs a modifiable entry; the copy also lets the computed checksum replace whatever
    // the caller's entry holds.
    FileEntry copy = entry;
    copy.checksum = DataChecksum(copy.data, copy.dataLength);
    int before = out.Length();
    EntryWriter writer(out);
    TransferFileEntry(writer, copy);
    if (writer.Code() != 0) out.SetLength(before);  // nothing of a refused entry stays behind
    return writer.Code();
}
