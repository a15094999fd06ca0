/*
 * Uninstalls a product from the values of its key below HKLM and the lists in Uninstall.DAT.
 * RunUninstaller loads both into a Run, asks for confirmation and passes the Run through the
 * stages in a fixed order; the global State carries the flags, folders and message texts they
 * share. Most failures do not stop a stage but go into the failure summary, and Complete deletes
 * the product's key and data file only when that summary is empty. FinishUninstallation takes the
 * outcome afterwards, starts the self-removal and ends the process.
 */
#include "uninstall/win/uninstaller.h"

#include "core/win/win32.h"

#include <shlobj.h>

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/com_interface.h"
#include "core/win/disk_file.h"
#include "core/win/guarded_call.h"
#include "core/win/launcher.h"
#include "core/win/optional_functions.h"
#include "core/win/registry.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "core/win/unique_handle.h"
#include "core/win/wide_text.h"
#include "operations/close_rules.h"
#include "operations/component_rules.h"
#include "operations/msi.h"
#include "operations/uninstall_data.h"
#include "operations/win/batch.h"
#include "operations/win/close_applications.h"
#include "operations/win/deferred_operations.h"
#include "operations/win/firewall.h"
#include "operations/win/path_edit.h"
#include "operations/win/uninstall_data_file.h"
#include "operations/win/uninstall_key_reader.h"
#include "services/fatal_exit.h"
#include "services/folder_variables.h"
#include "services/fs_redirection.h"
#include "services/install_log.h"
#include "services/message_boxes.h"
#include "services/notification.h"
#include "services/progress.h"
#include "services/state.h"
#include "services/win/background_window.h"
#include "uninstall/uninstall_rules.h"
#include "uninstall/win/self_removal.h"

