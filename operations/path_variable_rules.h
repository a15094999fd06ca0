// Adding the install folder to the system's PATH and taking it out again, as text rules: the machine-wide
// "Path" value of Windows NT (UTF-16 text, entries separated by ";") and the PATH line of AUTOEXEC.BAT on
// Windows 9x. The Windows layer (uninstall/win/path_edit.h) reads and writes the value or the file.
#pragma once

#include "core/string.h"

// ---- Windows NT: the registry value ----
// Edits `path` (a String holding UTF-16 text) for `folder` (UTF-16 too). Returns true when the text changed
// and must be written back.
//
// The entry searched for is the folder followed by ";", anywhere in the text, letter case ignored. Adding
// leaves the text alone when the entry is there, or when the text ends with the folder (letter case ignored, as
// everywhere in PATH); otherwise ";" and the folder are appended. Removing takes out the first such entry; without one,
// a folder at the very end (letter case ignored) is cut off together with the ";" before it. An empty PATH is
// never edited.
bool EditPathValueText(String& path, const String& folder, bool add);

// Whether PATH already lists the folder (as an entry followed by ";" or at the very end, letter case ignored).
// An installation that finds it there leaves PATH alone and must not take it out again at uninstallation.
bool PathValueListsFolder(const String& path, const String& folder);

// ---- Windows 9x: AUTOEXEC.BAT ----
// The file on the boot drive: the drive is the first character of the BootDir setting when its second is a
// colon, else C.
String AutoexecPath(const String& bootDir);
// "PATH=%PATH%;" + the folder's short path + CR LF.
String AutoexecPathLine(const String& shortFolder);
// Adds the line at the end (a CR LF first when the text does not end with a line feed) unless the text holds
// it already, letter case ignored; or removes its first occurrence with its CR LF, else without. True when
// the text changed.
bool EditAutoexecText(String& text, const String& line, bool add);
// What the caller shows when the file cannot be opened: the file, "remove"/"add", the folder, "from"/"to".
String AutoexecFailureText(const String& autoexecPath, const String& folder, bool add);
