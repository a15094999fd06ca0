// A whole installer file on hostile bytes: the PE section lookup, the payload header and its file size table,
// the installation data block (unscrambled, decompressed, read), the certificate table, the archive's place and
// checks, and its file entries: the readers the installer runs on its own file, in the installer's order.
#include <cstdint>
#include <vector>

#include "builder/installer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InstallerContents contents;
    ReadInstallerBytes(std::vector<uint8_t>(data, data + size), contents);
    return 0;
}
