#include "engine/win/uninstall_registration.h"

#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/last_error.h"
#include "core/win/optional_functions.h"
#include "core/win/registry.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "core/win/unique_handle.h"
#include "core/win/win32.h"
#include "core/win/wide_text.h"
#include "engine/file_install.h"
#include "engine/file_rules.h"
#include "engine/icon_resources.h"
#include "operations/deferred_rules.h"
#include "operations/win/deferred_operations.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/payload.h"
#include "services/progress.h"
#include "services/state.h"

namespace {

// The resource-update functions of kernel32, looked up by name: a system without them gets error 1154
// (ERROR_INVALID_DLL) instead of a program that does not start.
struct ResourceUpdateFunctions {
    HANDLE(WINAPI* begin)(LPCWSTR, BOOL) = nullptr;
    BOOL(WINAPI* update)(HANDLE, LPCWSTR, LPCWSTR, WORD, LPVOID, DWORD) = nullptr;
    BOOL(WINAPI* end)(HANDLE, BOOL) = nullptr;
};

bool LookUpResourceUpdate(ResourceUpdateFunctions& f) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (FindFunction(kernel, "BeginUpdateResourceW", f.begin) && FindFunction(kernel, "UpdateResourceW", f.update) &&
        FindFunction(kernel, "EndUpdateResourceW", f.end))
        return true;
    SetLastError(ERROR_INVALID_DLL);
    return false;
}

