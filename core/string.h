// The core text value.
//
// A String owns one heap block: the text, two zero bytes after it, and some reserve. The same type holds 8-bit
// text (the system ANSI code page) and UTF-16LE text: both are NUL-terminated in place because two zero bytes
// always follow the used length. Wide operations (the Wide... members) address code unit i at byte 2i and take
// and return positions and counts in code units.
//
// The count All (0x7fffffff) means "everything": as a source length, up to the terminating NUL; as a maximum
// count, no limit; as the start of a backward search, the end of the text.
//
// Every allocation goes through the checked allocator, so running out of memory ends the process through the
// out-of-memory stop; only TrySetLength reports failure instead (for lengths that come from outside data).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/format.h"

template <class T>
class Array;

// Search flags (Find, Replace; Split and the wildcard search use them internally).
constexpr int FindIgnoreCase = 0x1;         // ASCII case folding (wide text: Latin-1 letters)
constexpr int FindWholeWord = 0x2;          // neither neighbour of the match is a word character (letter, digit, "_")
constexpr int FindQuestionMark = 0x4;       // "?" in the pattern matches any one character
constexpr int FindSkipQuoted = 0x10;        // text between double quotes is not searched
constexpr int FindBackward = 0x20;          // the match ends at or before the start; searched toward the beginning
constexpr int FindReturnEnd = 0x2000;       // return the position just after the match
constexpr int FindCharacterSet = 0x4000;    // the pattern is a set of characters; find one of them
constexpr int FindWildcard = 0x80000;       // "*" matches any run of characters ("**" is a literal "*")
constexpr int FindHighBytesAreWord = 0x100000;  // with FindWholeWord: characters 128-255 are word characters
constexpr int FindWildcardSpansLines = 0x200000;  // with FindWildcard: a "*" may span CR and LF

// Replace flags beyond the search flags.
constexpr int ReplaceFirstOnly = 0x8;  // stop after the first replacement and return its position (-1 when none)
// With FindQuestionMark (4): the i-th "?" of the replacement becomes the character that the i-th "?" of
// the pattern matched.

// Split flags.
constexpr int SplitKeepEmpty = 0x1;         // keep empty pieces (also the one after a final separator)
constexpr int SplitAtNul = 0x2;             // a NUL in the text separates too
constexpr int SplitAtLineBreaks = 0x4;      // CR, LF, CR LF and LF CR each separate once
constexpr int SplitTrim = 0x8;              // trim every piece (" \r\n\t")
constexpr int SplitSkipQuoted = 0x10;       // separators inside "..." do not separate
constexpr int SplitKeepSeparator = 0x20;    // every piece keeps the separator that ended it
constexpr int SplitUnquote = 0x100;         // remove one pair of enclosing double quotes (trimmed again with SplitTrim)
constexpr int SplitUndoubleQuotes = 0x200;  // with SplitUnquote: "" inside a quoted piece becomes "
constexpr int SplitDoubledSeparator = 0x400;  // a doubled separator character stands for itself
constexpr int SplitBackslashEscape = 0x800;   // a backslash makes the next character literal and is dropped

// Line-end flags (String::LineEnd).
constexpr int LineEndSkipQuoted = 0x10;   // line breaks inside double quotes do not end the line
constexpr int LineEndAtBreak = 0x40;      // return the position of the break itself, not the position after it
constexpr int LineEndOrLength = 0x80;     // without a break (or with an unclosed quote) return the length, not -1

// Number parsing flags (ParseInt32, ParseInt64, ParseFloat and their wide forms).
constexpr int ParseSkipLeadingSpace = 0x1;   // TAB, LF, CR and space before the number
constexpr int ParseSkipTrailingSpace = 0x2;  // ... and after it
constexpr int ParseNoSign = 0x4;             // "+" and "-" are not read
constexpr int ParseErrorValue = 0x8;         // no digit: return the error value instead of 0
constexpr int ParseEatComma = 0x10;          // after the number consume one "," (and with flag 2 the space after it)
constexpr int ParseThousands = 0x20;         // "," between digits is ignored
constexpr int ParseBlanksAfterSign = 0x40;   // floating only: blanks between the sign and the digits

