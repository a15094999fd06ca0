// The defaults that the installation data reader derives from the product's identity and the system folders.
// Kept free of the system: the caller looks the folders up and passes them in.
#pragma once

#include "core/string.h"

// The start-menu folder: "Publisher\Product", or the product alone without a publisher. A non-empty menu stays.
// The names, and every product name below, are paths in either form (a name beyond the code page in the "|" form).
void DefaultStartMenu(String& menu, const String& publisher, const String& product);

// The shared folder: emptied without an uninstaller; else an empty one becomes the publisher (the product
// without one) and a relative one is made absolute against `base` (the common files or common application
// data folder), from which a 64-bit installation first removes the first " (x86)".
void DeriveSharedPath(String& sharedPath, bool uninstallable, bool install64Bit, String base,
                      const String& publisher, const String& product);

// The default install folder, before its folder variables are expanded: empty means the product's name, and
// "<os>" (letter case ignored) is the Windows folder.
void PrepareDefaultInstallDir(String& dir, const String& product, const String& windowsFolder);

// After the expansion: made absolute against the program files folder (a 64-bit installation drops a trailing
// " (x86)" from it) unless it is "<master>" (letter case ignored) or a registry value ("HKLM\", "HKCU\").
void FinishDefaultInstallDir(String& dir, String programFiles, bool install64Bit);
