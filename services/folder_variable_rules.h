// The folder variables of installation texts ("%ProgramsDir%", "%InstallDir%" ...) as rules over text: the
// table in the order of replacement, the replacement itself, and the small value rules (drive letters, the
// driver-information path, the boot drive, the folder levels cut from "Common Startup"). The Windows side
// (startup/folder_variables.h) supplies the values.
#pragma once

#include "core/path_rules.h"
#include "core/string.h"

// The variables, in the order in which they are replaced.
enum class FolderVariable : int {
    AppDataAllDir, AppDataDir, Bits, BootDrive, CommonDir, DesktopAllDir, DesktopDir, DeviceDir, DocumentAllDir,
    DocumentDir, FavoritesAllDir, FavoritesDir, FontDir, Inetpub, InstallDir, InstallDrive, InstallerDir,
    InstallerDrive, InstallerFilename, InstallerFilepath, MediaDir, OldVersion, ProductName, ProgramsDir,
    SharedDir, SMProgramsAllDir, SMProgramsDir, StartMenuAllDir, StartMenuDir, StartupAllDir, StartupDir,
    SystemDir, Temp, UninstallDir, Version, WinDir,
};
constexpr int FolderVariableCount = 36;
// "%AppDataAllDir%" ... "%WinDir%".
const char* FolderVariableName(FolderVariable variable);

// Replaces every variable of the table, in its order and ignoring letter case, by valueOf(variable). A value is
// asked for only when its variable occurs in the text (at that moment), and is inserted unchanged: it is not
// searched again for the variables already done, but later rows do see it. A value in the "|" form puts the
// text into that form (the rest converted to UTF-8), and a text in that form gets each value as UTF-8.
using FolderVariableValue = String (*)(FolderVariable variable, void* context);
void ReplaceFolderVariables(String& text, FolderVariableValue valueOf, void* context);

// A folder read from the registry: a trailing backslash is removed when the text is longer than 3 characters.
String TrimRegistryFolder(const String& folder);
// The path without its last `levels` folder levels.
String RemoveFolderLevels(const String& path, int levels);
// The driver-information folder from the "DevicePath" value: cut at its first ";", the first "%SystemRoot%"
// (letter case ignored) replaced by systemRoot when that is not empty.
String DeviceFolderFromValue(const String& devicePath, const String& systemRoot);
// The boot drive from "BootDir": its letter in upper case when the second character is ":" and the first a
// letter, else "C".
char BootDriveLetter(const String& bootDir);
