// The file stage: folders, the archive, each entry's destination, replacement decision, folder, uninstall
// record, write and after-write bookkeeping, then the end of the archive and the shared-file counts.
#include "engine/file_install.h"

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/payload_reader.h"
#include "core/win/disk_file.h"
#include "core/win/optional_functions.h"
#include "core/win/registry.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "core/win/unique_handle.h"
#include "core/win/wide_text.h"
#include "engine/rollback.h"
#include "engine/win/components.h"
#include "operations/required_space.h"
#include "operations/uninstall_key.h"
#include "operations/win/deferred_operations.h"
#include "operations/win/uninstall_data_file.h"
#include "services/fatal_exit.h"
#include "services/folder_variable_rules.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/message_boxes.h"
#include "services/payload.h"
#include "services/progress.h"
#include "services/state.h"

namespace {

constexpr int kWriteAttempts = 3;
constexpr int kVerifyPiece = 4096;
constexpr DWORD kWritePiece = 16u << 20;  // WriteFile is given at most this much at a time
constexpr int kCorruptNegativeSize = 5;
constexpr int64_t kSlowWriteBytes = 1 << 20;  // about a frame's worth of writing
const char* const kSharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

bool Option(int productFlag) { return State.Has(productFlag); }

// ---- Writing one file ----

bool HasTime(const FILETIME& time) { return time.dwLowDateTime != 0 || time.dwHighDateTime != 0; }

// One attempt: create (replacing any content), write everything and stamp the file's times through the same
// handle (a zero time leaves the system's). The handle is closed before returning.
bool CreateAndWrite(const String& widePath, const uint8_t* data, uint32_t size, const FILETIME& timestamp,
                    DWORD& error) {
    // No sharing while the data goes in: nobody reads a half-written file.
    UniqueHandle file(CreateFileW(AsWide(widePath), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file.IsValid()) {
        error = GetLastError();
        return false;
    }
    uint32_t done = 0;
    while (done < size) {
        DWORD piece = size - done < kWritePiece ? size - done : kWritePiece;
        DWORD written = 0;
        if (!WriteFile(file.Get(), data + done, piece, &written, nullptr) || written == 0) {
            error = GetLastError();
            if (error == 0) error = ERROR_WRITE_FAULT;
            return false;
        }
        done += written;
    }
    // Set once the data is in: nothing written after it moves the time again. A failure is not the write's.
    if (HasTime(timestamp)) SetFileTime(file.Get(), &timestamp, nullptr, &timestamp);
    // CloseHandle can report a failed delayed write (a full network drive).
    if (!CloseHandle(file.Release())) {
        error = GetLastError();
        return false;
    }
    error = 0;
    return true;
}

// Reads the file back in 4096-byte pieces; its length must match too.
bool ContentEquals(const String& widePath, const uint8_t* data, uint32_t size) {
    UniqueHandle file(CreateFileW(AsWide(widePath), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid()) return false;
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file.Get(), &length) || static_cast<uint64_t>(length.QuadPart) != size) return false;
    uint8_t piece[kVerifyPiece];
    for (uint32_t at = 0; at < size;) {
        DWORD want = size - at < kVerifyPiece ? size - at : kVerifyPiece, got = 0;
        if (!ReadFile(file.Get(), piece, want, &got, nullptr) || got != want) return false;
        if (memcmp(piece, data + at, want) != 0) return false;
        at += want;
    }
    return true;
}

bool DriveExists(char letter) {
    wchar_t root[4] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

// Writes the data into a new temporary file beside the destination and registers its move onto the
// destination at the next restart. Appends what happened to `text`; true when the move was registered.
bool ReplaceAtRestart(const String& path, const uint8_t* data, uint32_t size, String& text) {
    String temp = TempFileName(ParentFolder(path), String(), TempNameNoFallback);
    if (temp.IsEmpty() || WriteWholeFile(temp, data, static_cast<int>(size)) != FileSuccess) {
        String errorText = LastErrorText();
        if (!temp.IsEmpty()) DeleteFileW(AsWide(PathToWide(temp)));
        text.Append(ReplacementNoTempText(path, errorText));
        return false;
    }
    GrantFileAccess(temp.Text());  // the file must be usable by everyone once it is in place; failure is harmless
    // The system keeps the pair in PendingFileRenameOperations until the restart.
    if (MoveFileOrSchedule(ShortPath(temp), path, MoveAtRestart)) {
        JournalScheduledReplacement(temp, path);
        State.RebootRequired = true;
        text.Append(ReplacementRegisteredText(path, temp));
        return true;
    }
    text.Append(ReplacementFailedText(path, temp, LastErrorText()));
    DeleteFileW(AsWide(PathToWide(temp)));
    return false;
}

void ApplyAttributes(const String& widePath, uint32_t attributes) {
    if (attributes != kKeepAttributes) {
        DWORD current = GetFileAttributesW(AsWide(widePath));
        if (current == INVALID_FILE_ATTRIBUTES) current = 0;
        DWORD wanted = (attributes & kAppliedAttributeMask) | (current & ~kAppliedAttributeMask);
        // SetFileAttributes takes FILE_ATTRIBUTE_NORMAL, not 0, for "no attributes".
        SetFileAttributesW(AsWide(widePath), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted);
    }
}

}  // namespace

bool FileTimeOfTimestamp(const FileTimestamp& t, FILETIME& time) {
    time = FILETIME{0, 0};
    if (!t.HasDate() || !t.HasTime()) return false;
    uint64_t value = FileTimeFromDateTime(DateTime::Of(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second));
    if (value == 0) return false;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return true;
}

bool WriteFileData(const String& path, const void* data, uint32_t size, const FileTimestamp& timestamp,
                   bool summary, uint32_t attributes, bool existed, bool& registeredForReboot) {
    FILETIME time;
    FileTimeOfTimestamp(timestamp, time);
    return WriteFileData(path, data, size, time, summary, attributes, existed, registeredForReboot);
}

bool WriteFileData(const String& path, const void* data, uint32_t size, const FILETIME& timestamp, bool summary,
                   uint32_t attributes, bool existed, bool& registeredForReboot) {
    if (size > static_cast<uint32_t>(INT32_MAX)) CorruptInstaller(kCorruptNegativeSize);
    registeredForReboot = false;
    auto report = [summary](const String& text) { summary ? Summary(text) : Log(text); };
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const String widePath = PathToWide(path);
    JournalBeforeWrite(path);

    DWORD error = 0;
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        if (CreateAndWrite(widePath, bytes, size, timestamp, error)) {
            if (!Option(ProductFlag::VerifyWrittenFiles) || ContentEquals(widePath, bytes, size)) {
                ApplyAttributes(widePath, attributes);
                return true;
            }
            if (attempt == kWriteAttempts) {
                report(String::Format("%s %s\r\n%s\r\n\r\n", Message(Msg::FileNotWritten), path, LastErrorText()));
                return false;
            }
            continue;  // a bad read-back is tried again at once
        }
        if (attempt == 1) {
            if (error == ERROR_PATH_NOT_FOUND) {
                JournalFolderOfFile(path);
                CreateFolderOfFile(path);
            }
            if (Option(ProductFlag::ClearAttributesBeforeWrite))
                ClearAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        }
        if (attempt < kWriteAttempts) Sleep(50);
    }

