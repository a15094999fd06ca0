// String: representation, growth, splice and the operations built on it.
#include "core/string.h"

#include <cstring>

#include "core/checksum.h"
#include "core/fatal.h"
#include "core/path_rules.h"
#include "core/text_algorithms.h"
#include "core/text_encoding.h"

using text_algo::IsBreakUnit;
using text_algo::LowerUnit;
using text_algo::UpperUnit;

// Implements a byte buffer described by three fields: a block pointer, a used length and an
// allocated length. A value that holds a block keeps the used length at least two bytes below the
// allocated length, so the double zero terminator fits behind the text. Whole-text assignment goes
// through SetLength and its exact-fit sizes, while inserting, appending and cutting go through
// Splice, which grows with a larger reserve. Operations that build a new text prepare it in a
// local String and take it over with MoveFrom, so a source or output that aliases the value stays
// usable until the work is done. Wide operations work on the same bytes, two to a code unit.
alignas(4) const char String::kEmptyText[4] = {0, 0, 0, 0};

namespace {

constexpr int kFormatArea = 65536;
// The largest used length a block size can still be expressed for (block sizes are signed 32-bit).
constexpr int64_t kMaxBlock = 0x7fffffff;

// Lengths that no block can hold end the process like any other failed allocation.
[[noreturn]] void StopTooLarge(int64_t size) {
    // The buffer is static because this runs when memory cannot be had; building the message needs
    // no String and no heap block here.
    static char text[2048];
    BuildOutOfMemoryText(text, sizeof text, static_cast<size_t>(size));
    FatalStopText(text);
}

// Exact-fit rule: the block for a text of n bytes.
int64_t ExactFitSize(int64_t n) {
    // The added bytes include the two for the terminator, so below 64 there is no slack at all: a
    // text of 10 bytes gets 12, one of 64 gets 104.
    if (n < 64) return n + 2;
    if (n < 16384) return n + 40;
    return n + 1024;
}

// Reserve rule: the block for a text that grows to m bytes (about doubling).
int64_t ReserveSize(int64_t m) {
    // The sum is 64-bit because doubling a large int would overflow; CapBlock brings it back into
    // range. Examples: m = 100 gives 214 bytes, m = 5000 gives 12048.
    int64_t extra = m < 128 ? 14 : m < 4096 ? 48 : m < 16384 ? 96 : 2048;
    return 2 * m + extra;
}

// Separates what is wanted from what is indispensable. For a text of 1500000000 bytes the reserve
// rule asks for 3000002048, which is cut to 0x7fffffff, while the needed 1500000002 still fits.
// Only a needed size beyond the limit stops the process.
int64_t CapBlock(int64_t size, int64_t needed) {
    if (needed > kMaxBlock) StopTooLarge(needed);
    return size > kMaxBlock ? kMaxBlock : size;
}

// Tests against the whole block, reserve included. An empty value without a block has an allocated
// length of 0, so the shared empty text does not count as inside it.
bool IsInside(const String& s, const void* p) {
    const char* b = s.Text();
    const char* q = static_cast<const char*>(p);
    return s.AllocatedLength() > 0 && q >= b && q < b + s.AllocatedLength();
}

int TextLength(const char* text) {
    return text_algo::UnitLength(text);
}

// Does no length check itself: callers make sure first that both sides hold n bytes.
bool BytesEqualNoCase(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (LowerUnit(a[i]) != LowerUnit(b[i])) return false;
    return true;
}

}  // namespace

FormatArg::FormatArg(const String& s) : kind(Kind::Text), text(s.Text()), textLength(s.Length()) {}

// ---------------------------------------------------------------------------------------------------------
// Construction and assignment

String::String(const char* text) {
    Assign(text, All);
}

String::String(const char* text, int length) {
    Assign(text, length);
}

// The copy is sized by the exact-fit rule for the text, not by the source's block, so the source's
// reserve is not carried over. The explicit length also keeps NUL bytes inside the text.
String::String(const String& other) {
    Assign(other.Text(), other.Length());
}

// The member initialisers have already made this value empty, so MoveFrom finds a null buffer to
// free and not an undefined one.
String::String(String&& other) noexcept {
    MoveFrom(other);
}

String::~String() {
    FreeBlock(buffer_);
}

String& String::operator=(const String& other) {
    // Assign would survive self-assignment through its overlap branch, but only by copying the
    // whole text into a new block; the test saves that.
    if (this != &other) Assign(other.Text(), other.Length());
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
}

String& String::operator=(const char* text) {
    return Assign(text, All);
}

String& String::Assign(const char* text, int length) {
    if (text == nullptr) {
        Clear();
        return *this;
    }
    // Must be resolved before anything else uses the length: All is a marker, and taking it as a
    // count would ask for a block of nearly 2 GB.
    if (length == All) length = TextLength(text);
    if (length < 1) {
        Clear();
        return *this;
    }
    // SetLength may move or shrink the block and writes a terminator, either of which could
    // destroy a source lying inside it. The text is therefore copied to a separate block first,
    // and that block then replaces the old one.
    if (IsInside(*this, text)) {
        String copy;
        std::memcpy(copy.SetLength(length), text, static_cast<size_t>(length));
        MoveFrom(copy);
        return *this;
    }
    std::memcpy(SetLength(length), text, static_cast<size_t>(length));
    return *this;
}

