// The rollback journal: entries in the order they happened, undone newest first.
#include "engine/rollback.h"

#include "core/containers.h"
#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "operations/win/deferred_operations.h"
#include "services/install_log.h"

namespace {

enum class Change {
    CreatedFile,
    OverwrittenFile,
    DeletedFile,
    CreatedFolder,
    ScheduledReplacement,
    WrittenValue,
    AddedFont,
    InstalledPackage,
    RanBatches,
};

struct JournalEntry {
    Change change = Change::CreatedFile;
    String path;   // a file or folder; a value's key; a font's file name
    String other;  // the copy kept aside, the temporary file of a scheduled replacement, or a value's name
    // A written value: what it held before, whether there was one, whether its key existed.
    RegistryValue value;
    bool existed = false;
    bool keyExisted = false;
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

JournalEntry& Add(Change change, const String& path, const String& other = String()) {
    JournalEntry& e = TheJournal().entries.AppendNew();
    e.change = change;
    e.path = path;
    e.other = other;
    return e;
}

void NoteMissing(const Array<String>& missing) {
    // Parents first, so that undoing newest first removes the deepest folder first.
    for (int i = missing.Count() - 1; i >= 0; --i)
        if (FolderExists(missing[i])) Add(Change::CreatedFolder, missing[i]);
}

void Failed(const char* what, const String& path) {
    Log(String::Format("Rollback: failed to %s \"%s\": %s\r\n", what, path, LastErrorText()));
}

// A copy of the file in the temporary folder, kept until the run completes; empty when none could be made.
String KeepCopy(const String& path) {
    String copy = TempFileName();
    if (copy.IsEmpty() || !CopyFileWithOptions(path, copy, 0)) {
        if (!copy.IsEmpty()) DeleteFileWithOptions(copy, DeleteClearReadOnly);
        Failed("keep a copy of", path);
        return String();
    }
    TheJournal().copies.Append(copy);
    return copy;
}

void CancelPendingOperations(const String& path) {
    PathSet target;
    AddToPathSet(target, path);
    RemovePendingOperations(target, nullptr);
}

// The value as it was before the run: written back, or deleted (and its key with it when the run made the
// key and nothing else is left in it).
void RestoreValue(const JournalEntry& e) {
    RegistryKey key;
    if (key.OpenPath(e.path, RegistryOpenOnly, RegistryAccessReadWrite) == RegistryOpenFailed) {
        if (e.existed) Failed("open the key", e.path);
        return;
    }
    if (e.existed) {
        const RegistryValue& v = e.value;
        const bool restored = v.isNumber ? key.WriteNumber(e.other, v.number)
                                         : key.WriteRaw(e.other, v.type, v.text.Text(), static_cast<uint32_t>(v.text.Length()));
        if (!restored) Failed("restore the value", JoinPath(e.path, e.other));
        return;
    }
    if (key.DeleteValue(e.other) == RegistryDeleteFailed) Failed("delete the value", JoinPath(e.path, e.other));
    if (!e.keyExisted && key.IsEmpty()) {
        key.CloseAll();
        if (RegistryKey::DeleteKey(e.path, RegistryDeleteIfEmpty) == RegistryDeleteFailed) Failed("delete the key", e.path);
    }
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
    String copy = KeepCopy(path);
    if (!copy.IsEmpty()) Add(Change::OverwrittenFile, path, copy);
}

void JournalBeforeDelete(const String& path) {
    if (!TheJournal().open) return;
    String copy = KeepCopy(path);
    if (!copy.IsEmpty()) Add(Change::DeletedFile, path, copy);
}

void JournalBeforeValue(const String& keyPath, const String& name) {
    if (!TheJournal().open) return;
    JournalEntry& e = Add(Change::WrittenValue, keyPath, name);
    RegistryKey key;
    e.keyExisted = key.OpenPath(keyPath, RegistryOpenOnly, RegistryAccessRead) != RegistryOpenFailed;
    // The exact bytes, trailing NULs included, so that writing them back gives the same value.
    e.existed = e.keyExisted && key.ReadValue(name, e.value, RegistryKeepTrailingNuls);
    if (e.keyExisted && !e.existed && key.ValueExists(name)) {
        // A value of a type that cannot be kept is left alone when undoing, rather than deleted.
        Failed("keep the value", JoinPath(keyPath, name));
        TheJournal().entries.RemoveAt(TheJournal().entries.Count() - 1);
    }
}

void JournalAddedFont(const String& fileName) {
    if (TheJournal().open) Add(Change::AddedFont, fileName);
}

void JournalInstalledPackage(const String& path) {
    if (TheJournal().open) Add(Change::InstalledPackage, path);
}

void JournalRanBatches() {
    if (TheJournal().open) Add(Change::RanBatches, String());
}

void JournalScheduledReplacement(const String& temporary, const String& path) {
    if (TheJournal().open) Add(Change::ScheduledReplacement, path, temporary);
}

bool CreateFolderJournaled(const String& folder, bool* created) {
    if (!TheJournal().open) return CreateFolder(folder, created);
    Array<String> missing = MissingFolders(folder);
    const bool done = CreateFolder(folder, created);
    NoteMissing(missing);
    return done;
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
            case Change::ScheduledReplacement:
                DeleteFileWithOptions(e.other, DeleteClearReadOnly);
                CancelPendingOperations(e.path);
                break;
            case Change::CreatedFile:
                if (FileExists(e.path) && !DeleteFileWithOptions(e.path, DeleteClearReadOnly)) Failed("delete", e.path);
                break;
            case Change::OverwrittenFile:
                ClearAttributes(e.path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
                if (!CopyFileWithOptions(e.other, e.path, CopyRetry)) Failed("restore", e.path);
                break;
            case Change::DeletedFile:
                CancelPendingOperations(e.path);
                if (!FileExists(e.path) && !CopyFileWithOptions(e.other, e.path, CopyRetry)) Failed("restore", e.path);
                break;
            case Change::WrittenValue:
                RestoreValue(e);
                break;
            case Change::AddedFont:
                RemoveFontResourceA(e.path.Text());
                break;
            case Change::InstalledPackage:
                Log(String::Format("Rollback: the package \"%s\" stays installed.\r\n", e.path));
                break;
            case Change::RanBatches:
                Log("Rollback: what the batches before the files did is not undone.\r\n");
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
