// The progress page: a modeless dialog that lives from the end of the wizard to the end of the run.
#include "wizard/progress.h"

#include "core/win/win32.h"

#include <commctrl.h>

#include "core/win/optional_functions.h"
#include "startup/state.h"
#include "wizard/message_boxes.h"
#include "wizard/win/window_text.h"

namespace {

constexpr int kPromptControl = 1009;
constexpr int kStatusControl = 1011;
constexpr int kProgressBar = 1007;
constexpr int kCancelButton = 1003;
constexpr int kHeaderText = 1034;
constexpr int kHeaderTitle = 1035;

// Set once a WM_QUIT is taken from the queue and not reset, so each later PumpMessages call
// returns false as well.
bool Closing = false;

// The dialog's own title (control 0) or a control's text.
void SetText1252(HWND window, int control, const String& text) {
    if (control == 0) {
        SetWindowText1252(window, text);
    } else {
        SetControlText1252(window, control, text);
    }
}

// The reference area: the work area, or the whole screen behind a full-screen background.
void PlaceDialog(HWND dialog) {
    RECT area;
    // A failed work area query also falls back to the whole screen, so the area is filled in
    // either way.
    if (State.Has(ProductFlag::FullScreenBackground) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        SetRect(&area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    RECT box;
    GetWindowRect(dialog, &box);
    const int width = box.right - box.left, height = box.bottom - box.top;
    int x = box.left, y = box.top;
    // Bits 0 and 1 place the dialog horizontally, 0 keeping the template's position. With an area
    // from 0 to 1920 and a width of 400, 3 gives x = 760.
    switch (State.ProgressPosition & 3) {
        case 1: x = area.left; break;
        case 2: x = area.right - width; break;
        case 3: x = area.left + (area.right - area.left - width) / 2; break;
        default: break;
    }
    // Bits 3 and 4 do the same vertically, independent of the others: 27 is 3 + 24 and centres
    // both ways.
    switch (State.ProgressPosition & 24) {
        case 8: y = area.top; break;
        case 16: y = area.bottom - height; break;
        case 24: y = area.top + (area.bottom - area.top - height) / 2; break;
        default: break;
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Read both to pick the template and to fill it, so it must not change between. Values other than
// 0 and 1 mean the template with header texts.
int Variant() { return State.DialogStyles[DialogPage::Progress]; }

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            if (State.Has(ProductFlag::DialogIcon) && State.SmallIcon != nullptr)
                SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(State.SmallIcon));
            const bool uninstalling = State.UninstallMode;
            const String& title = Message(uninstalling ? 55 : 54);
            if (Variant() != 0 && Variant() != 1) {
                SetText1252(dialog, 0, Message(uninstalling ? 55 : 65));
                SetText1252(dialog, kHeaderTitle, title);
                SetText1252(dialog, kHeaderText, State.HeaderText);
            } else {
                SetText1252(dialog, 0, title);
            }
            SetText1252(dialog, kPromptControl, Message(uninstalling ? 71 : 39));
            // An empty text keeps the label from the dialog template.
            if (!Message(49).IsEmpty()) SetText1252(dialog, kCancelButton, Message(49));
            // Disabling the button does not stop Esc or the close box, which arrive as IDCANCEL;
            // WM_COMMAND therefore tests the same conditions again.
            if (uninstalling || State.Has(ProductFlag::NoCancel)) EnableWindow(GetDlgItem(dialog, kCancelButton), FALSE);
            // SetProgress positions are on this scale, 0 to 100.
            SendDlgItemMessageW(dialog, kProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            PlaceDialog(dialog);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == kCancelButton || LOWORD(wParam) == IDCANCEL) {
                if (State.UninstallMode || State.Has(ProductFlag::NoCancel)) return TRUE;
                // Answering no simply lets the run go on.
                if (AskYesNo(Message(28), Message(20))) CancelInstallation();
                return TRUE;
            }
            break;
        case WM_QUERYENDSESSION:
            // No logoff or shutdown while files are being installed.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, FALSE);
            // TRUE makes the dialog manager return the stored FALSE; returning FALSE here would
            // let default handling agree to the shutdown.
            return TRUE;
        case WM_CTLCOLORSTATIC: {
            // Header texts are black on a transparent background.
            HWND control = reinterpret_cast<HWND>(lParam);
            int id = GetDlgCtrlID(control);
            if (id == kHeaderText || id == kHeaderTitle) {
                HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, RGB(0, 0, 0));
                SetBkMode(dc, TRANSPARENT);
                // This message's result is the brush itself, returned directly. The null brush
                // paints nothing, so what lies behind the text stays visible.
                return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
            }
            break;
        }
        default: break;
    }
    return FALSE;
}

// Must run before the dialog is created: a template holding a control of an unregistered class
// fails to open. The attempt is made once, even if it fails, and the library stays loaded because
// the class lives in it.
void InitProgressBarClass() {
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    static bool done = false;
    if (done) return;
    done = true;
    HMODULE library = LoadSystemLibrary("comctl32.dll");
    if (library == nullptr) return;
    auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    if (init != nullptr) init(&controls);
}

}  // namespace

void OpenProgressPage() {
    if (!State.Has(ProductFlag::ShowProgressDialog) || State.ProgressDialog != nullptr) return;
    InitProgressBarClass();
    const char* name = Variant() == 0 ? "ProgressDlg2" : Variant() == 1 ? "ProgressDlg" : "ProgressDlg3";
    // WM_INITDIALOG runs inside this call, while State.ProgressDialog is still null, so the
    // procedure has to use its own dialog argument.
    HWND dialog = CreateDialogParamA(State.Instance, name, State.BackgroundWindow, ProgressProc, 0);
    // The run continues without a page; the functions below accept a null dialog.
    if (dialog == nullptr) return;
    State.ProgressDialog = dialog;
    ShowWindow(dialog, SW_SHOW);
    PumpMessages();
}

void CloseProgressPage() {
    if (State.ProgressDialog == nullptr) return;
    DestroyWindow(State.ProgressDialog);
    State.ProgressDialog = nullptr;
}

// Pumps even without a page, keeping other windows responsive. A click on Cancel can be handled
// inside this call.
void SetStatusText(const String& text) {
    if (State.ProgressDialog != nullptr) SetText1252(State.ProgressDialog, kStatusControl, text);
    PumpMessages();
}

void SetProgress(int position) {
    // Posted, not sent, so the bar moves only when messages are next pumped.
    if (State.ProgressDialog != nullptr)
        PostMessageW(GetDlgItem(State.ProgressDialog, kProgressBar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

bool PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            Closing = true;
            break;
        }
        // Tab, Enter and Esc are handled here; a message the dialog took must not be dispatched a
        // second time.
        if (State.ProgressDialog != nullptr && IsDialogMessageW(State.ProgressDialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !Closing;
}
