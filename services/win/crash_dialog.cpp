#include "services/crash_dialog.h"

#include "core/crash_report.h"
#include "core/http_rules.h"
#include "core/win/http_client.h"
#include "core/win/system_info.h"
#include "services/install_log.h"
#include "services/state.h"

namespace {

// Control identifiers of "ExceptionDlg".
constexpr int kInformUs = 2700;
constexpr int kExit = 2701;
constexpr int kMessage = 2702;
constexpr int kReport = 2703;
constexpr int kCopyReport = 2704;
constexpr int kEmail = 2705;
constexpr int kComments = 2707;

// What the dialog shows and what the user typed; static: the handler may run with little stack.
struct DialogData {
    String report;
    String email;
    String comments;
} Dialog;

String ItemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    String text;
    int length = item != nullptr ? GetWindowTextLengthA(item) : 0;
    if (length <= 0) return text;
    char* buffer = text.SetLength(length);
    int got = GetWindowTextA(item, buffer, length + 1);
    text.SetLength(got < 0 ? 0 : got);
    return text;
}

void CopyToClipboard(HWND owner, const String& text) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(text.Length()) + 1);
    if (memory != nullptr) {
        char* target = static_cast<char*>(GlobalLock(memory));
        if (target != nullptr) {
            for (int i = 0; i <= text.Length(); ++i) target[i] = text.Text()[i];
            GlobalUnlock(memory);
            if (SetClipboardData(CF_TEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// Centred on the screen, never at negative coordinates.
void CenterOnScreen(HWND dialog) {
    RECT r;
    if (!GetWindowRect(dialog, &r)) return;
    int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    SetWindowPos(dialog, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void StartDialog(HWND dialog) {
    String message = String::Format(
        "We apologize for the inconvenience, but the program has performed an illegal operation and must close.  "
        "Please report this problem to %s by clicking the \"Inform Us\" button below.",
        crash::kMakerName);
    SetDlgItemTextA(dialog, kMessage, message.Text());
    SetWindowTextA(dialog, "Illegal Operation");
    SendDlgItemMessageA(dialog, kReport, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
    SetDlgItemTextA(dialog, kReport, Dialog.report.Text());
    // Sending needs both the sender and the endpoint: a button that sends nothing would mislead the user.
    EnableWindow(GetDlgItem(dialog, kInformUs), !State.SupportAddress.IsEmpty() && !State.ReportEndpoint.IsEmpty());
    CenterOnScreen(dialog);
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            StartDialog(dialog);
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, kExit);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kCopyReport:
                    CopyToClipboard(dialog, ItemText(dialog, kReport));
                    return TRUE;
                case kExit:
                case IDCANCEL:
                    EndDialog(dialog, kExit);
                    return TRUE;
                case kInformUs:
                    Dialog.email = ItemText(dialog, kEmail);
                    Dialog.comments = ItemText(dialog, kComments);
                    EndDialog(dialog, kInformUs);
                    return TRUE;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

// The installer's own file name, without its folder.
String ProgramFileName() {
    String path;
    ModulePath(path);
    return path.Substring(path.FindLastChar('\\') + 1);
}

void SendReport() {
    if (State.ReportEndpoint.IsEmpty()) return;
    http::FormField fields[] = {
        {"from", State.SupportAddress},
        {"body", crash::ReportBody(Dialog.report, Dialog.email, Dialog.comments)},
        {"subject", crash::ReportSubject(ProgramFileName())},
        {"headers", crash::ReportHeaders(Dialog.email)},
    };
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The outcome is not shown: the report is in the log in any case.
    http::Request(State.ReportEndpoint, http::kPost, http::BuildMultipartForm(fields, 4));
    SetCursor(previous != nullptr ? previous : LoadCursor(nullptr, IDC_ARROW));
}

}  // namespace

int InstallerCrashHandler(const CrashRecord& record) {
    Dialog.report = BuildCrashReportText(record, String(State.ProductFamilyName));
    LogCrash(String("\r\n\r\nINSTALLER CRASHED!\r\n").Append(Dialog.report));
    // A deployment tool's run must never hang on a dialog: the logs hold the report, and the process ends
    // with the exception's code as its exit code.
    if (State.AutomaticMode) return 1;
    INT_PTR choice = DialogBoxParamA(GetModuleHandleA(nullptr), "ExceptionDlg", nullptr, DialogProcedure, 0);
    if (choice == kInformUs) SendReport();
    // Whatever the choice, the process ends now with the exception's code (the filter returns 1). After a crash
    // of another thread the main thread waits at its checkpoints meanwhile (HoldForCrashReport), so nothing of
    // the run goes on between the dialog and the end.
    return 1;
}