String String::FromWide(const char16_t* text, int units) {
    String s;
    s.AssignWide(text, units);
    return s;
}

String& String::AssignWide(const char16_t* text, int units) {
    units = text_algo::ResolveLength(text, units);
    // The limit is 1073741821 units, which doubles to 2147483642 bytes and leaves room for the
    // terminator within the signed 32-bit block size. More units would overflow the multiplication
    // below.
    if (units > All / 2 - 2) StopTooLarge(int64_t(units) * 2);
    return Assign(reinterpret_cast<const char*>(text), units * 2);
}

// ---------------------------------------------------------------------------------------------------------
// Representation and growth

int String::IntegrityCode(const char* buffer, int used, int allocated) {
    // The order of the tests matters: the signs and the null buffer are settled before the
    // terminator is read, so buffer[used] is reached only with an index that the fields themselves
    // allow.
    if (used < 0) return NegativeUsedLength;
    if (allocated < 0) return NegativeAllocatedLength;
    if (buffer == nullptr) {
        if (used != 0) return NoBufferButUsedLength;
        if (allocated != 0) return NoBufferButAllocatedLength;
        return Sound;
    }
    // Written as a subtraction from the allocated length, which is known not to be negative here,
    // so it cannot overflow as used + 2 could.
    if (used > allocated - 2) return UsedLengthBeyondBlock;
    if (buffer[used] != 0 || buffer[used + 1] != 0) return TerminatorMissing;
    return Sound;
}

void String::CheckIntegrity(const char* buffer, int used, int allocated) {
    int code = IntegrityCode(buffer, used, allocated);
    if (code != Sound)
        FatalStop("Damaged String (%d):\r\nused length=%d\r\nallocated length=%d", code, used, allocated);
}

void String::Clear() {
    FreeBlock(buffer_);
    buffer_ = nullptr;
    used_ = 0;
    allocated_ = 0;
}

// Changes the block and the allocated length only. The caller must set the used length and write
// the terminator afterwards, and the size passed must cover both. The result goes straight into
// the field because the checked allocator does not come back with a failure.
void String::ReallocateTo(int size) {
    buffer_ = static_cast<char*>(buffer_ ? CheckedRealloc(buffer_, static_cast<size_t>(size))
                                         : CheckedAlloc(static_cast<size_t>(size)));
    allocated_ = size;
}

// Leaves the used length to the caller. The reserve keeps repeated small appends cheap: the first
// byte appended to an empty value gets a 16-byte block, which lasts up to 14 bytes, and the
// fifteenth byte raises it to 44.
void String::Grow(int m) {
    if (m > allocated_ - 2) ReallocateTo(static_cast<int>(CapBlock(ReserveSize(m), int64_t(m) + 2)));
}

// Shrinks as well as grows: 100 bytes in a block of 2000 are below 2000 - 1024, so the block is
// reallocated to 140. The exact-fit rule adds at most 1024 bytes, so setting the same length again
// does not reallocate. Pointers obtained earlier may be invalid after the call.
char* String::SetLength(int n) {
    if (n <= 0) {
        Clear();
        return nullptr;
    }
    // Reallocate when the text does not fit, or when more than 1024 bytes would be left over.
    if (n > allocated_ - 2 || n < allocated_ - 1024)
        ReallocateTo(static_cast<int>(CapBlock(ExactFitSize(n), int64_t(n) + 2)));
    used_ = n;
    Terminate();
    return buffer_;
}

char* String::TrySetLength(int n) {
    if (n <= 0) {
        Clear();
        // Success with no room: the shared empty text stands for the (empty) buffer.
        return const_cast<char*>(kEmptyText);
    }
    if (n > allocated_ - 2 || n < allocated_ - 1024) {
        int64_t size = ExactFitSize(n);
        // Checked before the cap below: capping the slack is harmless, but a length whose
        // terminator no longer fits must be refused rather than given a block that is too small.
        if (int64_t(n) + 2 > kMaxBlock) return nullptr;
        if (size > kMaxBlock) size = kMaxBlock;
        void* block = buffer_ ? TryRealloc(buffer_, static_cast<size_t>(size)) : TryAlloc(static_cast<size_t>(size));
        // No field has been written up to here, so the value keeps its old block and length. This
        // applies to a failed shrink as well as to a failed growth.
        if (block == nullptr) return nullptr;
        buffer_ = static_cast<char*>(block);
        allocated_ = static_cast<int>(size);
    }
    used_ = n;
    Terminate();
    return buffer_;
}

char* String::SetLengthReserving(int n, int extra) {
    if (n <= 0) {
        // The block is kept for reuse and the terminator moves to the front, so the value reads as
        // empty at once. A value that never had a block returns null.
        if (buffer_) {
            used_ = 0;
            Terminate();
        }
        return buffer_;
    }
    // Only a text that does not fit leads to a reallocation. With n = 100 and extra = 4096 the
    // block becomes 4198 bytes, so lengths up to 4196 then need no further one.
    if (n > allocated_ - 2) {
        if (extra < 0) extra = 0;
        ReallocateTo(static_cast<int>(CapBlock(int64_t(n) + extra + 2, int64_t(n) + 2)));
    }
    used_ = n;
    Terminate();
    return buffer_;
}

