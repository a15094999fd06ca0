// The shortcut step's rules that need no system: how a record's fields become the link's target, arguments,
// working folder and show command, the link file's name, and the names of the readme and licence copies. The
// Windows side (engine/win/shortcuts.cpp) gathers the folders and creates the links.
#pragma once

#include <cstdint>

#include "core/string.h"

// ".LNK" appended unless the path already contains ".LNK" anywhere (letter case ignored).
String LinkFileName(const String& path);

// The working folder as the link stores it: trimmed, one trailing backslash removed, and a bare drive ("C:")
// given its backslash back.
String LinkWorkingFolder(const String& folder);

// Arguments of the form ~"target" rest: the quoted text ("" inside stands for one quote), trimmed and
// unquoted, becomes the target and the rest, without its leading blanks, CR, LF and tabs, the arguments.
// False (nothing changed) for any other arguments.
bool TakeTargetFromArguments(String& arguments, String& target);

// The show flags of a record: 1 for shortcuts for all users, 2 to start minimised (show mode 1), 4 maximised
// (show mode 2).
constexpr uint32_t kShowFlagAllUsers = 1, kShowFlagMinimized = 2, kShowFlagMaximized = 4;
uint32_t ShortcutShowFlags(uint8_t shortcutMode, uint8_t showMode);
// The link's show command: 7 (minimised, not activated), 3 (maximised) or 1 (normal).
int LinkShowCommand(uint32_t showFlags);

// The file name of the `number`th (from 1) non-empty text of `count` copied under `stem` ("readme", "eula"):
// stem + ".txt" for the only one, else stem + number + ".txt".
String TextCopyName(const char* stem, int number, int count);
