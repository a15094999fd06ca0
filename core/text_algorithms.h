// The text algorithms shared by the 8-bit and the UTF-16 forms of String, written once over the code-unit type
// (char or char16_t). Positions and counts are in code units. Internal to the core library.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/fatal.h"
#include "core/string.h"

namespace text_algo {

constexpr int kAll = String::All;

template <class U>
inline unsigned Code(U u) {
    return static_cast<unsigned>(static_cast<std::make_unsigned_t<U>>(u));
}

// Units of a NUL-terminated text, at most kAll.
template <class U>
inline int UnitLength(const U* text) {
    if (text == nullptr) return 0;
    int n = 0;
    while (n < kAll && text[n] != 0) ++n;
    return n;
}

// A length argument: kAll means up to the NUL; a null text has no units.
template <class U>
inline int ResolveLength(const U* text, int length) {
    if (text == nullptr) return 0;
    return length == kAll ? UnitLength(text) : length;
}

// Case rules. 8-bit: ASCII letters only. Wide: ASCII and the Latin-1 letters, with U+00FF <-> U+0178.
inline unsigned LowerUnit(char c) {
    unsigned u = Code(c);
    return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}
inline unsigned UpperUnit(char c) {
    unsigned u = Code(c);
    return (u >= 'a' && u <= 'z') ? u - 32 : u;
}
inline unsigned LowerUnit(char16_t c) {
    unsigned u = c;
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xD6) || (u >= 0xD8 && u <= 0xDE)) return u + 32;
    if (u == 0x178) return 0xFF;
    return u;
}
inline unsigned UpperUnit(char16_t c) {
    unsigned u = c;
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xF6) || (u >= 0xF8 && u <= 0xFE)) return u - 32;
    if (u == 0xFF) return 0x178;
    return u;
}

template <class U>
inline bool UnitsEqual(U a, U b, bool ignoreCase) {
    return ignoreCase ? LowerUnit(a) == LowerUnit(b) : a == b;
}

inline bool IsSpaceUnit(unsigned u) {
    return u == ' ' || u == '\t' || u == '\r' || u == '\n';
}
inline bool IsDigitUnit(unsigned u) {
    return u >= '0' && u <= '9';
}
inline bool IsBreakUnit(unsigned u) {
    return u == '\r' || u == '\n';
}

// Word characters for whole-word searches: ASCII letters, digits and "_"; optionally 128-255.
inline bool IsWordUnit(unsigned u, bool highBytesAreWord) {
    if (u < 128) return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    return highBytesAreWord && u <= 255;
}

// Membership in a NUL-terminated set; the NUL itself is never a member.
template <class U>
inline bool InSet(U u, const U* set) {
    if (u == 0 || set == nullptr) return false;
    for (; *set; ++set)
        if (*set == u) return true;
    return false;
}

