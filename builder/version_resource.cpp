/*
 * Finds the version text of a Windows executable held in memory. ReadVersionText follows the PE
 * headers to the section table, from there to the resource tree, and down its three levels to the
 * version resource. VersionFromResource then walks the nested blocks there, with ReadBlock taking
 * one apart at a time. A "FileVersion" string is preferred, and the numeric version in the root
 * block is the fallback. Offsets are 64-bit positions in the file, and numbers are read through
 * Bytes, which checks them against its size.
 */
#include "builder/version_resource.h"

#include <algorithm>
#include <cstring>

#include "builder/text_encoding.h"
#include "core/little_endian.h"

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// Keeps a reference, so the vector must outlive the object. U16 and U32 give 0 beyond the end;
// where 0 could be a real value, call Has first. At checks nothing.
class Bytes {
public:
    explicit Bytes(const std::vector<uint8_t>& b) : b_(b) {}
    // Comparing with what is left after `offset` avoids the sum offset + n, which could wrap
    // around.
    bool Has(uint64_t offset, uint64_t n) const { return offset <= b_.size() && n <= b_.size() - offset; }
    uint16_t U16(uint64_t o) const { return Has(o, 2) ? LoadLe16(b_.data() + o) : 0; }
    uint32_t U32(uint64_t o) const { return Has(o, 4) ? LoadLe32(b_.data() + o) : 0; }
    const unsigned char* At(uint64_t o) const { return b_.data() + o; }
    size_t Size() const { return b_.size(); }

private:
    const std::vector<uint8_t>& b_;
};

// ReadVersionText fills this by position, so the order of the members matters.
struct Section {
    uint32_t virtualAddress, virtualSize, rawSize, rawPointer;
};

// The file offset of `size` bytes at `rva`, when they lie inside one section's raw data.
std::optional<uint64_t> RvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t size) {
    for (const Section& s : sections) {
        uint64_t start = s.virtualAddress;
        if (rva < start) continue;
        uint64_t within = rva - start;
        // The sum is done in 64 bits and cannot wrap. With a section at address 0x3000 and its raw
        // data at 0x1200, address 0x3050 gives offset 0x1250.
        if (within + size <= s.rawSize) return uint64_t{s.rawPointer} + within;
    }
    return std::nullopt;
}

// One block of the version resource: length, value length, type, a UTF-16 key, then the value and the
// children, each aligned to 4 bytes from the start of the resource.
struct Block {
    std::u16string key;
    // `value`, `children` and `end` are offsets in the file, not relative to the block; `end` is
    // not yet rounded up to the next block.
    uint64_t value = 0, valueBytes = 0;
    uint64_t children = 0, end = 0;
    bool text = false;
};

// `limit` is the end of the enclosing block, which a child may not pass; `base` serves only for
// alignment.
std::optional<Block> ReadBlock(const Bytes& b, uint64_t base, uint64_t offset, uint64_t limit) {
    if (offset + 6 > limit || !b.Has(offset, 6)) return std::nullopt;
    uint16_t length = b.U16(offset);
    uint16_t valueLength = b.U16(offset + 2);
    Block block;
    block.text = b.U16(offset + 4) == 1;
    // Refusing lengths below the 6 header bytes also keeps the callers' loops moving: a block of
    // length 0 would be read again and again.
    if (length < 6 || offset + length > limit) return std::nullopt;
    block.end = offset + length;
    uint64_t p = offset + 6;
    for (;;) {
        if (p + 2 > block.end) return std::nullopt;
        char16_t c = static_cast<char16_t>(b.U16(p));
        p += 2;
        if (c == 0) break;
        block.key += c;
    }
    // Rounds up relative to the resource, not the file: with `base` 102, offset 109 becomes 110.
    auto align = [&](uint64_t x) { return base + ((x - base + 3) & ~uint64_t{3}); };
    block.value = align(p);
    // For text the length field counts UTF-16 units, otherwise bytes.
    block.valueBytes = block.text ? uint64_t{valueLength} * 2 : valueLength;
    // A value that claims more than its block is cut at the block's end, and one that would start
    // beyond it counts as empty.
    if (block.value + block.valueBytes > block.end) block.valueBytes = block.value > block.end ? 0 : block.end - block.value;
    block.children = align(block.value + block.valueBytes);
    return block;
}

