// Registering the product with the system's list of installed programs: the uninstaller program placed in the
// uninstall data folder (the image without payload, or a copy of the running installer), its icon replaced by
// the product's, the product's Uninstall key with every value (engine/uninstall_values.h), and the registry
// value that records the installation folder. Runs once, after the firewall step and before Uninstall.DAT is
// written; nothing here stops the installation: failures go to the log and the failure summary.
#pragma once

#include "core/containers.h"
#include "core/registry_path.h"
#include "core/string.h"
#include "engine/uninstall_values.h"

// The whole step (progress position 99); skipped unless Uninstallable is set. Reads the run state:
// State.UninstallDataFolder, State.InstallDir, State.RequiredSpace, State.MonoColor, FileStage()'s SharedFiles
// and ProductFonts texts, and Payload (the installer's path and the uninstaller image).
void RegisterUninstall();

// The uninstaller in place at `uninstallerPath`: with BuildUninstallerImage (and an image) written through
// WriteFileData, then the product's icon put in; otherwise the running installer copied, or scheduled for the
// restart through a temporary copy when the file cannot be replaced now. True when the uninstaller is in place
// now.
bool PlaceUninstaller(const String& uninstallerPath);

// Replaces the icon of a program file through the system's resource-update functions: every image of the
// icon file as an icon resource 1, 2, ... and the group directory as group icon 1, all in language 1033.
// The update is committed only when every write succeeded. Failures are logged ("Failed to open uninstaller
// for icon replacement." / "Failed to replace uninstaller icon."); without the functions the last error is
// 1154.
bool ReplaceProgramIcon(const String& programPath, const String& iconFile);

// Carries out the steps in order in the key `keyPath` under `root` (created when missing): writes, and
// deletions of values a step removes (a subkey that does not exist has nothing to remove and is not created).
// A failed step of an extra value appends "Failed to save data in registry key ..." to the summary; other
// failures are ignored. Then UninstallString is read back. True when the registration counts as saved: the
// key opened, and UninstallString reads back as written. Otherwise `errorText` holds the system's text of the
// failure that counted (empty when the value simply read back different).
bool WriteUninstallKey(RegistryRoot root, const String& keyPath, const Array<UninstallKeyValue>& values,
                       String& errorText);

// Records the installation folder in the value that `location` names ("\HKLM\Software\...\Name", or a root
// in any spelling the registry layer accepts), creating the key when missing. False when the location names
// no known root or the write fails.
bool WriteInstallFolderValue(const String& location, const String& installDir);
