// Texts of windows and controls. The program's texts are the installation data's, in the encoding the builder
// stored (code page 1252, or UTF-8 after a byte-order mark): they are converted and set through the wide
// function, and set 8-bit directly where the wide call fails.
#pragma once

#include "core/string.h"
#include "core/win/win32.h"

void SetInterfaceText(HWND window, const String& text);
// The same for a dialog's control; nothing when the control does not exist.
void SetControlText(HWND dialog, int control, const String& text);
// A UTF-16 text (String's wide form) into a window.
void SetWideText(HWND window, const String& wide);
// A window's text as UTF-16 (String's wide form).
String WideTextOf(HWND window);
