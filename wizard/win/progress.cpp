// The progress page (placeholder: the page itself arrives with the wizard flow).
#include "wizard/progress.h"

#include "core/win/win32.h"

void OpenProgressPage() {}
void CloseProgressPage() {}
void SetStatusText(const String&) { PumpMessages(); }
void SetProgress(int) {}
bool PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}