// A growable block of ints through the checked allocator (the collected matches of replace).
class IntBuffer {
public:
    IntBuffer() = default;
    IntBuffer(const IntBuffer&) = delete;
    IntBuffer& operator=(const IntBuffer&) = delete;
    ~IntBuffer() { FreeBlock(data_); }
    void Push(int v) {
        if (count_ == capacity_) {
            capacity_ = capacity_ < 16 ? 16 : capacity_ * 2;
            data_ = static_cast<int*>(CheckedRealloc(data_, sizeof(int) * static_cast<size_t>(capacity_)));
        }
        data_[count_++] = v;
    }
    int Count() const { return count_; }
    int& operator[](int i) { return data_[i]; }

private:
    int* data_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// A scratch block of units that is freed on scope exit.
template <class U>
class ScratchUnits {
public:
    explicit ScratchUnits(int count)
        : data_(static_cast<U*>(CheckedAlloc(sizeof(U) * static_cast<size_t>(count > 0 ? count : 1)))) {}
    ScratchUnits(const ScratchUnits&) = delete;
    ScratchUnits& operator=(const ScratchUnits&) = delete;
    ~ScratchUnits() { FreeBlock(data_); }
    U* Get() { return data_; }

private:
    U* data_;
};

// Units of a String seen as code units of type U, and the appends that build pieces.
template <class U>
inline const U* UnitsOf(const String& s) {
    return reinterpret_cast<const U*>(s.Text());
}
template <class U>
inline int UnitCount(const String& s) {
    return s.Length() / static_cast<int>(sizeof(U));
}
inline void AppendUnits(String& s, const char* p, int count) {
    if (count > 0) s.Append(p, count);
}
inline void AppendUnits(String& s, const char16_t* p, int count) {
    if (count > 0) s.AppendWide(p, count);
}
inline void AppendUnit(String& s, char c) {
    s.Append(c);
}
inline void AppendUnit(String& s, char16_t c) {
    s.AppendWide(c);
}
// Splice in units; returns the room as units.
template <class U>
inline U* SpliceUnits(String& s, int position, int remove, int insert) {
    const int k = static_cast<int>(sizeof(U));
    return reinterpret_cast<U*>(s.Splice(position * k, remove * k, insert * k));
}

// ---------------------------------------------------------------------------------------------------------
// Search

// Whether the fixed pattern matches at pos (pos + plen <= n is the caller's business).
template <class U>
inline bool MatchFixed(const U* text, int pos, const U* pat, int plen, int flags) {
    const bool ignoreCase = flags & FindIgnoreCase;
    const bool question = flags & FindQuestionMark;
    for (int j = 0; j < plen; ++j) {
        if (question && pat[j] == U('?')) continue;
        if (!UnitsEqual(text[pos + j], pat[j], ignoreCase)) return false;
    }
    return true;
}

template <class U>
inline bool InPatternSet(U u, const U* pat, int plen, bool ignoreCase) {
    for (int j = 0; j < plen; ++j)
        if (UnitsEqual(u, pat[j], ignoreCase)) return true;
    return false;
}

template <class U>
inline bool PassesWordTest(const U* text, int n, int pos, int end, int flags) {
    if (!(flags & FindWholeWord)) return true;
    const bool high = flags & FindHighBytesAreWord;
    if (pos > 0 && IsWordUnit(Code(text[pos - 1]), high)) return false;
    if (end < n && IsWordUnit(Code(text[end]), high)) return false;
    return true;
}

// The search without wildcards: a fixed pattern or (FindCharacterSet) a set of units. Returns the match
// position (the match is plen units long, or 1 for a set), or -1.
template <class U>
int FindPlain(const U* text, int n, const U* pat, int plen, int start, int flags) {
    if (n <= 0 || plen <= 0) return -1;
    const bool set = flags & FindCharacterSet;
    const int mlen = set ? 1 : plen;
    if (mlen > n) return -1;
    auto matchesAt = [&](int pos) {
        bool hit = set ? InPatternSet(text[pos], pat, plen, flags & FindIgnoreCase)
                       : MatchFixed(text, pos, pat, plen, flags);
        return hit && PassesWordTest(text, n, pos, pos + mlen, flags);
    };
    const bool skipQuoted = flags & FindSkipQuoted;
    // Forward enumeration up to the last position `limit`, skipping quoted parts; `keepLast` turns it into
    // the backward search over quoted text (the quote state is only known from the beginning).
    auto forward = [&](int from, int limit, bool keepLast) {
        int last = -1;
        int pos = from;
        while (pos <= limit) {
            if (skipQuoted && text[pos] == U('"')) {
                int close = pos + 1;
                while (close < n && text[close] != U('"')) ++close;
                if (close >= n) break;  // the rest of the text is inside the quote
                pos = close + 1;
                continue;
            }
            if (matchesAt(pos)) {
                if (!keepLast) return pos;
                last = pos;
            }
            ++pos;
        }
        return last;
    };
    if (!(flags & FindBackward)) return forward(start < 0 ? 0 : start, n - mlen, false);
    const int s = start > n ? n : start;
    if (skipQuoted) return forward(0, s - mlen, true);
    for (int pos = s - mlen; pos >= 0; --pos)
        if (matchesAt(pos)) return pos;
    return -1;
}

template <class U>
inline bool HasLineBreak(const U* text, int from, int to) {
    for (int i = from; i < to; ++i)
        if (IsBreakUnit(Code(text[i]))) return true;
    return false;
}

// A prepared search pattern. For the wildcard form the pattern is cut at each single "*" into portions ("**"
// is a literal "*"); an empty portion (a pattern that begins or ends with a single "*", or holds "* *" without
// text between) makes the pattern match nothing.
template <class U>
class Searcher {
public:
    Searcher(const U* pattern, int length, int flags) : pattern_(pattern), length_(length), flags_(flags) {
        if (pattern_ == nullptr || length_ <= 0) {
            canMatch_ = false;
            return;
        }
        if (!(flags_ & FindWildcard)) return;
        wildcard_ = true;
        units_ = static_cast<U*>(CheckedAlloc(sizeof(U) * static_cast<size_t>(length_)));
        // At most one portion per two pattern units plus one.
        const int maxPortions = length_ / 2 + 2;
        starts_ = static_cast<int*>(CheckedAlloc(sizeof(int) * 3 * static_cast<size_t>(maxPortions)));
        lengths_ = starts_ + maxPortions;
        positions_ = lengths_ + maxPortions;
        int used = 0;
        int portionStart = 0;
        for (int i = 0; i < length_; ++i) {
            if (pattern_[i] == U('*')) {
                if (i + 1 < length_ && pattern_[i + 1] == U('*')) {
                    units_[used++] = U('*');
                    ++i;
                    continue;
                }
                if (!ClosePortion(portionStart, used)) return;
                portionStart = used;
                continue;
            }
            units_[used++] = pattern_[i];
        }
        ClosePortion(portionStart, used);
    }
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;
    ~Searcher() {
        FreeBlock(units_);
        FreeBlock(starts_);
    }