    // Given up: the file is locked, protected or its place cannot be reached.
    String text = WriteFailureHead(Message(Msg::FileNotWritten), path);
    bool tryRestart = (existed || Option(ProductFlag::ReplaceLockedFiles)) && error != ERROR_INVALID_NAME;
    const char letter = PathDriveLetter(path);
    if (letter != 0 && !DriveExists(letter)) {
        text.Append(DriveMissingText(letter));
        tryRestart = false;
    } else {
        String errorText = ErrorText(error);
        if (!errorText.IsEmpty()) text.Append(errorText).Append("\r\n\r\n");
    }
    // A path without a drive letter (UNC) has no drive to test; it is scheduled like any other.
    if (tryRestart && ReplaceAtRestart(path, bytes, size, text)) {
        registeredForReboot = true;
        Log(text);
        return false;
    }
    report(text);
    return false;
}

// ---- The lists ----

bool FileStageLists::IsInstalled(const String& path) const {
    String key = path;
    key.ToLower();
    return installed.Find(key) != nullptr;
}

void FileStageLists::Clear() { *this = FileStageLists(); }

FileStageLists& FileStage() {
    static FileStageLists lists;
    return lists;
}

// ---- Version resources ----

String ReadFileVersionText(const String& path) {
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    static HMODULE module = LoadSystemLibrary("version.dll");
    if (!module) return String();
    auto size = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoSizeW")));
    auto info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetFileVersionInfoW")));
    auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(module, "VerQueryValueW")));
    if (!size || !info || !query) return String();

    String wide = PathToWide(path);
    DWORD handle = 0;
    DWORD bytes = size(AsWide(wide), &handle);
    if (bytes == 0) return String();
    String block;
    if (!block.TrySetLength(static_cast<int>(bytes))) return String();
    if (!info(AsWide(wide), 0, bytes, block.Data())) return String();

    // The string tables are named by language and code page: the translations the resource lists first,
    // then the usual US English ones.
    Array<uint32_t> tables;
    struct Translation {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    if (query(block.Data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length)) {
        for (UINT i = 0; i < length / sizeof(Translation); ++i)
            tables.Append(uint32_t{translations[i].language} << 16 | translations[i].codePage);
    }
    tables.Append(0x040904B0);
    tables.Append(0x040904E4);
    for (uint32_t table : tables) {
        // "\\StringFileInfo\\" + eight lower-case hexadecimal digits + "\\FileVersion"
        wchar_t name[64] = L"\\StringFileInfo\\";
        int at = 16;
        for (int shift = 28; shift >= 0; shift -= 4)
            name[at++] = static_cast<wchar_t>("0123456789abcdef"[(table >> shift) & 15]);
        for (const wchar_t* tail = L"\\FileVersion"; *tail != 0; ++tail) name[at++] = *tail;
        name[at] = 0;
        wchar_t* text = nullptr;
        UINT units = 0;
        if (query(block.Data(), name, reinterpret_cast<void**>(&text), &units) && text && units > 0) {
            String ansi;
            String utf16 = FromWideText(text);
            if (!WideToCodePage(utf16, CodePageAnsi, ansi)) continue;
            return NormalizeFileVersion(ansi);
        }
    }
    return String();
}

