// The running Windows: its version record, WOW64 and file-system redirection, system error texts, the
// Windows and temporary folders, the program's own path, environment expansion, process times, devices,
// locale names and code-page conversions.
#pragma once

#include <cstdint>

#include "core/datetime.h"
#include "core/string.h"
#include "core/win/unique_handle.h"
#include "core/win/win32.h"
#include "core/windows_version.h"

// Process-wide start-up of the Windows layer: restricts the DLL search path to the system folder, installs
// the system's ANSI code page for the text conversions and the Windows clock for DateTime, and looks up the
// optional kernel functions.
void InitWindowsLayer();

// ---- Version ----
// The record of this system, filled on first use and then served from the cache.
const WindowsVersion& CurrentWindowsVersion();
// Fills a record from the system (what CurrentWindowsVersion caches).
WindowsVersion ReadWindowsVersion();
uint32_t CurrentWindowsFamilyBit();
String CurrentWindowsName(int flags = 0);

// ---- WOW64 ----
// A 32-bit process on 64-bit Windows (the current process when none is given); false when IsWow64Process is
// missing or fails.
bool IsWow64(HANDLE process = nullptr);
// Wow64DisableWow64FsRedirection / Wow64RevertWow64FsRedirection; false when missing or refused. The token
// of the disable call is what the revert call takes.
bool DisableFsRedirection(void*& token);
bool RevertFsRedirection(void* token);

// File-system redirection switched off for a scope: SwitchOff turns it off, Restore (or the end of the scope)
// turns it back on when SwitchOff turned it off, and again does nothing. The token alone cannot tell whether
// redirection is off: the value the system hands back for the earlier state may well be null.
class FsRedirectionGuard {
public:
    FsRedirectionGuard() = default;
    FsRedirectionGuard(const FsRedirectionGuard&) = delete;
    FsRedirectionGuard& operator=(const FsRedirectionGuard&) = delete;
    ~FsRedirectionGuard() { Restore(); }

    // False when the system refused (or lacks the function); redirection then stays as it was.
    bool SwitchOff();
    void Restore();
    bool IsOff() const { return off_; }

private:
    void* token_ = nullptr;
    bool off_ = false;
};

// ---- Errors ----
// The system's text for an error code in the neutral language, trimmed at the end; "" for 0 or when there is
// none, "Unknown" for 1124, "Incorrect password." for 86.
String ErrorText(uint32_t code);
String LastErrorText();
// An HRESULT: a Windows error inside it (0x8007xxxx) is looked up as that error.
String HresultText(uint32_t hresult);
void SetLastErrorCode(uint32_t code);

// ---- Folders and paths ----
String WindowsFolder();      // ANSI, or the "|" form when the code page cannot hold it
String WindowsFolderWide();  // UTF-16
// The temporary folder without a trailing backslash; "c:\temp" when the system gives nothing.
String TempFolder();
String TempFolderWide();
// The full path of a module (the program itself when none is given) in path form; false when the system
// returns nothing or more than 1024 characters.
bool ModulePath(String& path, HMODULE module = nullptr);
// The program's own folder (no trailing backslash); "" when unknown.
String ProgramFolder();

// Replaces %NAME% references by their values; false and the text unchanged when the system fails. Works on
// ANSI text and on the "|" form.
bool ExpandEnvironment(String& text);

// ---- Processes ----
struct ProcessTimes {
    DateTime creation;  // local time
    DateTime exit;      // local time; not valid while the process runs
    uint64_t kernelMs = 0;
    uint64_t userMs = 0;
};
// False with ERROR_CALL_NOT_IMPLEMENTED when GetProcessTimes is missing.
bool GetProcessTimesOf(ProcessTimes& times, HANDLE process = nullptr);
bool TerminateProcessWithCode(uint32_t exitCode, HANDLE process = nullptr);

// Milliseconds from a remembered GetTickCount value to now (the 32-bit count wraps after 49.7 days).
uint32_t MillisecondsSince(uint32_t tickCount);

// ---- Devices ----
constexpr int DeviceExclusive = 0x1;   // no sharing
constexpr int DeviceOverlapped = 0x2;  // FILE_FLAG_OVERLAPPED
// Opens "\\.\name" for reading; when access is denied, again without access rights (queries only).
UniqueHandle OpenDevice(const String& name, int flags = 0);
// DeviceIoControl, looked up at run time: error 6 for a missing handle, 120 when the function is missing.
bool DeviceControl(HANDLE device, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t& returned);

// ---- Locale and code pages ----
String UserLanguageName();    // "English (United States)"
String NativeLanguageName();  // the language's own name
constexpr int CodePageUtf16 = 1200;
constexpr int CodePageAnsi = -1;
// UTF-16 to an 8-bit code page and back; 1200 copies, -1 is the ANSI code page. An empty source succeeds
// with an empty result.
bool WideToCodePage(const String& wide, int codePage, String& text);
bool CodePageToWide(const String& text, int codePage, String& wide);
