// The batch file through which the uninstaller removes its own program file and the folders that held it,
// once the process has ended.
#pragma once

#include "core/containers.h"
#include "core/string.h"
#include "operations/batch_rules.h"

constexpr const char* kSelfRemovalBatchName = "delunins.bat";
// At most this many "rd" lines for the levels of the uninstall subfolder.
constexpr int kSelfRemovalMaxLevels = 50;

// The batch text (CR LF line ends): a loop that deletes `programPath` until it is gone, a three-second wait,
// "rd" of every level of `uninstallSubdir` inside `installDir` (deepest first), "rd" of `installDir`, "rd" of
// each of `foldersAbove` (the folders the installation created above it, deepest first), and the deletion of the
// batch itself at `batchPath`. Every path is in double quotes; "rd" of a folder that is not
// empty fails inside the batch without stopping it. A path in the "|" form is named through a variable of
// `environment` (operations/batch_rules.h).
String SelfRemovalBatchText(const String& programPath, const String& installDir, const String& uninstallSubdir,
                            const String& batchPath, const Array<String>& foldersAbove,
                            Array<BatchVariable>& environment);
