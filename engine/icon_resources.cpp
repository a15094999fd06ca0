/*
 * Checks an icon file's header and directory size, then walks the entries once, copying each image
 * out and building the group directory beside it. Both outputs are emptied first, and the group
 * directory is stored only after the last entry has passed, so a failure leaves the set empty.
 */
#include "engine/icon_resources.h"

#include "core/little_endian.h"

namespace {

constexpr int kHeaderSize = 6;
constexpr int kFileEntrySize = 16;
constexpr int kGroupEntryPrefix = 12;

}  // namespace

bool SplitIconFile(const String& file, IconResourceSet& set, String& error) {
    set.images.Clear();
    set.groupDirectory = String();
    const unsigned char* bytes = file.Bytes();
    const int64_t size = file.Length();
    if (size < kHeaderSize) {
        error = "The icon file is too short for its header.";
        return false;
    }
    if (LoadLe16(bytes) != 0 || LoadLe16(bytes + 2) != 1) {
        error = "The file is not an icon file.";
        return false;
    }
    const int count = LoadLe16(bytes + 4);
    if (count == 0) {
        error = "The icon file holds no images.";
        return false;
    }
    // With 2 images the file needs at least 6 + 2 * 16 = 38 bytes; past this check, each entry
    // read below lies inside it.
    if (kHeaderSize + int64_t{count} * kFileEntrySize > size) {
        error = "The icon file is too short for its directory.";
        return false;
    }

    String group(reinterpret_cast<const char*>(bytes), kHeaderSize);
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + kHeaderSize + i * kFileEntrySize;
        const uint32_t length = LoadLe32(entry + 8);
        const uint32_t offset = LoadLe32(entry + 12);
        // Added in 64 bits, as a 32-bit sum could wrap to a small number and pass.
        if (length == 0 || int64_t{offset} + length > size) {
            error = String::Format("Image %d of the icon file lies outside the file.", i + 1);
            set.images.Clear();
            return false;
        }
        IconResourceImage& image = set.images.AppendNew();
        image.id = static_cast<uint16_t>(i + 1);
        image.data.Assign(reinterpret_cast<const char*>(bytes + offset), static_cast<int>(length));
        group.Append(reinterpret_cast<const char*>(entry), kGroupEntryPrefix);
        // Low byte first, in place of the file offset: image 258 (0x0102) appends 02, then 01.
        group.Append(static_cast<char>(image.id & 0xFF));
        group.Append(static_cast<char>(image.id >> 8));
    }
    set.groupDirectory = static_cast<String&&>(group);
    return true;
}