// ---- Status ----

namespace {
uint32_t StatusShownAt = 0;
}  // namespace

void ShowStatus(const String& text, int progress) {
    SetStatusText(text);
    StatusShownAt = GetTickCount();
    SetProgress(progress);
}

void WaitForStatus() {
    if (State.AutomaticMode) return;
    const uint32_t delay = State.StatusDelay;
    for (uint32_t round = 0; round < delay; ++round) {
        if (MillisecondsSince(StatusShownAt) >= delay) break;
        if (!PumpMessages()) break;
        Sleep(50);
    }
}

namespace {

// ---- Folder preparation ----

void GrantRights(const String& folder) {
    Log(String("Granting rights to directory \"") + folder + "\"...");
    DWORD code = GrantFolderAccess(folder.Text());
    if (code == 0) Log("OK\r\n");
    else LogFormat("FAILED code %d: %s\r\n\r\n", static_cast<int>(code), SecurityErrorText(code));
}

bool SameFolder(const String& a, const String& b) {
    String x = a, y = b;
    while (x.LastChar() == '\\') x.DropRight(1);
    while (y.LastChar() == '\\') y.DropRight(1);
    return x.EqualsNoCase(y);
}

// ---- The entry loop ----

bool RegistryValueThere(const String& line) {
    String keyPath, valueName;
    if (!SplitRegistryValueLine(line, keyPath, valueName)) return false;
    RegistryKey key;
    if (!key.OpenPath(keyPath, RegistryOpenOnly, RegistryAccessRead)) return false;
    return IsUtf8PathForm(valueName) ? key.ValueExists(valueName.Substring(1), RegistryUtf8Name)
                                     : key.ValueExists(valueName);
}

// An upgrade or a reinstallation takes over what the earlier installation recorded for removal and is still
// there (a file the new version no longer ships, a folder made above the install folder, a font, a package, a
// driver or an applet it registered), so that the final uninstallation removes everything any installed version
// put in place, also what this installation finds up to date and leaves as it is.
void CarryEarlierRecords() {
    for (const ProductFont& font : ParseProductFonts(State.EarlierProductFonts))
        if (FileExists(JoinPath(FontsFolder(), font.fileName)))
            AppendProductFont(FileStage().productFonts, font.name, font.fileName);
    LoadedUninstallData earlier;
    if (LoadUninstallData(UninstallDataPath(State.InstallDir, State.UninstallSubdir), earlier) != 0) return;
    UninstallRecords& records = InstallUninstallRecords();
    records.removal.CarryOver(earlier.removalList, [](const String& path, int kind) {
        return kind == RemovalKind::File ? FileExists(path) : FolderExists(path);
    });
    records.CarryOverComponents(earlier, [](const String& path) { return FileExists(path); }, RegistryValueThere);
}

// What ending the run early undoes while the files are being placed: the journal, then the folders that the
// wizard made for the installation.
void UndoInstallation() {
    RollBackInstallation();
    if (CleanUpAfterCancel != nullptr) CleanUpAfterCancel();
}


// What the stage knows of the folders it writes into, so that each is tested or created once, not per file:
// every folder it has made sure of (by lower-case path), true for those it created itself. A file in a folder
// this stage created cannot exist unless the stage wrote it: no existence test is needed for it.
struct KnownFolders {
    explicit KnownFolders(int files) : writtenInNew(files) {}
    List<Bucket<String, bool>> folders{64};
    List<Bucket<String, bool>> writtenInNew;  // paths this stage wrote into folders it created

