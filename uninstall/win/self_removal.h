// The uninstaller's last act after a completed uninstallation: "delunins.bat" in the temporary folder, started
// hidden, deletes the uninstaller's program file once the process has ended, removes the uninstall data folder,
// its parents inside the install folder and the install folder where they are empty, and then itself. All other
// removal is done before: the batch only takes what a running program cannot delete (its own file).
#pragma once

#include "core/string.h"

// Writes and starts the batch for the uninstaller file (SelfRemovalProgram of `uninstallCommand`, the product's
// registered uninstall command, and the running program), `installDir` and `uninstallSubdir`. Nothing is
// started when the batch cannot be written. Returns whether the batch was started.
bool StartSelfRemoval(const String& installDir, const String& uninstallSubdir, const Array<String>& foldersAbove,
                      const String& uninstallCommand);
