#include "builder/lz_encode.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "core/lz_decode.h"
#include "core/lz_format.h"

// Match lengths are found by comparing 8-byte words and locating the first differing byte from the low end.
static_assert(std::endian::native == std::endian::little, "the encoder assumes a little-endian machine");

void Scramble(void* buffer, int length, uint32_t key) {
    Unscramble(buffer, length, key);
}

namespace lz {
namespace {

struct LevelParams {
    unsigned depth;       // tree nodes visited per position
    unsigned nice;        // a match or run this long is taken at once, and the positions it covers are not parsed
    unsigned exactBands;  // literal-run length bands priced exactly (see LiteralRuns)
    bool insertCovered;   // insert every position a long match covers into the tree (else only its last few)
    unsigned windowLog;   // matches reach at most 2^windowLog bytes back; the tree keeps that many positions
    // A large block is searched in two parts at once (see Encode): the second part starts at splitShare/256 of
    // the block (a multiple of 64), after putting every 2^prefillLog-th byte before it into its tree with walks
    // of prefillDepth nodes.
    unsigned splitShare;
    unsigned prefillLog;
    unsigned prefillDepth;
};

LevelParams ParamsFor(Level level) {
    switch (level) {
        case Level::Fast: return {4, 32, 4, false, 25, 140, 3, 4};
        case Level::Dense: return {192, 1024, 16, true, 26, 135, 1, 16};
        case Level::Default: break;
    }
    return {16, 128, 4, true, 25, 144, 2, 4};
}

constexpr uint32_t kInfinite = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kNil = std::numeric_limits<uint32_t>::max();

// The exact bit length of Number(code) holding `value` (the run-time twin of NumberBits).
inline unsigned CodedBits(NumberCode code, uint32_t value) {
    unsigned bits = static_cast<unsigned>(std::bit_width(value));
    unsigned ones = bits <= code.base ? 0 : (bits - code.base + code.step - 1) / code.step;
    return ones + 1 + NumberWidth(code, ones);
}

inline unsigned LiteralRunBits(uint64_t count) {  // prefix and count, without the bytes
    return 1 + CodedBits(kLiteralRunCode, static_cast<uint32_t>(count - kLiteralRunBias));
}
inline unsigned MatchLengthBits(uint32_t length) {
    return CodedBits(kMatchLengthCode, length - kMatchLengthBias);
}
inline unsigned DistanceBits(uint32_t distance) {
    return CodedBits(kDistanceCode, distance - kDistanceBias);
}
inline unsigned MatchBits(uint32_t length, uint32_t distance) {
    return 2 + MatchLengthBits(length) + DistanceBits(distance);
}
inline unsigned FillBits(uint64_t count) {
    return 2 + 8 + CodedBits(kFillCountCode, static_cast<uint32_t>(count - kFillCountBias));
}

// How far a and b agree, from `start` up to `limit`, compared 8 bytes at a time (both lie inside the block for
// `limit` bytes).
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t limit) {
    uint32_t length = start;
    while (length + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) return length + static_cast<uint32_t>(std::countr_zero(x ^ y)) / 8;
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

struct Candidate {
    uint32_t length;
    uint32_t distance;
};

// A binary-tree match finder over a window of the block: one tree per hash of 4 bytes, ordered by the suffix
// that starts at each position, the newest position at the root. Walking down from the root visits older
// positions in order of growing distance, so each new longest match is found at the nearest distance seen for
// it. The nodes live in a ring of window slots (position modulo the window): a node further back than the
// window has had its slot taken by a newer position, so the walk stops before it.
class MatchTree {
public:
    // Below `sparseEnd` (a multiple of 2^sparseLog) only every 2^sparseLog-th position will be inserted.
    MatchTree(const uint8_t* data, uint32_t size, unsigned depth, unsigned windowLog, uint32_t sparseEnd = 0,
              unsigned sparseLog = 0)
        : data_(data), size_(size), depth_(depth) {
        hashBits_ = std::clamp(static_cast<unsigned>(std::bit_width(size)), 12u, 22u);
        head_.assign(size_t{1} << hashBits_, kNil);
        window_ = std::min<uint64_t>(std::bit_ceil(std::max<uint64_t>(size, 1)), uint64_t{1} << windowLog);
        // A tree that holds the whole block needs a node only for each position it may hold, not for the whole
        // ring: the sparse positions share slots packed at the front.
        if (size <= window_) {
            sparseEnd_ = sparseEnd;
            sparseLog_ = sparseLog;
            packed_ = sparseEnd - (sparseEnd >> sparseLog);
        }
        children_.resize((size_t{std::min(size, window_)} - packed_) * 2);
    }

    // Inserts position `pos` (at least 4 bytes before the end) and appends to `out` the matches found, of
    // growing length, each length clipped to its distance (matches never overlap the bytes they produce).
    // `rawLength`/`rawDistance` give the longest match before clipping (0 when none).
    void Find(uint32_t pos, uint32_t lengthLimit, std::vector<Candidate>* out, uint32_t* rawLength,
              uint32_t* rawDistance) {
        Walk<true>(pos, lengthLimit, depth_, out, rawLength, rawDistance);
    }

    // Inserts position `pos` without reporting matches, visiting at most `depth` nodes (the tree's own depth
    // when 0).
    void Insert(uint32_t pos, uint32_t lengthLimit, unsigned depth = 0) {
        Walk<false>(pos, lengthLimit, depth != 0 ? depth : depth_, nullptr, nullptr, nullptr);
    }

    // Positions are inserted in order, so the memory the coming ones touch first is known in advance: the
    // hash bucket a few positions ahead, and the root node (tree entry and bytes) of a position just ahead.
    // The walk itself is a chain of dependent loads; starting these early hides much of their latency.
    void Prefetch(uint32_t pos) const {
        if (size_ - pos > kBucketAhead + 4) PrefetchAddress(&head_[Hash(pos + kBucketAhead)]);
        if (size_ - pos > kRootAhead + 4) {
            uint32_t root = head_[Hash(pos + kRootAhead)];
            if (root != kNil) {
                PrefetchAddress(&children_[Slot(root)]);
                PrefetchAddress(data_ + root);
            }
        }
    }

private:
    static constexpr uint32_t kBucketAhead = 16;
    static constexpr uint32_t kRootAhead = 4;

    static void PrefetchAddress(const void* address) {
#if defined(__GNUC__)
        __builtin_prefetch(address);
#else
        (void)address;
#endif
    }

    size_t Slot(uint32_t pos) const {
        return size_t{(pos < sparseEnd_ ? pos >> sparseLog_ : pos - packed_) & (window_ - 1)} * 2;
    }

    uint32_t Hash(uint32_t pos) const {
        uint32_t v;
        std::memcpy(&v, data_ + pos, 4);
        return (v * 2654435761u) >> (32 - hashBits_);
    }

    template <bool kReport>
    void Walk(uint32_t pos, uint32_t lengthLimit, unsigned depth, std::vector<Candidate>* out, uint32_t* rawLength,
              uint32_t* rawDistance) {
        uint32_t& bucket = head_[Hash(pos)];
        uint32_t match = bucket;
        bucket = pos;
        // Left: the subtree of suffixes smaller than this one; right: larger.
        uint32_t* left = &children_[Slot(pos)];
        uint32_t* right = left + 1;
        uint32_t leftLength = 0, rightLength = 0;
        uint32_t best = kMinMatchLength - 1;
        uint32_t bestRaw = 0, bestRawDistance = 0;
        const uint8_t* current = data_ + pos;
        for (unsigned steps = depth;; --steps) {
            if (match == kNil || steps == 0 || pos - match >= window_) {
                *left = *right = kNil;
                break;
            }
            uint32_t* pair = &children_[Slot(match)];
            const uint8_t* candidate = data_ + match;
            uint32_t length = std::min(leftLength, rightLength);
            if (candidate[length] == current[length]) {
                length = CommonLength(candidate, current, length + 1, lengthLimit);
                if constexpr (kReport) {
                    uint32_t distance = pos - match;
                    uint32_t usable = std::min(length, distance);
                    if (distance >= kMinDistance && usable > best) {
                        out->push_back({usable, distance});
                        best = usable;
                    }
                    if (length > bestRaw) {
                        bestRaw = length;
                        bestRawDistance = distance;
                    }
                }
                if (length == lengthLimit) {
                    // Equal up to the limit: this position takes the old one's place and its subtrees.
                    *left = pair[0];
                    *right = pair[1];
                    break;
                }
            }
            if (candidate[length] < current[length]) {
                *left = match;
                left = pair + 1;
                match = *left;
                leftLength = length;
            } else {
                *right = match;
                right = pair;
                match = *right;
                rightLength = length;
            }
        }
        if constexpr (kReport) {
            *rawLength = bestRaw;
            *rawDistance = bestRawDistance;
        }
    }

    const uint8_t* data_;
    uint32_t size_;
    unsigned depth_;
    unsigned hashBits_;
    uint32_t window_;
    uint32_t sparseEnd_ = 0, packed_ = 0;
    unsigned sparseLog_ = 0;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> children_;
};

// The cheapest way to reach position i with a literal run as the last token: a run from some j < i where the
// parse ends with a match or a fill (a run never follows a run: one longer run is never dearer). The run's
// count costs the same for every length in a band of lengths (1-4, 5-16, 17-64, ... growing by 4), so for
// each band the best j is the minimum of cost[j] - 8j over a sliding window, kept in a monotone queue.
//
// Only the first `exactBands` bands are searched that way. Longer runs start at the j with the least
// cost[j] - 8j among all far enough back, priced at their true length: a run that long saves at most 3 bits per
// band over that choice, and the queues of the wide bands would cost as much time as the rest of the parse.
class LiteralRuns {
public:
    LiteralRuns(uint32_t size, unsigned exactBands) {
        uint64_t low = 1, high = 4;
        while (low <= size && bands_.size() < exactBands) {
            Band band;
            band.low = low;
            band.high = high;
            band.overhead = static_cast<int32_t>(LiteralRunBits(low));
            uint64_t window = std::min<uint64_t>(high - low + 1, uint64_t{size} + 1);
            band.queue.resize(std::bit_ceil(static_cast<size_t>(window)));
            band.mask = static_cast<uint32_t>(band.queue.size() - 1);
            bands_.push_back(std::move(band));
            low = high + 1;
            high *= 4;
        }
        longLow_ = low;
    }

    // Forgets every position, for a parse that starts over at 0.
    void Reset() {
        for (Band& band : bands_) band.head = band.tail = 0;
        longBest_ = {0, std::numeric_limits<int32_t>::max()};
    }

    // The cost of reaching i (1 <= i) with a run, given the final costs costM[0..i-1] of parses that end with
    // a match or a fill. Called once for each i in increasing order.
    uint32_t Step(uint32_t i, const std::vector<uint32_t>& costM) {
        int32_t best = std::numeric_limits<int32_t>::max();
        for (Band& band : bands_) {
            if (band.low > i) break;
            uint32_t j = static_cast<uint32_t>(i - band.low);
            if (costM[j] != kInfinite) {
                int32_t key = Key(costM, j);
                while (band.tail != band.head && band.queue[(band.tail - 1) & band.mask].key >= key) --band.tail;
                band.queue[band.tail++ & band.mask] = {j, key};
            }
            if (i > band.high) {
                uint64_t oldest = i - band.high;
                while (band.tail != band.head && band.queue[band.head & band.mask].position < oldest) ++band.head;
            }
            if (band.tail != band.head)
                best = std::min(best, band.queue[band.head & band.mask].key + band.overhead);
        }
        if (i >= longLow_) {
            uint32_t j = static_cast<uint32_t>(i - longLow_);
            if (costM[j] != kInfinite && Key(costM, j) <= longBest_.key) longBest_ = {j, Key(costM, j)};
            if (longBest_.key != std::numeric_limits<int32_t>::max())
                best = std::min(best, longBest_.key + static_cast<int32_t>(LiteralRunBits(i - longBest_.position)));
        }
        if (best == std::numeric_limits<int32_t>::max()) return kInfinite;
        return static_cast<uint32_t>(best + static_cast<int32_t>(8 * i));
    }

private:
    // Costs stay below 2^31 for inputs up to kMaxCompressInput, so the key fits 32 bits.
    static int32_t Key(const std::vector<uint32_t>& costM, uint32_t j) {
        return static_cast<int32_t>(costM[j] - 8 * j);
    }

    struct Entry {
        uint32_t position;
        int32_t key;  // cost - 8 * position
    };
    struct Band {
        uint64_t low, high;
        int32_t overhead;
        std::vector<Entry> queue;
        uint32_t mask = 0, head = 0, tail = 0;
    };
    std::vector<Band> bands_;
    uint64_t longLow_;
    Entry longBest_ = {0, std::numeric_limits<int32_t>::max()};
};

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

    void Put(uint64_t value, unsigned bits) {  // bits <= 32
        accumulator_ |= (value & ((uint64_t{1} << bits) - 1)) << count_;
        count_ += bits;
        while (count_ >= 8) {
            out_->push_back(static_cast<uint8_t>(accumulator_));
            accumulator_ >>= 8;
            count_ -= 8;
        }
    }

    void PutNumber(NumberCode code, uint32_t value) {
        unsigned ones = NumberOnes(code, value);
        Put((uint64_t{1} << ones) - 1, ones);
        Put(0, 1);
        Put(value, NumberWidth(code, ones));
    }

    void PutBytes(const uint8_t* bytes, size_t count) {
        if (count_ == 0) {
            out_->insert(out_->end(), bytes, bytes + count);
            return;
        }
        for (size_t i = 0; i < count; ++i) Put(bytes[i], 8);
    }

    // Appends every bit `other` holds, its last partial byte included; `other` is left as it was.
    void Append(const BitWriter& other) {
        PutBytes(other.out_->data(), other.out_->size());
        Put(other.accumulator_, other.count_);
    }

    void Finish() {
        if (count_ > 0) out_->push_back(static_cast<uint8_t>(accumulator_));
        accumulator_ = 0;
        count_ = 0;
    }

private:
    std::vector<uint8_t>* out_;
    uint64_t accumulator_ = 0;
    unsigned count_ = 0;
};

enum class TokenKind : uint8_t { Literals, Match, Fill };

struct Token {
    TokenKind kind;
    uint32_t start;     // position in the input
    uint32_t length;    // bytes produced
    uint32_t distance;  // matches only
};

// What the match search found at one position, for the parse. The search depends on the bytes alone, never on
// the parse's costs, so it can run ahead of the parse.
enum class FoundKind : uint8_t {
    Covered,  // inside a long match or run taken whole: not parsed
    Choices,  // `run` equal bytes from here and `count` candidates, by growing distance and growing length
    Whole,    // a long match or run (distance 0) taken whole: one candidate
};

struct Found {
    uint32_t run;
    uint32_t first;  // index of the first candidate in the segment
    uint16_t count;
    FoundKind kind;
};

// The parse works on segments: the positions from `begin` to `end`, whose cheapest tokens are chosen by dynamic
// programming over the segment alone, then, when `hasWhole`, a long token taken whole at `end`. A segment ends
// at the first position parsed after kSegment bytes, or before a token taken whole that reaches beyond its
// arrays. Where segments end depends on the search's results only, so segments are parsed on any thread, in
// any order, and written in order; the working memory of a parse is a few arrays of kSegment entries, whatever
// the block's size. Cutting the paths that cross a segment's end costs a few bits per segment.
constexpr uint32_t kSegment = 1 << 17;

struct Segment {
    uint32_t begin = 0, end = 0;
    std::vector<Found> found;  // one per position from begin to end
    std::vector<Candidate> candidates;
    bool hasWhole = false;
    Candidate whole{};  // distance 0: a fill
    std::vector<Token> tokens;  // the parse's choice, positions counted from begin
};

// The match search: for each position in order, the candidates worth parsing, handed out segment by segment.
class Finder {
public:
    // Searches the positions from `begin` to `end`, for matches that reach back as far as the block's start
    // (the bytes before `begin` are put in the tree first) and end by `end`.
    Finder(const uint8_t* data, uint32_t begin, uint32_t end, LevelParams params)
        : data_(data), size_(end), params_(params), reach_(kSegment + params.nice),
          tree_(data, end, params.depth, params.windowLog, begin, params.prefillLog), begin_(begin),
          runEnd_(begin), i_(begin), segmentBegin_(begin) {
        candidates_.reserve(64);
    }

