// Where an installation keeps what an association replaced: the installer writes the backup value, the
// uninstaller reads it back.
#pragma once

#include "core/string.h"

// The display name (a text of the installation data, in either form) and " Backup", without any backslash, CR, LF
// or TAB, as UTF-8: the value is named through the registry's wide functions (RegistryUtf8Name), so that a name
// beyond the code page names it exactly.
String AssociationBackupValueName(const String& displayName);