namespace {

// The value names are file paths and the numbers say how many products use the file.
constexpr const char* kSharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr const char* kBackgroundBitmapName = "Installer Background.BMP";
constexpr uint32_t kProductKeyAccess = RegistryAccessReadWrite;  // 0x2000F

// The uninstallation's working state, handed from stage to stage; the outcome leaves with Complete.
struct Run {
    String keyPath;          // the product's key below HKLM
    String displayName;
    String uninstallSubdir;
    // A folder that the seventh stage removes if it is empty.
    String sharedPath;
    // Taken from State.AutomaticMode once the product's own SilentUninstall flag has been applied;
    // it suppresses questions, closing messages and waits.
    bool silent = false;
    // Set when the conditional deletions need a restart; Complete merges it into the product
    // flags.
    bool rebootRequired = false;
    uint32_t ownAccess = kProductKeyAccess;  // for the product's own keys
    // Open from FindProduct to Complete. Stages delete values from it when their work is done, and
    // it must be closed before the key itself is deleted.
    RegistryKey product;
    InstalledProduct installed;  // the product key's values as the uninstallation began
    LoadedUninstallData data;
    // Collects just what failed, files and packages, for the data file that RemoveFiles writes.
    UninstallRecords rewrite;
    // The files really deleted, from which the pending operations are cleaned up.
    PathSet deleted;
    // Folder lines are gathered here while the files are deleted, because a folder can go only
    // after its contents.
    Array<String> folders;
    DWORD stageStart = 0;
};

// ---- Progress ----

void Status(Run& run, int message) {
    SetStatusText(Message(message));
    // Starts the time that WaitOutStage measures.
    run.stageStart = GetTickCount();
}

// The detail line under the bar shows the file or folder at work, at a bounded rate.
void Detail(const String& path) { SetFileStatusText(path); }

// A stage's status stays readable for at least 600 ms; window messages are processed meanwhile.
void WaitOutStage(const Run& run) {
    if (run.silent) return;
    while (MillisecondsSince(run.stageStart) < 600) {
        // Pumping reports false when the messages should no longer be processed, and the wait is
        // given up early.
        if (!PumpMessages()) break;
        Sleep(50);
    }
}

// Reads the global flags, so it means something for the product only after FindProduct has stored
// them there.
bool Flag(int bit) { return State.Has(bit); }

// ---- Reading the product ----

uint32_t SystemColour(int index) { return static_cast<uint32_t>(GetSysColor(index)); }

void ReadAppearance(RegistryKey& key, const String& dataFolder) {
    // The system's window text colour (8) and window colour (5) stand in for colours the key lacks.
    State.MonoColor = ReadBackgroundSettings(RegistryUninstallKey(key), State, SystemColour(8), SystemColour(5));
    State.FullScreenBackground = Flag(ProductFlag::FullScreenBackground);
    // A bitmap that cannot be read is passed over without a message; the background then does
    // without it.
    if (Flag(ProductFlag::UseBitmap)) {
        String bitmap;
        if (ReadWholeFile(JoinPath(dataFolder, kBackgroundBitmapName), bitmap) == FileSuccess)
            State.BackgroundBitmap = bitmap;
    }
}

// The uninstaller carries no installation data: the message table is the one of Uninstall.DAT, as one language.
void InstallLoadedMessages(const LoadedUninstallData& data) {
    State.LanguageNames.Clear();
    State.LanguageNames.Append("English");
    State.LanguageIndex = 0;
    State.MessageTexts = data.messages;
    State.MessageCount = data.messages.Count();
    // After the texts and their count are in State, which is what the table is reset from.
    State.Messages.Reset(State);
    State.HeaderText = data.headerText;
}

// Steps 1 to 6: false (after the message) when the product cannot be uninstalled.
bool FindProduct(Run& run, const String& productName) {
    run.keyPath = UninstallKeyPathOf(productName);
    if (!RegistryKey::KeyExists(RegistryRoot::LocalMachine, run.keyPath, false)) {
        // The error code must be read straight after KeyExists, before another system call
        // replaces it. It separates a key that may not be read from one that does not exist.
        ErrorBox(GetLastError() == ERROR_ACCESS_DENIED ? String(kUninstallPermissionDeniedText)
                                                        : ProductNotFoundText(productName));
        return false;
    }
    if (!run.product.Open(RegistryRoot::LocalMachine, run.keyPath, RegistryOpenOnly, kProductKeyAccess)) {
        ErrorBox(ProductAccessFailedText(State.ProductName));
        return false;
    }
    RegistryKey& key = run.product;
    run.installed = ReadInstalledProduct(RegistryUninstallKey(key));
    run.displayName = run.installed.displayName;
    // A key without a display name still needs one for the messages and for the name of the
    // association backup value.
    if (run.displayName.IsEmpty()) run.displayName = PathAsInterfaceText(productName);
    State.ProductName = run.displayName;
    State.InstallDir = run.installed.installLocation;
    // Without an install folder the data file cannot be located and the other paths have nothing
    // to be joined to, so the run ends before anything is changed.
    if (State.InstallDir.IsEmpty()) {
        ErrorBox(ProductCorruptText(run.displayName));
        return false;
    }
    // The flags must be in State before the first Flag() below, and before ReadAppearance, which
    // tests them too.
    State.ProductFlags = run.installed.productFlags;
    if (Flag(ProductFlag::SilentUninstall)) State.AutomaticMode = true;
    run.silent = State.AutomaticMode;
    if (Flag(ProductFlag::Install64Bit)) {
        // Makes the later work on the product's own keys use the 64-bit registry view, even from a
        // 32-bit process.
        run.ownAccess = kProductKeyAccess | RegistryView64;
        // Only a 32-bit process on 64-bit Windows is redirected.
        if (IsWow64()) {
            // While redirection is on, a 32-bit process that names System32 reaches SysWOW64 and
            // would delete the wrong files. It stays off through the stages until Complete
            // restores it.
            if (!SwitchFsRedirectionOff()) FatalMessage("Wow64DisableWow64FsRedirection() failed");
        }
    }
    run.uninstallSubdir = run.installed.uninstallSubdir;
    State.UninstallSubdir = run.uninstallSubdir;
    State.UninstallDataFolder = JoinPath(State.InstallDir, run.uninstallSubdir);
    State.ShortcutMode = run.installed.shortcutMode;
    // Needs the data folder set just above, and must precede the background window, which is drawn
    // with these settings.
    ReadAppearance(key, State.UninstallDataFolder);
    if (!Flag(ProductFlag::NoBackground)) CreateBackgroundWindow(State.Instance, State.MinimizedBackground);

    const String dataPath = UninstallDataPath(State.InstallDir, run.uninstallSubdir);
    const int code = LoadUninstallData(dataPath, run.data);
    // Without the lists there is nothing to work from. Stopping here leaves the product as it was,
    // since no stage has run yet.
    if (code != FileSuccess) {
        ErrorBox(UninstallDataLoadFailureText(run.displayName, dataPath, code));
        return false;
    }
    // Has to happen before the confirmation and the stages, whose texts come from this table.
    InstallLoadedMessages(run.data);
    // The progress dialog of the uninstaller is the one with the header.
    State.DialogStyles[DialogPage::Progress] = 2;
    return true;
}

// ---- Stage 1: associations ----

// The key's default value back from the backup value (named in UTF-8); true when there was one.
bool RestoreFromBackup(RegistryKey& key, const String& backup) {
    // An empty backup counts as none. The default value is written before the backup is deleted,
    // so an interruption between the two loses nothing.
    const String saved = key.ReadText(backup, String(), RegistryUtf8Name);
    if (saved.IsEmpty()) return false;
    key.WriteText("", saved);
    key.DeleteValue(backup, RegistryUtf8Name);
    return true;
}

// Undoes one association: first the extension's key, then the file type with its icon, its shell
// key and the verb's command. Each level gets its former default value back if a backup exists.
// What is left without a backup and without other subkeys is deleted from the inside outwards.
void RestoreAssociation(const UninstallAssociation& a, const String& backup) {
    // True when the extension had a former file type to go back to; its key must then survive the
    // deletion of this product's type.
    bool extensionStays = false;
    {
        // The inner scope closes the extension's key before the end of the function may delete it.
        RegistryKey extension;
        if (extension.Open(RegistryRoot::ClassesRoot, a.extension, RegistryOpenOnly, kProductKeyAccess))
            extensionStays = RestoreFromBackup(extension, backup);
    }
    RegistryKey type;
    if (!type.Open(RegistryRoot::ClassesRoot, a.fileType, RegistryOpenOnly, kProductKeyAccess)) return;
    RestoreFromBackup(type, backup);
    // OpenSubkey moves `type` down to the subkey and Close moves it back up. The calls must pair
    // exactly, or the deletions below would apply to the wrong level.
    if (type.OpenSubkey("DefaultIcon", RegistryOpenOnly, kProductKeyAccess)) {
        const bool iconStays = RestoreFromBackup(type, backup);
        type.Close();
        // An icon without a backup is the installation's own: it goes, or the file type key (left with this one
        // subkey) would stay behind after every uninstallation of a product that sets an icon. Another program's
        // type keeps its icon.
        if (!iconStays && !a.typeOwnedElsewhere) type.DeleteSubkey("DefaultIcon");
    }
    if (type.OpenSubkey("shell", RegistryOpenOnly, kProductKeyAccess)) {
        RestoreFromBackup(type, backup);
        bool verbStays = false;
        if (type.OpenSubkey(a.verb, RegistryOpenOnly, kProductKeyAccess)) {
            if (type.OpenSubkey("command", RegistryOpenOnly, kProductKeyAccess)) {
                // The verb subkey is kept only when its command had a backup. With no backup the
                // command belongs to this installation, and the whole verb goes.
                verbStays = RestoreFromBackup(type, backup);
                type.Close();
            }
            type.Close();
        }
        if (!verbStays) type.DeleteSubkey(a.verb);
        // Asked while `type` still stands on "shell": after Close the same question would be about
        // the file type key.
        const bool shellEmpty = !type.HasSubkeys();
        type.Close();
        if (shellEmpty) type.DeleteSubkey("shell");
    }
    // Another program's type stays with its extension even when this product's verb was its only subkey.
    if (!a.typeOwnedElsewhere && !type.HasSubkeys()) {
        // The handles are closed first, then the key is deleted by its path from the root. The
        // extension follows only when it got no earlier type back, as it would otherwise point to
        // a type that is gone.
        type.CloseAll();
        RegistryKey::DeleteKey(RegistryRoot::ClassesRoot, String(), a.fileType);
        if (!extensionStays) RegistryKey::DeleteKey(RegistryRoot::ClassesRoot, String(), a.extension);
    }
}

void RemoveAssociations(Run& run) {
    Status(run, Msg::RemovingAssociationsStatus);
    SetProgress(1);
    if (!run.data.associations.IsEmpty()) {
        // The name is built from the display name, so it finds the backups only if the
        // installation used the same one.
        const String backup = AssociationBackupValueName(run.displayName);
        for (const UninstallAssociation& a : run.data.associations)
            if (!a.extension.IsEmpty() && !a.fileType.IsEmpty()) RestoreAssociation(a, backup);
    }
    // Tells the shell to reload its associations; without it Explorer can go on showing the old
    // icons and types.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    WaitOutStage(run);
}

// ---- Stage 2: fonts ----

void RemoveFonts(Run& run) {
    Status(run, Msg::RemovingFontsStatus);
    SetProgress(3);
    const String& text = run.installed.productFonts;
    bool removed = false;
    // Windows 95, 98 and Me keep the font list under another key than the NT line.
    const bool nine = CurrentWindowsVersion().platform == VER_PLATFORM_WIN32_WINDOWS;
    for (const ProductFont& font : ParseProductFonts(text)) {
        // Asked font by font. The answer No skips the registry value, the unloading and the file
        // together.
        if (!run.silent && Flag(ProductFlag::AskBeforeFontRemoval) &&
            !AskYesNo(FormatInterfaceText(Message(Msg::FontQuestion).Text(), font.name), Message(Msg::FontCaption)))
            continue;
        RegistryKey fonts;
        if (fonts.Open(RegistryRoot::LocalMachine, nine ? kFontsKey9x : kFontsKeyNt, RegistryOpenOnly,
                       kProductKeyAccess))
            fonts.DeleteValue(font.name);
        // Unloaded before the deletion, since a font that is still loaded can keep its file in
        // use.
        RemoveFontResourceA(font.fileName.Text());
        DeleteFileWithOptions(JoinPath(FontsFolder(), font.fileName), DeleteClearReadOnly);
        removed = true;
    }
    // Emptied once the fonts are dealt with, so that a later run after a failed one does not go
    // through them again.
    if (!text.IsEmpty()) run.product.WriteText(UninstallValueName::ProductFonts, String());
    // One broadcast for all removed fonts. SendNotifyMessageW does not wait for windows of other
    // threads, so a hanging program cannot hold up the uninstallation.
    if (removed) SendNotifyMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    WaitOutStage(run);
}

// ---- Stage 3: log, shared files, packages ----

struct ComCall {
    HMODULE library = nullptr;
    HRESULT result = E_FAIL;
};

void CallUnregisterServer(void* context) {
    ComCall* call = static_cast<ComCall*>(context);
    using Function = HRESULT(STDAPICALLTYPE*)();
    Function function = nullptr;
    // A library without this export is left as it is; nothing is called.
    if (FindFunction(call->library, "DllUnregisterServer", function)) call->result = function();
}

// Takes one of two ways: for a 64-bit product a separate hidden process does the work, otherwise
// the library is loaded here and its own export called. A library that cannot be loaded is passed
// over, and the file is still deleted by the caller.
void UnregisterComServer(const String& path) {
    if (Flag(ProductFlag::Install64Bit)) {
        // The system's own regsvr32 handles a server of the other bitness than this program.
        LaunchProgram(RegisterServerCommand(SystemFolder(), path, true), LaunchWait | LaunchHidden, SystemFolder());
        return;
    }
    ComCall call;
    const String wide = PathToWide(path);
    const UniqueModule library(LoadLibraryW(AsWide(wide)));
    if (!library) return;
    call.library = library.Get();
    // Guarded because the code of a foreign library runs in this process; a crash in it must not
    // end the uninstallation halfway.
    RunGuardedFunction(CallUnregisterServer, &call);
}

struct TypeLibCall {
    // Borrowed from the caller's string, which must outlive the call.
    const wchar_t* path = nullptr;
};

void CallUnregisterTypeLib(void* context) {
    TypeLibCall* call = static_cast<TypeLibCall*>(context);
    ITypeLib* loaded = nullptr;
    if (FAILED(LoadTypeLib(call->path, &loaded)) || loaded == nullptr) return;
    const ComInterface<ITypeLib> library(loaded);
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes)) && attributes != nullptr) {
        // The registration is identified by id, version, language and system kind, all read from
        // the file itself, so other registered versions of the library remain.
        UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                          attributes->syskind);
        // The attributes belong to the library and must go back to it before its interface is
        // released.
        library->ReleaseTLibAttr(attributes);
    }
}

