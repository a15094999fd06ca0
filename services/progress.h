// The progress page and the engine's status calls.
#pragma once

#include "core/string.h"

// Opens the modeless progress page (its variant and position follow the installation data).
void OpenProgressPage();
void CloseProgressPage();

// The status text (control 1011), then pending window messages are processed.
void SetStatusText(const String& text);
// The progress position, 0 to 100.
void SetProgress(int position);
// Processes pending window messages; false once the program is closing.
bool PumpMessages();
// From here on the run cannot be cancelled: the Cancel button is disabled and ignored.
void CloseCancellation();
