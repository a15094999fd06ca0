// The LZ block format on the benchmark corpus: compressed size per level and block size, compression time,
// and decoding speed beside a plain memcpy of the same bytes measured in the same run. Prints figures only.
//
// Usage: bw_lz_bench [CORPUS_DIR] [--levels fast,default,dense] [--blocks 8,32] [--per-file] [--threads N]
//                    [--repeat N] [--limit MiB]
// The corpus is rebuilt by make_corpus.sh (shared/bench beside the repository); its files are concatenated in
// sorted path order and cut into blocks of the given sizes in MiB, as the builder cuts its archive. Sizes are
// given as a share of the file data; bench/corpus-compare.sh prints gzip -9 and xz -9 of a tar of the same files.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "builder/lz_encode.h"
#include "core/lz_decode.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct Options {
    std::string corpus = "/tmp/corpus";
    std::vector<lz::Level> levels = {lz::Level::Fast, lz::Level::Default, lz::Level::Dense};
    std::vector<size_t> blockMiB = {8, 32};
    bool perFile = false;
    unsigned threads = 2;
    int repeat = 5;
    size_t limitMiB = 0;  // 0: the whole corpus
};

const char* LevelName(lz::Level level) {
    switch (level) {
        case lz::Level::Fast: return "fast";
        case lz::Level::Default: return "default";
        case lz::Level::Dense: return "dense";
    }
    return "?";
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--levels" && hasValue) {
            o->levels.clear();
            for (const std::string& name : SplitCommas(argv[++i])) {
                if (name == "fast") o->levels.push_back(lz::Level::Fast);
                else if (name == "default") o->levels.push_back(lz::Level::Default);
                else if (name == "dense") o->levels.push_back(lz::Level::Dense);
                else return false;
            }
        } else if (arg == "--blocks" && hasValue) {
            o->blockMiB.clear();
            for (const std::string& size : SplitCommas(argv[++i])) {
                long v = std::strtol(size.c_str(), nullptr, 10);
                if (v <= 0 || v > 64) return false;
                o->blockMiB.push_back(static_cast<size_t>(v));
            }
        } else if (arg == "--per-file") {
            o->perFile = true;
        } else if (arg == "--threads" && hasValue) {
            o->threads = static_cast<unsigned>(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
        } else if (arg == "--limit" && hasValue) {
            o->limitMiB = static_cast<size_t>(std::max(0L, std::strtol(argv[++i], nullptr, 10)));
        } else if (arg == "--repeat" && hasValue) {
            o->repeat = std::max(1, static_cast<int>(std::strtol(argv[++i], nullptr, 10)));
        } else if (!arg.empty() && arg[0] != '-') {
            o->corpus = arg;
        } else {
            return false;
        }
    }
    return true;
}

struct Corpus {
    std::vector<uint8_t> bytes;
    std::vector<size_t> fileSizes;
};

bool LoadCorpus(const std::string& dir, Corpus* corpus) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) return false;
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) paths.push_back(fs::relative(entry.path(), dir).generic_string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        std::ifstream in(fs::path(dir) / path, std::ios::binary);
        std::vector<char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        corpus->bytes.insert(corpus->bytes.end(), content.begin(), content.end());
        corpus->fileSizes.push_back(content.size());
    }
    return !paths.empty();
}

std::vector<std::span<const uint8_t>> CutBlocks(const Corpus& corpus, size_t blockSize) {
    std::vector<std::span<const uint8_t>> blocks;
    std::span<const uint8_t> all(corpus.bytes);
    for (size_t pos = 0; pos < all.size(); pos += blockSize)
        blocks.push_back(all.subspan(pos, std::min(blockSize, all.size() - pos)));
    return blocks;
}

std::vector<std::span<const uint8_t>> FileBlocks(const Corpus& corpus) {
    std::vector<std::span<const uint8_t>> blocks;
    size_t pos = 0;
    for (size_t size : corpus.fileSizes) {
        blocks.push_back(std::span<const uint8_t>(corpus.bytes).subspan(pos, size));
        pos += size;
    }
    return blocks;
}

// Decodes every block into `scratch` (the decoder's speed, not the allocator's) and compares with the input.
bool VerifyBlocks(const std::vector<std::span<const uint8_t>>& blocks, const std::vector<std::vector<uint8_t>>& packed,
                  std::vector<uint8_t>* scratch) {
    for (size_t k = 0; k < blocks.size(); ++k) {
        scratch->resize(std::max<size_t>(blocks[k].size(), 1));
        int32_t n = 0;
        if (!lz::ReadDecodedLength(packed[k].data(), packed[k].size(), &n) || size_t(n) != blocks[k].size())
            return false;
        if (!lz::DecodeInto(packed[k].data(), packed[k].size(), scratch->data(), n)) return false;
        if (!blocks[k].empty() && std::memcmp(scratch->data(), blocks[k].data(), blocks[k].size()) != 0)
            return false;
    }
    return true;
}

