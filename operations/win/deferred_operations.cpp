#include "operations/win/deferred_operations.h"

#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/optional_functions.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "core/win/wide_text.h"
#include "services/fatal_exit.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/state.h"

#include <shellapi.h>

namespace {

bool IsWindows9x() { return CurrentWindowsVersion().platform == PlatformWindows; }

// A name for wininit.ini: the short (8.3) path, which is what Windows 9x reads there. A destination that does
// not exist yet has no short name of its own, so its folder is shortened and its name kept. The file is ANSI
// text: a name the code page cannot hold fails with ERROR_INVALID_NAME.
bool WininitName(const String& path, String& name) {
    if (GetAttributes(path) != INVALID_FILE_ATTRIBUTES) {
        name = ShortPath(path);
    } else {
        String folder = ParentFolder(path);
        name = folder.IsEmpty() ? path : JoinPath(ShortPath(folder), FileNamePart(path));
    }
    if (IsUtf8PathForm(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// A wininit.ini line for a deletion (no destination) or a move.
bool ScheduleThroughWininit(const String& source, const String* destination) {
    String shortSource, shortDestination = kWininitDeleteDestination;
    if (!WininitName(source, shortSource)) return false;
    if (destination && !WininitName(*destination, shortDestination)) return false;
    return AddWininitRenameEntry(shortDestination, shortSource);
}

// Schedules a deletion (no destination) or a move for the next restart.
bool ScheduleAtRestart(const String& source, const String* destination) {
    if (IsWindows9x()) return ScheduleThroughWininit(source, destination);
    DWORD error = ERROR_CALL_NOT_IMPLEMENTED;
    if (auto moveEx = Kernel().MoveFileExW) {
        // The session manager carries the operation out at the next start; MOVEFILE_REPLACE_EXISTING makes a
        // move replace a destination that exists by then. A null destination means deletion.
        String wideSource = PathToWide(source);
        String wideDestination = destination ? PathToWide(*destination) : String();
        DWORD flags = MOVEFILE_DELAY_UNTIL_REBOOT | (destination ? MOVEFILE_REPLACE_EXISTING : 0);
        if (moveEx(AsWide(wideSource), destination ? AsWide(wideDestination) : nullptr, flags)) return true;
        error = GetLastError();
    }
    // NT systems that still carry wininit.exe honour the file too.
    if (FileExists(JoinPath(WindowsFolder(), kWininitProgramName))) return ScheduleThroughWininit(source, destination);
    SetLastError(error);
    return false;
}

// SHFileOperationW from shell32, loaded from the system folder on first use.
using ShFileOperationFunction = int(WINAPI*)(LPSHFILEOPSTRUCTW);
ShFileOperationFunction ShellFileOperation() {
    static bool looked = false;
    static ShFileOperationFunction function = nullptr;
    if (!looked) {
        looked = true;
        function = SystemFunction<ShFileOperationFunction>("shell32.dll", "SHFileOperationW");
    }
    return function;
}

bool SendToRecycleBin(const String& wide) {
    ShFileOperationFunction operation = ShellFileOperation();
    if (!operation) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    // pFrom is a list of names, each ended by a NUL, the list by a second NUL.
    String from = wide;
    from.AppendWide(u'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = AsWide(from);
    // FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI (0x454): to the Recycle Bin, no dialogs.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    // The result is 0 on success, else an error code of the shell's own (not always a Windows error).
    int result = operation(&op);
    if (result != 0) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    if (op.fAnyOperationsAborted) {
        SetLastError(ERROR_CANCELLED);
        return false;
    }
    return true;
}

// ---- The pending list, read and written with the wide functions so that names the ANSI code page cannot
// hold survive the rewrite unchanged ----

constexpr DWORD kMaxPendingListBytes = 64u << 20;

// The value's strings (empty ones kept: an empty destination means a deletion). False when the value is
// missing, not REG_MULTI_SZ or unreadable.
bool ReadPendingList(HKEY key, Array<String>& items) {
    const wchar_t* name = L"PendingFileRenameOperations";
    String data;
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    // The value may grow between the size query and the read: ERROR_MORE_DATA reports the new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return false;
        if (type != REG_MULTI_SZ || size > kMaxPendingListBytes) return false;
        if (size == 0) return true;
        if (data.TrySetLength(static_cast<int>(size)) == nullptr) return false;
        DWORD got = size;
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.Data()), &got);
        if (status == ERROR_SUCCESS) {
            if (type != REG_MULTI_SZ) return false;
            data.SetLength(static_cast<int>(got & ~1u));
            break;
        }
        size = got;
    }
    if (status != ERROR_SUCCESS) return false;
    // Each string is ended by a NUL and the list by one more; data without the final NUL reads the same.
    int units = data.WideLength();
    const char16_t* text = data.WideText();
    int position = 0;
    while (position < units) {
        int end = position;
        while (end < units && text[end] != 0) ++end;
        if (end == position && end == units - 1) break;  // the list's final NUL
        items.Append(String::FromWide(text + position, end - position));
        position = end + 1;
    }
    return true;
}

bool WritePendingList(HKEY key, const Array<String>& items) {
    String data;
    for (const String& item : items) {
        data.AppendWide(item.WideText(), item.WideLength());
        data.AppendWide(u'\0');
    }
    data.AppendWide(u'\0');
    LSTATUS status = RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                                    reinterpret_cast<const BYTE*>(data.Text()), static_cast<DWORD>(data.Length()));
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

}  // namespace

// ---- Delete ----

bool DeleteFileOrSchedule(const String& path, int options) {
    if (path.IsEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    String wide = PathToWide(path);
    if (options & DeleteOnlyIfEmpty) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(AsWide(wide), GetFileExInfoStandard, &data)) return false;
        if (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0) {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
    }
    if (!(options & DeleteKeepReadOnly)) {
        DWORD attributes = GetFileAttributesW(AsWide(wide));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(AsWide(wide), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (options & DeleteAtRestart) return ScheduleAtRestart(path, nullptr);
    if (options & DeleteToRecycleBin) return SendToRecycleBin(wide);
    if (DeleteFileW(AsWide(wide))) return true;
    DWORD error = GetLastError();
    // A file that is not there needs no deletion at the restart either.
    if ((options & DeleteNowOrAtRestart) && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return ScheduleAtRestart(path, nullptr);
    return false;
}

// ---- Move ----

bool MoveFileOrSchedule(const String& source, const String& destination, int options) {
    if (source.IsEmpty() || destination.IsEmpty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    String wideSource = PathToWide(source);
    if (GetFileAttributesW(AsWide(wideSource)) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // The same text (letter case included) is nothing to do; a change of letter case alone still renames.
    if (wideSource.Equals(PathToWide(destination))) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    String target = MoveDestination(source, destination, options);
    String wideTarget = PathToWide(target);
    DWORD targetAttributes = GetFileAttributesW(AsWide(wideTarget));
    bool targetExists = targetAttributes != INVALID_FILE_ATTRIBUTES;
    if ((options & MoveFailIfReadOnly) && targetExists && (targetAttributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!IsSameFile(source, target)) {
        if ((options & MoveDestinationMustExist) && !targetExists) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        if ((options & MoveFailIfDestinationExists) && targetExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        // MoveFile never replaces; a scheduled move replaces at the restart by itself.
        if (targetExists && !(options & MoveAtRestart)) DeleteFileOrSchedule(target, 0);
    }
    if (options & MoveCreateFolder) CreateFolderOfFile(target);
    if (options & MoveAtRestart) {
        if (!ScheduleAtRestart(source, &target)) return false;
        SetLastError(ERROR_BUSY);
        return true;
    }
    if (MoveFileW(AsWide(wideSource), AsWide(wideTarget))) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    DWORD error = GetLastError();
    if (FileInUse(target)) error = ERROR_SHARING_VIOLATION;
    SetLastError(error);
    return false;
}

// ---- wininit.ini ----

bool AddWininitRenameEntry(const String& destination, const String& source) {
    String path = JoinPath(WindowsFolder(), kWininitFileName);
    DiskFile file;
    // Read and write, created when absent.
    if (file.Open(path, OpenAlways) != FileSuccess) return false;
    int64_t size = file.Size();
    if (size < 0) return false;
    if (size >= 0x40000000) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    String text;
    if (size > 0) {
        if (text.TrySetLength(static_cast<int>(size)) == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        if (!file.ReadExact(text.Data(), static_cast<int>(size))) return false;
    }
    String edited = AddWininitRenameLine(text, destination, source);
    // Written from the start and cut at the new end: the file never keeps a tail of its old text.
    return file.SeekTo(0) && file.WriteText(edited) && file.Truncate();
}

// ---- The pending list ----

void WriteToInstallLog(const String& text) { Log(text); }

void RemovePendingOperations(const PathSet& paths, PendingLogWriter log) {
    RegistryKey key;
    // Opened, never created; read and set values (0x2000F).
    if (key.Open(RegistryRoot::LocalMachine, kSessionManagerKey, RegistryOpenOnly, RegistryAccessReadWrite) ==
        RegistryOpenFailed)
        return;
    Array<String> wideItems;
    if (!ReadPendingList(key.Handle(), wideItems) || wideItems.IsEmpty()) return;
    if (log) log("\r\n");
    Array<String> names;
    for (const String& item : wideItems) names.Append(WideToPathForm(item));
    PendingFilterResult filtered = FilterPendingOperations(names, paths);
    if (filtered.removed.IsEmpty()) return;
    for (const PendingRemoval& removal : filtered.removed) {
        if (log) log(PendingRemovalLogLine(removal));
        // The file that would have replaced the installed one is not needed any more; the Recycle Bin keeps
        // it restorable.
        if (removal.move && !removal.source.IsEmpty()) DeleteFileOrSchedule(removal.source, DeleteToRecycleBin);
    }
    // The kept pairs in their original UTF-16 text.
    WritePendingList(key.Handle(), WithoutRemovedPairs(wideItems, filtered.removed));
}

// ---- Conditional deletions ----

ConditionalDeletionResult RunConditionalDeletions(Array<FileDeletion>& entries, bool installing,
                                                  const String& installFolder, BeforeDeletion beforeDeletion) {
    ConditionalDeletionResult result;
    // The resolver refuses every pattern when its default folder is missing; absolute patterns still work
    // without one.
    String base = installFolder;
    uint32_t folderAttributes = base.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetAttributes(base);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) base.Clear();
    for (int e = 0; e < entries.Count();) {
        const FileDeletion& entry = entries[e];
        if (!ConditionalApplies(entry, installing)) {
            ++e;
            continue;
        }
        String pattern = entry.pattern;
        ExpandFolderVariables(pattern);
        String errors;  // a pattern that matches nothing is no failure here
        Array<String> matches = ResolveFileSpecifications(pattern, base, 0, errors);
        bool done = false;
        for (const String& match : matches) {
            FileInfo info;
            MatchedFile file;
            file.exists = GetFileInfo(match, info, false) && !info.IsFolder();
            file.size = info.size;
            file.lastWriteUtc = info.lastWrite;
            ConditionOutcome outcome = EvaluateCondition(entry.kind, entry.value, file);
            if (outcome == ConditionOutcome::InvalidValue) CorruptInstaller(kCorruptConditionDate);
            if (outcome != ConditionOutcome::Delete) continue;
            ++result.attempted;
            if (beforeDeletion != nullptr) beforeDeletion(match);
            ClearAttributes(match, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (DeleteFileW(AsWide(PathToWide(match)))) {
                if (installing) LogFormat("Deleted file: %s\r\n", match);
                else done = true;
                continue;
            }
            String errorText = LastErrorText();
            if (!(entry.flags & ConditionalAtRestartIfLocked)) {
                if (installing) LogFormat("Failed to delete file '%s': %s\r\n", match, errorText);
                continue;
            }
            if (installing) LogFormat("File '%s' will be deleted after rebooting: %s\r\n", match, errorText);
            if (DeleteFileOrSchedule(match, DeleteAtRestart)) {
                result.rebootRequired = true;
                if (!installing) done = true;
            } else if (installing) {
                SummaryFormat("Failed to register '%s' for deletion: %s\r\n", match, LastErrorText());
            }
        }
        // The uninstaller's rewritten data file keeps only the entries that still have work to do.
        if (done && !installing) entries.RemoveAt(e);
        else ++e;
    }
    if (installing && result.attempted > 0) Log("\r\n");
    return result;
}

void RunInstallConditionalDeletions(BeforeDeletion beforeDeletion) {
    ConditionalDeletionResult result =
        RunConditionalDeletions(State.ConditionalDeletes, true, State.InstallDir, beforeDeletion);
    if (result.rebootRequired) State.RebootRequired = true;
}

bool RunUninstallConditionalDeletions(Array<FileDeletion>& loaded) {
    return RunConditionalDeletions(loaded, false, State.InstallDir).rebootRequired;
}
