/*
 * Reads the resource section of a Windows program image into a tree in memory, edits the tree and
 * writes it back into the image. Control runs from ReadResources through SetIcon, SetBitmap,
 * SetVersion and SetExecutionLevel to ReplaceResources, which lays the section out afresh with
 * WriteResourceSection and moves what follows it. The edits touch just the tree, so the image
 * stays as it was until ReplaceResources succeeds. SetIcon, SetBitmap and SetVersion look up the
 * language of what they replace, and SetExecutionLevel needs an existing manifest, so the tree has
 * to be filled by ReadResources first. SummarizeResources takes the same tree and turns it into
 * readable texts.
 */
#include "builder/resources.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "core/little_endian.h"
#include "core/pe_image.h"
#include "core/text_encoding.h"

namespace pe {

namespace {

constexpr size_t kOptionalHeader = 24;  // from the PE header
// Offsets from the start of the optional header; these four fields sit at the same place in PE32
// and PE32+, so no case for the image kind is needed where they are used.
constexpr size_t kOhSizeOfInitializedData = 8, kOhSectionAlignment = 32, kOhFileAlignment = 36, kOhSizeOfImage = 56;
constexpr unsigned kResourceDirectory = 2, kRelocationDirectory = 5;
// Offsets inside one entry of the section table.
constexpr size_t kShVirtualSize = 8, kShVirtualAddress = 12, kShSizeOfRawData = 16, kShPointerToRawData = 20;
// The high bit of a directory entry's two fields: in the first it marks a text name instead of a
// number, in the second a further directory instead of a data entry. The other 31 bits are an
// offset from the start of the resource section.
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr int kMaxEntries = 65536;

// Returns false whatever happens, so a caller can store the reason and leave in one statement;
// `error` may be null.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Rounds up to a multiple of `alignment`, which must not be 0 but need not be a power of two:
// 0x2345 with 0x200 gives 0x2400. The 64-bit type keeps the addition from wrapping for 32-bit
// sizes near the top of their range.
uint64_t AlignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// The headers' places: the data directories and the section table.
struct Headers {
    // File offset of the PE signature; the other places are derived from it.
    uint32_t pe = 0;
    size_t optional = 0;
    size_t directories = 0;  // file offset of the first data directory entry
    uint32_t directoryCount = 0;
    size_t sections = 0;
    int sectionCount = 0;
};

bool ReadHeaders(std::span<const uint8_t> b, Headers* h, std::string* error) {
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return Fail(error, "not a Windows program");
    h->pe = LoadLe32(b.data() + kPeHeaderOffsetField);
    // The range check on the offset comes before the sum, so the sum cannot wrap. The 112 bytes
    // reach past the directory count in both image kinds, so the reads of the magic and the count
    // below stay inside the file.
    if (h->pe < kPeMinHeaderOffset || h->pe > kPeMaxHeaderOffset || h->pe + kOptionalHeader + 112 > b.size() ||
        std::memcmp(b.data() + h->pe, "PE\0\0", 4) != 0)
        return Fail(error, "no PE header");
    h->optional = h->pe + kOptionalHeader;
    const uint16_t magic = LoadLe16(b.data() + h->optional);
    // PE32+ has wider address fields, which push the directory count from offset 92 to 108; the
    // directories start right after that 4-byte count.
    const size_t countField = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
    if (countField == 0) return Fail(error, "neither a PE32 nor a PE32+ image");
    const uint16_t optionalSize = LoadLe16(b.data() + h->pe + kPeSizeOfOptionalHeader);
    h->directoryCount = LoadLe32(b.data() + h->optional + countField);
    h->directories = h->optional + countField + 4;
    // The section table's place follows from the stored size of the optional header, not from a
    // fixed size, because that header varies in length.
    h->sections = h->optional + optionalSize;
    h->sectionCount = LoadLe16(b.data() + h->pe + kPeNumberOfSections);
    // A count above 5 means that the entries for the resources (2) and the relocations (5) both
    // exist, so Directory can be called for either without a check of its own.
    if (h->directoryCount <= kRelocationDirectory || h->directories + 8 * h->directoryCount > h->sections ||
        h->sections + kPeSectionEntrySize * static_cast<size_t>(h->sectionCount) > b.size())
        return Fail(error, "the headers are too short");
    return true;
}

// Each data directory entry is 8 bytes, the RVA first and the size after it. An RVA of 0 means
// that the image has no such directory.
uint32_t Directory(std::span<const uint8_t> b, const Headers& h, unsigned index, uint32_t* size = nullptr) {
    if (size) *size = LoadLe32(b.data() + h.directories + 8 * index + 4);
    return LoadLe32(b.data() + h.directories + 8 * index);
}

size_t Section(const Headers& h, int index) { return h.sections + kPeSectionEntrySize * static_cast<size_t>(index); }

// The file offset of an RVA inside a section's raw data, with `length` bytes readable there; 0 when none.
size_t FileOffset(std::span<const uint8_t> b, const Headers& h, uint32_t rva, size_t length) {
    for (int i = 0; i < h.sectionCount; ++i) {
        const uint8_t* s = b.data() + Section(h, i);
        const uint32_t va = LoadLe32(s + kShVirtualAddress), raw = LoadLe32(s + kShSizeOfRawData);
        const uint32_t at = LoadLe32(s + kShPointerToRawData);
        // `rva >= va` has to be tested first, or the subtraction would wrap. The sums are done in
        // 64 bits for the same reason. With a section at RVA 0x3000 and raw data at 0x1800, RVA
        // 0x3010 gives file offset 0x1810.
        if (rva >= va && uint64_t{rva} - va + length <= raw && uint64_t{at} + (rva - va) + length <= b.size())
            return at + (rva - va);
    }
    // 0 can stand for "not found" because offset 0 holds the MZ header, not section data.
    return 0;
}

// Walks the fixed three levels of a resource directory. Offsets in the directory count from its
// root, while the data entries hold RVAs, so the first are checked against `size_` and the second
// go through FileOffset.
class TreeReader {
public:
    // FileOffset is asked for the whole directory size at once. When it succeeds, an offset below
    // `size_` is also inside the file, which is what the later checks rely on.
    TreeReader(std::span<const uint8_t> b, const Headers& h, uint32_t rootRva, uint32_t rootSize)
        : b_(b), h_(h), root_(FileOffset(b, h, rootRva, rootSize)), size_(rootSize) {}

