// Placeholder until the file stage arrives.
#include "engine/file_install.h"

bool WriteFileData(const String&, const void*, uint32_t, const FILETIME&, bool, uint32_t, bool, bool& registeredForReboot) {
    registeredForReboot = false;
    return false;
}
void PrepareFolders() {}
void InstallFiles() {}