void UnregisterTypeLibrary(const String& path) {
    String wide = PathToWide(path);
    if (wide.WideLength() > 260) wide = wide.WideSubstring(0, 260);
    TypeLibCall call{AsWide(wide)};
    RunGuardedFunction(CallUnregisterTypeLib, &call);
}

// Lowers the reference count of each shared file and removes the files that no other product
// counts any more. It must run once per uninstallation, because a second pass would take away
// counts that belong to other products.
void ReleaseSharedFiles(Run& run) {
    const String& text = run.installed.sharedFiles;
    if (text.IsEmpty()) return;
    RegistryKey counts;
    // Returning here leaves the files and the SharedFiles value alone. The summary entry keeps the
    // product installed, so a later run can try again.
    if (!counts.Open(RegistryRoot::LocalMachine, kSharedDllsKey, RegistryOpenOnly, kProductKeyAccess)) {
        Summary("REGISTRY ERROR:  Unable to adjust shared file reference counts.\r\n\r\n");
        return;
    }
    for (const SharedFileEntry& entry : ParseSharedFiles(text)) {
        const bool utf8 = IsUtf8PathForm(entry.path);
        // The leading "|" marks the form of the path and is not part of the value name; the option
        // tells the registry code to read the name as UTF-8.
        const String name = utf8 ? entry.path.Substring(1) : entry.path;
        const int nameOptions = utf8 ? RegistryUtf8Name : 0;
        const bool hasValue = counts.ValueExists(name, nameOptions);
        const SharedCountStep step =
            NextSharedCount(hasValue, hasValue ? static_cast<uint32_t>(counts.ReadNumber(name, 0, nameOptions)) : 0);
        if (step.write) counts.WriteNumber(name, step.newCount, nameOptions);
        if (step.remove) counts.DeleteValue(name, nameOptions);
        // With a count of 2 the value becomes 1 and the entry ends here. With a count of 1 the
        // value is gone and the file goes on to be unregistered and deleted, unless it is marked
        // Keep.
        if (!step.release || entry.kind == SharedFileKind::Keep) continue;
        // Unregistering has to come before the deletion, since both kinds need the file to load
        // from.
        if (entry.kind == SharedFileKind::ComServer) UnregisterComServer(entry.path);
        if (entry.kind == SharedFileKind::TypeLibrary) UnregisterTypeLibrary(entry.path);
        if (!FileExists(entry.path)) continue;
        if (!run.silent && Flag(ProductFlag::AskBeforeSharedFileRemoval) &&
            !AskYesNo(FormatInterfaceText(Message(Msg::SharedFileQuestion).Text(), entry.path),
                      Message(Msg::SharedFileCaption)))
            continue;
        DeleteFileWithOptions(entry.path, DeleteClearReadOnly);
    }
    counts.CloseAll();
    // The counts have been lowered, so the list goes: a run repeated after some later failure must
    // not lower them again.
    run.product.DeleteValue(UninstallValueName::SharedFiles);
}