    bool Read(ResourceTree* tree, std::string* error) {
        if (root_ == 0 || size_ < 16) return Fail(error, "the resource directory lies outside the file");
        // One list per level: Entries appends and does not clear, so the inner two are emptied
        // before each use.
        std::vector<std::pair<ResourceName, uint32_t>> types, names, languages;
        if (!Entries(0, &types, error)) return false;
        for (const auto& [type, typeDir] : types) {
            if (!(typeDir & kSubdirectory)) return Fail(error, "a resource type without a directory");
            names.clear();
            if (!Entries(typeDir & ~kSubdirectory, &names, error)) return false;
            for (const auto& [name, nameDir] : names) {
                if (!(nameDir & kSubdirectory)) return Fail(error, "a resource name without a directory");
                languages.clear();
                if (!Entries(nameDir & ~kSubdirectory, &languages, error)) return false;
                for (const auto& [language, dataEntry] : languages) {
                    // The high bit is tested first; without it the offset is below 0x80000000, so
                    // adding 16 cannot wrap.
                    if ((dataEntry & kSubdirectory) || dataEntry + 16 > size_)
                        return Fail(error, "a resource deeper than type, name and language");
                    const uint8_t* d = b_.data() + root_ + dataEntry;
                    const uint32_t rva = LoadLe32(d), length = LoadLe32(d + 4);
                    // The data's address is an RVA of the image and may lie in another section
                    // than the directory, so it is looked up over all sections.
                    const size_t at = FileOffset(b_, h_, rva, length);
                    // An empty resource is accepted even if its address leads nowhere; it is
                    // stored as an empty vector.
                    if (at == 0 && length != 0) return Fail(error, "a resource's data lies outside the file");
                    (*tree)[type][name][language.id].assign(b_.data() + at, b_.data() + at + length);
                }
            }
        }
        return true;
    }

private:
    // Reads one directory: a 16-byte header with the counts of named and numbered entries at 12
    // and 14, then 8 bytes per entry. It adds pairs of the name and the raw second field, and
    // leaves it to Read to judge the high bit for the level it is at.
    bool Entries(uint32_t offset, std::vector<std::pair<ResourceName, uint32_t>>* out, std::string* error) {
        // An offset may be used once in the whole tree, so two entries that share one directory
        // are refused as well as real loops.
        if (!visited_.insert(offset).second) return Fail(error, "the resource directory loops");
        if (uint64_t{offset} + 16 > size_) return Fail(error, "a resource directory lies outside the section");
        const uint8_t* d = b_.data() + root_ + offset;
        const int count = LoadLe16(d + 12) + LoadLe16(d + 14);
        // The sum of two 16-bit counts can reach 131070, hence the separate limit. The whole table
        // is checked here, so the loop below needs no check per entry.
        if (count > kMaxEntries || uint64_t{offset} + 16 + 8ull * count > size_)
            return Fail(error, "a resource directory runs outside the section");
        for (int i = 0; i < count; ++i) {
            const uint8_t* e = d + 16 + 8 * i;
            ResourceName name;
            const uint32_t n = LoadLe32(e);
            if (n & kSubdirectory) {
                const uint32_t at = n & ~kSubdirectory;
                if (uint64_t{at} + 2 > size_) return Fail(error, "a resource name lies outside the section");
                // The length counts UTF-16 units, not bytes, and is followed by the text without a
                // terminator.
                const uint16_t length = LoadLe16(b_.data() + root_ + at);
                if (uint64_t{at} + 2 + 2ull * length > size_) return Fail(error, "a resource name runs outside the section");
                for (uint16_t c = 0; c < length; ++c) name.name.push_back(LoadLe16(b_.data() + root_ + at + 2 + 2 * c));
                // An empty `name` marks a numbered entry in ResourceName, so a text name of length
                // 0 gets a placeholder; otherwise it would turn into number 0.
                if (name.name.empty()) name.name.push_back(u'?');
            } else {
                name.id = static_cast<uint16_t>(n);
            }
            out->emplace_back(std::move(name), LoadLe32(e + 4));
        }
        return true;
    }