    bool CanMatch() const { return canMatch_; }
    bool IsWildcard() const { return wildcard_; }
    // The fixed match length (not for wildcards).
    int FixedLength() const { return (flags_ & FindCharacterSet) ? 1 : length_; }

    // The match at or after start (before it, backward): its position or -1; *end receives its end.
    int Find(const U* text, int n, int start, int* end) {
        if (!canMatch_ || n <= 0) return -1;
        if (!wildcard_) {
            int p = FindPlain(text, n, pattern_, length_, start, flags_);
            if (p >= 0) *end = p + FixedLength();
            return p;
        }
        // Backward wildcard search is not supported.
        if (flags_ & FindBackward) return -1;
        int from = start < 0 ? 0 : start;
        for (;;) {
            int e = Fit(text, n, from);
            if (e < 0) return -1;
            int p = positions_[0];
            // With whole words the match as a whole must not border a word character; a rejected match is
            // passed over and the search resumes after it.
            if (!PassesWordTest(text, n, p, e, flags_)) {
                from = e;
                continue;
            }
            *end = e;
            return p;
        }
    }

    // Captures for the "?" of the replacement: the text position matched by the i-th "?" of the pattern in
    // the match at `position` that Find just returned.
    int QuestionCount() const {
        int count = 0;
        const U* p = wildcard_ ? units_ : pattern_;
        int len = wildcard_ ? unitsUsed_ : length_;
        for (int i = 0; i < len; ++i)
            if (p[i] == U('?')) ++count;
        return count;
    }
    // Fills out[0 .. QuestionCount()-1] with text positions for the match Find just returned.
    void QuestionPositions(int position, int* out) const {
        int q = 0;
        if (!wildcard_) {
            for (int j = 0; j < length_; ++j)
                if (pattern_[j] == U('?')) out[q++] = position + j;
            return;
        }
        for (int k = 0; k < portionCount_; ++k)
            for (int j = 0; j < lengths_[k]; ++j)
                if (units_[starts_[k] + j] == U('?')) out[q++] = positions_[k] + j;
    }

private:
    bool ClosePortion(int from, int to) {
        unitsUsed_ = to;
        if (to == from) {
            canMatch_ = false;
            return false;
        }
        starts_[portionCount_] = from;
        lengths_[portionCount_] = to - from;
        ++portionCount_;
        return true;
    }