    static String Key(const String& path) {
        String key = path;
        key.ToLower();
        return key;
    }
    // True when the file is known to be absent.
    bool Absent(const String& path, const String& folder) const {
        const bool* created = folders.Find(Key(folder));
        return created != nullptr && *created && writtenInNew.Find(Key(path)) == nullptr;
    }
    bool Known(const String& folder) const { return folders.Find(Key(folder)) != nullptr; }
    void Add(const String& folder, bool created) { folders.Set(Key(folder), created); }
    void Written(const String& path, const String& folder) {
        const bool* created = folders.Find(Key(folder));
        if (created != nullptr && *created) writtenInNew.Set(Key(path), true);
    }
};

void ExpandDestinationVariables(String& text) { ExpandFolderVariables(text); }

ExistingFile InspectDestination(const String& path, uint32_t kind, uint32_t flags, const String& newVersion) {
    ExistingFile existing;
    existing.exists = FileExists(path);
    if (!existing.exists) return existing;
    // Stamps are compared as stored: the writer sets them without a time-zone conversion, so the existing
    // file's time is taken in UTC too.
    FileInfo info;
    if (GetFileInfo(path, info, false) && info.lastWrite.month != 0) {
        const DateTime& t = info.lastWrite;
        existing.timestampRead = true;
        existing.timestamp = FileTimestamp{t.year, t.month, t.day, t.hour, t.minute, t.second};
    }
    const bool modeDecides = ReplaceModeOf(flags) == ReplaceMode::Never || ReplaceModeOf(flags) == ReplaceMode::IfAbsent;
    if (IsVersionedFileKind(kind) && !newVersion.IsEmpty() && !modeDecides) existing.version = ReadFileVersionText(path);
    return existing;
}

void InstallEntry(const FileEntry& entry, const DestinationFolders& folders, KnownFolders& known) {
    FileStageLists& lists = FileStage();
    const bool permanent = (entry.flags & FileEntryFlag::Permanent) != 0;
    const uint32_t kind = entry.kind;

    Destination destination;
    if (int code = ResolveDestination(entry, folders, ExpandDestinationVariables, destination)) CorruptInstaller(code);
    const String& path = destination.path;

    const bool showPath = StatusShowsDestination(entry.name, Option(ProductFlag::HideFileNames));
    SetFileStatusText(showPath ? path : Message(Msg::InstallingFiles));
    if (kind == FileKind::SystemCom) lists.comServers.Append(path);
    if (kind == FileKind::SystemTypeLib) lists.typeLibraries.Append(path);
    if (IsSharedFileKind(kind)) lists.shared.Append(SharedFileItem{path, SharedFileMarker(kind, permanent)});

    const String folder = ParentFolder(path);
    const ExistingFile existing =
        known.Absent(path, folder) ? ExistingFile() : InspectDestination(path, kind, entry.flags, entry.text);
    ReplacementDecision decision = DecideReplacement(path, kind, entry.flags, entry.timestamp, entry.text, existing);
    if (!decision.log.IsEmpty()) Log(decision.log);
    if (decision.recordForRemoval) {
        RecordFileForRemoval(path);
        // A file kept from an earlier installation is still removed at uninstallation, and its folders with it.
        if (!decision.install && destination.underInstallDir && !permanent && !SameFolder(folder, State.InstallDir))
            RecordFolderForRemoval(folder);
    }
    if (!decision.install) return;

    if (AsksForShortcut(entry)) FillEntryShortcut(entry, path, lists.shortcuts.AppendNew());

    const bool removable = IsRemovableFileKind(kind);
    if (destination.underInstallDir && !SameFolder(folder, State.InstallDir)) {
        if (!known.Known(folder)) {
            bool created = false;
            if (!CreateFolderJournaled(folder, &created)) {
                String reason = LastErrorText();
                uint32_t attributes = GetAttributes(folder);
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    reason = kFileInTheWayText;
                Summary(FolderFailureParagraph(Message(Msg::FolderNotCreated), folder, reason, path));
                ++lists.failedEntries;
                return;
            }
            known.Add(folder, created);
        }
        if (!permanent && (removable || kind == FileKind::Shared)) RecordFolderForRemoval(folder);
    }
    // Recorded before the write: a file that could not be written now may still arrive at the restart.
    if (removable && !permanent) RecordFileForRemoval(path);

    // A file that takes a frame or more to write has its name on the screen while it is written.
    if (entry.dataLength >= kSlowWriteBytes) ShowWaitingStatus();
    bool registeredForReboot = false;
    const bool written = WriteFileData(path, entry.data, static_cast<uint32_t>(entry.dataLength), entry.timestamp,
                                       true, entry.attributes, decision.existed, registeredForReboot);
    // Even a failed write may have left a file behind.
    known.Written(path, folder);
    if (!written) {
        if (!registeredForReboot) ++lists.failedEntries;
        return;
    }

    if (Option(ProductFlag::VerboseLog)) LogLine(FileLogPiece(destination.name, path));
    switch (kind) {
        case FileKind::Font: {
            FontRecord& font = lists.fonts.AppendNew();
            font.face = entry.text;
            font.fileName = FileNamePart(path);
            font.path = path;
            RegisterFont(font.face, font.fileName);
            if (!permanent) AppendProductFont(lists.productFonts, font.face, font.fileName);
            lists.fontsChanged = true;
            break;
        }
        case FileKind::Driver: lists.drivers.Append(path); break;
        case FileKind::MsiPackage: {
            const bool remove = (entry.flags & FileEntryFlag::UninstallPackage) != 0;
            lists.msiPackages.Append(MsiPackageRecord{path, entry.msiUiLevel, remove});
            InstallMsiPackage(path, entry.msiUiLevel, remove);
            break;
        }
        case FileKind::ControlPanelApplet:
            lists.applets.Append(AppletRecord{path, entry.text});
            RegisterControlPanelApplet(path, entry.text);
            break;
        default: break;
    }
    if (Option(ProductFlag::BindExecutables) && FileExtension(path).EqualsNoCase("exe")) {
        lists.bindExecutables.Append(path);
        BindExecutable(path);
    }
    String key = path;
    key.ToLower();
    lists.installed.Set(key, true);
}

}  // namespace

