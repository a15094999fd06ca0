// The shortcut step of the installation (after the component registration, before the registry entries):
// every shortcut record of the file stage and of the installation data, the uninstaller's and the log's
// shortcuts, the shortcut at the root of a USB installation drive, then the background bitmap and the readme
// and licence copies. Each link created is logged (with VerboseLog) and recorded for removal unless its
// record is permanent; a link that cannot be created adds a paragraph to the failure summary.
#pragma once

#include <cstdint>

#include "core/string.h"

void CreateShortcuts();

// One shell link: the target, its arguments (when not empty), the working folder (when not empty), the icon
// (the target's own when empty, index 0) and the show command of the show flags (engine/shortcut_rules.h).
// ".LNK" is added to the link path unless it has one, and the link's folder is created with its parents.
// Every text goes to the system through the wide functions (a "|" path as UTF-8). True only when the link
// was saved; otherwise the last-error code holds the reason (an HRESULT for a failure of the link object).
bool CreateLink(const String& linkPath, const String& target, const String& arguments, const String& workingDir,
                const String& icon, uint32_t showFlags);