    // Places the portions in order, the first at or after `from`, and returns the end of the match (the
    // portions' positions are left in positions_), or -1 when no placement exists. When the text spanned by a
    // "*" holds a line break, the previous portion's next occurrence is tried (backtracking). Iterative, so
    // that a pattern with very many portions cannot exhaust the stack.
    int Fit(const U* text, int n, int from) {
        const int portionFlags = flags_ & (FindIgnoreCase | FindQuestionMark | FindSkipQuoted);
        const bool spansLines = flags_ & FindWildcardSpansLines;
        int k = 0;
        int searchFrom = from;
        for (;;) {
            int q = FindPlain(text, n, units_ + starts_[k], lengths_[k], searchFrom, portionFlags);
            // A portion that does not occur from here on cannot occur after any later choice either.
            if (q < 0) return -1;
            if (k > 0 && !spansLines) {
                const int spanStart = positions_[k - 1] + lengths_[k - 1];
                if (HasLineBreak(text, spanStart, q)) {
                    --k;
                    searchFrom = positions_[k] + 1;
                    continue;
                }
            }
            positions_[k] = q;
            if (k + 1 == portionCount_) return q + lengths_[k];
            searchFrom = q + lengths_[k];
            ++k;
        }
    }

    const U* pattern_;
    int length_;
    int flags_;
    bool canMatch_ = true;
    bool wildcard_ = false;
    U* units_ = nullptr;  // the pattern with "**" made single, portions back to back
    int unitsUsed_ = 0;
    int* starts_ = nullptr;  // one block: starts, lengths, positions of the last fit
    int* lengths_ = nullptr;
    int* positions_ = nullptr;
    int portionCount_ = 0;
};

template <class U>
int Find(const U* text, int n, const U* pat, int plen, int start, int flags) {
    if (pat == nullptr || plen <= 0 || n <= 0) return -1;
    Searcher<U> searcher(pat, plen, flags);
    int end = 0;
    int p = searcher.Find(text, n, start, &end);
    if (p >= 0 && (flags & FindReturnEnd)) return end;
    return p;
}

// ---------------------------------------------------------------------------------------------------------
// Replace
//
// 1. An empty pattern or a maximum of 0 or less gives the neutral result (0, or -1 with ReplaceFirstOnly).
// 2. Matches are found with the search flags (FindReturnEnd ignored); the first `skip` are left alone.
// 3. With FindQuestionMark the replacement's "?" take the characters the pattern's "?" matched, in order.
// 4. After a match the search goes on after it (backward: from its position toward the beginning), so a
//    replacement that contains the pattern is never matched again.
// 5. At most maxCount replacements; ReplaceFirstOnly stops after the first and returns its position.
// Equal lengths change the text in place; otherwise the matches are collected and the new text is built in
// one allocation.
template <class U>
int Replace(String& s, const U* pat, int plen, const U* rep, int rlen, int flags, int start, int maxCount,
            int skip) {
    const bool firstOnly = flags & ReplaceFirstOnly;
    const int neutral = firstOnly ? -1 : 0;
    plen = ResolveLength(pat, plen);
    rlen = ResolveLength(rep, rlen);
    if (rlen < 0) rlen = 0;
    if (plen <= 0 || maxCount <= 0) return neutral;
    if (firstOnly) maxCount = 1;
    const int searchFlags = flags & ~(FindReturnEnd | ReplaceFirstOnly);
    const bool backward = flags & FindBackward;
    if ((flags & FindWildcard) && backward) return neutral;

    // Pattern and replacement must survive changes to the text they may point into.
    String patternCopy, replacementCopy;
    auto inside = [&s](const U* p, int count) {
        const char* b = s.Text();
        const char* q = reinterpret_cast<const char*>(p);
        return count > 0 && q + count * static_cast<int>(sizeof(U)) > b && q < b + s.Length() + 2;
    };
    if (inside(pat, plen)) {
        AppendUnits(patternCopy, pat, plen);
        pat = UnitsOf<U>(patternCopy);
    }
    if (inside(rep, rlen)) {
        AppendUnits(replacementCopy, rep, rlen);
        rep = UnitsOf<U>(replacementCopy);
    }

    Searcher<U> searcher(pat, plen, searchFlags);
    if (!searcher.CanMatch()) return neutral;
    const bool captures = (flags & FindQuestionMark) && !(flags & FindCharacterSet);
    const int questionCount = captures ? searcher.QuestionCount() : 0;
    ScratchUnits<int> questionPositions(questionCount);
    ScratchUnits<U> capturedUnits(questionCount);

    // Writes the replacement for one match, with the captured units.
    auto writeReplacement = [&](U* out, const U* capturedFrom) {
        int q = 0;
        for (int j = 0; j < rlen; ++j) {
            if (captures && rep[j] == U('?') && q < questionCount)
                out[j] = capturedFrom[q++];
            else
                out[j] = rep[j];
        }
    };

    const int n = UnitCount<U>(s);
    int count = 0;
    int seen = 0;
    int first = -1;
    int from = start;

    if (!searcher.IsWildcard() && searcher.FixedLength() == rlen) {
        U* text = reinterpret_cast<U*>(s.Data());
        while (count < maxCount) {
            int end = 0;
            int p = searcher.Find(text, n, from, &end);
            if (p < 0) break;
            if (++seen > skip) {
                searcher.QuestionPositions(p, questionPositions.Get());
                for (int q = 0; q < questionCount; ++q) capturedUnits.Get()[q] = text[questionPositions.Get()[q]];
                writeReplacement(text + p, capturedUnits.Get());
                ++count;
                if (first < 0) first = p;
            }
            from = backward ? p : end;
        }
        return firstOnly ? first : count;
    }

    // Collect the replaced matches (position, end) and their captured positions.
    const U* text = UnitsOf<U>(s);
    IntBuffer matches, capturePositions;
    int64_t newLength = n;
    while (count < maxCount) {
        int end = 0;
        int p = searcher.Find(text, n, from, &end);
        if (p < 0) break;
        if (++seen > skip) {
            matches.Push(p);
            matches.Push(end);
            searcher.QuestionPositions(p, questionPositions.Get());
            for (int q = 0; q < questionCount; ++q) capturePositions.Push(questionPositions.Get()[q]);
            newLength += rlen - (end - p);
            ++count;
            if (first < 0) first = p;
        }
        from = backward ? p : end;
    }
    if (count == 0) return neutral;
    // A result that cannot be held changes nothing.
    if (newLength * static_cast<int64_t>(sizeof(U)) > kAll - 2048) return neutral;

    if (newLength == 0) {
        s.Clear();
        return firstOnly ? first : count;
    }
    String result;
    U* out = reinterpret_cast<U*>(result.SetLength(static_cast<int>(newLength) * static_cast<int>(sizeof(U))));
    int copied = 0;  // units of the old text already handled
    int written = 0;
    for (int m = 0; m < count; ++m) {
        // Backward matches were collected from the end; build in text order.
        const int index = backward ? count - 1 - m : m;
        const int p = matches[2 * index];
        const int end = matches[2 * index + 1];
        std::memcpy(out + written, text + copied, sizeof(U) * static_cast<size_t>(p - copied));
        written += p - copied;
        for (int q = 0; q < questionCount; ++q)
            capturedUnits.Get()[q] = text[capturePositions[index * questionCount + q]];
        writeReplacement(out + written, capturedUnits.Get());
        written += rlen;
        copied = end;
    }
    std::memcpy(out + written, text + copied, sizeof(U) * static_cast<size_t>(n - copied));
    s.MoveFrom(result);
    return firstOnly ? first : count;
}

// ---------------------------------------------------------------------------------------------------------
// Trim, unquote

template <class U>
inline bool IsQuoted(const U* p, int n) {
    return n >= 2 && p[0] == U('"') && p[n - 1] == U('"');
}

// Trims the units of `set` from both ends of [*from, *to).
template <class U>
inline void TrimRange(const U* p, int* from, int* to, const U* set) {
    while (*from < *to && InSet(p[*from], set)) ++*from;
    while (*to > *from && InSet(p[*to - 1], set)) --*to;
}

template <class U>
inline void TrimString(String& s, const U* set, bool left, bool right) {
    const U* p = UnitsOf<U>(s);
    int n = UnitCount<U>(s);
    int from = 0, to = n;
    if (right)
        while (to > 0 && InSet(p[to - 1], set)) --to;
    if (left)
        while (from < to && InSet(p[from], set)) ++from;
    if (to < n) SpliceUnits<U>(s, to, n - to, 0);
    if (from > 0) SpliceUnits<U>(s, 0, from, 0);
}

// Every "" becomes ".
template <class U>
inline void UndoubleQuotes(String& s) {
    const U* p = UnitsOf<U>(s);
    const int n = UnitCount<U>(s);
    int i = 0;
    while (i + 1 < n && !(p[i] == U('"') && p[i + 1] == U('"'))) ++i;
    if (i + 1 >= n) return;
    String out;
    AppendUnits(out, p, i);
    for (; i < n; ++i) {
        AppendUnit(out, p[i]);
        if (p[i] == U('"') && i + 1 < n && p[i + 1] == U('"')) ++i;
    }
    s.MoveFrom(out);
}

// ---------------------------------------------------------------------------------------------------------
// Split

template <class U>
int Split(const String& s, Array<String>& pieces, const U* separators, int flags,
          void (*add)(Array<String>&, String&)) {
    static const U kTrim[] = {U(' '), U('\r'), U('\n'), U('\t'), U(0)};
    const U* text = UnitsOf<U>(s);
    const int n = UnitCount<U>(s);
    if (n <= 0) return 0;
    int produced = 0;
    String piece;

    auto emit = [&]() {
        if (flags & SplitTrim) TrimString<U>(piece, kTrim, true, true);
        if (flags & SplitUnquote) {
            if (IsQuoted(UnitsOf<U>(piece), UnitCount<U>(piece))) {
                SpliceUnits<U>(piece, UnitCount<U>(piece) - 1, 1, 0);
                SpliceUnits<U>(piece, 0, 1, 0);
                if (flags & SplitUndoubleQuotes) UndoubleQuotes<U>(piece);
                if (flags & SplitTrim) TrimString<U>(piece, kTrim, true, true);
            }
        }
        if (!piece.IsEmpty() || (flags & SplitKeepEmpty)) {
            add(pieces, piece);
            ++produced;
        }
        piece.Clear();
    };

    bool inQuote = false;
    int i = 0;
    while (i < n) {
        const U c = text[i];
        if ((flags & SplitBackslashEscape) && c == U('\\') && i + 1 < n) {
            AppendUnit(piece, text[i + 1]);
            i += 2;
            continue;
        }
        if ((flags & SplitSkipQuoted) && c == U('"')) {
            inQuote = !inQuote;
            AppendUnit(piece, c);
            ++i;
            continue;
        }
        if (inQuote) {
            AppendUnit(piece, c);
            ++i;
            continue;
        }
        const bool inSet = InSet(c, separators);
        const bool isNul = (flags & SplitAtNul) && c == U(0);
        const bool isBreak = (flags & SplitAtLineBreaks) && IsBreakUnit(Code(c));
        if (!inSet && !isNul && !isBreak) {
            AppendUnit(piece, c);
            ++i;
            continue;
        }
        if (inSet && (flags & SplitDoubledSeparator) && i + 1 < n && text[i + 1] == c) {
            AppendUnit(piece, c);
            i += 2;
            continue;
        }
        int separatorLength = 1;
        if (isBreak && i + 1 < n && IsBreakUnit(Code(text[i + 1])) && text[i + 1] != c) separatorLength = 2;
        if (flags & SplitKeepSeparator) AppendUnits(piece, text + i, separatorLength);
        emit();
        i += separatorLength;
        if (i == n) {
            // A separator at the end gives a final empty piece (kept with SplitKeepEmpty).
            emit();
            return produced;
        }
    }
    emit();
    return produced;
}

// ---------------------------------------------------------------------------------------------------------
// Number parsing

template <class U>
inline const U* SkipSpace(const U* p) {
    while (IsSpaceUnit(Code(*p))) ++p;
    return p;
}

// Digits with optional thousands separators; returns the digit count and advances p.
template <class U, class Sink>
inline int ReadDigits(const U*& p, int flags, Sink sink) {
    int digits = 0;
    for (;;) {
        unsigned u = Code(*p);
        if (IsDigitUnit(u)) {
            sink(static_cast<int>(u - '0'));
            ++digits;
            ++p;
        } else if ((flags & ParseThousands) && u == ',' && digits > 0 && IsDigitUnit(Code(p[1]))) {
            ++p;
        } else {
            return digits;
        }
    }
}

template <class U>
inline const U* ParseTail(const U* p, int flags) {
    if (flags & ParseSkipTrailingSpace) p = SkipSpace(p);
    if ((flags & ParseEatComma) && *p == U(',')) {
        ++p;
        if (flags & ParseSkipTrailingSpace) p = SkipSpace(p);
    }
    return p;
}

// Integers wrap modulo 2^bits (T is uint32_t or uint64_t).
template <class T, class U>
T ParseInteger(const U*& cursor, int flags, T errorValue) {
    const U* p = cursor;
    if (p == nullptr) return (flags & ParseErrorValue) ? errorValue : 0;
    if (flags & ParseSkipLeadingSpace) p = SkipSpace(p);
    bool negative = false;
    if (!(flags & ParseNoSign) && (*p == U('+') || *p == U('-'))) {
        negative = *p == U('-');
        ++p;
    }
    T value = 0;
    int digits = ReadDigits(p, flags, [&value](int d) { value = static_cast<T>(value * 10u + static_cast<T>(d)); });
    T result;
    if (digits == 0)
        result = (flags & ParseErrorValue) ? errorValue : 0;
    else
        result = negative ? static_cast<T>(T(0) - value) : value;
    cursor = ParseTail(p, flags);
    return result;
}

double DigitsToDouble(const char* digits, int integerDigits, int fractionDigits, int droppedIntegerDigits);

template <class U>
double ParseFloating(const U*& cursor, int flags) {
    const U* p = cursor;
    if (p == nullptr) return (flags & ParseErrorValue) ? ParseErrorFloat : 0.0;
    if (flags & ParseSkipLeadingSpace) p = SkipSpace(p);
    bool negative = false;
    if (!(flags & ParseNoSign) && (*p == U('+') || *p == U('-'))) {
        negative = *p == U('-');
        ++p;
        if (flags & ParseBlanksAfterSign)
            while (*p == U(' ') || *p == U('\t')) ++p;
    }
    // The digits are gathered (at most kRoom of them; surplus integer digits only scale the value, surplus
    // fraction digits are below the precision of a double).
    constexpr int kRoom = 400;
    char digits[kRoom + 1];
    int used = 0, dropped = 0;
    int integerDigits = ReadDigits(p, flags, [&](int d) {
        if (used < kRoom)
            digits[used++] = static_cast<char>('0' + d);
        else
            ++dropped;
    });
    int fractionDigits = 0;  // stored
    bool anyFraction = false;
    if (*p == U('.') && (integerDigits > 0 || IsDigitUnit(Code(p[1])))) {
        ++p;
        while (IsDigitUnit(Code(*p))) {
            anyFraction = true;
            if (used < kRoom) {
                digits[used++] = static_cast<char>(*p);
                ++fractionDigits;
            }
            ++p;
        }
    }
    double result;
    if (integerDigits == 0 && !anyFraction) {
        result = (flags & ParseErrorValue) ? ParseErrorFloat : 0.0;
    } else {
        digits[used] = 0;
        result = DigitsToDouble(digits, used - fractionDigits, fractionDigits, dropped);
        if (negative) result = -result;
    }
    cursor = ParseTail(p, flags);
    return result;
}

}  // namespace text_algo