void FailInstallation() {
    UndoRun();
    String text = FormatInterfaceText("%s%s was not installed: the changes of this installation were undone.",
                                      FailureSummary(), State.ProductName);
    if (!State.AutomaticMode) LogLine(text);  // an unattended run's error box is its log line
    ErrorBox(text);
    Shutdown(1);
}

// ---- Before the batches ----

void PrepareFolders() {
    SetProgress(1);
    State.UninstallDataFolder = JoinPath(State.InstallDir, State.UninstallSubdir);
    const bool installDirRights = Option(ProductFlag::InstallDirRights);
    if (installDirRights) GrantRights(State.InstallDir);
    // From here on the run records what it changes, so that a cancellation can undo it.
    OpenRollbackJournal();
    SetRunUndo(UndoInstallation);
    if (!State.UninstallSubdir.IsEmpty() && !CreateFolderJournaled(State.UninstallDataFolder))
        Log(String("Failed to create uninstall data folder \"") + State.UninstallDataFolder + "\": " + LastErrorText() +
            "\r\n");
    if (!State.SharedPath.IsEmpty()) {
        if (!CreateFolderJournaled(State.SharedPath))
            Log(String("Failed to create shared folder \"") + State.SharedPath + "\": " + LastErrorText() + "\r\n");
        // The shared folder's grant rides on the installation folder's option.
        if (Option(ProductFlag::SharedDirRights) && installDirRights) GrantRights(State.SharedPath);
    }
    if (!State.RequiredSpaceKnown) ComputeRequiredSpace();
    if (Option(ProductFlag::NoShareCountingOnRemovable)) {
        char letter = PathDriveLetter(State.InstallDir);
        uint32_t type = letter ? DriveType(letter) : DRIVE_UNKNOWN;
        // Such an installation registers no uninstaller and counts no shared files.
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) State.ProductFlags &= ~FlagMask(ProductFlag::Uninstallable);
    }
}

