// Where an installation keeps what an association replaced: the installer writes the backup value, the
// uninstaller reads it back.
#pragma once

#include "core/string.h"

// The display name and " Backup", without any backslash, CR, LF or TAB.
String AssociationBackupValueName(const String& displayName);
