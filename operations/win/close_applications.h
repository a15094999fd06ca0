// The application-closing pass: every top-level window of the system is held against the product's list of
// applications to close (rules in uninstall/close_rules.h), and the first entry that matches decides what
// happens to it. Windows of the running program itself are never touched.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/install_data_format.h"

// One pass for a phase bit (kClosePhaseInstall, kClosePhaseBeforeConfirm or kClosePhaseAfterConfirm). Does
// nothing for an empty list. "close" and "quit" bring the window forward and post WM_CLOSE or WM_QUIT without
// waiting; "ask" shows the Retry/Cancel question (message 99 with the application's name, caption 65 while
// installing, 55 in the uninstaller) until the window is gone. Cancel ends the program with exit code 1, after
// the cancellation notice (98 while installing, 101 in the uninstaller) outside automatic mode.
void CloseApplications(const Array<AutoCloseEntry>& list, uint8_t phase);

// The installer's pass over State.AutoCloseList, before its installation folder is settled; afterwards the
// list keeps only the entries for the uninstaller's pass before its confirmation, which Uninstall.DAT carries.
void CloseApplicationsForInstallation();
