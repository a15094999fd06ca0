#include "operations/win/close_applications.h"

#include "core/win/win32.h"

#include "core/text_encoding.h"
#include "operations/close_rules.h"
#include "services/fatal_exit.h"
#include "services/message_boxes.h"
#include "services/state.h"

namespace {

struct Pass {
    const Array<AutoCloseEntry>* list;
    uint8_t phase;
    DWORD ownProcess;
};

// The window's class (GetClassName: at most 256 characters) and title, in the ANSI code page like the list.
String ClassOf(HWND window) {
    char name[257];
    int n = GetClassNameA(window, name, sizeof name);
    return n > 0 ? String(name, n) : String();
}

String TitleOf(HWND window) {
    // For a window of another process GetWindowText reads the text the system keeps; it sends no message, so
    // a hung application cannot block the pass.
    int length = GetWindowTextLengthA(window);
    if (length <= 0) return String();
    String title;
    char* buffer = title.SetLength(length);
    int n = GetWindowTextA(window, buffer, length + 1);
    title.SetLength(n > 0 ? n : 0);
    return title;
}

void BringForward(HWND window) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
}

// Asks until the window is gone; Cancel ends the program.
void AskUntilClosed(HWND window, const AutoCloseEntry& entry, bool installing) {
    if (!IsWindow(window)) return;
    String text = FormatInterfaceText(Message(Msg::CloseRequest).Text(), entry.applicationName);
    ExpandProductPlaceholders(text);
    const String& caption = Message(installing ? Msg::SetupCaption : Msg::UninstallCaption);
    while (IsWindow(window)) {
        if (AskRetryCancel(text, caption)) continue;
        const int notice = installing ? Msg::InstallCancelled : Msg::UninstallCancelled;
        if (!State.AutomaticMode) WarningBox(Message(notice), caption);
        Shutdown(1);
    }
}

BOOL CALLBACK VisitWindow(HWND window, LPARAM context) {
    const Pass& pass = *reinterpret_cast<const Pass*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    bool own = process == pass.ownProcess;
    int index = own ? -1 : FindAutoCloseEntry(*pass.list, pass.phase, ClassOf(window), TitleOf(window), own);
    if (index < 0) return TRUE;
    const AutoCloseEntry& entry = (*pass.list)[index];
    switch (entry.action) {
        case kCloseActionClose:
        case kCloseActionQuit:
            BringForward(window);
            PostMessageA(window, entry.action == kCloseActionClose ? WM_CLOSE : WM_QUIT, 0, 0);
            break;
        case kCloseActionAsk:
            AskUntilClosed(window, entry, pass.phase == kClosePhaseInstall);
            break;
        default:
            break;  // an action without meaning: the entry matches and nothing happens
    }
    return TRUE;  // every window is visited; windows that vanished meanwhile fail the calls above harmlessly
}

}  // namespace

void CloseApplications(const Array<AutoCloseEntry>& list, uint8_t phase) {
    if (list.IsEmpty()) return;
    Pass pass{&list, phase, GetCurrentProcessId()};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&pass));
}

void CloseApplicationsForInstallation() {
    CloseApplications(State.AutoCloseList, kClosePhaseInstall);
    KeepUninstallEntries(State.AutoCloseList);
}
