/*
 * Sets and reads window texts; SetControlText relies on SetInterfaceText ignoring the null handle
 * of a missing control.
 */
#include "services/win/window_text.h"

#include "core/text_encoding.h"
#include "core/win/wide_text.h"

void SetWideText(HWND window, const String& wide) {
    if (window == nullptr) return;
    SetWindowTextW(window, AsWide(wide));
}

void SetInterfaceText(HWND window, const String& text) {
    if (window == nullptr) return;
    const String wide = InterfaceTextToWide(text);
    if (SetWindowTextW(window, AsWide(wide))) return;
    SetWindowTextA(window, text.Text());
}

void SetControlText(HWND dialog, int control, const String& text) {
    SetInterfaceText(GetDlgItem(dialog, control), text);
}

String WideTextOf(HWND window) {
    String wide;
    const int units = GetWindowTextLengthW(window);
    if (units <= 0) return wide;
    // SetLength counts bytes, two per UTF-16 unit, plus one unit for the terminator: 5 units
    // reserve 12 bytes, later trimmed to 10.
    wchar_t* buffer = reinterpret_cast<wchar_t*>(wide.SetLength((units + 1) * 2));
    const int copied = GetWindowTextW(window, buffer, units + 1);
    wide.SetLength((copied > 0 ? copied : 0) * 2);
    return wide;
}
