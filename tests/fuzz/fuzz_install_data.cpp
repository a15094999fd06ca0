// The installation data reader on hostile decoded streams. A stream that reads without a problem is written
// again and read back: what the reader accepts and the writer writes must read back to the same stream.
#include <cstdint>
#include <cstring>

#include "core/install_data_format.h"
#include "core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (16 << 20)) return 0;
    InstallationData first;
    if (ReadInstallationData(data, static_cast<int>(size), first).code != 0) return 0;
    String written;
    if (WriteInstallationData(first, written).code != 0) return 0;
    InstallationData second;
    InstallDataReadResult again = ReadInstallationData(written.Text(), written.Length(), second);
    if (again.code != 0) __builtin_trap();  // the writer wrote what the reader refuses
    String rewritten;
    if (WriteInstallationData(second, rewritten).code != 0) __builtin_trap();
    if (rewritten.Length() != written.Length() ||
        std::memcmp(rewritten.Text(), written.Text(), static_cast<size_t>(written.Length())) != 0)
        __builtin_trap();  // a value changed on its way through the writer and the reader
    return 0;
}