    std::span<const uint8_t> b_;
    // Held by reference: the Headers object has to outlive the reader.
    const Headers& h_;
    size_t root_;
    uint32_t size_;
    std::set<uint32_t> visited_;
};

// Put16 and Put32 overwrite bytes that must already exist in `out`; the Append functions below
// grow it.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) { StoreLe16(out.data() + at, v); }
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { StoreLe32(out.data() + at, v); }

void Append16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Append32(std::vector<uint8_t>& out, uint32_t v) {
    Append16(out, static_cast<uint16_t>(v));
    Append16(out, static_cast<uint16_t>(v >> 16));
}
void AlignTo(std::vector<uint8_t>& out, size_t alignment) {
    while (out.size() % alignment) out.push_back(0);
}

// The length is passed on both ways, so neither conversion depends on a terminator.
std::string Utf8(const std::u16string& text) {
    const String utf8 = WideToUtf8(text.c_str(), static_cast<int>(text.size()));
    return std::string(utf8.Text(), static_cast<size_t>(utf8.Length()));
}

// The language of an existing resource, so that a replacement keeps it (US English when there is none).
uint16_t LanguageOf(const ResourceTree& tree, uint16_t type, uint16_t id) {
    auto t = tree.find(ResourceName{type, {}});
    if (t != tree.end()) {
        auto n = t->second.find(ResourceName{id, {}});
        // With several languages this is the lowest number, since the map is sorted.
        if (n != t->second.end() && !n->second.empty()) return n->second.begin()->first;
    }
    return 0x409;
}

void Put(ResourceTree& tree, uint16_t type, uint16_t id, std::vector<uint8_t> data) {
    // The language has to be read before the entry is cleared. Clearing drops the other languages
    // too, so no old variant is left beside the new data.
    const uint16_t language = LanguageOf(tree, type, id);
    ResourceLanguages& languages = tree[ResourceName{type, {}}][ResourceName{id, {}}];
    languages.clear();
    languages[language] = std::move(data);
}

// One node of the version information: its header, key, value and children, aligned to 4 bytes.
std::vector<uint8_t> VersionNode(const std::u16string& key, const std::vector<uint8_t>& value, bool text,
                                 const std::vector<std::vector<uint8_t>>& children) {
    // Room for three 16-bit fields (total length, value length, type) that are filled in last,
    // when the sizes are known.
    std::vector<uint8_t> out(6, 0);
    for (char16_t c : key) Append16(out, c);
    Append16(out, 0);
    AlignTo(out, 4);
    out.insert(out.end(), value.begin(), value.end());
    for (const auto& child : children) {
        // Padding goes before a child and not after the last one, so the node's length leaves out
        // trailing padding. As each child starts on a multiple of 4 in its parent, alignment
        // counted from the child's own start still holds in the finished block.
        AlignTo(out, 4);
        out.insert(out.end(), child.begin(), child.end());
    }
    // For the key "Translation" with a 4-byte value: 6 + 24 bytes make 30, padding brings that to
    // 32, and the value ends at 36, which is the length stored.
    Put16(out, 0, static_cast<uint16_t>(out.size()));
    // A text value is counted in UTF-16 units including its terminator, a binary one in bytes.
    Put16(out, 2, static_cast<uint16_t>(text ? value.size() / 2 : value.size()));
    Put16(out, 4, text ? 1 : 0);
    return out;
}

std::vector<uint8_t> TextValue(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) Append16(out, c);
    Append16(out, 0);
    return out;
}

// Up to four numbers of a version text ("2.1.0 beta" gives 2, 1, 0, 0).
void VersionNumbers(const std::u16string& text, uint16_t parts[4]) {
    int part = 0;
    bool digits = false;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            parts[part] = static_cast<uint16_t>(parts[part] * 10 + (c - u'0'));
            // A dot moves on only after a digit, so "1..2" gives 1, 2 and not 1, 0, 2.
            digits = true;
        } else if (c == u'.' && digits && part < 3) {
            ++part;
            digits = false;
        } else if (c != u'.') {
            break;
        }
    }
}

}  // namespace