bool WriteIconResources(const ResourceUpdateFunctions& f, HANDLE update, const String& iconFile) {
    IconResourceSet set;
    String error;
    if (!SplitIconFile(iconFile, set, error)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    for (IconResourceImage& image : set.images) {
        if (!f.update(update, MAKEINTRESOURCEW(kIconResourceType), MAKEINTRESOURCEW(image.id), kIconLanguage,
                      image.data.Data(), static_cast<DWORD>(image.data.Length())))
            return false;
    }
    return f.update(update, MAKEINTRESOURCEW(kIconGroupResourceType), MAKEINTRESOURCEW(kIconGroupId), kIconLanguage,
                    set.groupDirectory.Data(), static_cast<DWORD>(set.groupDirectory.Length())) != FALSE;
}

// The running installer cannot be copied over a locked uninstaller: the copy goes to a temporary file in the
// same folder, which the system moves into place at the next restart.
void CopyInstallerAtRestart(const String& source, const String& uninstallerPath) {
    const String folder = ParentFolder(uninstallerPath);
    String temp = TempFileName(folder, String(), TempNameNoFallback);
    if (temp.IsEmpty()) {
        Summary(ReplacementNoTempText(uninstallerPath, LastErrorText()));
        return;
    }
    GrantFileAccess(temp.Text());  // result ignored: the copy below tells whether the file is usable
    if (!CopyFileWithOptions(source, temp, 0)) {
        const String errorText = LastErrorText();
        DeleteFileW(AsWide(PathToWide(temp)));
        Summary(ReplacementNoTempText(uninstallerPath, errorText));
        return;
    }
    GrantFileAccess(temp.Text());
    // The short name: the wininit.ini fallback of the restart-time move holds only 8.3 names.
    if (MoveFileOrSchedule(ShortPath(temp), uninstallerPath, MoveAtRestart)) {
        State.RebootRequired = true;
        Log(ReplacementRegisteredText(uninstallerPath, temp));
        return;
    }
    Summary(ReplacementFailedText(uninstallerPath, temp, LastErrorText()));
    DeleteFileW(AsWide(PathToWide(temp)));
}

// Committing a resource update rewrites the file and with it the last-write time: the uninstaller gets its
// own time stamp back, as WriteFileData gave it.
void RestoreFileTime(const String& path, const FileTimestamp& timestamp) {
    FILETIME time;
    if (!FileTimeOfTimestamp(timestamp, time)) return;
    UniqueHandle file(CreateFileW(AsWide(PathToWide(path)), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) SetFileTime(file.Get(), &time, nullptr, &time);
}

void ExpandInstallationText(String& text) { ExpandFolderVariables(text); }

String RecordName(const UninstallKeyValue& v) {
    return v.subkey.IsEmpty() ? v.name : v.subkey + "\\" + v.name;
}

// One step in the current key of `key`. False with the last error set when it failed.
bool CarryOut(RegistryKey& key, const UninstallKeyValue& v) {
    if (v.remove) return key.DeleteValue(v.name) != RegistryDeleteFailed;
    switch (v.type) {
        case UninstallValueType::Number: return key.WriteNumber(v.name, v.number);
        case UninstallValueType::ExpandText: return key.WriteText(v.name, v.text, RegistryWriteExpand);
        case UninstallValueType::Text: break;
    }
    return key.WriteText(v.name, v.text, v.path ? RegistryPathText : 0);
}

// A step in a subkey of the product key: the subkey is created for a write, only opened for a removal.
bool CarryOutInSubkey(RegistryKey& key, const UninstallKeyValue& v) {
    const int opened = key.OpenSubkey(v.subkey, v.remove ? RegistryOpenOnly : 0, RegistryAccessReadWrite);
    if (opened == RegistryOpenFailed) {
        const DWORD error = GetLastError();
        return v.remove && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    }
    const bool done = CarryOut(key, v);
    LastErrorKeeper keep;
    key.Close();
    return done;
}

}  // namespace

bool ReplaceProgramIcon(const String& programPath, const String& iconFile) {
    ResourceUpdateFunctions f;
    HANDLE update = nullptr;
    if (LookUpResourceUpdate(f)) update = f.begin(AsWide(PathToWide(programPath)), FALSE);
    if (!update) {
        Log("Failed to open uninstaller for icon replacement.\r\n");
        return false;
    }
    bool replaced = WriteIconResources(f, update, iconFile);
    if (replaced) {
        // EndUpdateResource releases the handle whether or not the commit succeeds.
        replaced = f.end(update, FALSE) != FALSE;
    } else {
        LastErrorKeeper keep;
        f.end(update, TRUE);  // discard: the program keeps its resources
    }
    if (!replaced) Log("Failed to replace uninstaller icon.\r\n");
    return replaced;
}

bool PlaceUninstaller(const String& uninstallerPath) {
    if (HasFlag(State.InstallOptions, InstallOption::BuildUninstallerImage) && Payload.UninstallerImage &&
        Payload.UninstallerImageSize > 0 && Payload.UninstallerImageSize <= 0x7FFFFFFF) {
        // existed: a locked uninstaller of an earlier installation is replaced at the next restart.
        bool registeredForReboot = false;
        const bool written =
            WriteFileData(uninstallerPath, Payload.UninstallerImage, static_cast<uint32_t>(Payload.UninstallerImageSize),
                          State.UninstallerTime, true, 0, true, registeredForReboot);
        if (written && !State.UninstallerIcons.IsEmpty() && ReplaceProgramIcon(uninstallerPath, State.UninstallerIcons))
            RestoreFileTime(uninstallerPath, State.UninstallerTime);
        return written;
    }
    const String& source = Payload.InstallSource;
    // An installer started from the uninstall data folder under the uninstaller's name is already in place.
    if (IsSameFile(source, uninstallerPath)) return true;
    if (CopyFileWithOptions(source, uninstallerPath, 0)) return true;
    CopyInstallerAtRestart(source, uninstallerPath);
    return false;
}

bool WriteUninstallKey(RegistryRoot root, const String& keyPath, const Array<UninstallKeyValue>& values,
                       String& errorText) {
    errorText = String();
    RegistryKey key;
    if (keyPath.IsEmpty()) {
        // An empty name would put the values into the list's own key.
        errorText = ErrorText(ERROR_INVALID_NAME);
        return false;
    }
    if (key.Open(root, keyPath, 0, RegistryAccessReadWrite) == RegistryOpenFailed) {
        errorText = LastErrorText();
        return false;
    }
    String written;
    bool uninstallStringWritten = false;
    for (const UninstallKeyValue& v : values) {
        const bool done = v.subkey.IsEmpty() ? CarryOut(key, v) : CarryOutInSubkey(key, v);
        if (!v.extra && v.subkey.IsEmpty() && v.name.Equals(UninstallValueName::UninstallString) && !v.remove) {
            written = v.text;
            uninstallStringWritten = true;
            if (!done) errorText = LastErrorText();
        }
        if (!done && v.extra)
            SummaryFormat("Failed to save data in registry key \"%s\": %s\r\n", RecordName(v), LastErrorText());
    }
    // What the uninstaller will start must be there as written; an unreadable value reads as empty.
    if (!uninstallStringWritten) return true;
    return key.ReadText(UninstallValueName::UninstallString, String(), RegistryPathText).Equals(written);
}

bool WriteInstallFolderValue(const String& location, const String& installDir) {
    RegistryPath parsed;
    if (!ParseRegistryPath(location, 0, true, parsed) || parsed.allUsers || parsed.root == RegistryRoot::None) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    RegistryKey key;
    if (key.Open(parsed.root, parsed.subkey, 0, RegistryAccessReadWrite | parsed.view) == RegistryOpenFailed)
        return false;
    return key.WriteText(parsed.valueName, installDir, RegistryPathText);
}

void RegisterUninstall() {
    SetProgress(99);
    if (!State.Has(ProductFlag::Uninstallable)) return;

    const String uninstallerPath = JoinPath(State.UninstallDataFolder, State.UninstallerFileName);
    // A failure here is reported on its own and does not keep the key from being written.
    PlaceUninstaller(uninstallerPath);

    UninstallKeyInputs in;
    in.data = &State;
    in.keyName = State.UninstallKeyName;
    in.uninstallerPath = uninstallerPath;
    in.installerPath = Payload.InstallSource;
    in.installDir = State.InstallDir;
    in.sharedFiles = FileStage().sharedFiles;
    in.productFonts = FileStage().productFonts;
    in.requiredSpace = State.RequiredSpace;
    in.installDirCreated = State.InstallDirCreated;
    in.monoColor = State.MonoColor;
    in.bitmapPresent = !State.BackgroundBitmap.IsEmpty();
    in.now = DateTime::Now();
    in.expand = ExpandInstallationText;

    String errorText;
    const bool saved = WriteUninstallKey(RegistryRoot::LocalMachine,
                                         State.UninstallKeyName.IsEmpty()
                                             ? String()
                                             : UninstallKeyPathOf(State.UninstallKeyName),
                                         UninstallKeyValues(in), errorText);

    if (!State.InstallDirRegistryValue.IsEmpty()) WriteInstallFolderValue(State.InstallDirRegistryValue, State.InstallDir);

    if (!saved) {
        if (!errorText.IsEmpty()) Summary(String("System error: ") + errorText + "\r\n\r\n");
        Summary("Unable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n");
    }
}
