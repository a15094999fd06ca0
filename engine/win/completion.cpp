/*
 * Brings a run whose files are in place to its end: it writes the uninstall data, runs the last
 * batches, writes the report, restarts or launches what was asked for, and ends the process.
 * FinishInstallation is the entry and takes these steps in a fixed order, with the small helpers
 * for single ones. Failures gather in the shared failure summary, which goes into the report and
 * decides the exit code. Each way out leads through EndProcess, so control does not return to the
 * caller.
 */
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
#include "core/win/wide_text.h"
#include "engine/rollback.h"
#include "engine/install_records.h"
#include "operations/deferred_rules.h"
#include "operations/restore_point.h"
#include "operations/win/batch.h"
#include "operations/win/deferred_operations.h"
#include "operations/win/uninstall_data_file.h"
#include "services/fatal_exit.h"
#include "services/finish_choices.h"
#include "services/folder_variables.h"
#include "services/fs_redirection.h"
#include "services/install_log.h"
#include "services/message_boxes.h"
#include "services/notification.h"
#include "services/notification_rules.h"
#include "services/progress.h"
#include "services/state.h"

namespace {

// Planned, application, installation: the reason the restart is recorded with.
constexpr DWORD kRestartReason = 0x80040002;
// An argument of ExitSystem, not this process's exit code: a run that restarts the system ends
// with 0 or 1.
constexpr int kExitRestart = 2;
// The Windows code for success with a restart still to come: returned when nothing failed and the
// user declined the restart.
constexpr int kExitRestartDeclined = 3010;


// The minimum time a status text stays (not in automatic mode).
void WaitStatusDelay() {
    if (State.AutomaticMode || State.StatusDelay == 0) return;
    DWORD start = GetTickCount();
    // A delay of 200 gives about four rounds of 50 ms. The unsigned difference stays right when
    // the tick count wraps to 0.
    for (int round = 0; round < State.StatusDelay && GetTickCount() - start < State.StatusDelay; ++round) {
        if (!PumpMessages()) break;
        Sleep(50);
    }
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

void RemoveIfEmpty(const String& folder) {
    // A drive root such as "C:\" has three characters and is not tried, nor is an empty path;
    // "C:\A" has four and is passed on.
    if (folder.Length() > 3) RemoveFolder(folder);
}

void OpenDocument(const String& document) {
    String path = document;
    // Variables come first, since one may stand for a full path; only what is still relative then
    // goes under the install folder.
    ExpandFolderVariables(path);
    MakeAbsolutePath(path, State.InstallDir);
    // Through the wide function: the document or the folder may be named beyond the code page ("|" form).
    ShellExecuteW(nullptr, L"open", AsWide(PathToWide(path)), nullptr, AsWide(PathToWide(State.InstallDir)),
                  SW_SHOWNORMAL);
}

[[noreturn]] void EndProcess(int exitCode) {
    // The request started by SendNotification may still be under way and would be cut off with the
    // process.
    WaitForNotification();
    Shutdown(exitCode);
}

}  // namespace

void FinishInstallation() {
    if (State.Has(ProductFlag::RebootMarker)) {
        String marker = JoinPath(State.InstallDir, "reboot.dat");
        if (WriteWholeFile(marker, "", 0) == 0) DeleteFileOrSchedule(marker, DeleteAtRestart);
    }
    WaitStatusDelay();
    SetStatusText(Message(Msg::FinishingStatus));
    SetProgress(100);
    // PrepareFolders may have cleared this flag for an installation on a removable or CD drive; no
    // uninstall data is written then.
    if (State.Has(ProductFlag::Uninstallable)) {
        RecordUninstallerTexts(Message, State.HeaderText);
        // The conditional deletions meant for the uninstallation (the writer keeps only those) go with the data.
        InstallUninstallRecords().conditionalDeletes = State.ConditionalDeletes;
        WriteInstallationUninstallData(State.UninstallDataFolder, InstallUninstallRecords());
    }
    // The run has completed: the copies of the files it replaced are no longer needed.
    DiscardRollbackCopies();
    // Past the files nothing can be undone: a post-installation batch that must succeed and fails makes the
    // installation one with failures (exit code 1, Install.LOG written).
    const InstallBatchOutcome post = RunPostInstallBatch();
    // Must reach the summary before FinishReport is given its text below.
    if (!post.failure.IsEmpty()) Summary(post.failure);
    SendNotification();
    NotifyDesktopChanged();
    CommitRestorePoint();
    WaitStatusDelay();
    CloseProgressPage();
    if (!State.RunAfterInstall.IsEmpty()) LogFormat("Launch on exit: %s\r\n", State.RunAfterInstall);
    const bool logWritten = FinishReport(State.EarlierInstallation, true, FailureSummary());

    bool restart = false;
    if (State.RebootRequired) {
        // Automatic mode restarts without a question unless the product asks for one; otherwise
        // the user's answer decides.
        restart = (State.AutomaticMode && !State.Has(ProductFlag::AskRebootInAutoMode)) ||
                  AskYesNo(Message(Msg::InstallRestartQuestion), Message(Msg::ConfirmCaption));
    }
    const InstallBatchOutcome exit = RunInstallExitBatch();
    if (logWritten && !exit.exitLine.IsEmpty()) AppendToInstallLog(exit.exitLine);
    // The uninstall data folder is joined below the install folder, so it has to go first for the
    // install folder to be empty.
    RemoveIfEmpty(State.SharedPath);
    RemoveIfEmpty(State.UninstallDataFolder);
    RemoveIfEmpty(State.InstallDir);
    RestoreFsRedirection();
    const bool succeeded = FailureSummary().IsEmpty();
    // A restart leaves out the launches and the choices of the finish page below.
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
    // Failures come before the pending restart: a run with both ends with 1, not 3010.
    if (!succeeded) EndProcess(1);
    EndProcess(State.RebootRequired ? kExitRestartDeclined : 0);
}