// MsiInstallProductW with REMOVE=ALL.
UINT RemovePackage(const PackageLine& package) {
    // REBOOT=R stops Windows Installer from restarting the machine in the middle of the run.
    return RunMsiInstall(package.path, static_cast<uint32_t>(package.uiLevel), L"REBOOT=R REMOVE=ALL");
}

void RemovePackages(Run& run) {
    for (const String& line : run.data.packages) {
        PackageLine package;
        if (!ParsePackageLine(line, package)) continue;
        const UINT result = RemovePackage(package);
        if (result == 0) continue;
        // A failure does not stop the other packages. The summary entry keeps the product from
        // counting as uninstalled, and the unchanged line is kept for the next attempt.
        Summary(PackageFailureText(package.path, result, ErrorText(result)));
        run.rewrite.RecordPackageLine(line);
    }
}

void RemoveLogSharedFilesAndPackages(Run& run) {
    Status(run, Msg::RemovingFilesStatus);
    SetProgress(5);
    // Deleted early so that the data folder can become empty; the flag leaves the log in place.
    if (!Flag(ProductFlag::KeepLogAtUninstall))
        DeleteFileWithOptions(JoinPath(State.UninstallDataFolder, "Install.LOG"), DeleteClearReadOnly);
    ReleaseSharedFiles(run);
    RemovePackages(run);
}