std::optional<std::string> VersionFromResource(const Bytes& b, uint64_t base, uint64_t size) {
    // The resource's own size may claim more than the file holds (a cut or damaged file).
    uint64_t limit = std::min<uint64_t>(base + size, b.Size());
    auto root = ReadBlock(b, base, base, limit);
    if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;

    std::string fixed;
    if (root->valueBytes >= 52 && b.U32(root->value) == kFixedFileInfoSignature) {
        uint32_t ms = b.U32(root->value + 8), ls = b.U32(root->value + 12);
        fixed = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
                "." + std::to_string(ls & 0xFFFF);
    }
    // StringFileInfo -> string tables -> strings; the first "FileVersion" wins.
    for (uint64_t p = root->children; p < root->end;) {
        auto info = ReadBlock(b, base, p, root->end);
        // A damaged block ends the walk at its level only; what was found before, such as `fixed`,
        // still counts.
        if (!info) break;
        if (info->key == u"StringFileInfo") {
            for (uint64_t t = info->children; t < info->end;) {
                auto table = ReadBlock(b, base, t, info->end);
                if (!table) break;
                for (uint64_t s = table->children; s < table->end;) {
                    auto entry = ReadBlock(b, base, s, table->end);
                    if (!entry) break;
                    if (entry->key == u"FileVersion" && entry->valueBytes >= 2) {
                        size_t units = static_cast<size_t>(entry->valueBytes / 2);
                        std::string text = Utf16LeToCp1252(b.At(entry->value), units);
                        // The stored length may include the terminating zero or padding, so the
                        // text ends at the first zero.
                        text = text.substr(0, text.find('\0'));
                        std::string normalized = NormalizeVersionText(text);
                        // An empty string does not win; the search goes on to the next one.
                        if (!normalized.empty()) return normalized;
                    }
                    // Blocks start on 4-byte boundaries from `base`, but a block's length leaves
                    // out the padding after it.
                    s = base + ((entry->end - base + 3) & ~uint64_t{3});
                }
                t = base + ((table->end - base + 3) & ~uint64_t{3});
            }
        }
        p = base + ((info->end - base + 3) & ~uint64_t{3});
    }
    if (fixed.empty()) return std::nullopt;
    return fixed;
}

}  // namespace

std::string NormalizeVersionText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
        out += c == ',' ? '.' : c;
    }
    return out;
}

std::optional<std::string> ReadVersionText(const std::vector<uint8_t>& file) {
    Bytes b(file);
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
    uint64_t pe = b.U32(60);
    // 24 bytes cover the 4-byte signature and the 20-byte file header, whose fields are read next.
    if (!b.Has(pe, 24) || std::memcmp(b.At(pe), "PE\0\0", 4) != 0) return std::nullopt;
    uint16_t sectionCount = b.U16(pe + 6);
    uint16_t optionalSize = b.U16(pe + 20);
    uint64_t optional = pe + 24;
    uint16_t magic = b.U16(optional);
    uint64_t directories;
    uint32_t directoryCount;
    // 0x10B marks PE32 and 0x20B PE32+, whose wider fields move the data directories 16 bytes
    // further on.
    if (magic == 0x10B) {
        directoryCount = b.U32(optional + 92);
        directories = optional + 96;
    } else if (magic == 0x20B) {
        directoryCount = b.U32(optional + 108);
        directories = optional + 112;
    } else {
        return std::nullopt;
    }
    // The resource table is directory number 2, and at 8 bytes each it starts at 2 * 8 = 16.
    if (directoryCount <= 2 || !b.Has(directories + 16, 8)) return std::nullopt;
    uint32_t resourceRva = b.U32(directories + 16);
    uint32_t resourceSize = b.U32(directories + 20);

    std::vector<Section> sections;
    uint64_t table = optional + optionalSize;
    // A cut section table ends the loop, and the sections read so far are used.
    for (int i = 0; i < sectionCount && b.Has(table + 40 * uint64_t(i), 40); ++i) {
        uint64_t s = table + 40 * uint64_t(i);
        sections.push_back({b.U32(s + 12), b.U32(s + 8), b.U32(s + 16), b.U32(s + 20)});
    }
    auto root = RvaToOffset(sections, resourceRva, 16);
    if (!root || resourceSize < 16) return std::nullopt;

    // Three levels: type, name, language. Offsets inside the tree are relative to its root; the high bit of an
    // entry's offset marks a subdirectory.
    auto entries = [&](uint64_t directory, std::vector<std::pair<uint32_t, uint32_t>>& out) {
        out.clear();
        if (!b.Has(directory, 16)) return;
        uint32_t n = uint32_t{b.U16(directory + 12)} + b.U16(directory + 14);
        // The cap bounds the work when a damaged directory claims a huge number of entries.
        for (uint32_t i = 0; i < n && i < 4096 && b.Has(directory + 16 + 8 * uint64_t(i), 8); ++i)
            out.emplace_back(b.U32(directory + 16 + 8 * uint64_t(i)), b.U32(directory + 20 + 8 * uint64_t(i)));
    };
    std::vector<std::pair<uint32_t, uint32_t>> list;
    entries(*root, list);
    uint64_t level = 0;
    bool found = false;
    for (auto& [id, offset] : list)
        if (id == kRtVersion && (offset & 0x80000000u)) {
            level = *root + (offset & 0x7FFFFFFFu);
            found = true;
            break;
        }
    if (!found) return std::nullopt;
    // The first name and then the first language are taken. The name entry must lead to a
    // subdirectory and the language entry to data; anything else is refused.
    for (int depth = 0; depth < 2; ++depth) {
        entries(level, list);
        if (list.empty()) return std::nullopt;
        uint32_t offset = list.front().second;
        bool isDirectory = (offset & 0x80000000u) != 0;
        if (isDirectory != (depth == 0)) return std::nullopt;
        level = *root + (offset & 0x7FFFFFFFu);
    }
    if (!b.Has(level, 16)) return std::nullopt;
    // Unlike the offsets inside the tree, this is an address in the loaded image, so it goes
    // through the section table again.
    uint32_t dataRva = b.U32(level), dataSize = b.U32(level + 4);
    auto data = RvaToOffset(sections, dataRva, dataSize);
    if (!data) return std::nullopt;
    return VersionFromResource(b, *data, dataSize);
}
