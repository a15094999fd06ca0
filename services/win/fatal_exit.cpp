#include "services/fatal_exit.h"

#include <ole2.h>

#include "core/fatal.h"
#include "core/win/crash_filter.h"
#include "core/win/system_info.h"
#include "services/command_line.h"
#include "services/install_log.h"
#include "services/notification.h"
#include "services/payload.h"
#include "services/state.h"

const char* const kCorruptInstallerText =
    "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
    "caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted installer "
    "(to prevent caching), then re-download it.  If the problem persists, check your system for viruses.\r\n\r\n"
    "Error code: %d";

namespace {

constexpr int kFatalTextSize = 4096;

// User-interface texts are the installation data's (code page 1252, or UTF-8 after a byte-order mark); they are
// shown through the wide function, with the 8-bit function as the fallback where the wide call fails.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    // Static buffers and no String: the out-of-memory stop shows its message through here too.
    auto widen = [](const char* s, wchar_t* out, int units) {
        if (static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
            static_cast<unsigned char>(s[2]) == 0xBF)
            return MultiByteToWideChar(CP_UTF8, 0, s + 3, -1, out, units) > 0;
        return MultiByteToWideChar(1252, 0, s, -1, out, units) > 0;
    };
    static wchar_t wideText[kFatalTextSize];
    wchar_t wideCaption[256];
    if (widen(text, wideText, kFatalTextSize) && widen(caption, wideCaption, 256)) {
        int answer = MessageBoxW(owner, wideText, wideCaption, type);
        if (answer != 0) return answer;
    }
    return MessageBoxA(owner, text, caption, type);
}

}  // namespace

// Every box of the program goes through here. While another thread's crash is being reported the main thread
// shows none, and the answer to a box that was up when the crash came leads nowhere: it holds after the box.
int MessageBoxInterface(HWND owner, const char* text, const char* caption, UINT type) {
    HoldForCrashReport();
    const int answer = ShowMessageBox(owner, text, caption, type);
    HoldForCrashReport();
    return answer;
}

void PresentFatalMessage(const char* text) {
    LogFormat("%s\r\n", text);
    // An unattended run never waits for a person: the log and the exit code tell what happened.
    if (State.AutomaticMode) return;
    const char* caption = MessageTableText(Msg::ErrorCaption);
    if (caption == nullptr || *caption == '\0') caption = "Error";
    HWND owner = State.ProgressDialog != nullptr ? State.ProgressDialog : State.BackgroundWindow;
    MessageBoxInterface(owner, text, caption, MB_OK | MB_ICONERROR);
}

void PresentFatalStop(const char* text) {
    LogFormat("%s\r\n", text);
    if (State.AutomaticMode) return;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    char caption[512];
    FormatBounded(caption, sizeof caption, "FATAL ERROR - %s",
                  {FormatArg(State.ProductFamilyName != nullptr ? State.ProductFamilyName : "")});
    MessageBoxInterface(nullptr, text, caption, MB_OK | MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
}

void FatalMessageArgs(const char* format, std::initializer_list<FormatArg> args) {
    // A fatal message does not end a run whose other thread crashed either: that crash's code ends it.
    HoldForCrashReport();
    // A second fatal message while the first is shown (from a window procedure, say) only ends the process.
    if (!EnterFatalOnce()) ExitProcess(1);
    static char text[kFatalTextSize];
    FormatBounded(text, kFatalTextSize, format, args);
    PresentFatalMessage(text);
    Shutdown(1);
}

void CorruptInstaller(int code) {
    const char* text = MessageTableText(Msg::CorruptInstallerText);
    if (text == nullptr || *text == '\0') text = kCorruptInstallerText;
    FatalMessage(text, code);
}

namespace {

// The program's own file name, without its folder.
String OwnFileName() {
    String path;
    if (!ModulePath(path)) return String("setup.exe");
    const int slash = path.FindLastChar('\\');
    return slash >= 0 ? path.Substring(slash + 1) : path;
}

// The usage lines after `text`, with the program's own file name.
const char* UsageText(const char* text) {
    static char usage[kFatalTextSize];
    FormatUsageText(usage, kFatalTextSize, text, OwnFileName().Text());
    return usage;
}

}  // namespace

void ShowUsage(const char* text) { FatalMessage("%s", UsageText(text)); }

void ShowRequestedUsage() {
    const char* usage = UsageText(State.ProductFamilyName);
    LogFormat("%s\r\n", usage);
    if (!State.AutomaticMode) MessageBoxInterface(nullptr, usage, State.ProductFamilyName, MB_OK | MB_ICONINFORMATION);
    Shutdown(0);
}

namespace {
void (*RunUndo)() = nullptr;
}  // namespace

void SetRunUndo(void (*undo)()) { RunUndo = undo; }

void UndoRun() {
    if (void (*undo)() = RunUndo) {
        RunUndo = nullptr;
        undo();
    }
}

void Shutdown(int exitCode) {
    // A run whose other thread crashed ends with that crash's code, never with this one.
    HoldForCrashReport();
    if (exitCode != 0) UndoRun();
    if (State.ProgressDialog != nullptr) {
        DestroyWindow(State.ProgressDialog);
        State.ProgressDialog = nullptr;
    }
    if (State.BackgroundWindow != nullptr) {
        ShowWindow(State.BackgroundWindow, SW_MINIMIZE);
        DestroyWindow(State.BackgroundWindow);
        State.BackgroundWindow = nullptr;
    }
    // Let the windows just destroyed finish their work before the process goes.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The run log's temporary file goes with the run, however it ends; an early failure's log is kept.
    String early = OwnFileName();
    const int dot = early.FindLastChar('.');
    if (dot > 0) early = early.Left(dot);
    FinishRunLog(exitCode, early.Append(".log"));
    CloseInstallLog();
    WaitForNotification();  // a notification request still running is let finish
    if (State.OleInitialized) {
        OleUninitialize();
        State.OleInitialized = false;
    }
    WaitForArchiveWorker();  // no thread of the run outlives it
    ExitProcess(static_cast<UINT>(exitCode));
}
