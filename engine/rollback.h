// The run's journal of what the installation changed, kept so that a cancelled or failed installation can be
// undone: the files it created, the existing files it overwrote or deleted (a copy of each kept aside in the
// temporary folder until the run completes), the folders it created, the replacements and deletions it
// scheduled for the next restart, the registry values it wrote and the fonts it added. Recording is a no-op
// while no journal is open.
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
// Before a file is deleted (or its deletion scheduled for the restart): a copy is kept aside.
void JournalBeforeDelete(const String& path);
// Before a registry value is written: its content, or that there was none (and whether its key existed).
// `keyPath` in the "\HKLM\Software\..." form.
void JournalBeforeValue(const String& keyPath, const String& name);
// A font added to the system's font table under this file name.
void JournalAddedFont(const String& fileName);
// A package installed by Windows Installer: it is not taken away again, and undoing says so.
void JournalInstalledPackage(const String& path);
// Batches with commands ran before the files: what they did cannot be undone, and undoing says so.
void JournalRanBatches();
// Creates the folder with all parents, noting every folder it made. False and `created` as CreateFolder.
bool CreateFolderJournaled(const String& folder, bool* created = nullptr);
// Notes the folders that creating `path`'s folder will make (call before CreateFolderOfFile).
void JournalFolderOfFile(const String& path);

// Undoes everything recorded, newest first: scheduled replacements cancelled and their files deleted, created
// files deleted, overwritten and deleted files restored from their copies (scheduled deletions cancelled),
// values put back as they were or deleted (with a key the run made, when it is empty), fonts removed from the
// font table, created folders removed when empty. Closes the journal. Each step that fails is logged.
void RollBackInstallation();
// Stops recording: the run can no longer be undone; the copies kept aside stay until DiscardRollbackCopies.
void CloseRollbackJournal();
// Deletes the copies kept aside (the run completed).
void DiscardRollbackCopies();
