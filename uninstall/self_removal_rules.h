// The batch file through which the uninstaller removes its own program file and the folders that held it,
// once the process has ended.
#pragma once

#include "core/containers.h"
#include "core/string.h"
#include "operations/batch_rules.h"

constexpr const char* kSelfRemovalBatchName = "delunins.bat";
// At most this many "rd" lines for the levels of the uninstall subfolder.
constexpr int kSelfRemovalMaxLevels = 50;

// The uninstaller file that the self-removal deletes: the program of the product's uninstall command (as the
// installation registered it) when that lies in the uninstall data folder, else the running program when that
// lies there; else none. An installer run with /u from anywhere else (a copy of the setup program) uninstalls
// the product and removes the installed uninstaller, but leaves itself alone.
String SelfRemovalProgram(const String& uninstallCommand, const String& runningProgram,
                          const String& uninstallDataFolder);

// The batch text (CR LF line ends): a loop that deletes `programPath` until it is gone (none when it is empty), a three-second wait,
// "rd" of every level of `uninstallSubdir` inside `installDir` (deepest first), "rd" of `installDir`, "rd" of
// each of `foldersAbove` (the folders the installation created above it, deepest first), and the deletion of the
// batch itself at `batchPath`. Every path is in double quotes; "rd" of a folder that is not
// empty fails inside the batch without stopping it. A path in the "|" form is named through a variable of
// `environment` (operations/batch_rules.h).
String SelfRemovalBatchText(const String& programPath, const String& installDir, const String& uninstallSubdir,
                            const String& batchPath, const Array<String>& foldersAbove,
                            Array<BatchVariable>& environment);
