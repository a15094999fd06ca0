// The run log and the failure summary that every engine step writes to, and the end-of-run report that turns
// them into Install.LOG in the uninstall data folder.
//
// The run log collects complete lines (the caller supplies CR LF) in a temporary file from OpenInstallLog()
// until the report copies it; lines written before it is opened wait in memory and go to the file first. The
// failure summary collects one self-contained paragraph per failing step, each ended by an empty line, in
// memory. An empty summary means success. All text is 8-bit.
#pragma once

#include <initializer_list>

#include "core/format.h"
#include "core/string.h"

// Appends text to the run log unchanged. Writes are not checked: a step never fails because of its log.
void Log(const char* text);
void Log(const String& text);
void LogLine(const String& text);  // the text and CR LF
// Printf-style (the bounded formatter); each formatted piece is cut at 65535 bytes.
void LogFormatArgs(const char* format, std::initializer_list<FormatArg> args);
template <class... Args>
void LogFormat(const char* format, const Args&... args) {
    LogFormatArgs(format, {FormatArg(args)...});
}

// Appends a paragraph to the failure summary.
void Summary(const String& text);
void SummaryFormatArgs(const char* format, std::initializer_list<FormatArg> args);
template <class... Args>
void SummaryFormat(const char* format, const Args&... args) {
    SummaryFormatArgs(format, {FormatArg(args)...});
}

// The failure summary so far.
const String& FailureSummary();

// The file-failure paragraph: message 31, the path and the system error text.
void SummaryFileFailure(const String& path, const String& errorText);

// Creates the run log's temporary file (in the temporary folder). Called once, when the progress page opens and
// before the first engine step; a failure stops the program with the required-file message.
void OpenInstallLog();
// Closes the run log's temporary file and deletes it (the report does this; the shutdown does it for a run that
// ends early). Lines written afterwards are kept in memory only.
void CloseInstallLog();
// "/l:": from now on every line of the run log also goes to this file (created or emptied), lines written
// before included. False when the file cannot be created.
bool OpenStartupLog(const String& path);
// The shutdown's part: the exit code goes to the log; the startup log is closed. Without one, a run that
// ends with a failure before its report (a fatal message, a refusal, a cancellation) leaves its log in the
// temporary folder as `earlyLogName`, so an unattended run that never reached the install folder still
// tells why. Returns that file's path, or an empty text.
String FinishRunLog(int exitCode, const String& earlyLogName);

// Forgets the run log and the summary: a second run in the same process (the tests) starts empty.
void ResetInstallLog();

// "Install.LOG" in the uninstall data folder of the current installation.
String InstallLogPath();

// The end-of-run report, called once by the completion step: the question or completion message, Install.LOG
// (written when KeepInstallLog is set or the summary is not empty: appended to, never truncated, each report
// with its header and trailer), the log opened on request, and the run log's file closed and deleted.
// `interactive` false: no message box and no dialog. Returns whether Install.LOG was written.
bool FinishReport(bool isReinstall, bool interactive, const String& summary);

// Appends text to Install.LOG after the report (the completion step's launch failures): opened, appended to and
// closed each time. False when the file cannot be opened or written.
bool AppendToInstallLog(const String& text);

// A crash: the text goes to the run log, and the run log so far, under its header, is appended to Install.LOG
// when the installation's folder is known. Nothing else of the report runs (no summary, no dialog).
void LogCrash(const String& text);

// Opens Install.LOG with the program associated with it, else with Notepad (not waited for). The report does it
// when the user asks; the completion step does it when the finishing dialog asked for the log.
void ShowInstallLog();

// The finishing dialog (the summary page of the wizard): shown by the report after a successful run when there
// is something to offer; it records the user's choices for the completion step. The wizard sets this pointer
// once its page exists. Null, or a function that returns false ("no dialog"), makes the report show the
// completion box instead, so the user is still told that the installation is complete.
using FinishDialogFunction = bool (*)();
extern FinishDialogFunction ShowFinishDialog;
