// The folder variables of installation texts and the system-folder functions behind them. Each system
// folder is found through the first source that gives a non-empty text: the shell's special-folder service,
// a registry value (never created), then a fallback.
#pragma once

#include "core/string.h"
#include "services/folder_variable_rules.h"

// The installation values the variables name (the install folder, the uninstall data folder, the product's name
// and version, the shared folder, the earlier installation's version) are read from State at the moment of each
// expansion.
// Replaces the 36 variables in their order (letter case ignored), then expands environment variables with
// the system into a buffer of 32000 characters. Returns whether that last expansion succeeded (the text then
// keeps the result of the variables).
bool ExpandFolderVariables(String& text);

// The value of one variable, computed now.
String FolderVariableValueNow(FolderVariable variable);

// ---- System folders (empty when nothing was found and there is no fallback) ----
String ProgramFilesFolder();
String CommonFilesFolder();
String CommonAppDataFolder();
String UserAppDataFolder();
String UserDesktopFolder();
String CommonDesktopFolder();
String UserDocumentsFolder();
String CommonDocumentsFolder();
String UserFavoritesFolder();
String CommonFavoritesFolder();
String FontsFolder();
String UserStartMenuFolder();
String UserProgramsFolder();
String UserStartupFolder();
String CommonStartMenuFolder();
String CommonProgramsFolder();
String CommonStartupFolder();
String WindowsFolderPath();
String SystemFolder();
String TemporaryFolder();  // without a trailing backslash
String DeviceFolder();
String MediaFolder();
String WebRootFolder();
char BootDrive();
String RunningProgramPath();
