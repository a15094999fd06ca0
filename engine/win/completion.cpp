#include "engine/completion.h"

#include "core/win/win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/launcher.h"
#include "core/win/optional_functions.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "engine/install_log.h"
#include "engine/install_records.h"
#include "engine/win/batch.h"
#include "engine/notification_rules.h"
#include "startup/fatal_exit.h"
#include "startup/folder_variables.h"
#include "startup/installation_data.h"
#include "startup/state.h"
#include "uninstall/deferred_rules.h"
#include "uninstall/win/deferred_operations.h"
#include "uninstall/win/uninstall_data_file.h"
#include "wizard/message_boxes.h"
#include "wizard/progress.h"

FinishChoices& FinishDialogChoices() {
    static FinishChoices choices;
    return choices;
}

namespace {

// The restore-point structures of srclient.dll (byte-packed, as the system declares them).
#pragma pack(push, 1)
struct RestorePointInfo {
    DWORD eventType;
    DWORD restorePointType;
    INT64 sequenceNumber;
    WCHAR description[256];
};
struct RestorePointStatus {
    UINT status;
    INT64 sequenceNumber;
};
#pragma pack(pop)
using SetRestorePointFunction = BOOL(WINAPI*)(RestorePointInfo*, RestorePointStatus*);

constexpr DWORD kBeginSystemChange = 100;
constexpr DWORD kEndSystemChange = 101;
constexpr DWORD kApplicationInstall = 0;
constexpr UINT kServiceDisabled = 1058;
// Planned, application, installation: the reason the restart is recorded with.
constexpr DWORD kRestartReason = 0x80040002;
constexpr int kExitRestart = 2;
constexpr int kExitRestartDeclined = 3010;

INT64 RestorePointSequence = 0;
HANDLE NotificationThread = nullptr;

SetRestorePointFunction RestorePointFunction(String& failure) {
    static HMODULE library = LoadSystemLibrary("srclient.dll");
    if (library == nullptr) {
        failure = "System Restore is not present.";
        return nullptr;
    }
    auto function = reinterpret_cast<SetRestorePointFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "SRSetRestorePointW")));
    if (function == nullptr) failure = "SRSetRestorePointW is not present.";
    return function;
}

// The minimum time a status text stays (not in automatic mode).
void WaitStatusDelay() {
    if (State.AutomaticMode || State.StatusDelay == 0) return;
    DWORD start = GetTickCount();
    for (int round = 0; round < State.StatusDelay && GetTickCount() - start < State.StatusDelay; ++round) {
        if (!PumpMessages()) break;
        Sleep(50);
    }
}

DWORD WINAPI RequestAddress(void* parameter) {
    String* address = static_cast<String*>(parameter);
    using HINTERNET = void*;
    using OpenFunction = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
    using OpenUrlFunction = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
    using ReadFunction = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
    using CloseFunction = BOOL(WINAPI*)(HINTERNET);
    HMODULE wininet = LoadSystemLibrary("wininet.dll");
    if (wininet != nullptr) {
        auto open = reinterpret_cast<OpenFunction>(reinterpret_cast<void*>(GetProcAddress(wininet, "InternetOpenA")));
        auto openUrl =
            reinterpret_cast<OpenUrlFunction>(reinterpret_cast<void*>(GetProcAddress(wininet, "InternetOpenUrlA")));
        auto read = reinterpret_cast<ReadFunction>(reinterpret_cast<void*>(GetProcAddress(wininet, "InternetReadFile")));
        auto close =
            reinterpret_cast<CloseFunction>(reinterpret_cast<void*>(GetProcAddress(wininet, "InternetCloseHandle")));
        if (open != nullptr && openUrl != nullptr && read != nullptr && close != nullptr) {
            HINTERNET session = open("Brackwater Setup", 0 /* preconfigured */, nullptr, nullptr, 0);
            if (session != nullptr) {
                // No cache, no cookies, no user interface: the answer is not used.
                const DWORD flags = 0x80000000 | 0x04000000 | 0x00080000 | 0x00400000;
                HINTERNET request = openUrl(session, address->Text(), "Accept: */*\r\n", DWORD(-1), flags, 0);
                if (request != nullptr) {
                    char buffer[1024];
                    DWORD got = 0;
                    while (read(request, buffer, sizeof buffer, &got) && got != 0) {
                    }
                    close(request);
                }
                close(session);
            }
        }
    }
    delete address;
    return 0;
}

void SendNotification() {
    const bool reinstall = State.EarlierInstallation && !State.IsUpgrade && !State.IsDowngrade;
    const String& address = ChooseNotificationAddress(State.IsUpgrade, State.IsDowngrade, reinstall,
                                                      State.UpgradeURL, State.DowngradeURL, State.ReinstallURL,
                                                      State.NewInstallURL);
    RequestNotification(address, State.ProductVersion);
}

void NotifyDesktopChanged() {
    String desktop = State.ShortcutMode == 1 ? CommonDesktopFolder() : UserDesktopFolder();
    if (!desktop.IsEmpty()) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, desktop.Text(), nullptr);
}

void CommitRestorePoint() {
    if (!State.CreateRestorePoint || RestorePointSequence == 0) return;
    String failure;
    SetRestorePointFunction setRestorePoint = RestorePointFunction(failure);
    RestorePointInfo info = {};
    info.eventType = kEndSystemChange;
    info.restorePointType = kApplicationInstall;
    info.sequenceNumber = RestorePointSequence;
    RestorePointStatus status = {};
    if (setRestorePoint == nullptr || !setRestorePoint(&info, &status)) Log("Failed to commit restore point.\r\n");
}

