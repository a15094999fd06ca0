// The progress page and the engine's status calls.
#pragma once

#include "core/string.h"

// Opens the modeless progress page (its variant and position follow the installation data).
void OpenProgressPage();
void CloseProgressPage();

// The status text (control 1011), shown at once; then pending window messages are processed.
void SetStatusText(const String& text);
// The status of one file (or folder) of a stage that goes through many: shown at a bounded rate, at most one
// repaint (and one round of window messages) per frame; the latest text held back is shown by the first call
// after the frame, by ShowWaitingStatus, or replaced by the next SetStatusText.
void SetFileStatusText(const String& text);
// Shows a file status held back, at once (before a step that may take a while, and at the end of a stage).
void ShowWaitingStatus();
// The progress position, 0 to 100.
void SetProgress(int position);
// Processes pending window messages; false once the program is closing.
bool PumpMessages();
// From here on the run cannot be cancelled: the Cancel button is disabled and ignored.
void CloseCancellation();
