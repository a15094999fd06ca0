// The resource section of the stub, read into a tree, changed and written back: the product's own icon,
// pictures, version information and execution level go into the installer (and with it into the uninstaller the
// installer writes, which is the stub's image without the payload).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pe {

// A resource type or name: a number, or a text (when `name` is not empty).
struct ResourceName {
    uint16_t id = 0;
    std::u16string name;
    // The order of a resource directory: named entries first (by name), then numbered ones (by number).
    bool operator<(const ResourceName& other) const {
        if (name.empty() != other.name.empty()) return !name.empty();
        return name.empty() ? id < other.id : name < other.name;
    }
    bool operator==(const ResourceName& other) const { return id == other.id && name == other.name; }
};

constexpr uint16_t kResourceIcon = 3, kResourceBitmap = 2, kResourceGroupIcon = 14, kResourceVersion = 16,
                   kResourceManifest = 24;

// type -> name -> language -> data.
using ResourceLanguages = std::map<uint16_t, std::vector<uint8_t>>;
using ResourceTree = std::map<ResourceName, std::map<ResourceName, ResourceLanguages>>;

// Reads the resource tree that the data directory names. False with a reason for a tree that runs outside the
// file, loops, or is deeper than type, name and language.
bool ReadResources(std::span<const uint8_t> image, ResourceTree* tree, std::string* error);

// The resource section's bytes for `tree` when the section starts at `sectionRva`.
std::vector<uint8_t> WriteResourceSection(const ResourceTree& tree, uint32_t sectionRva);

// Writes `tree` in place of the image's resource section. Sections after it move up or down by the change of
// size; only the base relocations may follow it (nothing else refers to their addresses but the data
// directory). False with a reason otherwise, and `image` unchanged.
bool ReplaceResources(std::vector<uint8_t>& image, const ResourceTree& tree, std::string* error);

// UTF-8 text as UTF-16.
std::u16string ToUtf16(std::string_view utf8);

// ---- The product's resources ----

// An .ico file: its images become the icons of group 1 (the program's icon), replacing the stub's. False with
// a reason for a file that is not an icon file.
bool SetIcon(ResourceTree& tree, std::span<const uint8_t> icoFile, std::string* error);

// A .bmp file as bitmap `id` (its file header taken off). False with a reason for a file that is not a
// Windows bitmap.
bool SetBitmap(ResourceTree& tree, uint16_t id, std::span<const uint8_t> bmpFile, std::string* error);

struct VersionTexts {
    std::u16string productName, productVersion, publisher, description;
};
// The version information (1): the numbers from the version text (up to four parts), the texts in US English.
void SetVersion(ResourceTree& tree, const VersionTexts& texts);

// The manifest's requested execution level ("requireAdministrator", "highestAvailable" or "asInvoker").
// False when the manifest has no execution level to change.
bool SetExecutionLevel(ResourceTree& tree, const std::string& level, std::string* error);

// What the installer carries, for `inspect`: the icon sizes, the bitmaps' sizes, the version texts and the level.
struct ResourceSummary {
    std::vector<std::string> icons;    // "32x32, 32 bits"
    std::map<uint16_t, std::string> bitmaps;  // id -> "164x314, 24 bits"
    std::map<std::string, std::string> version;  // "ProductName" -> text (UTF-8)
    std::string executionLevel;
};
ResourceSummary SummarizeResources(const ResourceTree& tree);

}  // namespace pe