// ---- Stage 4: files and folders ----

// The system's own folders that hold shortcuts: a walk up from a removed shortcut folder stops there, even
// when one of them is left empty.
Array<String> ShortcutHomeFolders() {
    Array<String> folders;
    for (const String& folder : {UserDesktopFolder(), CommonDesktopFolder(), UserStartMenuFolder(),
                                 CommonStartMenuFolder(), UserProgramsFolder(), CommonProgramsFolder(),
                                 UserStartupFolder(), CommonStartupFolder()})
        if (!folder.IsEmpty()) folders.Append(folder);
    return folders;
}

bool AmongFolders(const String& folder, const Array<String>& folders) {
    for (const String& f : folders)
        if (SamePath(f, folder)) return true;
    return false;
}

// Removes an empty folder; one that holds nothing but the shell's thumbnail cache loses that first.
bool RemoveFolderAndThumbnails(const String& folder) {
    if (RemoveFolder(folder)) return true;
    // Only a folder that is not empty can gain from a second try. The code must be read before
    // another call changes it.
    if (GetLastError() != ERROR_DIR_NOT_EMPTY) return false;
    DeleteFileWithOptions(JoinPath(folder, "thumbs.db"), DeleteClearReadOnly);
    return RemoveFolder(folder);
}

// Deletes the recorded files, then the folders they leave empty, and finally writes the data file
// anew with what failed. The files go first because a folder with contents cannot be removed. The
// package stage must have run before, as its failures are saved here too.
void RemoveFiles(Run& run) {
    run.rewrite.removal.Reset();
    const Array<String>& lines = run.data.removalList;
    String path;
    int kind = RemovalKind::File;
    for (int i = 0; i < lines.Count(); ++i) {
        if (!ParseRemovalLine(lines[i], path, kind)) continue;
        // Folder lines are set aside and do not move the progress bar, although they count in the
        // total.
        if (kind == RemovalKind::Folder) {
            run.folders.Append(path);
            continue;
        }
        const String& line = lines[i];
        Detail(line);
        SetProgress(FileProgressPosition(i, lines.Count()));
        // A file already gone is passed over.
        const DeleteOutcome outcome = DeleteFileClearingReadOnly(line);
        if (outcome == DeleteOutcome::Deleted) {
            AddToPathSet(run.deleted, line);
        } else if (outcome == DeleteOutcome::Failed) {
            SummaryFormat("%s %s\r\n", Message(Msg::DeleteFailed), line);
            // The summary entry is for the user, the record for the data file from which a later
            // run deletes the file again.
            run.rewrite.removal.Record(line, RemovalKind::File);
        }
    }
    ShowWaitingStatus();
    SetProgress(92);
    // After the loop, because it works from the set of deleted paths that the loop has filled.
    RemovePendingOperations(run.deleted, nullptr);
    if (RunUninstallConditionalDeletions(run.data.conditionalDeletes)) run.rebootRequired = true;

    SetProgress(93);
    // Deepest first, so that a recorded subfolder is gone by the time its recorded parent is
    // tried.
    SortFoldersDeepestFirst(run.folders);
    const Array<String> shortcutHomes = ShortcutHomeFolders();
    for (const String& start : run.folders) {
        Detail(start);
        String folder = start;
        // Paths compare in UTF-16: a shortcut's folder may be recorded in the "|" form.
        while (folder.Length() > 3 && !SamePath(folder, State.InstallDir) && !AmongFolders(folder, shortcutHomes)) {
            // From "D:\Logs\App" the walk removes "App", then "Logs" if that is empty too, and
            // stops at "D:\", whose length is 3. A folder that an earlier walk already took fails
            // here, which ends the walk without loss: the earlier one went on to its parents.
            if (!RemoveFolderAndThumbnails(folder)) break;
            folder = ParentFolder(folder);
            while (folder.Length() > 3 && folder.LastChar() == '\\') folder.DropRight(1);
        }
    }
    ShowWaitingStatus();
    // The thumbnail caches would otherwise keep both folders from being empty, and the
    // self-removal batch can remove only empty folders.
    DeleteFileWithOptions(JoinPath(State.InstallDir, "thumbs.db"), DeleteClearReadOnly);
    DeleteFileWithOptions(JoinPath(State.UninstallDataFolder, "thumbs.db"), DeleteClearReadOnly);

    // What failed stays recorded for a later run; everything else is written as loaded.
    UninstallRecords records = UninstallRecords::ForRewrite(run.data);
    // The loaded lists of files and packages are replaced by the failures alone. With no failures
    // they are empty, and Complete deletes the file anyway.
    records.removal = run.rewrite.removal;
    records.packages = run.rewrite.packages;
    SaveUninstallData(UninstallDataPath(State.InstallDir, run.uninstallSubdir), records);
    run.rewrite.removal.Reset();
}

