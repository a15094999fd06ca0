// The wizard's message boxes: errors, questions and the cancellation notice. Texts are 8-bit (code page 1252).
#pragma once

#include "core/string.h"

// An error box with caption message 21 ("Error" when empty). Shown only for a non-empty text, and in automatic
// mode only when the product asks for errors in silent mode. Does not end the program.
void ErrorBox(const String& text);

// Question boxes: true for Yes, and for OK.
bool AskYesNo(const String& text, const String& caption);
bool AskOkCancel(const String& text, const String& caption);

// An information box with an OK button (the completion message).
void InformationBox(const String& text, const String& caption);

// The application-closing question: a Retry/Cancel box with the exclamation icon; true for Retry.
bool AskRetryCancel(const String& text, const String& caption);
// A notice with an OK button and the exclamation icon (the uninstaller's cancellation notice).
void WarningBox(const String& text, const String& caption);

// What a cancelled installation undoes before the program ends (the wizard sets it: the folders its pages made).
using CancelCleanup = void (*)();
extern CancelCleanup CleanUpAfterCancel;

// The cancellation: first the undo that the installation registered (UndoRun), then the notice (message 98
// under caption 65, outside automatic mode), the clean-up, then Shutdown(1).
[[noreturn]] void CancelInstallation();
