/*
 * Estimates the disk space an installation needs from the payload's file sizes, the target drive's
 * cluster size, the uninstaller image and the extra space, and stores the figure for the install
 * folder in State.
 */
#include "operations/required_space.h"

#include "core/win/win32.h"

#include "core/containers.h"
#include "core/path_rules.h"
#include "core/payload_reader.h"
#include "core/win/system_info.h"
#include "services/payload.h"
#include "services/state.h"

namespace {

// Falls back to 4096 when the folder has no drive letter, the query fails or the product is zero.
// Otherwise 8 sectors of 512 bytes, for example, give 4096.
uint32_t ClusterSize(const String& folder) {
    char drive = DriveLetterOf(folder);
    if (drive == 0) return 4096;
    char root[4] = {drive, ':', '\\', '\0'};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 4096;
    uint32_t size = sectorsPerCluster * bytesPerSector;
    return size == 0 ? 4096 : size;
}

}  // namespace

uint64_t RequiredSpaceFor(const String& folder) {
    const int count = Payload.FileSizeTable == nullptr ? 0 : Payload.FileCount;
    Array<int32_t> sizes;
    for (int i = 0; i < count; ++i) sizes.Append(payload::FileSize(Payload.FileSizeTable, i));
    return EstimateRequiredSpace(sizes.Data(), count, ClusterSize(folder), Payload.UninstallerImageSize,
                                 State.ExtraSpace);
}

void ComputeRequiredSpace() {
    State.RequiredSpace = RequiredSpaceFor(State.InstallDir);
    State.RequiredSpaceKnown = true;
}