// ---- Stage 5: the start-menu folder ----

String ProgramsFolder() { return State.ShortcutMode == 1 ? CommonProgramsFolder() : UserProgramsFolder(); }

// Removes the product's start-menu folder and then its parents while they are empty. For
// "Acme\Tools" it tries "Tools", then "Acme", and stops at the Programs folder itself.
void RemoveStartMenuFolder(Run& run) {
    const String& relative = run.installed.productStartMenu;
    if (!relative.IsEmpty()) {
        String folder = JoinPath(ProgramsFolder(), relative);
        // Compared in the form of the joined path: a folder named beyond the code page makes it the "|" form.
        const String programs = IsUtf8PathForm(folder) ? InUtf8PathForm(ProgramsFolder()) : ProgramsFolder();
        // The folder started below Programs, so it is still below it as long as its path is
        // longer. The limit of 20 levels ends the walk in any case.
        for (int level = 0; level < 20 && folder.Length() > programs.Length(); ++level) {
            if (!RemoveFolder(folder)) break;
            folder = ParentFolder(folder);
            while (folder.Length() > 3 && folder.LastChar() == '\\') folder.DropRight(1);
        }
    }
    // Ends the display time of the status set when the log and files stage began; the stages
    // between set none of their own.
    WaitOutStage(run);
}

// ---- Stage 6: registry ----

void RemoveRegistryValues(Run& run) {
    Status(run, Msg::RemovingEntriesStatus);
    SetProgress(95);
    for (const String& line : run.data.registryValues) {
        String keyPath, valueName;
        if (!SplitRegistryValueLine(line, keyPath, valueName)) continue;
        RegistryKey key;
        // Opened without creating: where the key is gone, there is no value to delete.
        if (!key.OpenPath(keyPath, RegistryOpenOnly, kProductKeyAccess)) continue;
        if (IsUtf8PathForm(valueName)) key.DeleteValue(valueName.Substring(1), RegistryUtf8Name);
        else key.DeleteValue(valueName);
    }

    const String& productRegistry = run.installed.productRegistry;
    if (!productRegistry.IsEmpty()) {
        const Array<String> keys = ProductRegistryKeys(productRegistry);
        for (int i = 0; i < keys.Count(); ++i) {
            // With "Acme\App" the key "Software\Acme\App" goes with its whole tree, while
            // "Software\Acme" goes only if no other product has anything in it.
            const int options = i == 0 ? 0 : RegistryDeleteIfEmpty;
            // A key that is not empty keeps its parents from being empty as well, so going further
            // up is pointless.
            if (RegistryKey::DeleteKey(RegistryRoot::LocalMachine, keys[i], options, run.ownAccess) == RegistryNotEmpty)
                break;
        }
        // No early stop here: the keys of one user may be empty where those of another are not, so
        // each level is tried for them all.
        for (int i = 0; i < keys.Count(); ++i)
            RegistryKey::DeleteKeyForAllUsers(keys[i], i == 0 ? 0 : RegistryDeleteIfEmpty, run.ownAccess);
        // Removed once the keys are dealt with, so that a repeated run does not delete them a
        // second time.
        run.product.DeleteValue(UninstallValueName::ProductRegistry);
    }

    for (const RegistryEntryAction& action : RegistryEntryActions(run.data.registryEntries)) {
        // The records are worked through in the order of the block, so a value deleted by an
        // earlier line can leave the key empty for a later one.
        if (action.kind == RegistryEntryAction::DeleteKeyIfEmpty) {
            if (action.allUsers) RegistryKey::DeleteKeyForAllUsers(action.key, RegistryDeleteIfEmpty, run.ownAccess);
            else RegistryKey::DeleteKey(action.key, RegistryDeleteIfEmpty, run.ownAccess);
            continue;
        }
        if (action.allUsers) {
            RegistryKey::DeleteValueForAllUsers(action.key, action.valueName, 0, run.ownAccess);
            continue;
        }
        // Opened, never created: a key that is gone already has no value to delete, and creating it here would
        // leave an empty key behind.
        RegistryKey key;
        if (key.OpenPath(action.key, RegistryOpenOnly, run.ownAccess)) key.DeleteValue(action.valueName);
    }
}

// ---- Stage 7: firewall, drivers, the install folder ----

// The firewall exceptions of the data file, through the firewall manager's current profile.
void RemoveFirewallExceptions(Run& run);

