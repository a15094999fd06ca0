// The uninstall records of this installation: what Uninstall.DAT will hold at the end of the run. Every
// installation step records into the one instance here; the completion step writes it.
//
// The recording helpers keep the uninstall data format's header out of files that use the file layer (both
// name a RemoveFolder).
#pragma once

#include "core/string.h"

class UninstallRecords;
UninstallRecords& InstallUninstallRecords();

// Removal list entries (a drive root is never recorded; a folder once, letter case ignored).
void RecordFileForRemoval(const String& path);
void RecordFolderForRemoval(const String& folder);
// Empties the removal list before the file stage.
void ResetRemovalList();
// The removal list so far: one line per file, "~" + path per folder.
const String& RemovalListText();

// The texts the uninstaller shows (it carries no installation data of its own): the fixed list of messages in
// the installation's language, through `message`, and the header text.
void RecordUninstallerTexts(const String& (*message)(int number), const String& headerText);
