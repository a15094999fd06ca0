// Installing and removing Windows Installer packages: the installation's component step installs them, the
// uninstaller removes the ones recorded for removal.
#pragma once

#include <cstdint>

#include "core/string.h"

// MsiSetInternalUI(uiLevel) with the installer's window as owner, then MsiInstallProductW(path, commandLine).
// kMsiLibraryMissing when MSI.DLL or its functions are missing, kMsiCrashed for a crash inside the call.
uint32_t RunMsiInstall(const String& packagePath, uint32_t uiLevel, const wchar_t* commandLine);
