// An icon file (.ico) taken apart into the resources that a program carries for the same icon: one icon
// resource (type 3) per image, and the group directory (type 14) that lists them by resource identifier.
//
// The file: a 6-byte header (reserved 0, type 1, count), then one 16-byte entry per image (width, height,
// colour count, reserved, planes, bit count, 32-bit byte size, 32-bit file offset of the image). The group
// directory is the same header followed by one 14-byte entry per image: the entry's first 12 bytes, then the
// 16-bit identifier of the image's icon resource.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

struct IconResourceImage {
    uint16_t id = 0;  // 1, 2, ... in file order
    String data;      // the image's bytes as the file holds them
};

struct IconResourceSet {
    Array<IconResourceImage> images;
    String groupDirectory;
};

constexpr uint16_t kIconResourceType = 3;       // RT_ICON
constexpr uint16_t kIconGroupResourceType = 14;  // RT_GROUP_ICON
constexpr uint16_t kIconGroupId = 1;
constexpr uint16_t kIconLanguage = 1033;

// Splits an icon file. False, with a reason in `error`, for a file that is not one: too short for its header
// or directory, a wrong type, no images, or an image that lies outside the file.
bool SplitIconFile(const String& file, IconResourceSet& set, String& error);
