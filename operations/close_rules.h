// The rules of the application-closing pass that need no system: which entry of the list a top-level window
// falls under, what the entry asks for, and how the list is cut down for the uninstaller. The pass itself
// (window enumeration, the actions, the question) is uninstall/win/close_applications.h.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/string.h"

// The passes, as bits of an entry's phase mask.
constexpr uint8_t kClosePhaseInstall = 1;          // the installer's pass, before its installation folder
constexpr uint8_t kClosePhaseBeforeConfirm = 2;    // the uninstaller's pass before its confirmation question
constexpr uint8_t kClosePhaseAfterConfirm = 4;     // the uninstaller's pass after it

// The actions of an entry; any other value matches but does nothing.
constexpr int32_t kCloseActionClose = 0;  // post WM_CLOSE
constexpr int32_t kCloseActionQuit = 1;   // post WM_QUIT
constexpr int32_t kCloseActionAsk = 2;    // ask the user to close the application

// An entry matches a window when its class (if given) equals the window's class and its title pattern (if
// given) matches the window's title, letter case included. A pattern "*text" matches every title containing
// "text"; any other pattern must equal the title. An entry with neither a class nor a pattern matches nothing.
bool AutoCloseEntryMatches(const AutoCloseEntry& entry, const String& windowClass, const String& windowTitle);

// The index of the first entry in list order whose mask holds the phase bit and that matches the window; -1
// when none does or when the window belongs to the running program itself.
int FindAutoCloseEntry(const Array<AutoCloseEntry>& list, uint8_t phase, const String& windowClass,
                       const String& windowTitle, bool ownWindow);

// The uninstaller's mask for an entry loaded from Uninstall.DAT (which keeps no mask): the pass after the
// confirmation for "ask", the pass before it for every other action.
uint8_t UninstallPhaseMask(int32_t action);

// After the installer's pass: only the entries meant for the uninstaller stay (mask bit 2), in their order.
void KeepUninstallEntries(Array<AutoCloseEntry>& list);
