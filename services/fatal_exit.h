// The fatal exits and the orderly shutdown through which every run ends.
#pragma once

#include "core/format.h"
#include "core/win/win32.h"

// Presents a fatal message (once per process; a second one only ends the process) and ends the run with
// Shutdown(1). The text is formatted into 4096 bytes (cut at 4095) by the bounded formatter.
[[noreturn]] void FatalMessageArgs(const char* format, std::initializer_list<FormatArg> args);
template <class... Args>
[[noreturn]] void FatalMessage(const char* format, const Args&... args) {
    FatalMessageArgs(format, {FormatArg(args)...});
}

// The corrupt-installer message with its error code.
[[noreturn]] void CorruptInstaller(int code);

// The usage box: `text`, then the usage lines with the program's own file name.
[[noreturn]] void ShowUsage(const char* text);

// "/?": the usage (a box, or only the log in automatic mode), then the end of the run with exit code 0.
[[noreturn]] void ShowRequestedUsage();

// Ends the run: closes what is open in the documented order, then ends the process with exitCode.
[[noreturn]] void Shutdown(int exitCode);

// What ending the run before its end must undo first: the installation registers its rollback while the run can
// still be undone, and takes it back (null) after that. Shutdown with an exit code other than 0 runs it, so a
// fatal message in the middle of the files leaves nothing of them either.
void SetRunUndo(void (*undo)());
// Runs the registered undo once, and forgets it.
void UndoRun();

// The fatal-message presenter: an error box owned by the progress dialog or the background window.
void PresentFatalMessage(const char* text);
// The core library's fatal stop (out of memory, a damaged string, a required file or key missing), registered
// at start-up: the text goes to the log, and outside automatic mode into a topmost, task-modal error box with
// the arrow cursor and the caption "FATAL ERROR - " and the product family's name.
void PresentFatalStop(const char* text);

// A message box with the installation data's texts (code page 1252, or UTF-8 after a byte-order mark), shown
// through the wide function where it can be.
int MessageBoxInterface(HWND owner, const char* text, const char* caption, UINT type);

// The built-in corrupt-installer text, used until the message table is loaded.
extern const char* const kCorruptInstallerText;
