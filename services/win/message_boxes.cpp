/*
 * Shows the installer's message boxes and carries out a cancelled installation. The public box
 * functions choose buttons and icon and go through ShowBox, which picks the owner window and
 * installs a hook for the time the box is up. RelabelButtons, called by Windows through that hook,
 * puts the translated captions on the buttons; the two share CaptionHook, which is null when no
 * hook is waiting.
 */
#include "services/message_boxes.h"

#include "services/fatal_exit.h"
#include "services/install_log.h"
#include "services/state.h"
#include "services/win/window_text.h"

namespace {

HHOOK CaptionHook = nullptr;

void Relabel(HWND box, int control, int message) {
    const String& text = Message(message);
    // Without a translated text the button keeps the caption Windows gave it.
    if (!text.IsEmpty()) SetControlText(box, control, text);
}

// A one-shot computer-based-training hook: when the box is activated its Yes, No, Cancel and Retry buttons take
// the captions of the installation's language, and the hook removes itself.
LRESULT CALLBACK RelabelButtons(int code, WPARAM wParam, LPARAM lParam) {
    HHOOK hook = CaptionHook;
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        Relabel(box, IDYES, Msg::Yes);
        Relabel(box, IDNO, Msg::No);
        Relabel(box, IDCANCEL, Msg::Cancel);
        Relabel(box, IDRETRY, Msg::Retry);
        UnhookWindowsHookEx(hook);
        CaptionHook = nullptr;
        // For this hook a zero answer lets the activation go ahead.
        return 0;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

int ShowBox(const String& text, const String& caption, UINT type) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    HWND owner = State.ProgressDialog != nullptr ? State.ProgressDialog : State.BackgroundWindow;
    // The hook covers this thread only and is set just before the box opens, so the box is the
    // window it is meant to catch.
    if (CaptionHook == nullptr)
        CaptionHook = SetWindowsHookExW(WH_CBT, RelabelButtons, nullptr, GetCurrentThreadId());
    int answer = MessageBoxInterface(owner, text.Text(), caption.Text(), type);
    // Still set here means that no activation reached the hook, for example because the box could
    // not open. Left in place it would relabel the buttons of some later window.
    if (CaptionHook != nullptr) {
        UnhookWindowsHookEx(CaptionHook);
        CaptionHook = nullptr;
    }
    return answer;
}

}  // namespace

void ErrorBox(const String& text) {
    if (text.IsEmpty()) return;
    // Unattended runs find the reason in the log.
    if (State.AutomaticMode) LogLine(text);
    // In automatic mode the text is already logged; the box itself appears only when the product
    // asks for errors there.
    if (State.AutomaticMode && !State.Has(ProductFlag::ErrorsInSilentMode)) return;
    String caption = Message(Msg::ErrorCaption);
    if (caption.IsEmpty()) caption = "Error";
    ShowBox(text, caption, MB_OK | MB_ICONERROR);
}

bool AskYesNo(const String& text, const String& caption) {
    return ShowBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool AskOkCancel(const String& text, const String& caption) {
    return ShowBox(text, caption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void InformationBox(const String& text, const String& caption) {
    ShowBox(text, caption, MB_OK | MB_ICONINFORMATION);
}

bool AskRetryCancel(const String& text, const String& caption) {
    return ShowBox(text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

void WarningBox(const String& text, const String& caption) { ShowBox(text, caption, MB_OK | MB_ICONEXCLAMATION); }

CancelCleanup CleanUpAfterCancel = nullptr;

void CancelInstallation() {
    // The notice tells the truth only once what the installation changed is undone.
    UndoRun();
    if (!State.AutomaticMode) ShowBox(Message(Msg::InstallCancelled), Message(Msg::SetupCaption), MB_OK | MB_ICONWARNING);
    // The optional callback runs after the user has closed the notice and before Shutdown ends the
    // run.
    if (CleanUpAfterCancel != nullptr) CleanUpAfterCancel();
    Shutdown(1);
}