// ---- The archive and its entries ----

void InstallFiles() {
    FileStageLists& lists = FileStage();
    lists.Clear();
    const int count = Payload.FileCount;
    lists.installed = List<Bucket<String, bool>>(count);

    // The archive, with each check's status text kept up for the minimum display time.
    ShowStatus(Message(Msg::CheckingFilesStatus), 2);
    OpenArchive(State.ArchiveInFile != 0, Option(ProductFlag::CompressedArchive), Option(ProductFlag::VerifyChecksums));
    WaitForStatus();
    ShowStatus(Message(Msg::VerifyingFilesStatus), 21);
    WaitForStatus();
    ShowStatus(Message(Msg::InstallingFiles), 26);
    RunInstallConditionalDeletions(JournalBeforeDelete);
    SetProgress(27);
    ResetRemovalList();
    for (const String& folder : State.CreatedParentFolders) RecordFolderForRemoval(folder);
    if (State.EarlierInstallation) CarryEarlierRecords();

    DestinationFolders folders;
    folders.installDir = State.InstallDir;
    folders.sharedDir = State.SharedPath;
    folders.uninstallDataDir = State.UninstallDataFolder;
    folders.fontsDir = FontsFolder();
    folders.systemDir = SystemFolder();

    // Every entry in archive order.
    KnownFolders known(count);
    for (int i = 0; i < count; ++i) {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        NextFileEntry(&bytes, &length);
        SetProgress(28 + static_cast<int>(int64_t{i} * 62 / count));
        if (length > static_cast<uint32_t>(INT32_MAX)) CorruptInstaller(kCorruptEntryLayout);
        FileEntry entry;
        if (int code = ReadFileEntry(bytes, static_cast<int>(length), payload::FileSize(Payload.FileSizeTable, i), entry))
            CorruptInstaller(code);
        InstallEntry(entry, folders, known);
    }
    ShowWaitingStatus();

    // Nothing of the archive may be left over.
    FinishArchive();
    // A file that could not be placed fails the installation: what it changed is undone.
    if (lists.failedEntries > 0) FailInstallation();
    // A Cancel clicked while the last file was written still counts; past the files the run goes to its end:
    // it can no longer be cancelled or undone.
    PumpMessages();
    SetRunUndo(nullptr);
    CloseCancellation();
    CloseRollbackJournal();
    if (lists.fontsChanged) SendNotifyMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    SetProgress(91);
    RemovePendingOperations(lists.installed, WriteToInstallLog);
    SetProgress(92);
    if (Option(ProductFlag::Uninstallable) && !lists.shared.IsEmpty()) RaiseSharedFileCounts();
    SetProgress(93);
}

// ---- Shared-file reference counts ----

void RaiseSharedFileCounts() {
    FileStageLists& lists = FileStage();
    RegistryKey key;
    // Created when missing: a system on which nothing has counted a shared file yet may not have the key, and
    // that is no reason to leave the counts out.
    if (key.Open(RegistryRoot::LocalMachine, kSharedDllsKey, 0, RegistryAccessReadWrite) == RegistryOpenFailed) {
        Summary("Registry error: unable to increment shared file reference counts.\r\n\r\n");
        return;
    }
    for (const SharedFileItem& item : lists.shared) {
        // Counted by the earlier installation of this product, or already by this one: it stays listed, so
        // that the uninstaller lowers it once.
        if (SharedFilesTextLists(lists.sharedFiles, item)) continue;
        if (!SharedFilesTextLists(State.EarlierSharedFiles, item)) {
            const bool utf8 = IsUtf8PathForm(item.path);
            const String name = utf8 ? item.path.Substring(1) : item.path;
            const int options = utf8 ? RegistryUtf8Name : 0;
            RegistryValue value;
            uint32_t count = key.ReadValue(name, value, options) && value.isNumber ? value.number : 0;
            if (!key.WriteNumber(name, count + 1, options))
                Log(String("Failed to increment reference count of shared file \"") + name + "\" : " + LastErrorText() +
                    "\r\n");
        }
        AppendSharedItem(lists.sharedFiles, item);
    }
}
