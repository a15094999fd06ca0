// The disk space an installation needs on the install folder's drive: the wizard shows it on the folder page,
// the file stage checks it before the first file.
#pragma once

#include <cstdint>

#include "core/string.h"

// Every file size rounded up to the cluster size (4096 when it is 0), summed, plus the uninstaller image and the
// product's extra space.
uint64_t EstimateRequiredSpace(const int32_t* sizes, int count, uint32_t clusterSize, uint64_t uninstallerSize,
                               int64_t extraSpace);

// The cluster-rounded estimate for the install folder's drive, kept in State.RequiredSpace.
void ComputeRequiredSpace();
// The same estimate for the drive of any folder (the folder page shows it while the folder is typed).
uint64_t RequiredSpaceFor(const String& folder);
