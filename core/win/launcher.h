// Starting programs: the installation engine's way to run registration commands, batch files and the
// programs chosen at the end. The flags (LaunchWait, LaunchHidden ...) and results are in core/launch_rules.h.
#pragma once

#include <cstdint>

#include "core/launch_rules.h"
#include "core/string.h"

// Starts the command line (ANSI, or the "|" UTF-8 form) unchanged, with no separate program name, in the
// working folder (the caller's when none is given; see LaunchFolderFromCommandLine). The result is the exit
// code when waited for, LaunchNotWaited when started without waiting (or no exit code was available), and
// LaunchNotStarted when it did not start (the last-error code tells why; an empty command line gives
// ERROR_INVALID_PARAMETER).
uint32_t LaunchProgram(const String& commandLine, uint32_t flags, const String& workingFolder = String());