void String::Adopt(char* block, int length) {
    // Frees the old block before the new one is looked at, so the block handed in must not be this
    // value's own buffer.
    Clear();
    if (block == nullptr) return;
    if (length < 1) {
        FreeBlock(block);
        return;
    }
    if (int64_t(length) + 2 > kMaxBlock) StopTooLarge(int64_t(length) + 2);
    // The incoming block need not have room for a terminator, hence the resize before Terminate
    // writes two bytes behind the text.
    buffer_ = static_cast<char*>(CheckedRealloc(block, static_cast<size_t>(length) + 2));
    allocated_ = length + 2;
    used_ = length;
    Terminate();
}

char* String::Release() {
    char* block = buffer_;
    buffer_ = nullptr;
    used_ = 0;
    allocated_ = 0;
    return block;
}

void String::Swap(String& other) noexcept {
    char* b = buffer_;
    int u = used_, a = allocated_;
    buffer_ = other.buffer_;
    used_ = other.used_;
    allocated_ = other.allocated_;
    other.buffer_ = b;
    other.used_ = u;
    other.allocated_ = a;
}

void String::MoveFrom(String& other) noexcept {
    // Without this test a move onto itself would free the block and then clear the fields, losing
    // the text.
    if (this == &other) return;
    FreeBlock(buffer_);
    buffer_ = other.buffer_;
    used_ = other.used_;
    allocated_ = other.allocated_;
    other.buffer_ = nullptr;
    other.used_ = 0;
    other.allocated_ = 0;
}

char* String::Splice(int position, int remove, int insert) {
    // A position equal to the used length is valid and means appending.
    if (position < 0 || position > used_) return nullptr;
    if (remove <= 0) {
        if (insert <= 0) return nullptr;
        remove = 0;
    } else {
        if (insert < 0) return nullptr;
        // Compared by subtraction, so a very large count such as All cannot overflow; it simply
        // removes up to the end.
        if (remove > used_ - position) remove = used_ - position;
    }
    // Computed in 64 bits so that a sum beyond the int range reaches the limit test instead of
    // wrapping.
    const int64_t newLength = int64_t(used_) - remove + insert;
    if (newLength + 2 > kMaxBlock) StopTooLarge(newLength + 2);
    const int m = static_cast<int>(newLength);
    // No tail has to move in this case, which makes appending cheap. The block is not shrunk here,
    // even when the removal empties the text.
    if (position + remove >= used_) {
        // The removed part reaches the end: cut there and extend.
        Grow(m);
        used_ = m;
        if (buffer_) Terminate();
        return buffer_ ? buffer_ + position : nullptr;
    }
    // The bytes behind the removed part must end up right after the room. For "abcdef" with
    // position 1, remove 2 and insert 3, the tail "def" moves from byte 3 to byte 4, bytes 1 to 3
    // become the room and the length becomes 7.
    const int tail = used_ - position - remove;
    if (insert > remove) {
        // Growing comes before the move because the shifted tail may need space beyond the old
        // block. The move has to allow overlap, hence memmove.
        Grow(m);
        std::memmove(buffer_ + position + insert, buffer_ + position + remove, static_cast<size_t>(tail));
    } else if (insert < remove) {
        // Here the order is reversed: the tail moves down first, since shrinking the block before
        // that could cut it off.
        std::memmove(buffer_ + position + insert, buffer_ + position + remove, static_cast<size_t>(tail));
        // No cap is needed: the exact-fit size is at most m + 1024, which this condition has just
        // shown to be below the current allocated length.
        if (m < allocated_ - 1024) ReallocateTo(static_cast<int>(ExactFitSize(m)));
    }
    used_ = m;
    Terminate();
    return buffer_ + position;
}

// ---------------------------------------------------------------------------------------------------------
// Insert, append, prepend

bool String::Insert(int position, const char* text, int length) {
    if (text == nullptr) return false;
    if (length == All) length = TextLength(text);
    if (length <= 0 || position < 0 || position > used_) return false;
    // Splice may move the block or shift the bytes that text points to. The copy lives in its own
    // block, so the nested call does not take this branch again.
    if (IsInside(*this, text)) {
        String copy(text, length);
        return Insert(position, copy.Text(), length);
    }
    char* room = Splice(position, 0, length);
    if (room == nullptr) return false;
    std::memcpy(room, text, static_cast<size_t>(length));
    return true;
}

bool String::InsertRepeated(int position, char c, int count) {
    if (count <= 0) return false;
    char* room = Splice(position, 0, count);
    if (room == nullptr) return false;
    std::memset(room, c, static_cast<size_t>(count));
    return true;
}

// The result of Insert is dropped on purpose of the interface: a null or empty source leaves the
// text as it is, and the caller gets no sign of it.
String& String::Append(const char* text, int length) {
    Insert(used_, text, length);
    return *this;
}

// Appending a value to itself works, because Insert sees that the source lies in its own buffer
// and copies it first.
String& String::Append(const String& text) {
    Insert(used_, text.Text(), text.Length());
    return *this;
}

// The result of Splice can be written through without a test: the end is a valid position and one
// byte is inserted, so it is not null.
String& String::Append(char c) {
    *Splice(used_, 0, 1) = c;
    return *this;
}

String& String::AppendRepeated(char c, int count) {
    InsertRepeated(used_, c, count);
    return *this;
}

