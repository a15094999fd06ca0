// The builder's encoder for the payload's compressed block format (core/lz_format.h), and the scrambling step.
//
// The format has no entropy coding, so a token costs exactly its bit length. The encoder finds match
// candidates with a binary-tree match finder over the whole block and chooses tokens by dynamic programming
// over every position, minimising the exact bit count of the block for the candidates it found.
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

// The largest input one Compress call accepts. The encoder keeps about 24 bytes of working memory per input
// byte; archive blocks are a few MiB, so this only bounds unreasonable requests.
constexpr size_t kMaxCompressInput = size_t{64} << 20;

// Compresses `size` bytes into a complete block (header and bit stream) in `out`. False, with `out` empty, only
// when size is beyond kMaxCompressInput.
bool Compress(const uint8_t* data, size_t size, Level level, std::vector<uint8_t>* out);

// Called with the input bytes of every block done so far, from the thread that finished the block.
using BlockProgress = std::function<void(uint64_t inputDone)>;

// Compresses independent blocks on up to `threads` threads (0: one per processor). The result holds one block
// per input, in input order; an input beyond kMaxCompressInput gives an empty result.
std::vector<std::vector<uint8_t>> CompressBlocks(const std::vector<std::span<const uint8_t>>& blocks, Level level,
                                                 unsigned threads, const BlockProgress& progress = nullptr);

}  // namespace lz

// The builder's side of the scrambling step; the stub undoes it with Unscramble, which is the same operation.
void Scramble(void* buffer, int length, uint32_t key);
