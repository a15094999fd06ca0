// The progress page: a modeless dialog that lives from the end of the wizard to the end of the run.
#include "services/progress.h"

#include "core/win/win32.h"

#include <commctrl.h>

#include "core/status_pacer.h"
#include "core/text_encoding.h"
#include "core/win/crash_filter.h"
#include "core/win/optional_functions.h"
#include "core/win/wide_text.h"
#include "services/message_boxes.h"
#include "services/state.h"
#include "services/win/page_look.h"
#include "services/win/window_text.h"

namespace {

bool Closing = false;
bool CancellationClosed = false;
// The progress bar of the open page and the position it was last given (-1: none yet).
HWND ProgressBar = nullptr;
int BarPosition = -1;
// File statuses are shown at a bounded rate; the text held back is the latest one offered.
StatusPacer FileStatusPacer;
String WaitingStatus;

void ShowStatusNow(const String& text) {
    if (State.ProgressDialog != nullptr) SetControlText(State.ProgressDialog, page::kStatus, text);
    PumpMessages();
    FileStatusPacer.Shown(GetTickCount());
}

// The reference area: the work area, or the whole screen behind a full-screen background.
void PlaceDialog(HWND dialog) {
    RECT area = WorkArea();
    if (State.Has(ProductFlag::FullScreenBackground))
        SetRect(&area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RECT box;
    GetWindowRect(dialog, &box);
    const int width = box.right - box.left, height = box.bottom - box.top;
    int x = box.left, y = box.top;
    switch (State.ProgressPosition & 3) {
        case 1: x = area.left; break;
        case 2: x = area.right - width; break;
        case 3: x = area.left + (area.right - area.left - width) / 2; break;
        default: break;
    }
    switch (State.ProgressPosition & 24) {
        case 8: y = area.top; break;
        case 16: y = area.bottom - height; break;
        case 24: y = area.top + (area.bottom - area.top - height) / 2; break;
        default: break;
    }
    PlaceInside(dialog, area, x, y);
}

int Variant() { return State.DialogStyles[DialogPage::Progress]; }

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandlePageMessage(dialog, message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_INITDIALOG: {
            const bool uninstalling = State.UninstallMode;
            const int title = uninstalling ? Msg::UninstallCaption : Msg::InstallingFiles;
            const int windowTitle = uninstalling ? Msg::UninstallCaption : Msg::SetupCaption;
            PreparePage(dialog, LookOf(Variant()), Message(title), Message(windowTitle));
            SetControlText(dialog, page::kPrompt,
                           Message(uninstalling ? Msg::UninstallingPrompt : Msg::InstallingPrompt));
            if (!Message(Msg::Cancel).IsEmpty()) SetButtonText(dialog, page::kCancel, Message(Msg::Cancel));
            if (uninstalling || State.Has(ProductFlag::NoCancel)) EnableWindow(GetDlgItem(dialog, page::kCancel), FALSE);
            SendDlgItemMessageW(dialog, page::kProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            PlaceDialog(dialog);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == page::kCancel || LOWORD(wParam) == IDCANCEL) {
                if (State.UninstallMode || State.Has(ProductFlag::NoCancel) || CancellationClosed) return TRUE;
                if (AskYesNo(Message(Msg::CancelQuestion), Message(Msg::ConfirmCaption))) CancelInstallation();
                return TRUE;
            }
            break;
        case WM_QUERYENDSESSION:
            // No logoff or shutdown while files are being installed.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, FALSE);
            return TRUE;
        default: break;
    }
    return FALSE;
}

void InitProgressBarClass() {
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    static bool done = false;
    if (done) return;
    done = true;
    auto init = SystemFunction<InitFunction>("comctl32.dll", "InitCommonControlsEx");
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    if (init != nullptr) init(&controls);
}

}  // namespace

void OpenProgressPage() {
    if (!State.Has(ProductFlag::ShowProgressDialog) || State.ProgressDialog != nullptr) return;
    InitProgressBarClass();
    const char* name = Variant() == 0 ? "ProgressDlg2" : Variant() == 1 ? "ProgressDlg" : "ProgressDlg3";
    // A page of the wide dialog function, as the wizard's are: the caption of an 8-bit page goes through its 8-bit
    // window procedure and loses every letter beyond the code page (a product with a Japanese name was
    // "Uninstall Spoken ??" in the title bar while the page itself showed the name). The 8-bit function where
    // the system lacks the wide one.
    const String wideName = AnsiToWide(name);
    HWND dialog = CreateDialogParamW(State.Instance, AsWide(wideName), State.BackgroundWindow, ProgressProc, 0);
    if (dialog == nullptr && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
        dialog = CreateDialogParamA(State.Instance, name, State.BackgroundWindow, ProgressProc, 0);
    if (dialog == nullptr) return;
    State.ProgressDialog = dialog;
    ProgressBar = GetDlgItem(dialog, page::kProgressBar);
    BarPosition = -1;
    ShowWindow(dialog, SW_SHOW);
    PumpMessages();
}

void CloseProgressPage() {
    if (State.ProgressDialog == nullptr) return;
    DestroyWindow(State.ProgressDialog);
    State.ProgressDialog = nullptr;
    ProgressBar = nullptr;
}

void SetStatusText(const String& text) {
    // Replaces a file status still held back: that one is out of date.
    WaitingStatus = String();
    ShowStatusNow(text);
}

void SetFileStatusText(const String& text) {
    if (FileStatusPacer.Offer(GetTickCount())) {
        WaitingStatus = String();
        ShowStatusNow(text);
    } else {
        WaitingStatus = text;
    }
}

void ShowWaitingStatus() {
    if (!FileStatusPacer.Waiting()) return;
    const String text = static_cast<String&&>(WaitingStatus);
    WaitingStatus = String();
    ShowStatusNow(text);
}

void SetProgress(int position) {
    HoldForCrashReport();
    // Every distinct position reaches the bar; a repeated one would only cost a message.
    if (ProgressBar == nullptr || position == BarPosition) return;
    BarPosition = position;
    PostMessageW(ProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// The main thread's checkpoint while it works: while another thread's crash is being reported, it stops here
// before it takes any input (a Cancel, a key) from the queue.
bool PumpMessages() {
    HoldForCrashReport();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        HoldForCrashReport();
        if (message.message == WM_QUIT) {
            Closing = true;
            break;
        }
        if (State.ProgressDialog != nullptr && IsDialogMessageW(State.ProgressDialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !Closing;
}

void CloseCancellation() {
    CancellationClosed = true;
    if (State.ProgressDialog != nullptr) EnableWindow(GetDlgItem(State.ProgressDialog, page::kCancel), FALSE);
}
