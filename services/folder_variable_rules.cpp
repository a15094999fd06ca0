/*
 * Expands folder variables in a text and derives folders and a drive letter from raw values. The
 * replacement walks the name table by index and gets each value through the caller's callback, so
 * nothing here asks the system. The remaining functions work on copies and leave their arguments
 * unchanged.
 */
#include "services/folder_variable_rules.h"

#include "core/path_rules.h"

namespace {

// The index is the FolderVariable value, so both lists must keep the same order; a missing name
// would leave a null entry.
const char* const kNames[FolderVariableCount] = {
    "%AppDataAllDir%",    "%AppDataDir%",       "%Bits%",           "%BootDrive%",        "%CommonDir%",
    "%DesktopAllDir%",    "%DesktopDir%",       "%DeviceDir%",      "%DocumentAllDir%",   "%DocumentDir%",
    "%FavoritesAllDir%",  "%FavoritesDir%",     "%FontDir%",        "%Inetpub%",          "%InstallDir%",
    "%InstallDrive%",     "%InstallerDir%",     "%InstallerDrive%", "%InstallerFilename%", "%InstallerFilepath%",
    "%MediaDir%",         "%OldVersion%",       "%ProductName%",    "%ProgramsDir%",      "%SharedDir%",
    "%SMProgramsAllDir%", "%SMProgramsDir%",    "%StartMenuAllDir%", "%StartMenuDir%",    "%StartupAllDir%",
    "%StartupDir%",       "%SystemDir%",        "%Temp%",           "%UninstallDir%",     "%Version%",
    "%WinDir%",
};

}  // namespace

const char* FolderVariableName(FolderVariable variable) {
    int index = static_cast<int>(variable);
    return index >= 0 && index < FolderVariableCount ? kNames[index] : "";
}

void ReplaceFolderVariables(String& text, FolderVariableValue valueOf, void* context) {
    for (int i = 0; i < FolderVariableCount; ++i) {
        // Tested afresh on each pass: a value for %InstallDir% that contains %ProgramsDir% is
        // expanded later, but the reverse stays as text.
        if (!text.Contains(kNames[i], FindIgnoreCase)) continue;
        String value = valueOf(static_cast<FolderVariable>(i), context);
        // A folder whose name the code page lacks (the "|" form) makes the whole text UTF-8, and a text in
        // that form takes every value as UTF-8.
        if (IsUtf8PathForm(value) || IsUtf8PathForm(text)) {
            text = InUtf8PathForm(text);
            // The text already carries the leading mark, so the value's own is dropped before it
            // lands mid-text.
            value = InUtf8PathForm(value).Substring(1);
        }
        // Replace continues after each inserted value, so a value is never searched for this variable again.
        text.Replace(kNames[i], value.Text(), FindIgnoreCase);
    }
}

String TrimRegistryFolder(const String& folder) {
    return WithoutTrailingBackslash(folder, TrailingBackslash::DropOneAboveRoot);
}

String RemoveFolderLevels(const String& path, int levels) {
    String result = TrimRegistryFolder(path);
    // Zero or negative levels return just the trimmed path.
    for (int i = 0; i < levels; ++i) result = ParentFolder(result);
    return result;
}

String DeviceFolderFromValue(const String& devicePath, const String& systemRoot) {
    String result = devicePath;
    int semicolon = result.FindChar(';');
    // With systemRoot C:\Windows, "%SystemRoot%\inf;D:\drv" is cut to "%SystemRoot%\inf" and
    // becomes "C:\Windows\inf".
    if (semicolon >= 0) result = result.Left(semicolon);
    if (!systemRoot.IsEmpty())
        result.Replace("%SystemRoot%", systemRoot.Text(), FindIgnoreCase | ReplaceFirstOnly);
    return result;
}

char BootDriveLetter(const String& bootDir) {
    unsigned char letter = bootDir.FirstChar();
    if (bootDir.CharAt(1) != ':' || !IsAsciiLetter(letter)) return 'C';
    // For "d:\", 'd' - 'a' + 'A' gives 'D'.
    return static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
}
