// Texts of windows and controls: the program's texts are 8-bit in code page 1252; they are set through the wide
// function after conversion, and set 8-bit directly where the conversion or the wide call fails.
#pragma once

#include "core/string.h"
#include "core/win/win32.h"

void SetWindowText1252(HWND window, const String& text);
// The same for a dialog's control; nothing when the control does not exist.
void SetControlText1252(HWND dialog, int control, const String& text);