struct Speeds {
    double decodeSeconds = 1e30, copySeconds = 1e30;
};

// Best of `repeat` runs of decoding all blocks, and of copying the same number of bytes block by block.
Speeds MeasureSpeeds(const std::vector<std::span<const uint8_t>>& blocks,
                     const std::vector<std::vector<uint8_t>>& packed, int repeat) {
    size_t largest = 1;
    for (const auto& b : blocks) largest = std::max(largest, b.size());
    std::vector<uint8_t> out(largest);
    Speeds s;
    for (int r = 0; r < repeat; ++r) {
        auto t0 = Clock::now();
        for (size_t k = 0; k < blocks.size(); ++k)
            lz::DecodeInto(packed[k].data(), packed[k].size(), out.data(), static_cast<int32_t>(blocks[k].size()));
        auto t1 = Clock::now();
        for (size_t k = 0; k < blocks.size(); ++k) std::memcpy(out.data(), blocks[k].data(), blocks[k].size());
        auto t2 = Clock::now();
        // Keep the copies observable so they are not optimised away.
        if (out[largest / 2] == 0x5A && out[0] == 0xA5) std::fputs("", stdout);
        s.decodeSeconds = std::min(s.decodeSeconds, Seconds(t0, t1));
        s.copySeconds = std::min(s.copySeconds, Seconds(t1, t2));
    }
    return s;
}

void RunCase(const char* label, const std::vector<std::span<const uint8_t>>& blocks, lz::Level level,
             const Options& o, size_t total) {
    auto t0 = Clock::now();
    std::clock_t c0 = std::clock();
    std::vector<std::vector<uint8_t>> packed = lz::CompressBlocks(blocks, level, o.threads);
    std::clock_t c1 = std::clock();
    auto t1 = Clock::now();
    // Processor time of all threads: steadier than the wall time on a machine shared with other work.
    double cpu = static_cast<double>(c1 - c0) / CLOCKS_PER_SEC;
    size_t packedBytes = 0;
    for (const auto& p : packed) packedBytes += p.size();
    std::vector<uint8_t> scratch;
    bool ok = packed.size() == blocks.size() && VerifyBlocks(blocks, packed, &scratch);
    Speeds s = MeasureSpeeds(blocks, packed, o.repeat);
    double mb = static_cast<double>(total) / 1e6;
    std::printf("%-8s %-9s %11zu  %6.2f%%  %6.1f s  %6.1f s  %6.0f MB/s  %6.0f MB/s  1/%-5.1f %s\n", LevelName(level),
                label, packedBytes, 100.0 * static_cast<double>(packedBytes) / static_cast<double>(total),
                Seconds(t0, t1), cpu, mb / s.decodeSeconds, mb / s.copySeconds, s.decodeSeconds / s.copySeconds,
                ok ? "" : "ROUND TRIP FAILED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: bw_lz_bench [CORPUS_DIR] [--levels fast,default,dense] [--blocks 8,32] [--per-file]\n"
                     "                   [--threads N] [--repeat N] [--limit MiB]\n");
        return 2;
    }
    Corpus corpus;
    if (!LoadCorpus(o.corpus, &corpus)) {
        std::printf("bw_lz_bench: no corpus at %s; make it with: bash make_corpus.sh %s\n", o.corpus.c_str(),
                    o.corpus.c_str());
        return 0;
    }
    if (o.limitMiB != 0 && corpus.bytes.size() > (o.limitMiB << 20)) {
        // Only the first bytes (for quick comparisons); the per-file blocks end where the bytes do.
        corpus.bytes.resize(o.limitMiB << 20);
        size_t sum = 0, kept = 0;
        while (kept < corpus.fileSizes.size() && sum + corpus.fileSizes[kept] <= corpus.bytes.size())
            sum += corpus.fileSizes[kept++];
        corpus.fileSizes.resize(kept);
        corpus.fileSizes.push_back(corpus.bytes.size() - sum);
    }
    size_t total = corpus.bytes.size();
    std::printf("corpus %s: %zu files, %zu bytes; compression on %u threads; speeds are the best of %d runs\n",
                o.corpus.c_str(), corpus.fileSizes.size(), total, o.threads, o.repeat);
    std::printf("%-8s %-9s %11s  %7s  %8s  %8s  %11s  %11s  %s\n", "level", "blocks", "bytes", "size", "wall",
                "cpu", "decode", "memcpy", "decode/memcpy");
    for (lz::Level level : o.levels) {
        for (size_t mib : o.blockMiB) {
            std::string label = std::to_string(mib) + " MiB";
            RunCase(label.c_str(), CutBlocks(corpus, mib << 20), level, o, total);
        }
        if (o.perFile) RunCase("per file", FileBlocks(corpus), level, o, total);
    }
    return 0;
}
