// The builder's encoder for the payload's compressed block format (core/lz_format.h), and the scrambling step.
//
// The format has no entropy coding, so a token costs exactly its bit length. The encoder finds match
// candidates with a binary-tree match finder over a window of the block and chooses tokens by dynamic
// programming over every position of a segment, minimising the exact bit count for the candidates it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lz {

enum class Level {
    Fast,     // shallow match search: about half the time, a few percent larger
    Default,  // the builder's default
    Dense,    // deep match search and long matches: slowest, smallest
};

// The largest input one Compress call accepts. The encoder's working memory is a match tree of 8 bytes per
// position of its window (the block, at most 32 MiB back; 64 MiB for Dense), a hash table of at most 16 MiB and
// a few MiB per thread for the parse, besides the input and the output. A block of 1 MiB or more is searched in
// two parts at once, each with a tree and a hash table of its own: together about 1.1 times the one tree
// (1.25 for Dense), since the second part's tree holds only a sample of the positions before it.
constexpr size_t kMaxCompressInput = size_t{64} << 20;

// Compresses `size` bytes into a complete block (header and bit stream) in `out`, on up to `threads` threads (0:
// one per processor; the output is the same for any number). False, with `out` empty, only when size is beyond
// kMaxCompressInput.
bool Compress(const uint8_t* data, size_t size, Level level, std::vector<uint8_t>* out, unsigned threads = 1);

// Called with the input bytes of every block done so far, in block order.
using BlockProgress = std::function<void(uint64_t inputDone)>;
// Fills `input` with block k's bytes (at most kMaxCompressInput); false stops the compression as failed.
using BlockReader = std::function<bool(size_t k, std::vector<uint8_t>& input)>;
// Takes block k's compressed bytes; false stops the compression as failed.
using BlockWriter = std::function<bool(size_t k, const std::vector<uint8_t>& compressed)>;

// Compresses `blockCount` independent blocks one after another, each on up to `threads` threads (0: one per
// processor): block k is read, compressed and written before block k + 1 is read, so the memory held is one
// input block, one output block and one encoder, whatever the number of blocks. False when a reader or writer
// said so or a block was too large.
bool CompressStream(size_t blockCount, Level level, unsigned threads, const BlockReader& read,
                    const BlockWriter& write, const BlockProgress& progress = nullptr);

// The same for blocks in memory. The result holds one block per input, in input order; an input beyond
// kMaxCompressInput gives an empty result.
std::vector<std::vector<uint8_t>> CompressBlocks(const std::vector<std::span<const uint8_t>>& blocks, Level level,
                                                 unsigned threads, const BlockProgress& progress = nullptr);

}  // namespace lz

// The builder's side of the scrambling step; the stub undoes it with Unscramble, which is the same operation.
void Scramble(void* buffer, int length, uint32_t key);
