// Deleting and moving files now or at the next restart of Windows, cancelling pending restart-time operations
// that would undo an installation's or an uninstallation's work, and the conditional deletions of the
// installation data.
//
// Scheduling goes through MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT on Windows NT; on Windows 9x (which
// lacks it), and on NT when it fails and the system still carries wininit.exe, through a line in the [rename]
// section of wininit.ini. Paths are ANSI text or the "|" UTF-8 form; the wide system functions do the work.
//
// Every primitive reports failure by its result and leaves the Windows last-error code set; none shows a
// message. They hold no state between calls and are called from the main thread only.
#pragma once

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/string.h"
#include "operations/deferred_rules.h"

// Deletes a file (DeleteKeepReadOnly, DeleteAtRestart, DeleteNowOrAtRestart, DeleteToRecycleBin,
// DeleteOnlyIfEmpty). An empty path fails with ERROR_INVALID_PARAMETER; DeleteOnlyIfEmpty fails with the
// system's error for a missing file and ERROR_FILE_EXISTS for one that is not empty. A scheduled deletion
// returns true once it is scheduled.
bool DeleteFileOrSchedule(const String& path, int options);

// Moves a file (MoveDestinationMustExist, MoveFailIfDestinationExists, MoveCreateFolder, MoveAtRestart,
// MoveFailIfReadOnly, MoveIntoFolder, MoveRelativeToSource). Without MoveFailIfDestinationExists and
// MoveAtRestart an existing destination is deleted first. A scheduled move returns true and leaves
// ERROR_BUSY (170) set, so the caller can tell it from a move done now (which leaves 0). A failed move onto a
// file that another process holds open reports ERROR_SHARING_VIOLATION.
bool MoveFileOrSchedule(const String& source, const String& destination, int options);

// Adds "destination=source" to the [rename] section of wininit.ini in the Windows folder (created when
// absent). True when the file was rewritten.
bool AddWininitRenameEntry(const String& destination, const String& source);

// Where the pending-operations cleanup writes its lines; null writes none.
using PendingLogWriter = void (*)(const String& text);
// The installation log as such a writer.
void WriteToInstallLog(const String& text);

// Takes out of PendingFileRenameOperations every pending move onto a path of `paths` (its source goes to the
// Recycle Bin) and every pending deletion of such a path. The installer passes the files it has just
// installed and the installation log; the uninstaller the files it has just deleted and no log. A missing or
// unreadable value leaves the registry untouched.
void RemovePendingOperations(const PathSet& paths, PendingLogWriter log);

// What a run of conditional deletions did.
struct ConditionalDeletionResult {
    int attempted = 0;            // files whose condition held: deleted, or the deletion failed
    bool rebootRequired = false;  // a deletion was scheduled for the next restart
};

// Runs the entries that apply now (flag 4 when installing, 8 when uninstalling): each pattern has its folder
// variables expanded and is resolved against `installFolder` (wildcards in the last component, " /s" for
// subfolders); each matched file whose condition holds is deleted, or scheduled for the restart when the
// entry asks for it and deleting now fails. When installing the outcome of each file goes to the installation
// log and a failed scheduling to the failure summary; when uninstalling each entry that did its work is taken
// out of `entries`, so the rewritten data file no longer holds it. A date condition whose value cannot be
// read stops the program with the corrupt-installer code 65. `beforeDeletion`, when given, is told each file
// before it is deleted or scheduled for deletion (the installer keeps a copy, to put it back if the
// installation is undone).
using BeforeDeletion = void (*)(const String& path);
ConditionalDeletionResult RunConditionalDeletions(Array<FileDeletion>& entries, bool installing,
                                                  const String& installFolder, BeforeDeletion beforeDeletion = nullptr);

// The installer's run: the installation data's list, the install folder in force; sets State.RebootRequired
// when a deletion was scheduled.
void RunInstallConditionalDeletions(BeforeDeletion beforeDeletion);
// The uninstaller's run over the list loaded from Uninstall.DAT; true when a restart is required.
bool RunUninstallConditionalDeletions(Array<FileDeletion>& loaded);
