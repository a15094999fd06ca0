// Component registration: fonts, MSI packages, control-panel applets and binding right after their file is
// written (called by the file stage), and after the file stage the COM servers, type libraries and INF drivers
// it listed. Each operation logs one line with its result and records what the uninstaller must undo; calls into
// the components' own code and into the system's installers run inside the foreign-code guard, so a crash there
// is reported and the installation goes on.
#pragma once

#include <cstdint>

#include "core/string.h"

// The font's value under the Fonts key (face name → file name) and the font resource. Failures are not reported.
void RegisterFont(const String& faceName, const String& fileName);
// Installs the package with the user-interface level and "REBOOT=R"; logs the result (a failure also goes to the
// summary) and records it for removal when `removeAtUninstall`.
void InstallMsiPackage(const String& path, uint32_t uiLevel, bool removeAtUninstall);
// The value `text` (else the file name) under the Control Panel's Cpls key, recorded for removal.
void RegisterControlPanelApplet(const String& path, const String& text);
// Binds the image to its imports and keeps its last-write time.
void BindExecutable(const String& path);

// After the shared-file reference counts: the COM servers, type libraries and drivers of FileStage().
void RegisterComponents();
