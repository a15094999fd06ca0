// The run log in its temporary file, the failure summary, and the end-of-run report into Install.LOG.
#include "services/install_log.h"

#include <cstring>

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/crash_filter.h"
#include "core/win/disk_file.h"
#include "core/win/launcher.h"
#include "core/win/optional_functions.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"
#include "services/log_text.h"
#include "services/message_boxes.h"
#include "services/state.h"

FinishDialogFunction ShowFinishDialog = nullptr;

namespace {

// The run log's file while it is open. Lines go straight to it (the file layer does not buffer), so the report
// copies everything written up to a step that failed later.
DiskFile RunLogFile;
// Lines written while the file is not open: before OpenInstallLog, and after the report.
String PendingLog;
String SummaryText;
// "/l:": a copy of every line from start-up on.
DiskFile StartupLogFile;
// The end-of-run report was reached: the run's log went where the product keeps it.
bool ReportReached = false;

void WriteRunLog(const char* text, int length) {
    // The crash handler of another thread copies the run log into Install.LOG (moving the file's position):
    // the main thread writes nothing more from then on.
    HoldForCrashReport();
    if (length <= 0) return;
    if (StartupLogFile.IsOpen()) StartupLogFile.Write(text, length);
    if (RunLogFile.IsOpen())
        RunLogFile.Write(text, length);
    else
        PendingLog.Append(text, length);
}

// Copies the whole run log, from its start, to the end of `to`.
void CopyRunLog(DiskFile& to) {
    if (!RunLogFile.IsOpen()) {
        to.WriteText(PendingLog);
        return;
    }
    const int64_t end = RunLogFile.Position();
    if (!RunLogFile.SeekTo(0)) return;
    String buffer;
    constexpr int kPiece = 65536;
    buffer.SetLength(kPiece);
    for (int64_t left = end; left > 0;) {
        const int want = left < kPiece ? static_cast<int>(left) : kPiece;
        const int got = RunLogFile.ReadBlock(buffer.Data(), want);
        if (got <= 0) break;
        to.Write(buffer.Text(), got);
        left -= got;
    }
    RunLogFile.SeekTo(end);
}

InstallLogHeader CurrentHeader(bool isReinstall) {
    InstallLogHeader header;
    header.productName = State.ProductName;
    header.installDate = DateTime::Now();
    header.uninstallable = State.Has(ProductFlag::Uninstallable);
    header.isReinstall = isReinstall;
    header.installFolder = State.InstallDir;
    header.productVersion = State.ProductVersion;
    header.previousVersion = State.InstalledVersion;
    header.operatingSystem = CurrentWindowsName(0);
    return header;
}

// Steps 3 to 5 of the report: one report appended to Install.LOG. False when the file cannot be opened.
bool AppendReport(const String& logPath, bool isReinstall, const String& summary) {
    DiskFile file;
    // OPEN_ALWAYS: created when missing, an existing report is kept; the new one goes after it.
    if (file.Open(logPath, OpenAlways | OpenAtEnd) != FileSuccess) return false;
    const bool hadContent = file.Size() > 0;
    file.WriteText(InstallLogLead(hadContent, CurrentHeader(isReinstall)));
    CopyRunLog(file);
    file.WriteText(InstallLogTrailer(summary, Message(Msg::CompletionCaption)));
    file.Close();
    return true;
}

using ShellExecuteWFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

// ShellExecute with the "open" verb; shell32 is loaded from the system folder only. ShellExecute reports
// success with a value greater than 32.
bool OpenWithAssociatedProgram(const String& path) {
    static ShellExecuteWFunction shellExecute = nullptr;
    if (shellExecute == nullptr) {
        shellExecute = SystemFunction<ShellExecuteWFunction>("shell32.dll", "ShellExecuteW");
        if (shellExecute == nullptr) return false;
    }
    const String wide = PathToWide(path);
    HWND owner = State.ProgressDialog != nullptr ? State.ProgressDialog : State.BackgroundWindow;
    HINSTANCE result = shellExecute(owner, L"open", AsWide(wide), nullptr,
                                    nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

String UninstallDataFolder() {
    if (!State.UninstallDataFolder.IsEmpty()) return State.UninstallDataFolder;
    return JoinPath(State.InstallDir, State.UninstallSubdir);
}

}  // namespace

void Log(const char* text) {
    if (text != nullptr) WriteRunLog(text, static_cast<int>(strlen(text)));
}
void Log(const String& text) { WriteRunLog(text.Text(), text.Length()); }
void LogLine(const String& text) {
    Log(text);
    WriteRunLog("\r\n", 2);
}
void LogFormatArgs(const char* format, std::initializer_list<FormatArg> args) {
    // The String formatter works in a 65536-byte area: a piece is cut at 65535 bytes.
    Log(String().AppendFormatArgs(format, args));
}

void Summary(const String& text) { SummaryText.Append(text); }
void SummaryFormatArgs(const char* format, std::initializer_list<FormatArg> args) {
    Summary(String().AppendFormatArgs(format, args));
}
const String& FailureSummary() { return SummaryText; }
void SummaryFileFailure(const String& path, const String& errorText) {
    Summary(FileFailureParagraph(Message(Msg::FileNotWritten), path, errorText));
}

void OpenInstallLog() {
    if (RunLogFile.IsOpen()) return;
    // A new file in the temporary folder, read and write access: the report reads it back from the start.
    RunLogFile.OpenRequiredFile(String(), OpenTempInTempFolder | OpenForWriting | OpenRequired);
    if (!RunLogFile.IsOpen()) return;
    RunLogFile.WriteText(PendingLog);
    PendingLog.Clear();
}

bool OpenStartupLog(const String& path) {
    if (StartupLogFile.Open(path, OpenCreateAlways | OpenNoRead) != FileSuccess) return false;
    CopyRunLog(StartupLogFile);
    return true;
}

String FinishRunLog(int exitCode, const String& earlyLogName) {
    LogFormat("Exit code: %d\r\n", exitCode);
    if (StartupLogFile.IsOpen()) {
        StartupLogFile.Close();
        return String();
    }
    if (exitCode == 0 || ReportReached || earlyLogName.IsEmpty()) return String();
    String path = JoinPath(TempFolder(), earlyLogName);
    DiskFile file;
    if (file.Open(path, OpenCreateAlways | OpenNoRead) != FileSuccess) return String();
    CopyRunLog(file);
    return path;
}

void CloseInstallLog() {
    PendingLog.Clear();
    if (!RunLogFile.IsOpen()) return;
    const String path = RunLogFile.Path();
    RunLogFile.Close();
    DeleteFileWithOptions(path, 0);
}

void ResetInstallLog() {
    CloseInstallLog();
    SummaryText.Clear();
    ReportReached = false;
}

String InstallLogPath() { return JoinPath(UninstallDataFolder(), kInstallLogFileName); }

bool FinishReport(bool isReinstall, bool interactive, const String& summary) {
    ReportReached = true;
    const String logPath = InstallLogPath();
    ReportSituation situation;
    situation.interactive = interactive;
    situation.automaticMode = State.AutomaticMode;
    situation.summaryEmpty = summary.IsEmpty();
    situation.noCompletionMessage = State.Has(ProductFlag::NoCompletionMessage);
    situation.keepInstallLog = State.Has(ProductFlag::KeepInstallLog);
    situation.offerLogView = State.Has(ProductFlag::OfferLogView);
    situation.somethingToOpen =
        !State.FinishFile1.IsEmpty() || !State.FinishProgram.IsEmpty() || !State.FinishFile2.IsEmpty();
    situation.rebootRequired = State.RebootRequired || State.Has(ProductFlag::RebootRequired);
    const ReportPlan plan = PlanReport(situation);
    if (plan.clearOfferLogView) State.ProductFlags &= ~FlagMask(ProductFlag::OfferLogView);

    bool openLog = false;
    switch (plan.dialog) {
        case ReportDialog::AskToOpenLog:
            // The message text comes from the installation data: formatted by the bounded formatter only.
            openLog = AskYesNo(FormatInterfaceText(Message(Msg::OpenLogQuestion).Text(), logPath),
                               Message(Msg::OpenLogCaption));
            break;
        case ReportDialog::FinishDialog:
            if (ShowFinishDialog != nullptr && ShowFinishDialog()) break;
            [[fallthrough]];  // no finishing dialog: the plain completion box
        case ReportDialog::CompletionBox:
            InformationBox(Message(Msg::CompletionText), Message(Msg::CompletionCaption));
            break;
        case ReportDialog::None:
            break;
    }

    const bool written = plan.writeFile && AppendReport(logPath, isReinstall, summary);
    if (openLog && written) ShowInstallLog();
    CloseInstallLog();
    return written;
}

bool AppendToInstallLog(const String& text) {
    DiskFile file;
    if (file.Open(InstallLogPath(), OpenAlways | OpenAtEnd) != FileSuccess) return false;
    return file.WriteText(text);
}

void LogCrash(const String& text) {
    Log(text);
    if (State.InstallDir.IsEmpty() && State.UninstallDataFolder.IsEmpty()) return;
    DiskFile file;
    if (file.Open(InstallLogPath(), OpenAlways | OpenAtEnd) != FileSuccess) return;
    file.WriteText(InstallLogLead(file.Size() > 0, CurrentHeader(false)));
    CopyRunLog(file);
}

void ShowInstallLog() {
    const String path = InstallLogPath();
    if (OpenWithAssociatedProgram(path)) return;
    // Notepad takes the path in double quotes; a "|" path makes the whole command line the "|" form.
    String command = IsUtf8PathForm(path) ? String("|notepad.exe \"").Append(path.Substring(1))
                                          : String("notepad.exe \"").Append(path);
    command.Append("\"");
    LaunchProgram(command, 0);
}