// Passes the length along because a string_view need not end in a zero.
std::u16string ToUtf16(std::string_view utf8) {
    const String wide = Utf8ToWide(utf8.data(), static_cast<int>(utf8.size()));
    return std::u16string(wide.WideText(), static_cast<size_t>(wide.WideLength()));
}

bool ReadResources(std::span<const uint8_t> image, ResourceTree* tree, std::string* error) {
    Headers h;
    if (!ReadHeaders(image, &h, error)) return false;
    uint32_t size = 0;
    const uint32_t rva = Directory(image, h, kResourceDirectory, &size);
    // Cleared once the headers are accepted. A failure later on can leave the tree partly filled,
    // so its contents count only after a true result.
    tree->clear();
    // An image without resources is no error: it gives an empty tree.
    if (rva == 0) return true;
    return TreeReader(image, h, rva, size).Read(tree, error);
}

// Works in two passes: the first adds up the sizes so that the start of each area is known, the
// second fills the areas while running positions move through them. Both must count alike, or the
// offsets written would point to the wrong bytes. One type with one numbered name and one language
// takes 3 * 24 = 72 bytes of directories and 16 for the data entry, so its data starts at 88.
std::vector<uint8_t> WriteResourceSection(const ResourceTree& tree, uint32_t sectionRva) {
    // The directories first (the root, each type's, each name's), then the data entries, the names, the data.
    size_t directories = 16 + 8 * tree.size();
    size_t dataEntries = 0, names = 0;
    for (const auto& [type, byName] : tree) {
        directories += 16 + 8 * byName.size();
        // A text name takes a 2-byte length and 2 bytes per unit. It is counted once per use, as
        // nameField stores it again each time.
        if (!type.name.empty()) names += 2 + 2 * type.name.size();
        for (const auto& [name, languages] : byName) {
            directories += 16 + 8 * languages.size();
            dataEntries += 16 * languages.size();
            if (!name.name.empty()) names += 2 + 2 * name.name.size();
        }
    }
    std::vector<uint8_t> out(directories + dataEntries, 0);
    size_t nextDirectory = 0, nextDataEntry = directories;
    std::vector<uint8_t> strings;
    std::vector<uint8_t> data;
    const size_t stringsAt = directories + dataEntries;
    // Aligning the start to 8 here and each resource inside `data` to 8 below makes each resource
    // start on a multiple of 8 in the section.
    const size_t dataAt = AlignUp(stringsAt + names, 8);

    // Must be called once per entry, because a call for a text name also appends that text to
    // `strings`.
    auto nameField = [&](const ResourceName& n) -> uint32_t {
        if (n.name.empty()) return n.id;
        const uint32_t at = static_cast<uint32_t>(stringsAt + strings.size());
        Append16(strings, static_cast<uint16_t>(n.name.size()));
        for (char16_t c : n.name) Append16(strings, c);
        return at | kSubdirectory;
    };
    // Reserves the next directory with its entries, writes the two counts and returns its offset.
    // The caller fills in the entries.
    auto directory = [&](size_t named, size_t numbered) {
        const size_t at = nextDirectory;
        Put16(out, at + 12, static_cast<uint16_t>(named));
        Put16(out, at + 14, static_cast<uint16_t>(numbered));
        nextDirectory += 16 + 8 * (named + numbered);
        return at;
    };
    auto counts = [](const auto& map) {
        size_t named = 0;
        for (const auto& entry : map)
            if (!entry.first.name.empty()) ++named;
        return std::pair<size_t, size_t>(named, map.size() - named);
    };

    auto [typesNamed, typesNumbered] = counts(tree);
    const size_t root = directory(typesNamed, typesNumbered);
    size_t typeEntry = root + 16;
    // The map's order puts named entries before numbered ones and sorts both, which is the order a
    // resource directory requires; a plain walk therefore suffices.
    for (const auto& [type, byName] : tree) {
        auto [named, numbered] = counts(byName);
        const size_t typeDirectory = directory(named, numbered);
        Put32(out, typeEntry, nameField(type));
        Put32(out, typeEntry + 4, static_cast<uint32_t>(typeDirectory) | kSubdirectory);
        typeEntry += 8;
        size_t nameEntry = typeDirectory + 16;
        for (const auto& [name, languages] : byName) {
            const size_t nameDirectory = directory(0, languages.size());
            Put32(out, nameEntry, nameField(name));
            Put32(out, nameEntry + 4, static_cast<uint32_t>(nameDirectory) | kSubdirectory);
            nameEntry += 8;
            size_t languageEntry = nameDirectory + 16;
            for (const auto& [language, bytes] : languages) {
                Put32(out, languageEntry, language);
                // No high bit here: this offset leads to a data entry, which ends the descent.
                Put32(out, languageEntry + 4, static_cast<uint32_t>(nextDataEntry));
                languageEntry += 8;
                AlignTo(data, 8);
                // The one field that is an RVA rather than an offset in the section. It ties the
                // result to `sectionRva`: placed at another address, the section would have to be
                // built again.
                Put32(out, nextDataEntry, static_cast<uint32_t>(sectionRva + dataAt + data.size()));
                Put32(out, nextDataEntry + 4, static_cast<uint32_t>(bytes.size()));
                nextDataEntry += 16;
                data.insert(data.end(), bytes.begin(), bytes.end());
            }
        }
    }
    out.insert(out.end(), strings.begin(), strings.end());
    // Fills the gap between the names and the aligned start of the data.
    out.resize(dataAt, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Does its checks first, then builds a changed copy and moves it into `image` as the last step;
// that is how `image` stays unchanged on failure.
bool ReplaceResources(std::vector<uint8_t>& image, const ResourceTree& tree, std::string* error) {
    Headers h;
    if (!ReadHeaders(image, &h, error)) return false;
    const uint32_t rva = Directory(image, h, kResourceDirectory);
    int index = -1;
    // The directory must start exactly where a section starts, since the whole section is
    // replaced. Resources placed inside a section with other content are refused.
    for (int i = 0; i < h.sectionCount; ++i)
        if (LoadLe32(image.data() + Section(h, i) + kShVirtualAddress) == rva) index = i;
    if (rva == 0 || index < 0) return Fail(error, "the program has no resource section of its own");
    const uint8_t* oh = image.data() + h.optional;
    const uint32_t fileAlignment = LoadLe32(oh + kOhFileAlignment), sectionAlignment = LoadLe32(oh + kOhSectionAlignment);
    const uint32_t relocations = Directory(image, h, kRelocationDirectory);
    const size_t s = Section(h, index);
    const uint32_t oldRaw = LoadLe32(image.data() + s + kShSizeOfRawData);
    const uint32_t oldAt = LoadLe32(image.data() + s + kShPointerToRawData);
    const uint32_t oldVirtual = LoadLe32(image.data() + s + kShVirtualSize);
    // Only the base relocations may follow, in order, with nothing after their raw data.
    size_t end = uint64_t{oldAt} + oldRaw;
    for (int i = 0; i < h.sectionCount; ++i) {
        const uint8_t* other = image.data() + Section(h, i);
        // Sections at lower addresses, and the resource section itself, do not move.
        if (LoadLe32(other + kShVirtualAddress) <= rva) continue;
        if (LoadLe32(other + kShVirtualAddress) != relocations || i != index + 1)
            return Fail(error, "a section other than the base relocations follows the resources");
        // With relocations present, the image must end with their raw data instead of with the
        // resources.
        end = uint64_t{LoadLe32(other + kShPointerToRawData)} + LoadLe32(other + kShSizeOfRawData);
    }
    // Bytes after the last section, such as appended data, belong to no section and would be moved
    // without anything recording it.
    if (end != image.size() || oldAt + uint64_t{oldRaw} > image.size())
        return Fail(error, "the program has bytes after its last section");

    // The resource section keeps its RVA, so the addresses written into the data entries are
    // right.
    const std::vector<uint8_t> content = WriteResourceSection(tree, rva);
    const uint32_t newRaw = static_cast<uint32_t>(AlignUp(content.size(), fileAlignment));
    // The file and the address space use different alignments, so they shift by different amounts.
    // With alignments 0x200 and 0x1000, content of 0x2345 bytes over an old size of 0x1800 in both
    // gives a raw shift of 0x2400 - 0x1800 = 0xC00 and a virtual shift of 0x3000 - 0x2000 =
    // 0x1000. Both are signed, as the section may shrink.
    const int64_t rawShift = int64_t{newRaw} - oldRaw;
    const int64_t virtualShift = static_cast<int64_t>(AlignUp(content.size(), sectionAlignment)) -
                                 static_cast<int64_t>(AlignUp(oldVirtual == 0 ? oldRaw : oldVirtual, sectionAlignment));
    std::vector<uint8_t> out(image.begin(), image.begin() + oldAt);
    out.insert(out.end(), content.begin(), content.end());
    out.resize(uint64_t{oldAt} + newRaw, 0);
    out.insert(out.end(), image.begin() + oldAt + oldRaw, image.end());

    // `s` is an offset, not a pointer, so it can be used in the copy: the bytes before the
    // resource data are still in place.
    uint8_t* section = out.data() + s;
    StoreLe32(section + kShVirtualSize, static_cast<uint32_t>(content.size()));
    StoreLe32(section + kShSizeOfRawData, newRaw);
    StoreLe32(out.data() + h.directories + 8 * kResourceDirectory + 4, static_cast<uint32_t>(content.size()));
    for (int i = index + 1; i < h.sectionCount; ++i) {
        uint8_t* other = out.data() + Section(h, i);
        // Adding in 64 bits and cutting to 32 gives the right result for a negative shift too.
        StoreLe32(other + kShPointerToRawData, static_cast<uint32_t>(LoadLe32(other + kShPointerToRawData) + rawShift));
        StoreLe32(other + kShVirtualAddress, static_cast<uint32_t>(LoadLe32(other + kShVirtualAddress) + virtualShift));
    }
    // Skipped when there are no relocations (0) or when they lie before the resources and did not
    // move. Their size is the same as before.
    if (relocations > rva)
        StoreLe32(out.data() + h.directories + 8 * kRelocationDirectory, static_cast<uint32_t>(relocations + virtualShift));
    uint8_t* optional = out.data() + h.optional;
    StoreLe32(optional + kOhSizeOfImage, static_cast<uint32_t>(LoadLe32(optional + kOhSizeOfImage) + virtualShift));
    StoreLe32(optional + kOhSizeOfInitializedData,
              static_cast<uint32_t>(LoadLe32(optional + kOhSizeOfInitializedData) + rawShift));
    image = std::move(out);
    return true;
}

// Turns the file's 16-byte directory entries into 14-byte group entries: the 4-byte file offset at
// the end gives way to a 2-byte icon number. The images themselves become icons 1 to `count`.
bool SetIcon(ResourceTree& tree, std::span<const uint8_t> ico, std::string* error) {
    if (ico.size() < 6 || LoadLe16(ico.data()) != 0 || LoadLe16(ico.data() + 2) != 1 || LoadLe16(ico.data() + 4) == 0)
        return Fail(error, "not an icon file (.ico)");
    const int count = LoadLe16(ico.data() + 4);
    if (6 + 16ull * count > ico.size()) return Fail(error, "the icon file's directory is cut short");
    // Both languages are taken before the old entries are erased; afterwards they could not be
    // found. They are looked up apart because the group and its icons may differ in language.
    const uint16_t groupLanguage = LanguageOf(tree, kResourceGroupIcon, 1);
    const uint16_t iconLanguage = [&] {
        auto t = tree.find(ResourceName{kResourceIcon, {}});
        return t != tree.end() && !t->second.empty() && !t->second.begin()->second.empty()
                   ? t->second.begin()->second.begin()->first
                   : uint16_t{0x409};
    }();
    // All old icons and groups go, not just group 1, so no image of the old icon stays behind
    // unused.
    tree.erase(ResourceName{kResourceIcon, {}});
    tree.erase(ResourceName{kResourceGroupIcon, {}});
    std::vector<uint8_t> group;
    Append16(group, 0);
    Append16(group, 1);
    Append16(group, static_cast<uint16_t>(count));
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = ico.data() + 6 + 16 * i;
        const uint32_t length = LoadLe32(e + 8), at = LoadLe32(e + 12);
        // The old icons are gone by now and earlier images may be stored, so after a false result
        // the tree is no longer the one passed in.
        if (length == 0 || uint64_t{at} + length > ico.size())
            return Fail(error, "image " + std::to_string(i + 1) + " of the icon file lies outside it");
        const uint16_t id = static_cast<uint16_t>(i + 1);
        tree[ResourceName{kResourceIcon, {}}][ResourceName{id, {}}][iconLanguage].assign(ico.data() + at,
                                                                                        ico.data() + at + length);
        group.insert(group.end(), e, e + 12);  // width, height, colours, reserved, planes, bits, size
        Append16(group, id);
    }
    tree[ResourceName{kResourceGroupIcon, {}}][ResourceName{1, {}}][groupLanguage] = std::move(group);
    return true;
}

bool SetBitmap(ResourceTree& tree, uint16_t id, std::span<const uint8_t> bmp, std::string* error) {
    // 14 bytes of file header and at least 40 of info header. The last test reads the info
    // header's own size and so refuses the older, shorter kind.
    if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M' || LoadLe32(bmp.data() + 14) < 40)
        return Fail(error, "not a Windows bitmap (.bmp) with a 40-byte header");
    // A bitmap resource starts at the info header, so the first 14 bytes are dropped.
    Put(tree, kResourceBitmap, id, std::vector<uint8_t>(bmp.begin() + 14, bmp.end()));
    return true;
}

void SetVersion(ResourceTree& tree, const VersionTexts& texts) {
    uint16_t v[4] = {};
    VersionNumbers(texts.productVersion, v);
    std::vector<uint8_t> fixed;
    // Thirteen 32-bit words. The version goes in twice, as file and as product version, two parts
    // per word with the first in the high half: 2.1.0 gives 0x00020001 and 0x00000000.
    for (uint32_t word : {0xFEEF04BDu, 0x00010000u, uint32_t{v[0]} << 16 | v[1], uint32_t{v[2]} << 16 | v[3],
                          uint32_t{v[0]} << 16 | v[1], uint32_t{v[2]} << 16 | v[3], 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u})
        Append32(fixed, word);
    std::vector<std::vector<uint8_t>> strings;
    auto add = [&](const char16_t* key, const std::u16string& value) {
        // An empty text gets no entry at all.
        if (!value.empty()) strings.push_back(VersionNode(key, TextValue(value), true, {}));
    };
    add(u"CompanyName", texts.publisher);
    add(u"FileDescription", texts.description);
    add(u"FileVersion", texts.productVersion);
    add(u"ProductName", texts.productName);
    add(u"ProductVersion", texts.productVersion);
    std::vector<uint8_t> translation;
    Append16(translation, 0x409);
    // Language 0x409 and code page 1200 (0x4B0) must agree with the key "040904B0" below, by which
    // readers find the string table; a change to one needs the other.
    Append16(translation, 1200);
    const std::vector<uint8_t> info = VersionNode(
        u"VS_VERSION_INFO", fixed, false,
        {VersionNode(u"StringFileInfo", {}, true, {VersionNode(u"040904B0", {}, true, strings)}),
         VersionNode(u"VarFileInfo", {}, true, {VersionNode(u"Translation", translation, false, {})})});
    Put(tree, kResourceVersion, 1, info);
}

// Replaces the text between the quotes in the first manifest and leaves the rest as it is. The
// match is literal, so the attribute must be written with double quotes and this spacing. `level`
// is inserted without a check.
bool SetExecutionLevel(ResourceTree& tree, const std::string& level, std::string* error) {
    auto t = tree.find(ResourceName{kResourceManifest, {}});
    if (t == tree.end() || t->second.empty() || t->second.begin()->second.empty())
        return Fail(error, "the program has no manifest");
    // A reference into the tree, so the assignment at the end changes the resource itself. The new
    // level may be longer, because the section is laid out again when written.
    std::vector<uint8_t>& bytes = t->second.begin()->second.begin()->second;
    std::string text(bytes.begin(), bytes.end());
    const std::string key = "requestedExecutionLevel level=\"";
    const size_t at = text.find(key);
    // `end` takes over npos from `at`, so the one test below covers a missing key and a missing
    // closing quote.
    const size_t end = at == std::string::npos ? at : text.find('"', at + key.size());
    if (end == std::string::npos) return Fail(error, "the program's manifest names no execution level");
    text.replace(at + key.size(), end - at - key.size(), level);
    bytes.assign(text.begin(), text.end());
    return true;
}

ResourceSummary SummarizeResources(const ResourceTree& tree) {
    ResourceSummary summary;
    auto t = tree.find(ResourceName{kResourceGroupIcon, {}});
    if (t != tree.end() && !t->second.empty() && !t->second.begin()->second.empty()) {
        const std::vector<uint8_t>& g = t->second.begin()->second.begin()->second;
        // A group too short for its 6-byte header counts as having no icons; the loop also stops
        // at the last complete entry if the count promises more.
        const size_t count = g.size() >= 6 ? LoadLe16(g.data() + 4) : 0;
        for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= g.size(); ++i) {
            const uint8_t* e = g.data() + 6 + 14 * i;
            // Width and height are single bytes, in which 0 stands for 256.
            summary.icons.push_back(std::to_string(e[0] == 0 ? 256 : e[0]) + "x" + std::to_string(e[1] == 0 ? 256 : e[1]) +
                                    ", " + std::to_string(LoadLe16(e + 6)) + " bits");
        }
    }
    t = tree.find(ResourceName{kResourceBitmap, {}});
    if (t != tree.end())
        for (const auto& [name, languages] : t->second) {
            // The summary is keyed by number, so bitmaps with text names are passed over, as are
            // those too short to hold the fields read below.
            if (languages.empty() || languages.begin()->second.size() < 16 || !name.name.empty()) continue;
            const std::vector<uint8_t>& b = languages.begin()->second;
            summary.bitmaps[name.id] = std::to_string(static_cast<int32_t>(LoadLe32(b.data() + 4))) + "x" +
                                       std::to_string(std::abs(static_cast<int32_t>(LoadLe32(b.data() + 8)))) + ", " +
                                       std::to_string(LoadLe16(b.data() + 14)) + " bits";
        }
    t = tree.find(ResourceName{kResourceVersion, {}});
    if (t != tree.end() && !t->second.empty() && !t->second.begin()->second.empty()) {
        // The string values: each node whose type is text and whose value is not empty, read by its key.
        const std::vector<uint8_t>& v = t->second.begin()->second.begin()->second;
        for (const char16_t* key : {u"CompanyName", u"FileDescription", u"FileVersion", u"ProductName", u"ProductVersion"}) {
            std::u16string k(key);
            // Searches the block for the key instead of walking the nodes; `at` is where a node
            // would start, with its key 6 bytes on. Steps of 2 are enough because nodes are
            // aligned to 4.
            for (size_t at = 0; at + 6 + 2 * k.size() + 2 <= v.size(); at += 2) {
                bool match = true;
                // The terminating zero is compared too, so a longer key that merely begins with
                // `k` does not match.
                for (size_t c = 0; c < k.size() + 1 && match; ++c)
                    match = LoadLe16(v.data() + at + 6 + 2 * c) == (c < k.size() ? k[c] : 0);
                if (!match || LoadLe16(v.data() + at + 4) != 1) continue;
                // Skips the same padding that VersionNode writes. For "ProductName" in a node at
                // 100, the key ends at 100 + 6 + 24 = 130 and the value starts at 132.
                size_t value = AlignUp(at + 6 + 2 * (k.size() + 1), 4);
                std::u16string text;
                for (; value + 2 <= v.size() && LoadLe16(v.data() + value) != 0; value += 2)
                    text.push_back(LoadLe16(v.data() + value));
                summary.version[Utf8(k)] = Utf8(text);
                break;
            }
        }
    }
    t = tree.find(ResourceName{kResourceManifest, {}});
    if (t != tree.end() && !t->second.empty() && !t->second.begin()->second.empty()) {
        const std::vector<uint8_t>& m = t->second.begin()->second.begin()->second;
        const std::string text(m.begin(), m.end()), key = "requestedExecutionLevel level=\"";
        const size_t at = text.find(key);
        // The level stays empty when the manifest does not name one.
        if (at != std::string::npos) summary.executionLevel = text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
    }
    return summary;
}

}  // namespace pe
