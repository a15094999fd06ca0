// The Uninstall.DAT reader on hostile files: read, describe what it met, write the file again the way the
// uninstaller does after its file stage, and read that.
#include <cstdint>

#include "core/string.h"
#include "operations/uninstall_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (16 << 20)) return 0;
    LoadedUninstallData loaded;
    UninstallDataReport report;
    ReadUninstallData(reinterpret_cast<const char*>(data), static_cast<int>(size), loaded, &report);
    String described = DescribeUninstallDataReport(report);
    UninstallRecords rewrite = UninstallRecords::ForRewrite(loaded);
    String text = BuildUninstallDataText(rewrite);
    LoadedUninstallData reloaded;
    ReadUninstallData(text, reloaded, nullptr);
    return 0;
}