String& String::AppendDecimal(int64_t value) {
    char digits[24];
    int n = 0;
    // Negated in unsigned arithmetic because the smallest int64_t has no positive counterpart in
    // the signed type; its magnitude 9223372036854775808 fits here.
    uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits come out lowest first and are copied in reverse below. The test stands at the end of
    // the loop so that 0 still yields one digit.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char* room = Splice(used_, 0, n);
    for (int i = 0; i < n; ++i) room[i] = digits[n - 1 - i];
    return *this;
}

String& String::AppendList(std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        if (text == nullptr) break;
        Append(text);
    }
    return *this;
}

String& String::PrependChar(char c) {
    if (used_ > 0 && buffer_[0] == c) return *this;
    *Splice(0, 0, 1) = c;
    return *this;
}

String& String::AppendWide(const char16_t* text, int units) {
    units = text_algo::ResolveLength(text, units);
    if (units <= 0) return *this;
    // Guards the doubling to a byte count; the combined length with the existing text is checked
    // later by Splice.
    if (units > All / 2 - 2) StopTooLarge(int64_t(units) * 2);
    return Append(reinterpret_cast<const char*>(text), units * 2);
}

String& String::AppendWide(char16_t c) {
    char* room = Splice(used_, 0, 2);
    // Copied bytewise because the room starts at an odd offset when the text holds an odd number
    // of bytes, where a direct char16_t store would be misaligned.
    std::memcpy(room, &c, 2);
    return *this;
}

String& String::AppendFormatArgs(const char* format, std::initializer_list<FormatArg> args) {
    return AppendFormatArgs(format, args.begin(), args.end());
}