void RemoveIfEmpty(const String& folder) {
    if (folder.Length() > 3) RemoveFolder(folder);
}

void OpenDocument(const String& document) {
    String path = document;
    ExpandFolderVariables(path);
    MakeAbsolutePath(path, State.InstallDir);
    ShellExecuteA(nullptr, "open", path.Text(), nullptr, State.InstallDir.Text(), SW_SHOWNORMAL);
}

[[noreturn]] void EndProcess(int exitCode) {
    WaitForNotification();
    Shutdown(exitCode);
}

}  // namespace

void RequestNotification(const String& address, const String& version) {
    if (address.IsEmpty() || NotificationThread != nullptr) return;
    String* request = new String(NotificationAddress(address, version));
    NotificationThread = CreateThread(nullptr, 0, RequestAddress, request, 0, nullptr);
    if (NotificationThread == nullptr) delete request;
}

void WaitForNotification() {
    if (NotificationThread == nullptr) return;
    WaitForSingleObject(NotificationThread, INFINITE);
    CloseHandle(NotificationThread);
    NotificationThread = nullptr;
}

void BeginRestorePoint() {
    if (!State.CreateRestorePoint) return;
    SetStatusText(Message(97));
    Log("Creating restore point...");
    String description = State.ProductName;
    if (!State.ProductVersion.IsEmpty()) description.Append(' ').Append(State.ProductVersion);
    RestorePointInfo info = {};
    info.eventType = kBeginSystemChange;
    info.restorePointType = kApplicationInstall;
    MultiByteToWideChar(CP_ACP, 0, description.Text(), -1, info.description, 255);
    info.description[255] = 0;
    String failure;
    if (!InitComSecurity(failure)) {
        failure = String("Failed to initialize COM security: ").Append(failure);
    } else if (SetRestorePointFunction setRestorePoint = RestorePointFunction(failure)) {
        RestorePointStatus status = {};
        if (setRestorePoint(&info, &status)) {
            RestorePointSequence = status.sequenceNumber;
        } else if (status.status == kServiceDisabled) {
            failure = "System Restore is turned off.";
        } else {
            failure = String::Format("Failed, code %u: %s", status.status, ErrorText(status.status));
        }
    }
    if (failure.IsEmpty()) {
        Log("OK\r\n");
        return;
    }
    Log("FAILED\r\n");
    Log(failure);
    Log("\r\n\r\n");
    State.CreateRestorePoint = false;
}

void FinishInstallation() {
    if (State.Has(ProductFlag::RebootMarker)) {
        String marker = JoinPath(State.InstallDir, "reboot.dat");
        if (WriteWholeFile(marker, "", 0) == 0) DeleteFileOrSchedule(marker, DeleteAtRestart);
    }
    WaitStatusDelay();
    SetStatusText(Message(36));
    SetProgress(100);
    if (State.Has(ProductFlag::Uninstallable)) {
        RecordUninstallerTexts(Message, State.HeaderText);
        WriteInstallationUninstallData(State.UninstallDataFolder, InstallUninstallRecords());
    }
    RunPostInstallBatch();
    SendNotification();
    NotifyDesktopChanged();
    CommitRestorePoint();
    WaitStatusDelay();
    CloseProgressPage();
    if (!State.RunAfterInstall.IsEmpty()) LogFormat("Launch on exit: %s\r\n", State.RunAfterInstall);
    FinishReport(State.EarlierInstallation, true, FailureSummary());

    bool restart = false;
    if (State.RebootRequired) {
        restart = (State.AutomaticMode && !State.Has(ProductFlag::AskRebootInAutoMode)) ||
                  AskYesNo(Message(37), Message(20));
    }
    RunInstallExitBatch();
    RemoveIfEmpty(State.SharedPath);
    RemoveIfEmpty(State.UninstallDataFolder);
    RemoveIfEmpty(State.InstallDir);
    RestoreFsRedirection();
    const bool succeeded = FailureSummary().IsEmpty();
    if (restart) {
        ExitSystem(kExitRestart, 0, kRestartReason);
        EndProcess(succeeded ? 0 : 1);
    }
    SetCurrentFolder(State.InstallDir);
    if (succeeded && !State.RunAfterInstall.IsEmpty()) {
        if (LaunchProgram(State.RunAfterInstall, LaunchFolderFromCommandLine) == LaunchNotStarted)
            AppendToInstallLog(String::Format("Failed to launch command: %s\r\n%s\r\n", State.RunAfterInstall,
                                              LastErrorText()));
    }
    const FinishChoices& choices = FinishDialogChoices();
    if (choices.openFile1) OpenDocument(State.FinishFile1);
    if (choices.launchProgram) {
        String program = State.FinishProgram;
        ExpandFolderVariables(program);
        if (LaunchProgram(program, LaunchFolderFromCommandLine, State.InstallDir) == LaunchNotStarted)
            AppendToInstallLog(String::Format("Failed to launch app: %s\r\n%s\r\n", program, LastErrorText()));
    }
    if (choices.viewLog) ShowInstallLog();
    if (choices.openFile2) OpenDocument(State.FinishFile2);
    if (!succeeded) EndProcess(1);
    EndProcess(State.RebootRequired ? kExitRestartDeclined : 0);
}