constexpr int32_t ParseErrorInt32 = INT32_MIN;               // 0x80000000
constexpr int64_t ParseErrorInt64 = INT64_C(-2147483648);    // 0xFFFFFFFF80000000
constexpr double ParseErrorFloat = -1.7e308;

class String {
public:
    static constexpr int All = 0x7fffffff;

    // Integrity codes (Integrity(), IntegrityCode()).
    enum : int {
        Sound = 0,
        NegativeUsedLength = 1,
        NegativeAllocatedLength = 2,
        NoBufferButUsedLength = 3,
        NoBufferButAllocatedLength = 4,
        UsedLengthBeyondBlock = 5,
        TerminatorMissing = 6,
    };

    // ---- Construction and assignment ----
    String() noexcept = default;
    String(const char* text);  // implicit: texts and Strings mix freely
    String(const char* text, int length);  // length All: up to the NUL; below 1: empty
    String(const String& other);
    String(String&& other) noexcept;
    ~String();
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);
    // A null source or a length below 1 makes the value empty. The source may lie inside this value's own
    // buffer: the text is copied into a new block first.
    String& Assign(const char* text, int length = All);
    static String FromWide(const char16_t* text, int units = All);
    String& AssignWide(const char16_t* text, int units = All);

    // ---- Representation ----
    int Length() const { return used_; }
    int AllocatedLength() const { return allocated_; }
    bool IsEmpty() const { return used_ <= 0; }
    // Never null: an empty value reads as one shared static empty text (two zero bytes, so also an empty
    // wide text).
    const char* Text() const { return buffer_ ? buffer_ : kEmptyText; }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(Text()); }
    // The buffer itself: null when the value is empty.
    char* Data() { return buffer_; }
    int WideLength() const { return used_ / 2; }
    const char16_t* WideText() const { return reinterpret_cast<const char16_t*>(Text()); }
    char16_t* WideData() { return reinterpret_cast<char16_t*>(buffer_); }

    // The integrity code of this value (0 when sound) and of any three fields.
    int Integrity() const { return IntegrityCode(buffer_, used_, allocated_); }
    static int IntegrityCode(const char* buffer, int used, int allocated);
    // Stops the process with "Damaged String (%d):..." when the code is not 0.
    void CheckIntegrity() const { CheckIntegrity(buffer_, used_, allocated_); }
    static void CheckIntegrity(const char* buffer, int used, int allocated);

    // Frees the block; the value becomes empty.
    void Clear();
    // Sets the used length to n bytes by the exact-fit rule (n <= 0 empties) and writes the terminator; bytes
    // between the old and the new length are not initialised. Returns the buffer (null when emptied).
    char* SetLength(int n);
    // The same, but a failed allocation returns null and leaves the value unchanged (for lengths read from
    // outside data). n <= 0 empties the value and returns the shared empty text (not to be written to).
    char* TrySetLength(int n);
    // Sets the used length to n without ever shrinking the block; when it must grow it becomes n + extra + 2
    // bytes (the memory stream's growth). n <= 0 empties the text but keeps the block.
    char* SetLengthReserving(int n, int extra);
    // Adopts a block allocated with CheckedAlloc/TryAlloc holding `length` bytes of text: the block is resized
    // to length + 2 and the terminator written. A length below 1 frees the block.
    void Adopt(char* block, int length);
    // Hands the block to the caller (to be released with FreeBlock); the value becomes empty. Null when empty.
    char* Release();
    void Swap(String& other) noexcept;
    // Takes over the other value's block; the other value becomes empty.
    void MoveFrom(String& other) noexcept;

    // The primitive under insert, append and replace: at `position` remove `remove` bytes and open room for
    // `insert` bytes, returning a pointer to the room (the caller fills it). Returns null and changes nothing
    // when position is outside 0..Length(), or when remove <= 0 and insert <= 0, or insert < 0. A removal that
    // leaves no text keeps the block (only SetLength(0) and Clear free it).
    char* Splice(int position, int remove, int insert);

    // ---- Insert, append, prepend ----
    bool Insert(int position, const char* text, int length = All);
    bool Insert(int position, const String& text) { return Insert(position, text.Text(), text.Length()); }
    bool InsertRepeated(int position, char c, int count);
    String& Append(const char* text, int length = All);
    String& Append(const String& text);
    String& Append(char c);
    String& AppendRepeated(char c, int count);
    String& AppendDecimal(int64_t value);
    // Appends every text of the list up to the first null entry.
    String& AppendList(std::initializer_list<const char*> texts);
    // Adds c at the front unless the text already begins with it.
    String& PrependChar(char c);
    String& operator+=(const String& text) { return Append(text); }
    String& operator+=(const char* text) { return Append(text); }
    String& operator+=(char c) { return Append(c); }
    // Wide appends (units).
    String& AppendWide(const char16_t* text, int units = All);
    String& AppendWide(char16_t c);

    // Formatted assignment and append through the bounded message formatter (a 65536-byte scratch area; the
    // result is cut at 65535 bytes).
    template <class... Args>
    String& AppendFormat(const char* format, const Args&... args) {
        return AppendFormatArgs(format, {FormatArg(args)...});
    }
    template <class... Args>
    String& AssignFormat(const char* format, const Args&... args) {
        Clear();
        return AppendFormatArgs(format, {FormatArg(args)...});
    }
    template <class... Args>
    static String Format(const char* format, const Args&... args) {
        String s;
        s.AppendFormatArgs(format, {FormatArg(args)...});
        return s;
    }
    String& AppendFormatArgs(const char* format, std::initializer_list<FormatArg> args);
    String& AppendFormatArgs(const char* format, const FormatArg* first, const FormatArg* last);

    // ---- Access ----
    // The byte at index, 0 outside the text.
    unsigned char CharAt(int index) const;
    // The code unit at index, 0xFFFF outside the text.
    char16_t WideCharAt(int index) const;
    bool SetCharAt(int index, char c);
    bool SetWideCharAt(int index, char16_t c);
    // A writable pointer to byte index (0 .. Length() - 1); any other index is a fatal internal error.
    char* PointerAt(int index);
    // Big-endian reads at a byte offset: 0xFFFF and 0xFFFFFFFF (-1) when the bytes are not all in the text.
    uint32_t ReadBigEndian16(int offset) const;
    uint32_t ReadBigEndian32(int offset) const;
    unsigned char FirstChar() const { return CharAt(0); }
    unsigned char LastChar() const { return CharAt(used_ - 1); }
    // Start raised to 0, count cut to the text; empty when nothing remains. Count All: to the end.
    String Substring(int start, int count = All) const;
    String Left(int count) const { return Substring(0, count); }
    String Right(int count) const;
    String WideSubstring(int start, int count = All) const;

    // ---- Cutting ----
    // Moves the text before position into `head` and removes it from this value.
    void MoveHeadTo(int position, String& head);
    // At the first occurrence of separator: the parts before and after it. False (outputs untouched) when the
    // separator does not occur.
    bool SplitAtFirst(const char* separator, String& before, String& after) const;
    // At a position: the character there belongs to neither part (position outside: all goes to `before`).
    void SplitAtPosition(int position, String& before, String& after) const;
    // At the last occurrence of c (which belongs to neither part); false (outputs untouched) when absent.
    bool SplitAtLast(char c, String& before, String& after) const;
    // Removes the first line with its line break and returns the line without it.
    String TakeFirstLine();
    // The quoted part that starts at position (the character there is the quote): the text up to the closing
    // quote, a doubled quote standing for one. The part and its quotes are removed from this value. False,
    // nothing changed, when position does not hold the quote or the quote is not closed.
    bool TakeQuoted(int position, String& part, char quote = '"');

    // ---- Trailing and first numbers ----
    // When the text ends with a digit, adds `amount` to its trailing number (a "-" before the digits is its
    // sign unless ignoreSign) and writes it back with at least as many digits (leading zeros kept). Otherwise
    // appends valueWhenNone in decimal unless it is 0x80000000.
    void AddToTrailingNumber(int amount, int valueWhenNone = INT32_MIN, bool ignoreSign = false);
    // Adds amount to the first run of digits (written back without added zeros); a text without digits gets
    // the amount appended.
    void AddToFirstNumber(int amount);

    // ---- Trim ----
    static constexpr const char* kTrimSet = " \r\n\t";
    String& TrimRight(const char* set = kTrimSet);
    String& TrimLeft(const char* set = kTrimSet);
    String& Trim(const char* set = kTrimSet);
    String& TrimRightRun(char c);
    String& TrimLeftRun(char c);
    String& DropRight(int count);
    String& DropLeft(int count);
    // Removes one pair of enclosing double quotes (text of at least two bytes starting and ending with ").
    bool Unquote();
    // Removes the first line and its line break.
    void RemoveFirstLine();
    String& WideTrim(const char16_t* set = u" \r\n\t");

    // ---- Line breaks ----
    // Line breaks at the end of the text; CR LF and LF CR pairs count once.
    int CountTrailingLineBreaks() const;
    // Every lone CR, lone LF and LF CR becomes CR LF; returns the number of changes.
    int NormalizeLineBreaks();
    // The end of the line that starts at `start` (LineEnd... flags): the position after its break (a pair taken
    // whole), with LineEndAtBreak the position of the break; -1 without a break (the length with
    // LineEndOrLength).
    int LineEnd(int start, int flags = 0) const;

    // ---- Case ----
    String& ToUpper();  // ASCII letters only
    String& ToLower();
    String& WideToUpper();  // a-z, U+00E0-U+00F6, U+00F8-U+00FE, U+00FF -> U+0178
    String& WideToLower();
    int CountChar(char c) const;

    // ---- Comparison ----
    bool Equals(const char* text) const;  // a null text equals the empty text
    bool Equals(const String& other) const;
    bool EqualsNoCase(const char* text) const;  // ASCII folding
    bool EqualsNoCase(const String& other) const;
    bool WideEqualsNoCase(const String& other) const;  // Latin-1 folding
    int Compare(const String& other) const;  // three-way, unsigned bytes, shorter first on a common prefix
    int Compare(const char* text) const;
    int CompareNoCase(const String& other) const;
    bool StartsWith(const char* text, bool ignoreCase = false) const;
    bool EndsWith(const char* text, bool ignoreCase = false) const;
    // Three-way comparison of the first n bytes (shorter texts compare with their terminator).
    int CompareFirst(const char* text, int n, bool ignoreCase = false) const;

    // ---- Search, replace, split ----
    // Position of the match (or just after it with FindReturnEnd), -1 when none.
    int Find(const char* pattern, int start = 0, int flags = 0) const;
    int Find(const String& pattern, int start = 0, int flags = 0) const;
    int FindBytes(const char* pattern, int patternLength, int start, int flags) const;
    int FindChar(char c, int start = 0) const;
    int FindLastChar(char c) const;
    bool Contains(const char* pattern, int flags = 0) const { return Find(pattern, 0, flags) >= 0; }
    int WideFind(const char16_t* pattern, int start = 0, int flags = 0) const;
    // Replaces matches of pattern (search flags; FindReturnEnd is ignored) from `start`, leaving the first `skip`
    // matches alone and making at most maxCount replacements. The search goes on after each replaced text
    // (backward: before it), so inserted text is never matched again. With FindQuestionMark the i-th "?" of
    // the replacement takes the character that the i-th "?" of the pattern matched. Equal lengths change the
    // text in place; otherwise the new text is built in one block. Returns the number of replacements, or with
    // ReplaceFirstOnly the position of the first one (-1 when none). An empty pattern or maxCount <= 0 changes
    // nothing (0, or -1 with ReplaceFirstOnly); so does a backward wildcard search.
    int Replace(const char* pattern, const char* replacement, int flags = 0, int start = 0, int maxCount = All,
                int skip = 0);
    int WideReplace(const char16_t* pattern, const char16_t* replacement, int flags = 0, int start = 0,
                    int maxCount = All, int skip = 0);
    // Appends the pieces to `pieces` and returns how many were produced. An empty text produces none.
    int Split(Array<String>& pieces, const char* separators, int flags = 0) const;
    int WideSplit(Array<String>& pieces, const char16_t* separators, int flags = 0) const;

    // ---- Character classes ----
    bool AllBytes(bool (*predicate)(unsigned char)) const;  // true for the empty text
    bool IsSevenBit() const;
    bool WideIsSevenBit() const;

    // ---- Numbers ----
    // Digits only (ParseNoSign), from the start.
    int64_t ToInt64() const;
    // The first digit, "+", "-" or "." and the number parsed from there with ParseThousands; 0 when none.
    int32_t FirstNumber() const;
    double FirstFloat() const;
    int FindNumberStart() const;  // -1 when none
    // The first run of digits; false when there is none.
    bool FindDigitRun(int& position, int& length) const;
    // An optional sign and digits at `position`, which advances past them; 0x80000000 outside the text.
    int32_t ReadSigned(int& position) const;
    String& AppendHex(uint64_t value, int minWidth = 1);  // upper case, padded with "0"
    // precision < 0: up to six decimals, trailing zeros and point removed; at most 40. A negative zero is
    // written as 0. Rounded exactly (ties to even), as the bounded formatter's %f.
    String& AppendFloat(double value, int precision = -1);

    // ---- Conversion ----
    String Widened() const;   // every byte zero-extended to a code unit (Latin-1)
    String Narrowed() const;  // the low byte of every code unit
    // By byte-order mark: 3 for FF FE (UTF-16LE), 2 for FE FF (UTF-16BE), 1 for everything else.
    int TextKind() const;
    uint32_t Checksum() const;
    uint32_t Checksum(int start, int count) const;  // the part in the text; the empty part gives S