String& String::AppendFormatArgs(const char* format, const FormatArg* first, const FormatArg* last) {
    if (format == nullptr) return *this;
    // Formatting into a separate area lets the arguments refer to this value's own text: its
    // buffer changes only in Append, after the formatter has finished.
    char* area = static_cast<char*>(CheckedAlloc(kFormatArea));
    int n = FormatBounded(area, kFormatArea, format, first, last);
    Append(area, n);
    FreeBlock(area);
    return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Access

unsigned char String::CharAt(int index) const {
    if (index < 0 || index >= used_) return 0;
    return static_cast<unsigned char>(buffer_[index]);
}

char16_t String::WideCharAt(int index) const {
    // Halving the used length leaves an odd last byte out, so no unit is put together from one
    // text byte and a terminator byte.
    if (index < 0 || index >= used_ / 2) return 0xFFFF;
    return WideText()[index];
}

bool String::SetCharAt(int index, char c) {
    if (index < 0 || index >= used_) return false;
    buffer_[index] = c;
    return true;
}

bool String::SetWideCharAt(int index, char16_t c) {
    if (index < 0 || index >= used_ / 2) return false;
    WideData()[index] = c;
    return true;
}

char* String::PointerAt(int index) {
    if (index < 0 || index >= used_) FatalInternalError("Core", __LINE__);
    return buffer_ + index;
}

uint32_t String::ReadBigEndian16(int offset) const {
    // The sum is 64-bit because an offset near the int maximum would overflow. Bytes FF FF in the
    // text give the same result as a failed read, so a caller that must tell them apart has to
    // check the length.
    if (offset < 0 || int64_t(offset) + 2 > used_) return 0xFFFF;
    const unsigned char* b = Bytes() + offset;
    return (uint32_t(b[0]) << 8) | b[1];
}

uint32_t String::ReadBigEndian32(int offset) const {
    if (offset < 0 || int64_t(offset) + 4 > used_) return 0xFFFFFFFFu;
    const unsigned char* b = Bytes() + offset;
    // The bytes are widened to unsigned before shifting, since a first byte of 0x80 or more
    // shifted by 24 would not fit a signed int. Bytes 12 34 56 78 give 0x12345678.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

String String::Substring(int start, int count) const {
    // Raising the start does not shorten the count: start -2 with count 3 yields the first three
    // bytes, not one.
    if (start < 0) start = 0;
    if (start >= used_ || count <= 0) return String();
    if (count > used_ - start) count = used_ - start;
    return String(buffer_ + start, count);
}

String String::Right(int count) const {
    if (count <= 0) return String();
    if (count > used_) count = used_;
    return Substring(used_ - count, count);
}

String String::WideSubstring(int start, int count) const {
    const int n = WideLength();
    if (start < 0) start = 0;
    if (start >= n || count <= 0) return String();
    // Cutting the count to the remaining units also turns All into a real number, so the doubling
    // below cannot overflow.
    if (count > n - start) count = n - start;
    return String(buffer_ + 2 * start, 2 * count);
}

// ---------------------------------------------------------------------------------------------------------
// Cutting

void String::MoveHeadTo(int position, String& head) {
    if (position < 0) position = 0;
    if (position > used_) position = used_;
    // The head is copied before the removal and handed over last, so passing this same value as
    // head is allowed and leaves it holding the head.
    String part(Text(), position);
    if (position > 0) Splice(0, position, 0);
    head.MoveFrom(part);
}

bool String::SplitAtFirst(const char* separator, String& before, String& after) const {
    int p = Find(separator);
    if (p < 0) return false;
    int length = TextLength(separator);
    // Both parts are complete before either output is written, so an output may be this value
    // itself. For "key=value" split at "=", p is 3, giving "key" and the 5 bytes from position 4.
    String b(Text(), p);
    String a(Text() + p + length, used_ - p - length);
    before.MoveFrom(b);
    after.MoveFrom(a);
    return true;
}

void String::SplitAtPosition(int position, String& before, String& after) const {
    if (position < 0 || position >= used_) {
        // Works on a copy for the same reason: `before` may be this value. A position equal to the
        // length also counts as outside.
        String b(*this);
        before.MoveFrom(b);
        after.Clear();
        return;
    }
    String b(Text(), position);
    String a(Text() + position + 1, used_ - position - 1);
    before.MoveFrom(b);
    after.MoveFrom(a);
}

bool String::SplitAtLast(char c, String& before, String& after) const {
    int p = FindLastChar(c);
    if (p < 0) return false;
    SplitAtPosition(p, before, after);
    return true;
}

String String::TakeFirstLine() {
    // This first call finds where the rest begins, the second one below finds where the break
    // begins. For "ab", CR, LF, "cd" they return 4 and 2, so "ab" is returned and "cd" stays.
    int end = LineEnd(0, 0);
    if (end < 0) {
        // Without a break the whole text is the line; its block is handed over instead of copied,
        // which leaves this value empty.
        String line;
        line.MoveFrom(*this);
        return line;
    }
    String line(Text(), LineEnd(0, LineEndAtBreak));
    Splice(0, end, 0);
    return line;
}

bool String::TakeQuoted(int position, String& part, char quote) {
    if (position < 0 || position >= used_ || buffer_[position] != quote) return false;
    // The part is collected separately and this value is cut only after the closing quote is
    // found, which is what lets an unclosed quote return with nothing changed.
    String text;
    int i = position + 1;
    for (;;) {
        if (i >= used_) return false;  // not closed
        if (buffer_[i] == quote) {
            // A quote directly followed by another stands for one and does not close the part.
            // From position 0, the text "a""b"c yields a"b, six bytes are removed and c remains.
            if (i + 1 < used_ && buffer_[i + 1] == quote) {
                text.Append(quote);
                i += 2;
                continue;
            }
            break;
        }
        text.Append(buffer_[i]);
        ++i;
    }
    Splice(position, i - position + 1, 0);
    part.MoveFrom(text);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Trailing and first numbers

void String::AddToTrailingNumber(int amount, int valueWhenNone, bool ignoreSign) {
    if (used_ == 0 || !IsAsciiDigit(static_cast<unsigned char>(buffer_[used_ - 1]))) {
        if (valueWhenNone != INT32_MIN) AppendDecimal(valueWhenNone);
        return;
    }
    int begin = used_;
    while (begin > 0 && IsAsciiDigit(static_cast<unsigned char>(buffer_[begin - 1]))) --begin;
    // The original width, needed later to restore leading zeros: "v007" plus 1 becomes "v008",
    // while "v099" plus 1 becomes "v100".
    const int digits = used_ - begin;
    uint64_t magnitude = 0;
    for (int i = begin; i < used_; ++i) magnitude = magnitude * 10 + static_cast<unsigned>(buffer_[i] - '0');
    // Unsigned arithmetic: the number wraps instead of overflowing.
    uint64_t sum = magnitude;
    int numberStart = begin;
    // The sign belongs to the number and is replaced along with it. "file-007" plus 1 is -7 + 1 =
    // -6 and becomes "file-006"; with ignoreSign the "-" stays as text and the result is
    // "file-008".
    if (!ignoreSign && begin > 0 && buffer_[begin - 1] == '-') {
        sum = uint64_t(0) - sum;
        numberStart = begin - 1;
    }
    // The amount is sign-extended to 64 bits before it becomes unsigned, so adding a negative
    // amount subtracts through the wrap.
    sum += static_cast<uint64_t>(int64_t(amount));
    const int64_t value = static_cast<int64_t>(sum);
    String number;
    if (value < 0) number.Append('-');
    String absolute;
    // AppendDecimal writes the sign itself, so it is dropped again below: the zeros must go
    // between the sign and the digits, and the width counts digits only.
    absolute.AppendDecimal(value);
    if (value < 0) absolute.DropLeft(1);
    if (absolute.Length() < digits) number.AppendRepeated('0', digits - absolute.Length());
    number.Append(absolute);
    Splice(numberStart, used_ - numberStart, 0);
    Append(number);
}

void String::AddToFirstNumber(int amount) {
    int position, length;
    if (!FindDigitRun(position, length)) {
        AppendDecimal(amount);
        return;
    }
    // No sign is looked at here: a "-" before the run is plain text, so "-5" plus 1 becomes "-6".
    uint64_t magnitude = 0;
    for (int i = position; i < position + length; ++i)
        magnitude = magnitude * 10 + static_cast<unsigned>(buffer_[i] - '0');
    // Built in full first because its length decides how much room Splice opens. The old width is
    // not restored: "a007b" plus 1 becomes "a8b".
    String number;
    number.AppendDecimal(static_cast<int64_t>(magnitude + static_cast<uint64_t>(int64_t(amount))));
    char* room = Splice(position, length, number.Length());
    std::memcpy(room, number.Text(), static_cast<size_t>(number.Length()));
}

// ---------------------------------------------------------------------------------------------------------
// Trim

String& String::TrimRight(const char* set) {
    // A null set stands for the default white space. The last two arguments select the start and
    // the end of the text.
    text_algo::TrimString<char>(*this, set ? set : kTrimSet, false, true);
    return *this;
}

String& String::TrimLeft(const char* set) {
    text_algo::TrimString<char>(*this, set ? set : kTrimSet, true, false);
    return *this;
}

String& String::Trim(const char* set) {
    text_algo::TrimString<char>(*this, set ? set : kTrimSet, true, true);
    return *this;
}

String& String::WideTrim(const char16_t* set) {
    text_algo::TrimString<char16_t>(*this, set ? set : u" \r\n\t", true, true);
    return *this;
}

String& String::TrimRightRun(char c) {
    int n = used_;
    while (n > 0 && buffer_[n - 1] == c) --n;
    return DropRight(used_ - n);
}

String& String::TrimLeftRun(char c) {
    int n = 0;
    while (n < used_ && buffer_[n] == c) ++n;
    return DropLeft(n);
}

String& String::DropRight(int count) {
    if (count <= 0) return *this;
    if (count > used_) count = used_;
    Splice(used_ - count, count, 0);
    return *this;
}

String& String::DropLeft(int count) {
    if (count <= 0) return *this;
    if (count > used_) count = used_;
    Splice(0, count, 0);
    return *this;
}

bool String::Unquote() {
    if (!text_algo::IsQuoted(buffer_, used_)) return false;
    // Taking the last byte first leaves the opening quote at position 0. A text of just two quotes
    // becomes empty but keeps its block.
    Splice(used_ - 1, 1, 0);
    Splice(0, 1, 0);
    return true;
}

void String::RemoveFirstLine() {
    // A text without a break counts as one line and is removed entirely, which also frees its
    // block; otherwise the rest moves to the front.
    int end = LineEnd(0, 0);
    if (end < 0)
        Clear();
    else
        Splice(0, end, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Line breaks

namespace {
// The length of the line break at p (2 for a CR LF or LF CR pair, 1 for a lone CR or LF, 0 for none).
int BreakLength(const char* p, int remaining) {
    if (remaining <= 0 || !IsBreakUnit(static_cast<unsigned char>(p[0]))) return 0;
    // Two equal units are two separate breaks, so LF LF is not a pair. Pairing runs from the left:
    // LF CR LF is one pair followed by a single LF.
    if (remaining >= 2 && IsBreakUnit(static_cast<unsigned char>(p[1])) && p[1] != p[0]) return 2;
    return 1;
}
}  // namespace

int String::CountTrailingLineBreaks() const {
    // Goes back to the start of the final run of break units and then counts forward, because
    // pairs are formed from the left. A text ending in CR LF LF gives steps of 2 and 1, hence 2
    // breaks.
    int begin = used_;
    while (begin > 0 && IsBreakUnit(static_cast<unsigned char>(buffer_[begin - 1]))) --begin;
    int count = 0;
    for (int i = begin; i < used_; i += BreakLength(buffer_ + i, used_ - i)) ++count;
    return count;
}

int String::NormalizeLineBreaks() {
    // The first pass only counts changes and measures the result, so an already normalised text
    // returns without an allocation and the new block is sized once. "a", LF, "b", CR, LF gives 1
    // change and a length of 6.
    int changes = 0;
    int64_t newLength = 0;
    for (int i = 0; i < used_;) {
        int b = BreakLength(buffer_ + i, used_ - i);
        if (b == 0) {
            ++newLength;
            ++i;
            continue;
        }
        // Only a pair that starts with CR is already in the target form; LF CR and single units
        // count as changes.
        if (!(b == 2 && buffer_[i] == '\r')) ++changes;
        newLength += 2;
        i += b;
    }
    if (changes == 0) return 0;
    if (newLength + 2 > kMaxBlock) StopTooLarge(newLength + 2);
    String out;
    // Not null here: at least one change means the new length is 2 or more.
    char* o = out.SetLength(static_cast<int>(newLength));
    for (int i = 0; i < used_;) {
        int b = BreakLength(buffer_ + i, used_ - i);
        if (b == 0) {
            *o++ = buffer_[i++];
            continue;
        }
        *o++ = '\r';
        *o++ = '\n';
        i += b;
    }
    MoveFrom(out);
    return changes;
}

int String::LineEnd(int start, int flags) const {
    if (start < 0) start = 0;
    // Scanning assumes that `start` lies outside quotes. A quote left open hides the remaining
    // breaks, so the loop runs out and the value for "no break" is returned.
    bool inQuote = false;
    for (int i = start; i < used_; ++i) {
        char c = buffer_[i];
        if ((flags & LineEndSkipQuoted) && c == '"') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote || !IsBreakUnit(static_cast<unsigned char>(c))) continue;
        if (flags & LineEndAtBreak) return i;
        return i + BreakLength(buffer_ + i, used_ - i);
    }
    return (flags & LineEndOrLength) ? used_ : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Case

String& String::ToUpper() {
    for (int i = 0; i < used_; ++i) buffer_[i] = static_cast<char>(UpperUnit(buffer_[i]));
    return *this;
}

String& String::ToLower() {
    for (int i = 0; i < used_; ++i) buffer_[i] = static_cast<char>(LowerUnit(buffer_[i]));
    return *this;
}

String& String::WideToUpper() {
    // Null for a value without a block, but the wide length is then 0 and the loop does not touch
    // it.
    char16_t* w = WideData();
    for (int i = 0; i < WideLength(); ++i) w[i] = static_cast<char16_t>(UpperUnit(w[i]));
    return *this;
}

String& String::WideToLower() {
    char16_t* w = WideData();
    for (int i = 0; i < WideLength(); ++i) w[i] = static_cast<char16_t>(LowerUnit(w[i]));
    return *this;
}

int String::CountChar(char c) const {
    int count = 0;
    for (int i = 0; i < used_; ++i)
        if (buffer_[i] == c) ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// Comparison

bool String::Equals(const char* text) const {
    int n = TextLength(text);
    // The test for zero comes before memcmp because the buffer of an empty value may be null.
    return n == used_ && (n == 0 || std::memcmp(buffer_, text, static_cast<size_t>(n)) == 0);
}

bool String::Equals(const String& other) const {
    return used_ == other.used_ && (used_ == 0 || std::memcmp(buffer_, other.buffer_, static_cast<size_t>(used_)) == 0);
}

bool String::EqualsNoCase(const char* text) const {
    int n = TextLength(text);
    return n == used_ && BytesEqualNoCase(Text(), text ? text : "", n);
}

bool String::EqualsNoCase(const String& other) const {
    return used_ == other.used_ && BytesEqualNoCase(Text(), other.Text(), used_);
}

bool String::WideEqualsNoCase(const String& other) const {
    // Lengths are compared in units, so an odd last byte on either side has no influence on the
    // result.
    if (WideLength() != other.WideLength()) return false;
    const char16_t* a = WideText();
    const char16_t* b = other.WideText();
    for (int i = 0; i < WideLength(); ++i)
        if (LowerUnit(a[i]) != LowerUnit(b[i])) return false;
    return true;
}

namespace {
int CompareBytes(const char* a, int na, const char* b, int nb, bool ignoreCase) {
    int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        // Without the cast, a byte such as 0xE9 would be negative where char is signed and sort
        // before the ASCII letters.
        unsigned x = ignoreCase ? LowerUnit(a[i]) : static_cast<unsigned char>(a[i]);
        unsigned y = ignoreCase ? LowerUnit(b[i]) : static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}
}  // namespace

int String::Compare(const String& other) const {
    return CompareBytes(Text(), used_, other.Text(), other.used_, false);
}

int String::Compare(const char* text) const {
    return CompareBytes(Text(), used_, text ? text : "", TextLength(text), false);
}

int String::CompareNoCase(const String& other) const {
    return CompareBytes(Text(), used_, other.Text(), other.used_, true);
}

bool String::StartsWith(const char* text, bool ignoreCase) const {
    int n = TextLength(text);
    if (n > used_) return false;
    if (ignoreCase) return BytesEqualNoCase(Text(), text, n);
    // A zero length matches at once, which also keeps a null buffer or a null text away from
    // memcmp.
    return n == 0 || std::memcmp(buffer_, text, static_cast<size_t>(n)) == 0;
}

bool String::EndsWith(const char* text, bool ignoreCase) const {
    int n = TextLength(text);
    if (n > used_) return false;
    // Based on Text() rather than the buffer, so the pointer is valid for an empty value too.
    const char* tail = Text() + used_ - n;
    if (ignoreCase) return BytesEqualNoCase(tail, text, n);
    return n == 0 || std::memcmp(tail, text, static_cast<size_t>(n)) == 0;
}

int String::CompareFirst(const char* text, int n, bool ignoreCase) const {
    const char* b = text ? text : "";
    for (int i = 0; i < n; ++i) {
        // Positions past the end read as 0, the value of a terminator, so a shorter text sorts
        // before a longer one with the same beginning.
        unsigned x = i < used_ ? static_cast<unsigned char>(buffer_[i]) : 0u;
        unsigned y = static_cast<unsigned char>(b[i]);
        if (ignoreCase) {
            x = LowerUnit(static_cast<char>(x));
            y = LowerUnit(static_cast<char>(y));
        }
        if (x != y) return x < y ? -1 : 1;
        // Ends at a common NUL. This is what keeps the loop from reading `text` beyond its
        // terminator when n is larger than both lengths.
        if (x == 0) return 0;
    }
    return 0;
}

bool operator==(const String& a, const String& b) {
    return a.Equals(b);
}

bool operator==(const String& a, const char* b) {
    return a.Equals(b);
}

String operator+(const String& a, const String& b) {
    String s(a);
    s.Append(b);
    return s;
}

String operator+(const String& a, const char* b) {
    String s(a);
    s.Append(b);
    return s;
}

String operator+(const char* a, const String& b) {
    String s(a);
    s.Append(b);
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Character classes

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiAlphanumeric(unsigned char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}

bool IsHexDigit(unsigned char c) {
    return HexDigitValue(c) >= 0;
}

bool IsSevenBitChar(unsigned char c) {
    return c < 128;
}

int HexDigitValue(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// The mask keeps the index inside the table for any argument: 16 gives "0" again.
char HexDigitChar(int value) {
    return "0123456789ABCDEF"[value & 15];
}

bool String::AllBytes(bool (*predicate)(unsigned char)) const {
    for (int i = 0; i < used_; ++i)
        if (!predicate(static_cast<unsigned char>(buffer_[i]))) return false;
    return true;
}

bool String::IsSevenBit() const {
    return AllBytes(IsSevenBitChar);
}

bool String::WideIsSevenBit() const {
    const char16_t* w = WideText();
    for (int i = 0; i < WideLength(); ++i)
        if (w[i] >= 128) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Conversion, checksum, placeholders

String String::Widened() const {
    String out;
    if (used_ == 0) return out;
    // Each byte takes two in the result, and the two terminator bytes must fit as well; testing in
    // 64 bits comes before the int multiplication below.
    if (int64_t(used_) * 2 + 2 > kMaxBlock) StopTooLarge(int64_t(used_) * 2 + 2);
    char16_t* w = reinterpret_cast<char16_t*>(out.SetLength(used_ * 2));
    // The cast prevents sign extension: 0xE9 must become 0x00E9, not 0xFFE9.
    for (int i = 0; i < used_; ++i) w[i] = static_cast<unsigned char>(buffer_[i]);
    return out;
}

String String::Narrowed() const {
    String out;
    const int n = WideLength();
    if (n == 0) return out;
    char* b = out.SetLength(n);
    const char16_t* w = WideText();
    // Undoes Widened for units below 256. Higher ones lose their upper byte without notice, so
    // U+0141 becomes 0x41.
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>(w[i] & 0xFF);
    return out;
}

int String::TextKind() const {
    // Looks at the first two bytes only and leaves the mark in the text. Wide text without a mark
    // is therefore reported as 1.
    if (used_ >= 2) {
        const unsigned char* b = Bytes();
        if (b[0] == 0xFF && b[1] == 0xFE) return 3;
        if (b[0] == 0xFE && b[1] == 0xFF) return 2;
    }
    return 1;
}

uint32_t String::Checksum() const {
    return DataChecksum(buffer_, used_);
}

uint32_t String::Checksum(int start, int count) const {
    if (start < 0) start = 0;
    if (start >= used_ || count <= 0) return DataChecksum(nullptr, 0);
    if (count > used_ - start) count = used_ - start;
    return DataChecksum(buffer_ + start, count);
}

// Hashes the same bytes that operator== compares, so equal keys get equal hashes; letter case
// counts in both.
uint32_t HashKey(const String& key) {
    return key.Checksum();
}

void ExpandPlaceholders(String& text, const String& product, const String& description,
                        const String& windowsFolder) {
    // One input in UTF-8 form is enough to switch the whole expansion, since the pieces end up in
    // a single text with a single encoding.
    const bool utf8 = IsUtf8InterfaceText(text) || IsUtf8InterfaceText(product) ||
                      IsUtf8InterfaceText(description) || IsUtf8PathForm(windowsFolder);
    if (!utf8) {
        // The replacements run one after another over the whole text, so a "<description>" or
        // "<os>" inside the inserted product name is expanded by the later passes.
        text.Replace("<product>", product.Text(), FindIgnoreCase);
        text.Replace("<description>", description.Text(), FindIgnoreCase);
        text.Replace("<os>", windowsFolder.Text(), FindIgnoreCase);
        return;
    }
    // One of them holds characters beyond code page 1252: the result is in the UTF-8 form, every piece converted,
    // so that no 8-bit byte lands raw in UTF-8 text. A text without a placeholder stays as it is.
    String body = InterfaceTextToUtf8(text);
    // The first byte of the UTF-8 path form is left out, so only the path after it goes into the
    // text.
    const String folder = InUtf8PathForm(windowsFolder).Substring(1);
    // The converted temporary lives until the end of the statement, so the pointer from Text()
    // stays valid during the replacement.
    int replaced = body.Replace("<product>", InterfaceTextToUtf8(product).Text(), FindIgnoreCase);
    replaced += body.Replace("<description>", InterfaceTextToUtf8(description).Text(), FindIgnoreCase);
    replaced += body.Replace("<os>", folder.Text(), FindIgnoreCase);
    // All replacing was done in `body`, so `text` is still the original here. The mark goes in
    // front of the result so that later readers take it as UTF-8.
    if (replaced > 0) text = String(kUtf8InterfaceMark).Append(body);
}

void WideExpandPlaceholders(String& text, const String& product, const String& description,
                            const String& windowsFolder) {
    // As above, the converted String lives until the call returns, so the pointer stays valid. The
    // text itself must already be UTF-16, since it is searched unit by unit.
    text.WideReplace(u"<product>", InterfaceTextToWide(product).WideText(), FindIgnoreCase);
    text.WideReplace(u"<description>", InterfaceTextToWide(description).WideText(), FindIgnoreCase);
    text.WideReplace(u"<os>", PathToWide(windowsFolder).WideText(), FindIgnoreCase);
}

void ExpandPlaceholdersByKind(String& text, const String& product, const String& description,
                              const String& windowsFolder) {
    // The choice rests on the byte-order mark alone, so UTF-16 text without one is handled by the
    // 8-bit branch.
    if (text.TextKind() == 1)
        ExpandPlaceholders(text, product, description, windowsFolder);
    else
        WideExpandPlaceholders(text, product, description, windowsFolder);
}
