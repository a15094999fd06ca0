/*
 * Converts in two passes, one to measure and one to fill, with control texts taking the same path.
 */
#include "wizard/win/window_text.h"

#include "core/containers.h"

void SetWindowText1252(HWND window, const String& text) {
    if (window == nullptr) return;
    // Length -1 counts the terminating null, so empty text gives 1 unit.
    const int units = MultiByteToWideChar(1252, 0, text.Text(), -1, nullptr, 0);
    if (units > 0) {
        Array<wchar_t> wide;
        wide.SetCount(units);
        if (MultiByteToWideChar(1252, 0, text.Text(), -1, wide.Data(), units) > 0 && SetWindowTextW(window, wide.Data()))
            return;
    }
    SetWindowTextA(window, text.Text());
}

void SetControlText1252(HWND dialog, int control, const String& text) {
    SetWindowText1252(GetDlgItem(dialog, control), text);
}
