// String: search, replace and split (8-bit and wide forms over the shared algorithms).
#include <cstring>

#include "core/containers.h"
#include "core/string.h"
#include "core/text_algorithms.h"

namespace {

// Split clears the piece right after this callback returns and reuses it for the next one, so the
// contents can be handed over here rather than copied.
void AddPiece(Array<String>& pieces, String& piece) {
    pieces.Append(static_cast<String&&>(piece));
}

}  // namespace

int String::Find(const char* pattern, int start, int flags) const {
    return FindBytes(pattern, All, start, flags);
}

// Passing the stored length lets a pattern with embedded NULs match whole; the pointer overload
// stops at the first NUL.
int String::Find(const String& pattern, int start, int flags) const {
    if (pattern.IsEmpty()) return -1;
    return FindBytes(pattern.Text(), pattern.Length(), start, flags);
}

int String::FindBytes(const char* pattern, int patternLength, int start, int flags) const {
    // All becomes the count up to the NUL and a null pattern becomes 0, which the search answers
    // with -1.
    patternLength = text_algo::ResolveLength(pattern, patternLength);
    return text_algo::Find(Text(), used_, pattern, patternLength, start, flags);
}

int String::FindChar(char c, int start) const {
    if (start < 0) start = 0;
    for (int i = start; i < used_; ++i)
        if (buffer_[i] == c) return i;
    return -1;
}

int String::FindLastChar(char c) const {
    for (int i = used_ - 1; i >= 0; --i)
        if (buffer_[i] == c) return i;
    return -1;
}

int String::WideFind(const char16_t* pattern, int start, int flags) const {
    return text_algo::Find(WideText(), WideLength(), pattern, text_algo::UnitLength(pattern), start, flags);
}

// A null replacement has length 0, so matches are deleted. Skipped matches do not use up maxCount:
// "a" to "b" in "aaa" with skip 1 and maxCount 1 gives "aba".
int String::Replace(const char* pattern, const char* replacement, int flags, int start, int maxCount, int skip) {
    return text_algo::Replace<char>(*this, pattern, All, replacement, All, flags, start, maxCount, skip);
}

int String::WideReplace(const char16_t* pattern, const char16_t* replacement, int flags, int start, int maxCount,
                        int skip) {
    return text_algo::Replace<char16_t>(*this, pattern, All, replacement, All, flags, start, maxCount, skip);
}

// Appends to pieces without clearing it, and returns only the number added by this call. "a,,b"
// split at "," adds 2, or 3 with SplitKeepEmpty; an empty string adds none either way.
int String::Split(Array<String>& pieces, const char* separators, int flags) const {
    return text_algo::Split<char>(*this, pieces, separators, flags, AddPiece);
}

int String::WideSplit(Array<String>& pieces, const char16_t* separators, int flags) const {
    return text_algo::Split<char16_t>(*this, pieces, separators, flags, AddPiece);
}
