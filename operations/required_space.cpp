/*
 * Adds up cluster-rounded file sizes, the uninstaller's size and any positive extra space.
 */
#include "operations/required_space.h"

uint64_t EstimateRequiredSpace(const int32_t* sizes, int count, uint32_t clusterSize, uint64_t uninstallerSize,
                               int64_t extraSpace) {
    uint64_t cluster = clusterSize == 0 ? 4096 : clusterSize;
    uint64_t total = uninstallerSize;
    for (int i = 0; i < count; ++i) {
        uint64_t size = sizes[i] < 0 ? 0 : static_cast<uint64_t>(sizes[i]);
        // Rounds up: with 4096, size 1 gives 4096, 4096 stays 4096 and 0 stays 0.
        total += (size + cluster - 1) / cluster * cluster;
    }
    if (extraSpace > 0) total += static_cast<uint64_t>(extraSpace);
    return total;
}
