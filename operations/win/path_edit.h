// The install folder in the system's PATH: added at installation when the product asks for it
// (AddInstallDirToPath) and taken out again at uninstallation. On Windows NT the machine-wide "Path" value of
// the Session Manager's Environment key is edited (kept REG_EXPAND_SZ, so %SystemRoot% and the like stay
// references); on Windows 9x the PATH line of AUTOEXEC.BAT on the boot drive. The text rules are in
// uninstall/path_variable_rules.h.
//
// After a change of the registry value a WM_SETTINGCHANGE "Environment" broadcast tells running programs (the
// shell above all) to reread the environment, so programs started afterwards see the new PATH without a
// logoff.
#pragma once

#include "core/string.h"
#include "core/win/win32.h"

// Adds or removes `folder` (ANSI or "|" form). Returns the message to show or record: empty when the change was
// made, when none was needed, and in every Windows NT case (registry failures there are not reported).
String EditSystemPath(const String& folder, bool add);

// The installation's step (after the firewall and component steps, before the uninstall registration): with
// AddInstallDirToPath, State.InstallDir is added and a message goes to the failure summary.
void AddInstallDirToPath();

// ---- The two halves, open to the Windows tests ----
// The "Path" value of `subkey` under `root` (opened, never created, with read/write access): true when the
// value was changed and written back. `broadcast`: send WM_SETTINGCHANGE after a change.
bool EditPathValue(HKEY root, const char* subkey, const String& folder, bool add, bool broadcast);
// The AUTOEXEC.BAT form on a given file; returns the failure message (empty on success or when unchanged).
String EditAutoexecFile(const String& autoexecPath, const String& folder, bool add);