void RemoveDrivers(Run& run) {
    if (run.data.drivers.IsEmpty()) return;
    const UniqueModule library(LoadSystemLibrary("setupapi.dll"));
    // Looked up at run time, because not every Windows version has this function; without it the
    // drivers stay installed.
    if (!library) return;
    using Function = BOOL(WINAPI*)(PCWSTR, DWORD, PVOID);
    Function uninstall = nullptr;
    if (FindFunction(library.Get(), "SetupUninstallOEMInfW", uninstall)) {
        for (const String& line : run.data.drivers) {
            if (line.IsEmpty()) continue;
            // Clears the read-only attribute first, as it could hinder the deletion of the file.
            SetReadOnly(line, false);
            struct Call {
                Function function;
                // The function expects the bare file name of the INF, without its folder. The
                // struct keeps the converted text alive during the guarded call.
                String name;
            } call{uninstall, PathToWide(FileNamePart(line))};
            RunGuardedFunction(
                [](void* context) {
                    Call* c = static_cast<Call*>(context);
                    // The force flag removes the driver package even while devices still use it.
                    c->function(AsWide(c->name), 1 /* SUOI_FORCEDELETE */, nullptr);
                },
                &call);
        }
    }
}

// The folders an install folder must never be or hold.
Array<String> SystemFoldersNotToDelete() {
    Array<String> folders;
    // Folders the system does not report may come back empty; MayDeleteInstallFolder skips those.
    for (String folder : {ProgramFilesFolder(), CommonFilesFolder(), WindowsFolderPath(), SystemFolder(),
                          CommonAppDataFolder(), UserAppDataFolder(), UserDesktopFolder(), CommonDesktopFolder(),
                          UserDocumentsFolder(), CommonDocumentsFolder(), TemporaryFolder()})
        folders.Append(folder);
    for (const char* variable : {"%USERPROFILE%", "%PUBLIC%", "%ProgramFiles%", "%ProgramFiles(x86)%",
                                 "%ProgramW6432%", "%ALLUSERSPROFILE%"}) {
        String folder(variable);
        // A variable the system does not know stays as it is: not a folder.
        if (ExpandFolderVariables(folder) && folder.FindChar('%') < 0) folders.Append(folder);
    }
    // The folder that holds the profiles.
    String profile("%USERPROFILE%");
    if (ExpandFolderVariables(profile) && profile.FindChar('%') < 0) folders.Append(ParentFolder(profile));
    return folders;
}

// Firewall and drivers come first, because the install folder may go as a whole after them. The
// tree can keep the running uninstaller's own file, which Windows does not delete while it runs;
// the self-removal batch takes care of it.
void RemoveFirewallDriversAndFolders(Run& run) {
    SetProgress(96);
    RemoveFirewallExceptions(run);
    SetProgress(97);
    RemoveDrivers(run);
    // The whole folder goes only when the installation made it: a folder that held the user's own files before
    // keeps them (the recorded files are gone already), and no system folder is ever deleted whole.
    if (Flag(ProductFlag::DeleteInstallDir) && run.installed.installDirCreated &&
        MayDeleteInstallFolder(State.InstallDir, SystemFoldersNotToDelete()))
        DeleteFolderTree(State.InstallDir);
    SetProgress(98);
    // A length of 3 or less is an empty path or a drive root. The folder may serve other products,
    // so it is removed only when empty.
    if (run.sharedPath.Length() > 3) RemoveFolder(run.sharedPath);
}

// ---- Completion ----

void RestartWindows() {
    // Windows refuses a restart to a process that has not enabled this privilege.
    EnablePrivilege("SeShutdownPrivilege");
    ExitSystem(static_cast<int>(ExitKind::Restart), 0, ExitReasonInstallation);
}

// The outcome of the run once every stage is done: completed when the failure summary is empty.
UninstallOutcome Complete(Run& run) {
    UninstallOutcome outcome;
    if (FailureSummary().IsEmpty()) {
        // The data file and the key go only after a run without failures; otherwise both stay, and
        // the uninstallation can be started again.
        DeleteFileWithOptions(UninstallDataPath(State.InstallDir, run.uninstallSubdir), DeleteClearReadOnly);
        if (Flag(ProductFlag::AddInstallDirToPath)) {
            const String message = EditSystemPath(State.InstallDir, false);
            if (!run.silent) ErrorBox(message);
        }
        const String& batch2 = run.installed.uninstallBatch2;
        if (!batch2.IsEmpty()) {
            // The second batch runs after the stages and only on success, while the product key is
            // still open to delete the value.
            RunBatch(State.InstallDir, Flag(ProductFlag::HideUninstallBatch2), batch2, String());
            run.product.DeleteValue(UninstallValueName::UninstallBatch2);
        }
        // The handle is closed first, since the key is then deleted by its path.
        run.product.CloseAll();
        RegistryKey::DeleteKey(RegistryRoot::LocalMachine, run.keyPath, 0, RegistryAccessDelete);
    }
    run.product.CloseAll();
    const String programs = ProgramsFolder();
    // Lets the shell show the Programs folder without the removed shortcuts.
    if (!programs.IsEmpty()) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, programs.Text(), nullptr);
    SetProgress(100);
    // The stages' file work is over, so the normal view of the system folders can return.
    RestoreFsRedirection();
    if (Flag(ProductFlag::ShowProgressDialog)) {
        WaitOutStage(run);
        CloseProgressPage();
    }

    if (!FailureSummary().IsEmpty()) {
        if (!run.silent)
            WarningBox(FormatInterfaceText(Message(Msg::UninstallErrorsRemain).Text(), FailureSummary()),
                       Message(Msg::ConfirmCaption));
        // Returned with `completed` unset, which FinishUninstallation turns into the failure exit
        // code.
        return outcome;
    }
    if (!run.silent) InformationBox(Message(Msg::UninstallCompleted), Message(Msg::UninstallCompleteCaption));
    // A restart can be asked for by this run or by the flag stored with the product; merging them
    // leaves one test.
    if (run.rebootRequired) State.ProductFlags |= FlagMask(ProductFlag::UninstallRebootRequired);
    if (Flag(ProductFlag::UninstallRebootRequired)) {
        // A silent run restarts without asking. A declined restart still counts as completed and
        // changes only the exit code.
        if (run.silent || AskYesNo(Message(Msg::UninstallRestartQuestion), Message(Msg::ConfirmCaption)))
            RestartWindows();
        else
            outcome.restartDeclined = true;
    }
    outcome.completed = true;
    outcome.notifyUrl = run.installed.notifyUrl;
    outcome.displayVersion = run.installed.displayVersion;
    outcome.uninstallSubdir = run.uninstallSubdir;
    outcome.uninstallCommand = run.installed.UninstallCommandForUpgrade();
    // Built from the list as it was loaded, not from the rewritten one, which holds just the files
    // that failed.
    outcome.createdFolders = CreatedFoldersAbove(run.data.removalList, State.InstallDir);
    return outcome;
}

}  // namespace