private:
    void Grow(int m);  // the reserve rule, for a text that becomes m bytes long
    void ReallocateTo(int size);
    void Terminate() {
        buffer_[used_] = 0;
        buffer_[used_ + 1] = 0;
    }
    alignas(4) static const char kEmptyText[4];

    char* buffer_ = nullptr;
    int32_t used_ = 0;
    int32_t allocated_ = 0;
};

bool operator==(const String& a, const String& b);
bool operator==(const String& a, const char* b);
inline bool operator<(const String& a, const String& b) { return a.Compare(b) < 0; }
String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);

// The hash of String keys in the hash map: the data checksum of the bytes.
uint32_t HashKey(const String& key);

// Character classes (ASCII only).
bool IsAsciiLetter(unsigned char c);
bool IsAsciiDigit(unsigned char c);
bool IsAsciiAlphanumeric(unsigned char c);
bool IsHexDigit(unsigned char c);
bool IsSevenBitChar(unsigned char c);
int HexDigitValue(unsigned c);  // -1 when not a hexadecimal digit
char HexDigitChar(int value);   // 0..15 -> "0".."9", "A".."F"

// Number parsing from a cursor into NUL-terminated text; the cursor advances past what was read (also past
// leading white space and a sign when no digit follows). No overflow test: values wrap.
int32_t ParseInt32(const char*& cursor, int flags);
int64_t ParseInt64(const char*& cursor, int flags);
double ParseFloat(const char*& cursor, int flags);
int32_t ParseInt32(const char16_t*& cursor, int flags);
int64_t ParseInt64(const char16_t*& cursor, int flags);
double ParseFloat(const char16_t*& cursor, int flags);

// The placeholders of installation texts: "<product>", "<description>" and "<os>" (the Windows folder) are
// replaced, letter case ignored, everywhere in the text. The text, the name and the description are texts of the
// installation data (code page 1252, or UTF-8 after a byte-order mark), the folder a path in either form; when
// any of them is in its UTF-8 form, a text that holds a placeholder comes back in the UTF-8 form.
void ExpandPlaceholders(String& text, const String& product, const String& description,
                        const String& windowsFolder);
// The text wide; the name and the description converted from their form, the folder from its path form.
void WideExpandPlaceholders(String& text, const String& product, const String& description,
                            const String& windowsFolder);
// For licence and readme texts: by text kind, 8-bit (kind 1) or UTF-16 (any other kind).
void ExpandPlaceholdersByKind(String& text, const String& product, const String& description,
                              const String& windowsFolder);