    // The largest span of positions a parse covers: the segment and a token starting inside it.
    uint32_t Reach() const { return reach_; }

    // Fills the next segment; false when the block has no more.
    bool Next(Segment& seg) {
        if (done_) return false;
        if (!prefilled_) {
            Prefill();
            prefilled_ = true;
        }
        seg.begin = segmentBegin_;
        seg.found.clear();
        seg.candidates.clear();
        seg.tokens.clear();
        seg.hasWhole = false;
        for (;; ++i_) {
            if (!pending_) {
                if (i_ == size_) {
                    seg.end = size_;
                    done_ = true;
                    return true;
                }
                found_ = At(i_);
            }
            pending_ = false;
            if (i_ < seg.begin) continue;  // inside a token taken whole after the segment before
            const uint32_t r = i_ - seg.begin;
            if (found_.kind != FoundKind::Covered && r >= kSegment) {
                seg.end = i_;
                segmentBegin_ = i_;
                pending_ = true;  // this position starts the next segment
                return true;
            }
            if (found_.kind == FoundKind::Whole && uint64_t{r} + kept_[0].length > reach_) {
                seg.end = i_;
                seg.hasWhole = true;
                seg.whole = kept_[0];
                segmentBegin_ = i_ + kept_[0].length;
                ++i_;
                return true;
            }
            Found f = found_;
            f.first = static_cast<uint32_t>(seg.candidates.size());
            seg.candidates.insert(seg.candidates.end(), kept_.begin(), kept_.end());
            seg.found.push_back(f);
        }
    }

private:
    // The bytes before the search's first position go into the tree, so that matches from the search's
    // positions reach them. Only every 2^prefillLog-th position is put in, with a shallow walk: a match that
    // starts between two of them is found one to a few bytes later, a little shorter.
    void Prefill() {
        for (uint32_t i = 0; i < begin_; i += uint32_t{1} << params_.prefillLog) {
            tree_.Prefetch(i);
            tree_.Insert(i, std::min<uint32_t>(params_.nice, size_ - i), params_.prefillDepth);
        }
    }

