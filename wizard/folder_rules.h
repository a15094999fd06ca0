// The wizard's rules for the installation folder that need no system: the folder-name test, the absolute-path
// test and the disk-space estimate.
#pragma once

#include <cstdint>

#include "core/string.h"

// The folder-name test on a trimmed text: surrounding double quotes and a leading "|" are removed; a colon as
// second character needs a letter before it and is exempt; then none of / " < > | * ? : ; may occur, and no
// double backslash except at the very beginning.
bool IsValidFolderName(const String& folder);

// A drive letter, colon and backslash, or two leading backslashes.
bool IsAbsoluteFolder(const String& folder);

// Every file size rounded up to the cluster size (4096 when it is 0), summed, plus the uninstaller image and the
// product's extra space.
uint64_t EstimateRequiredSpace(const int32_t* sizes, int count, uint32_t clusterSize, uint64_t uninstallerSize,
                               int64_t extraSpace);