// ---- Firewall ----
namespace {
void RemoveFirewallExceptions(Run& run) {
    if (run.data.firewall.IsEmpty()) return;
    Firewall firewall;
    // Failures are not recorded: an exception that cannot be removed does not keep the product installed.
    if (firewall.Connect() != 0) return;
    for (const String& line : run.data.firewall) {
        FirewallLine entry;
        if (!ParseFirewallLine(line, entry)) continue;
        if (entry.isPort) {
            // One line can stand for both protocols, and the firewall keeps an entry for each, so
            // they are closed separately.
            if (entry.tcp) firewall.ClosePort(entry.port, kFirewallTcp);
            if (entry.udp) firewall.ClosePort(entry.port, kFirewallUdp);
            continue;
        }
        String program = entry.program;
        // Variables are expanded before the path is made absolute: a path that begins with a
        // variable would otherwise be taken as relative to the install folder.
        ExpandFolderVariables(program);
        MakeAbsolutePath(program, State.InstallDir);
        firewall.RemoveProgram(program);
    }
}
}  // namespace

// Runs the whole uninstallation up to its outcome. A product that cannot be opened gives a default
// outcome, and FinishUninstallation must be called with the result in either case, since that is
// where the process ends.
UninstallOutcome RunUninstaller(const String& productName) {
    Run run;
    if (!FindProduct(run, productName)) return UninstallOutcome();

    // Needs the list from the data file, so it cannot come before FindProduct. The remaining
    // applications are closed only after the user has agreed.
    CloseApplications(run.data.autoClose, kClosePhaseBeforeConfirm);
    // The answer No ends the process here, before any stage has removed anything.
    if (!run.silent && !AskYesNo(Message(Msg::UninstallConfirm), Message(Msg::UninstallCaption)))
        Shutdown(kUninstallExitFailure);
    CloseApplications(run.data.autoClose, kClosePhaseAfterConfirm);
    OpenProgressPage();

    run.sharedPath = run.installed.sharedPath;
    const String& batch1 = run.installed.uninstallBatch1;
    // The first batch runs while the product's files are still in place. Its value is deleted
    // afterwards, so that a repeated run does not execute it again.
    if (!batch1.IsEmpty()) {
        RunBatch(State.InstallDir, Flag(ProductFlag::HideUninstallBatch1), batch1, String());
        run.product.DeleteValue(UninstallValueName::UninstallBatch1);
    }

    RemoveAssociations(run);
    RemoveFonts(run);
    // Before RemoveFiles, which saves the package failures collected here.
    RemoveLogSharedFilesAndPackages(run);
    RemoveFiles(run);
    RemoveStartMenuFolder(run);
    RemoveRegistryValues(run);
    RemoveFirewallDriversAndFolders(run);
    return Complete(run);
}

void FinishUninstallation(const UninstallOutcome& outcome) {
    // Shutdown ends the process, so the lines below are reached only after a completed run.
    if (!outcome.completed) Shutdown(kUninstallExitFailure);
    if (!outcome.notifyUrl.IsEmpty()) RequestNotification(outcome.notifyUrl, outcome.displayVersion);
    // Started as late as possible, because the batch keeps trying to delete the program file until
    // this process is gone. A failure to start it does not change the exit code.
    StartSelfRemoval(State.InstallDir, outcome.uninstallSubdir, outcome.createdFolders, outcome.uninstallCommand);
    Shutdown(outcome.restartDeclined ? kUninstallExitRestartDeclined : kUninstallExitSuccess);
}