    // The search at position i: its result, with the candidates kept for the parse in kept_.
    Found At(uint32_t i) {
        kept_.clear();
        const uint32_t remaining = size_ - i;
        const uint32_t lengthLimit = std::min<uint32_t>(params_.nice, remaining);
        const bool hashable = remaining >= 4;
        tree_.Prefetch(i);
        if (i < skipUntil_) {
            // The covered bytes repeat earlier ones, so leaving most of them out of the tree loses little.
            if (hashable && (params_.insertCovered || skipUntil_ - i <= 8)) tree_.Insert(i, lengthLimit);
            return {0, 0, 0, FoundKind::Covered};
        }
        if (i >= runEnd_) {
            runEnd_ = i + 1;
            while (runEnd_ < size_ && data_[runEnd_] == data_[i]) ++runEnd_;
        }
        const uint32_t run = runEnd_ - i;

        std::vector<Candidate>& candidates = candidates_;
        candidates.clear();
        uint32_t rawLength = 0, rawDistance = 0;
        if (hashable) tree_.Find(i, lengthLimit, &candidates, &rawLength, &rawDistance);
        periodic_.Update(i, rawLength, rawDistance);
        periodic_.AddCandidates(i, &candidates);

        uint32_t longest = 0;
        for (const Candidate& c : candidates) longest = std::max(longest, c.length);

        if (run >= params_.nice || longest >= params_.nice) {
            // A long match or run: taken whole, and the positions it covers are not parsed. Candidates that
            // reached the search limit may go on further: extend each (up to its distance) and keep the longest.
            uint32_t length = 0, distance = 0;
            for (const Candidate& c : candidates) {
                if (c.length < longest) continue;
                uint32_t reach =
                    CommonLength(data_ + i - c.distance, data_ + i, c.length, std::min(c.distance, remaining));
                if (reach > length) {
                    length = reach;
                    distance = c.distance;
                }
            }
            if (run >= length) {
                length = run;
                distance = 0;
            } else {
                // Its length is now known in full (up to its distance), so the stretch may grow.
                periodic_.Update(i, length, distance);
            }
            skipUntil_ = i + length;
            kept_.push_back({length, distance});
            return {run, 0, 1, FoundKind::Whole};
        }

        if (candidates.size() > 1) {
            std::sort(candidates.begin(), candidates.end(),
                      [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        }
        // Each length is best taken from the nearest candidate that reaches it: only candidates longer than
        // every nearer one are kept.
        uint32_t covered = kMinMatchLength - 1;
        for (const Candidate& c : candidates) {
            if (c.length <= covered) continue;
            kept_.push_back(c);
            covered = c.length;
        }
        return {run, 0, static_cast<uint16_t>(kept_.size()), FoundKind::Choices};
    }

    // A stretch of the input with a short period (a repeated pattern such as "00 FF 00 FF"): the nearest match
    // there overlaps itself and, clipped to its distance, is short or even unusable (distances below 4). Copies
    // from whole multiples of the period further back reach as far as the stretch allows.
    struct Periodic {
        uint32_t period = 0, start = 0, end = 0;  // [start, end) repeats with this period

        // Takes in the longest match found at i (or one taken whole). A match from a whole number of periods
        // back, starting inside the stretch, extends it (each matched byte repeats one a whole number of periods
        // earlier); a match at least as long as its distance starts a new stretch.
        void Update(uint32_t i, uint32_t rawLength, uint32_t rawDistance) {
            if (rawLength == 0) return;
            if (Continues(i, rawDistance)) {
                end = std::max(end, i + rawLength);
            } else if (rawLength >= rawDistance) {
                period = rawDistance;
                start = i - rawDistance;
                end = i + rawLength;
            }
        }

        bool Continues(uint32_t i, uint32_t distance) const {
            return period != 0 && distance % period == 0 && i <= end && i - start >= distance;
        }

        void AddCandidates(uint32_t i, std::vector<Candidate>* out) const {
            if (period == 0 || i >= end || i - start < 2 * period) return;
            uint32_t most = (i - start) / period;
            uint32_t fewest = (kMinDistance + period - 1) / period;
            uint32_t nearBand = (4095 + kDistanceBias) / period;  // the largest multiple still in the cheapest band
            for (uint32_t m : {fewest, nearBand, most}) {
                if (m < 2 || m > most) continue;
                uint32_t distance = m * period;
                uint32_t length = std::min(distance, end - i);
                if (length >= kMinMatchLength) out->push_back({length, distance});
            }
        }
    };

    const uint8_t* data_;
    uint32_t size_;
    LevelParams params_;
    uint32_t reach_;
    MatchTree tree_;
    std::vector<Candidate> candidates_, kept_;
    uint32_t begin_;
    uint32_t skipUntil_ = 0;
    uint32_t runEnd_;  // end of the current run of equal bytes
    Periodic periodic_;
    uint32_t i_;  // the next position to search
    uint32_t segmentBegin_;
    Found found_{};
    bool pending_ = false;  // found_ is position i_'s, not yet placed
    bool prefilled_ = false;
    bool done_ = false;
};

// The parse of one segment: for every position the cheapest bit count to reach it with a match or fill as the
// last token (costM, with that token in chosenLength/chosenDistance; distance 0 marks a fill) and with a literal
// run as the last token (costLit). Every position is final when the parse reaches it, since tokens only go
// forward.
class Parse {
public:
    // `reach`: the Finder's; `size`: the block's.
    Parse(uint32_t reach, uint32_t size, unsigned exactBands)
        : runs_(std::min(reach, size), exactBands), costM_(size_t{std::min(reach, size)} + 1),
          costLit_(costM_.size()), chosenLength_(costM_.size()), chosenDistance_(costM_.size()) {}

    void Run(Segment& seg) {
        const uint32_t last = seg.end - seg.begin;
        std::fill(costM_.begin(), costM_.end(), kInfinite);
        std::fill(costLit_.begin(), costLit_.end(), kInfinite);
        costM_[0] = 0;
        runs_.Reset();
        seg.tokens.clear();
        for (uint32_t r = 0; r < last; ++r) At(r, seg.found[r], seg.candidates.data());
        if (last > 0) {
            costLit_[last] = runs_.Step(last, costM_);
            Backtrack(last, seg.tokens);
        }
        if (seg.hasWhole)
            seg.tokens.push_back({seg.whole.distance == 0 ? TokenKind::Fill : TokenKind::Match, last,
                                  seg.whole.length, seg.whole.distance});
    }

private:
    void At(uint32_t r, const Found& f, const Candidate* candidates) {
        if (r > 0) costLit_[r] = runs_.Step(r, costM_);
        if (f.kind == FoundKind::Covered) return;
        const uint32_t base = std::min(costM_[r], costLit_[r]);
        const Candidate* c = candidates + f.first;
        if (f.kind == FoundKind::Whole) {
            Relax(r + c->length, base + (c->distance == 0 ? FillBits(c->length) : MatchBits(c->length, c->distance)),
                  c->length, c->distance);
            return;
        }
        uint32_t covered = kMinMatchLength - 1;
        for (const Candidate* end = c + f.count; c != end; ++c) {
            uint32_t distanceCost = base + 2 + DistanceBits(c->distance);
            for (uint32_t length = covered + 1; length <= c->length; ++length)
                Relax(r + length, distanceCost + MatchLengthBits(length), length, c->distance);
            covered = c->length;
        }
        for (uint32_t count = kMinFillCount; count <= f.run; ++count) Relax(r + count, base + FillBits(count), count, 0);
    }

    void Relax(uint32_t target, uint32_t cost, uint32_t length, uint32_t distance) {
        if (cost < costM_[target]) {
            costM_[target] = cost;
            chosenLength_[target] = length;
            chosenDistance_[target] = distance;
        }
    }

    // The cheapest tokens from the segment's start to `pos`.
    void Backtrack(uint32_t pos, std::vector<Token>& tokens) const {
        bool literal = costLit_[pos] < costM_[pos];
        while (pos > 0) {
            if (literal) {
                uint32_t j = pos - 1;
                for (;; --j) {
                    if (costM_[j] != kInfinite &&
                        uint64_t{costM_[j]} + 8 * uint64_t{pos - j} + LiteralRunBits(pos - j) == costLit_[pos])
                        break;
                }
                tokens.push_back({TokenKind::Literals, j, pos - j, 0});
                pos = j;
                literal = false;
            } else {
                uint32_t length = chosenLength_[pos];
                uint32_t distance = chosenDistance_[pos];
                pos -= length;
                tokens.push_back({distance == 0 ? TokenKind::Fill : TokenKind::Match, pos, length, distance});
                literal = costLit_[pos] < costM_[pos];
            }
        }
        std::reverse(tokens.begin(), tokens.end());
    }

    LiteralRuns runs_;
    std::vector<uint32_t> costM_, costLit_, chosenLength_, chosenDistance_;
};

void Emit(const uint8_t* data, const std::vector<Token>& tokens, BitWriter& writer) {
    for (const Token& t : tokens) {
        switch (t.kind) {
            case TokenKind::Literals:
                writer.Put(0, 1);
                writer.PutNumber(kLiteralRunCode, t.length - kLiteralRunBias);
                writer.PutBytes(data + t.start, t.length);
                break;
            case TokenKind::Match:
                writer.Put(0b01, 2);
                writer.PutNumber(kMatchLengthCode, t.length - kMatchLengthBias);
                writer.PutNumber(kDistanceCode, t.distance - kDistanceBias);
                break;
            case TokenKind::Fill:
                writer.Put(0b11, 2);
                writer.Put(data[t.start], 8);
                writer.PutNumber(kFillCountCode, t.length - kFillCountBias);
                break;
        }
    }
}

// One part of a block searched by one finder: its segments go round a ring of slots, are parsed on any thread
// and written in order to the part's own bit stream.
struct Part {
    Part(const uint8_t* data, uint32_t begin, uint32_t end, LevelParams params, size_t slots, std::vector<uint8_t>* out)
        : finder(data, begin, end, params), writer(out), segments(slots), parsed(slots, false) {}

    Finder finder;
    BitWriter writer;
    std::vector<Segment> segments;
    std::vector<bool> parsed;
    size_t searched = 0, nextParse = 0, written = 0;
    bool searching = false, searchDone = false;
};

// Blocks from this size on are searched in two parts.
constexpr uint32_t kSplitMinimum = 8 * kSegment;

// One block on `threads` threads. The match search is one sequence through its part of the block, and takes
// nearly all the time; so a large block is cut in two parts searched at once, the second one's finder first
// putting (a sample of) the bytes before it into its tree so that its matches still reach the whole block. The
// cut depends on the block alone, so the output is the same for any number of threads. A part's search runs
// whenever a thread is free for it and one of its segment slots is free; the other threads parse the segments
// filled. Finished segments are written in order, each part to its own bit stream, the second appended to the
// first at the end. The slots bound the memory whatever the block's size.
void Encode(const uint8_t* data, uint32_t size, LevelParams params, unsigned threads, std::vector<uint8_t>* out) {
    const size_t slots = size_t{threads} * 2 + 1;
    std::vector<uint8_t> secondBytes;
    std::vector<std::unique_ptr<Part>> parts;
    const uint32_t cut =
        size >= kSplitMinimum ? static_cast<uint32_t>(uint64_t{size} * params.splitShare / 256) & ~63u : size;
    parts.push_back(std::make_unique<Part>(data, 0, cut, params, slots, out));
    if (cut < size) parts.push_back(std::make_unique<Part>(data, cut, size, params, slots, &secondBytes));
    std::mutex mutex;
    std::condition_variable changed;

    auto work = [&] {
        Parse parse(parts[0]->finder.Reach(), size, params.exactBands);
        std::unique_lock lock(mutex);
        for (;;) {
            bool didWork = false;
            for (auto& part : parts) {
                Part& p = *part;
                if (p.searching || p.searchDone || p.searched - p.written >= slots) continue;
                p.searching = true;
                Segment& seg = p.segments[p.searched % slots];
                lock.unlock();
                const bool more = p.finder.Next(seg);
                lock.lock();
                p.searching = false;
                if (more) ++p.searched;
                else p.searchDone = true;
                didWork = true;
                break;
            }
            if (!didWork) {
                for (auto& part : parts) {
                    Part& p = *part;
                    if (p.nextParse == p.searched) continue;
                    const size_t k = p.nextParse++;
                    lock.unlock();
                    parse.Run(p.segments[k % slots]);
                    lock.lock();
                    p.parsed[k % slots] = true;
                    while (p.written < p.searched && p.parsed[p.written % slots]) {
                        const Segment& seg = p.segments[p.written % slots];
                        Emit(data + seg.begin, seg.tokens, p.writer);
                        p.parsed[p.written % slots] = false;
                        ++p.written;
                    }
                    didWork = true;
                    break;
                }
            }
            if (didWork) {
                changed.notify_all();
                continue;
            }
            bool finished = true;
            for (auto& part : parts) finished = finished && part->searchDone && part->written == part->searched;
            if (finished) return;
            changed.wait(lock);
        }
    };
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        for (std::thread& t : pool) t.join();
    }
    for (size_t k = 1; k < parts.size(); ++k) parts[0]->writer.Append(parts[k]->writer);
    parts[0]->writer.Finish();
}

unsigned ThreadCount(unsigned threads) {
    return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

bool Compress(const uint8_t* data, size_t size, Level level, std::vector<uint8_t>* out, unsigned threads) {
    out->clear();
    if (size > kMaxCompressInput) return false;
    uint32_t n = static_cast<uint32_t>(size);
    out->reserve(kHeaderSize + size / 4 + 64);
    uint8_t header[kHeaderSize];
    uint32_t magic = kBlockMagic;
    std::memcpy(header, &magic, 4);
    std::memcpy(header + 4, &n, 4);
    out->insert(out->end(), header, header + kHeaderSize);
    if (n == 0) return true;
    Encode(data, n, ParamsFor(level), n <= kSegment ? 1 : ThreadCount(threads), out);
    return true;
}

bool CompressStream(size_t blockCount, Level level, unsigned threads, const BlockReader& read,
                    const BlockWriter& write, const BlockProgress& progress) {
    std::vector<uint8_t> input, output;
    uint64_t done = 0;
    for (size_t k = 0; k < blockCount; ++k) {
        if (!read(k, input) || !Compress(input.data(), input.size(), level, &output, threads) || !write(k, output))
            return false;
        done += input.size();
        if (progress) progress(done);
    }
    return true;
}

std::vector<std::vector<uint8_t>> CompressBlocks(const std::vector<std::span<const uint8_t>>& blocks, Level level,
                                                 unsigned threads, const BlockProgress& progress) {
    std::vector<std::vector<uint8_t>> results(blocks.size());
    for (const auto& block : blocks)
        if (block.size() > kMaxCompressInput) return {};
    uint64_t done = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        Compress(blocks[k].data(), blocks[k].size(), level, &results[k], threads);
        done += blocks[k].size();
        if (progress) progress(done);
    }
    return results;
}

}  // namespace lz
