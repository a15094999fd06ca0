// The association step's rules that need no system: which associations apply, the extension's stored form,
// and the names the installation will use as registry keys below HKEY_CLASSES_ROOT.
#pragma once

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/string.h"

// An association applies when it has an extension and names no language or exactly the current one.
bool AssociationApplies(const FileAssociation& association, const String& currentLanguage);

// The extension with a leading period.
String DottedExtension(const String& extension);

// Whether a name may become one key below HKEY_CLASSES_ROOT or below a file type: not empty and without a
// backslash (which would reach a key elsewhere in the tree, and lead the uninstaller there too).
bool IsSingleKeyName(const String& name);

// The names of an association that are known before the registry is read: the extension, the file type it
// asks for (without "!"; empty asks for the extension's current type) and the verb.
bool AssociationNamesAreSingleKeys(const FileAssociation& association);

// The name of the current language, empty when the index is outside the list.
String CurrentLanguageName(const Array<String>& names, int index);
