// The run's journal of what the installation changed on disk, kept so that a cancelled or failed installation
// can be undone: the files it created, the existing files it overwrote (a copy of each kept aside in the
// temporary folder until the run completes), the folders it created and the replacements it scheduled for the
// next restart. Recording is a no-op while no journal is open.
#pragma once

#include "core/string.h"

// Starts recording (before the installation's first change).
void OpenRollbackJournal();
// Whether the installation can still be undone: the journal is open.
bool RollbackJournalOpen();

// Before a file is written: an existing file is copied aside, a missing one is noted as this run's.
void JournalBeforeWrite(const String& path);
// A replacement scheduled for the next restart: the temporary file that would move onto `path`.
void JournalScheduledReplacement(const String& temporary, const String& path);
// Creates the folder with all parents, noting every folder it made. False as CreateFolder.
bool CreateFolderJournaled(const String& folder);
// Notes the folders that creating `path`'s folder will make (call before CreateFolderOfFile).
void JournalFolderOfFile(const String& path);

// Undoes everything recorded, newest first: scheduled replacements cancelled and their files deleted, created
// files deleted, overwritten files restored from their copies, created folders removed when empty. Closes the
// journal. Each step that fails is logged.
void RollBackInstallation();
// Stops recording: the run can no longer be undone; the copies kept aside stay until DiscardRollbackCopies.
void CloseRollbackJournal();
// Deletes the copies kept aside (the run completed).
void DiscardRollbackCopies();
