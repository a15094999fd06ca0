// The rollback journal: entries in the order they happened, undone newest first.
#include "engine/rollback.h"

#include "core/containers.h"
#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "operations/win/deferred_operations.h"
#include "services/install_log.h"

namespace {

enum class Change { CreatedFile, OverwrittenFile, CreatedFolder, ScheduledReplacement };

struct JournalEntry {
    Change change = Change::CreatedFile;
    String path;
    String other;  // the copy kept aside, or the temporary file of a scheduled replacement
};

struct Journal {
    bool open = false;
    Array<JournalEntry> entries;
    Array<String> copies;  // kept aside until the run completes, whatever happens to the journal
};

Journal& TheJournal() {
    static Journal journal;
    return journal;
}

void Add(Change change, const String& path, const String& other = String()) {
    JournalEntry& e = TheJournal().entries.AppendNew();
    e.change = change;
    e.path = path;
    e.other = other;
}

bool FolderExists(const String& path) {
    const uint32_t attributes = GetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folders from `folder` upwards that do not exist yet, deepest first.
Array<String> MissingFolders(const String& folder) {
    Array<String> missing;
    String current = folder;
    while (current.LastChar() == '\\') current.DropRight(1);
    while (current.Length() > 3 && !FolderExists(current)) {
        missing.Append(current);
        String parent = ParentFolder(current);
        if (parent.Length() >= current.Length()) break;
        current = parent;
    }
    return missing;
}

void NoteMissing(const Array<String>& missing) {
    // Parents first, so that undoing newest first removes the deepest folder first.
    for (int i = missing.Count() - 1; i >= 0; --i)
        if (FolderExists(missing[i])) Add(Change::CreatedFolder, missing[i]);
}

void Failed(const char* what, const String& path) {
    Log(String::Format("Rollback: failed to %s \"%s\": %s\r\n", what, path, LastErrorText()));
}

}  // namespace

void OpenRollbackJournal() {
    Journal& j = TheJournal();
    j.open = true;
    j.entries.Clear();
}

bool RollbackJournalOpen() { return TheJournal().open; }

void JournalBeforeWrite(const String& path) {
    Journal& j = TheJournal();
    if (!j.open) return;
    if (!FileExists(path)) {
        Add(Change::CreatedFile, path);
        return;
    }
    // The copy keeps the file's content, times and attributes; a file nobody may read cannot be kept, and
    // then cannot be overwritten either.
    String copy = TempFileName();
    if (copy.IsEmpty() || !CopyFileWithOptions(path, copy, 0)) {
        if (!copy.IsEmpty()) DeleteFileWithOptions(copy, DeleteClearReadOnly);
        Failed("keep a copy of", path);
        return;
    }
    j.copies.Append(copy);
    Add(Change::OverwrittenFile, path, copy);
}

void JournalScheduledReplacement(const String& temporary, const String& path) {
    if (TheJournal().open) Add(Change::ScheduledReplacement, path, temporary);
}

bool CreateFolderJournaled(const String& folder) {
    if (!TheJournal().open) return CreateFolder(folder);
    Array<String> missing = MissingFolders(folder);
    const bool created = CreateFolder(folder);
    NoteMissing(missing);
    return created;
}

void JournalFolderOfFile(const String& path) {
    if (TheJournal().open) NoteMissing(MissingFolders(ParentFolder(path)));
}

void RollBackInstallation() {
    Journal& j = TheJournal();
    if (!j.open) return;
    j.open = false;
    Log("Rolling back the installation.\r\n");
    for (int i = j.entries.Count() - 1; i >= 0; --i) {
        const JournalEntry& e = j.entries[i];
        switch (e.change) {
            case Change::ScheduledReplacement: {
                DeleteFileWithOptions(e.other, DeleteClearReadOnly);
                PathSet target;
                AddToPathSet(target, e.path);
                RemovePendingOperations(target, nullptr);
                break;
            }
            case Change::CreatedFile:
                if (FileExists(e.path) && !DeleteFileWithOptions(e.path, DeleteClearReadOnly)) Failed("delete", e.path);
                break;
            case Change::OverwrittenFile:
                ClearAttributes(e.path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
                if (!CopyFileWithOptions(e.other, e.path, CopyRetry)) Failed("restore", e.path);
                break;
            case Change::CreatedFolder:
                if (FolderExists(e.path) && !RemoveFolder(e.path)) Failed("remove the folder", e.path);
                break;
        }
    }
    j.entries.Clear();
    DiscardRollbackCopies();
}

void CloseRollbackJournal() {
    Journal& j = TheJournal();
    j.open = false;
    j.entries.Clear();
}

void DiscardRollbackCopies() {
    Journal& j = TheJournal();
    for (const String& copy : j.copies) DeleteFileWithOptions(copy, DeleteClearReadOnly);
    j.copies.Clear();
}
