// The wizard's rules for the installation folder that need no system: the folder-name test and the absolute-path
// test.
#pragma once

#include "core/string.h"

// The folder-name test on a trimmed text: surrounding double quotes and a leading "|" are removed; a colon as
// second character needs a letter before it and is exempt; then none of / " < > | * ? : ; may occur, and no
// double backslash except at the very beginning.
bool IsValidFolderName(const String& folder);

// After an optional leading "|": a drive letter, colon and backslash, or two leading backslashes.
bool IsAbsoluteFolder(const String& folder);
