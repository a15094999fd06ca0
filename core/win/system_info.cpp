/*
 * Turns Win32 calls into portable types for the rest of the program. InitWindowsLayer comes first:
 * it passes the portable rules two records of function pointers, one for ANSI conversion and one
 * for the clock. Functions that a system may lack are reached through the Kernel() table and
 * tested for null before use. Text arrives in UTF-16 buffers, becomes a String through an explicit
 * unit count, and is then converted to path form or ANSI. Failures are reported by a false, empty
 * or default result, often with the reason left in the thread's last-error code.
 */
#include "core/win/system_info.h"

#include "core/launch_rules.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/optional_functions.h"
#include "core/win/unique_handle.h"
#include "core/win/wide_text.h"

namespace {

// ---- The system's ANSI code page and clock, for the portable rules ----
String SystemAnsiToWide(const String& text) {
    String wide;
    // The success flag is dropped: the converter clears its output first, so a conversion the
    // system refuses comes back as empty text.
    CodePageToWide(text, CodePageAnsi, wide);
    return wide;
}
String SystemWideToAnsi(const String& wide) {
    String text;
    WideToCodePage(wide, CodePageAnsi, text);
    return text;
}
const AnsiCodePage SystemCodePage = {SystemAnsiToWide, SystemWideToAnsi};

// The Win32 clock calls return nothing that could signal failure, hence the constant true. Weekday
// and milliseconds are left out of the reading.
bool ReadSystemClock(bool utc, ClockReading& r) {
    SYSTEMTIME st;
    if (utc) {
        GetSystemTime(&st);
    } else {
        GetLocalTime(&st);
    }
    r = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    return true;
}
int32_t SystemLocalOffset() {
    TIME_ZONE_INFORMATION zone;
    // The return value also tells whether daylight time is in force now, which decides between the
    // standard and daylight bias. Win32 biases are minutes to add to local time to reach UTC.
    DWORD kind = GetTimeZoneInformation(&zone);
    if (kind == TIME_ZONE_ID_INVALID) return 0;
    return LocalOffsetFromBiases(zone.Bias, zone.StandardBias, zone.DaylightBias, kind == TIME_ZONE_ID_DAYLIGHT);
}
const DateTimeClock SystemClock = {ReadSystemClock, SystemLocalOffset};

// `units` must exclude the terminating NUL, or it would become part of the text.
String WideFromBuffer(const wchar_t* text, DWORD units) {
    return FromWideText(text, static_cast<int>(units));
}

}  // namespace

// Both records have static storage, so their addresses stay good until the program ends. The bare
// Kernel() call is made only for its lookup; the result is not needed here.
void InitWindowsLayer() {
    RestrictDllSearchPath();
    SetAnsiCodePage(&SystemCodePage);
    SetDateTimeClock(&SystemClock);
    Kernel();
}

// ---- Version ----
WindowsVersion ReadWindowsVersion() {
    WindowsVersion v;
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    const KernelFunctions& k = Kernel();
    // RtlGetVersion goes first because GetVersionExW may report an older version to a program
    // whose manifest does not name the running one. The success tests differ: the first returns
    // status 0, the second a non-zero BOOL.
    bool extended = (k.RtlGetVersion && k.RtlGetVersion(&info) == 0) ||
                    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0;
    if (!extended) {
        // Older systems know only the basic form (no service-pack numbers, suite or product type).
        info = {};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        // When this form fails too, the caller gets the default record.
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return v;
    }
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.build = info.dwBuildNumber;
    v.platform = info.dwPlatformId;
    v.servicePack = WideToPathForm(FromWideText(info.szCSDVersion));
    if (extended) {
        v.servicePackMajor = info.wServicePackMajor;
        v.servicePackMinor = info.wServicePackMinor;
        v.suiteMask = info.wSuiteMask;
        v.productType = info.wProductType;
    }
    // GetProductInfo arrived with Vista (6.0). If it is missing or fails, productKind keeps its
    // default and the naming rules fall back on the suite bits.
    if (v.major > 5 && k.GetProductInfo) {
        DWORD kind = 0;
        if (k.GetProductInfo(v.major, v.minor, v.servicePackMajor, v.servicePackMinor, &kind)) v.productKind = kind;
    }
    // The native variant is needed because GetSystemInfo describes the emulated 32-bit processor
    // to a WOW64 process.
    if (v.major > 4 && k.GetNativeSystemInfo) {
        SYSTEM_INFO system = {};
        k.GetNativeSystemInfo(&system);
        v.is64Bit = IsSixtyFourBitArchitecture(system.wProcessorArchitecture);
    }
    v.mediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
    v.starter = GetSystemMetrics(SM_STARTER) != 0;
    v.tabletPc = GetSystemMetrics(SM_TABLETPC) != 0;
    // SM_SERVERR2 yields a build number rather than a flag, so it is compared with zero.
    v.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    return v;
}

// A function-local static is initialised once even if several threads ask together, and the
// returned reference stays valid until program exit.
const WindowsVersion& CurrentWindowsVersion() {
    static const WindowsVersion version = ReadWindowsVersion();
    return version;
}

uint32_t CurrentWindowsFamilyBit() { return WindowsFamilyBit(CurrentWindowsVersion()); }
String CurrentWindowsName(int flags) { return WindowsName(CurrentWindowsVersion(), flags); }

// ---- WOW64 ----
bool IsWow64(HANDLE process) {
    const KernelFunctions& k = Kernel();
    if (!k.IsWow64Process) return false;
    BOOL wow64 = FALSE;
    // GetCurrentProcess returns a pseudo-handle, which needs no closing.
    if (!k.IsWow64Process(process ? process : GetCurrentProcess(), &wow64)) return false;
    return wow64 != FALSE;
}

bool DisableFsRedirection(void*& token) {
    const KernelFunctions& k = Kernel();
    // Setting the error code here lets a caller treat a missing function like any other failed
    // call.
    if (!k.Wow64DisableWow64FsRedirection) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    return k.Wow64DisableWow64FsRedirection(&token) != FALSE;
}

bool RevertFsRedirection(void* token) {
    const KernelFunctions& k = Kernel();
    if (!k.Wow64RevertWow64FsRedirection) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    return k.Wow64RevertWow64FsRedirection(token) != FALSE;
}

// Redirection is a per-thread setting, so Restore has to run on the same thread. A repeated call
// must not disable again: that would overwrite the token holding the original state.
bool FsRedirectionGuard::SwitchOff() {
    if (off_) return true;
    off_ = DisableFsRedirection(token_);
    return off_;
}

// The flag is cleared whatever the revert returns, so the destructor does not try a second time.
void FsRedirectionGuard::Restore() {
    if (!off_) return;
    RevertFsRedirection(token_);
    off_ = false;
}

// ---- Errors ----
String ErrorText(uint32_t code) {
    if (const char* fixed = FixedErrorText(code)) return fixed;
    // Starts as null so that a failed call leaves nothing to free. With the allocate flag the
    // system writes a pointer here, which is why the address is cast to the type of a plain text
    // buffer.
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text (freed with LocalFree) and returns its
    // length in characters, 0 on failure.
    DWORD units = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) /* 1024 */,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const UniqueLocal<wchar_t*> owned(buffer);
    String text;
    if (units != 0 && buffer != nullptr) text = WideToAnsi(WideFromBuffer(buffer, units));
    // System messages normally end in a line break, which would disturb text placed after them.
    TrimErrorText(text);
    return text;
}

String LastErrorText() { return ErrorText(GetLastError()); }
// For example, 0x80070005 is looked up as error 5, access denied.
String HresultText(uint32_t hresult) { return ErrorText(ErrorCodeFromHresult(hresult)); }
void SetLastErrorCode(uint32_t code) { SetLastError(code); }

// ---- Folders and paths ----
String WindowsFolderWide() {
    wchar_t buffer[MAX_PATH + 1];
    // The length without the NUL, or the size needed (larger than the buffer) when it does not fit.
    UINT units = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // The buffer holds 261 units, so a result of up to 260 fits with its NUL; 261 or more is a
    // required size, not a length.
    if (units == 0 || units > MAX_PATH) return String();
    return WideFromBuffer(buffer, units);
}
String WindowsFolder() { return WideToPathForm(WindowsFolderWide()); }

String TempFolderWide() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD units = GetTempPathW(MAX_PATH + 1, buffer);
    String wide;
    if (units == 0 || units > MAX_PATH) {
        wide.AssignWide(u"c:\\temp");
        return wide;
    }
    // "C:\Temp\" shrinks from 8 units to 7, while the root "C:\" has just 3 and keeps its
    // backslash, because "C:" alone means the current folder of that drive.
    if (units > 3 && buffer[units - 1] == L'\\') --units;
    return WideFromBuffer(buffer, units);
}
String TempFolder() { return WideToPathForm(TempFolderWide()); }

// `path` is written only on success, so a caller's earlier value survives a failure.
bool ModulePath(String& path, HMODULE module) {
    wchar_t buffer[1025];
    // GetModuleFileName returns the buffer size when the path was cut.
    DWORD units = GetModuleFileNameW(module, buffer, 1025);
    if (units == 0 || units > 1024) return false;
    path = WideToPathForm(WideFromBuffer(buffer, units));
    return true;
}

String ProgramFolder() {
    String path;
    if (!ModulePath(path)) return String();
    String folder = ParentFolder(path);
    if (folder.Length() > 3) folder.TrimRightRun('\\');
    return folder;
}

bool ExpandEnvironment(String& text) {
    if (text.IsEmpty()) return true;
    String wide = PathToWide(text);
    // The expansion goes into a 32000-byte area: 16000 UTF-16 units, one of them the NUL.
    constexpr DWORD kUnits = 16000;
    String out;
    // String lengths count bytes, so the 16000 units become 32000.
    out.SetLength(static_cast<int>(kUnits) * 2);
    DWORD needed = ExpandEnvironmentStringsW(AsWide(wide), AsWideBuffer(out), kUnits);
    // A result above kUnits is the size that would have been needed. Leaving here keeps `text`
    // untouched.
    if (needed == 0 || needed > kUnits) return false;
    out.SetLength(static_cast<int>(needed - 1) * 2);  // the count includes the NUL
    // The result keeps the form of the input: "|" and UTF-8 if it came that way, otherwise ANSI.
    // The form is read from `text` before the assignment replaces it.
    text = IsUtf8PathForm(text) ? String("|").Append(WideToUtf8(out)) : WideToAnsi(out);
    return true;
}

// ---- Processes ----
bool GetProcessTimesOf(ProcessTimes& times, HANDLE process) {
    const KernelFunctions& k = Kernel();
    if (!k.GetProcessTimes) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    FILETIME created, exited, kernel, user;
    if (!k.GetProcessTimes(process ? process : GetCurrentProcess(), &created, &exited, &kernel, &user)) return false;
    // A FILETIME is two 32-bit halves of a count of 100-nanosecond steps.
    auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    auto local = [&](const FILETIME& t) {
        FILETIME l;
        // A zero time would otherwise show up as a date in 1601; it becomes a default DateTime, as
        // does one that cannot be converted.
        if (value(t) == 0 || !FileTimeToLocalFileTime(&t, &l)) return DateTime();
        return DateTimeFromFileTime(value(l));
    };
    times.creation = local(created);
    times.exit = local(exited);
    // Kernel and user times are durations, so they get no local-time shift. Ten thousand steps
    // make a millisecond: 15,000,000 gives 1500.
    times.kernelMs = value(kernel) / 10000;
    times.userMs = value(user) / 10000;
    return true;
}

// Without a handle this ends the calling process itself.
bool TerminateProcessWithCode(uint32_t exitCode, HANDLE process) {
    return TerminateProcess(process ? process : GetCurrentProcess(), exitCode) != FALSE;
}

// A remembered 0xFFFFFFF0 and a current count of 0x10 give 0x20, or 32 ms. Spans longer than one
// full wrap cannot be told from short ones.
uint32_t MillisecondsSince(uint32_t tickCount) {
    return static_cast<uint32_t>(GetTickCount()) - tickCount;  // unsigned arithmetic survives the wrap
}

// ---- Devices ----
UniqueHandle OpenDevice(const String& name, int flags) {
    if (name.IsEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return UniqueHandle();
    }
    String wide;
    // The prefix selects the device namespace: "C:" becomes "\\.\C:", the volume rather than a
    // folder on it.
    wide.AssignWide(u"\\\\.\\");
    String nameWide = PathToWide(name);
    wide.AppendWide(nameWide.WideText(), nameWide.WideLength());
    DWORD share = (flags & DeviceExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL | ((flags & DeviceOverlapped) ? FILE_FLAG_OVERLAPPED : 0);
    HANDLE h = CreateFileW(AsWide(wide), GENERIC_READ, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    // Only a denied access is worth the second try; any other failure keeps its own error code for
    // the caller.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        h = CreateFileW(AsWide(wide), 0, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    }
    return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool DeviceControl(HANDLE device, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t& returned) {
    returned = 0;
    if (device == nullptr || device == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const KernelFunctions& k = Kernel();
    if (!k.DeviceIoControl) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    // DWORD is unsigned long, a different type from uint32_t, so the address of `returned` cannot
    // be passed directly.
    DWORD bytes = 0;
    bool ok = k.DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &bytes, nullptr) != FALSE;
    // The count is taken on failure as well, because a call that ends with ERROR_MORE_DATA may
    // still have delivered part of its data.
    returned = bytes;
    return ok;
}

// ---- Locale and code pages ----
namespace {
String LocaleText(LCTYPE type) {
    wchar_t buffer[1025];
    // The count includes the NUL; 0 on failure.
    int units = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 1024);
    // A count of 1 is the NUL alone. "English" is reported as 8, and 7 units are kept.
    if (units <= 1) return String();
    return WideToAnsi(WideFromBuffer(buffer, static_cast<DWORD>(units - 1)));
}
}  // namespace

String UserLanguageName() { return LocaleText(LOCALE_SLANGUAGE); }
String NativeLanguageName() { return LocaleText(LOCALE_SNATIVELANGNAME); }

bool WideToCodePage(const String& wide, int codePage, String& text) {
    // The output is cleared before the source is read, so the two arguments must be different
    // Strings. The same holds for CodePageToWide.
    text.Clear();
    if (wide.WideLength() == 0) return true;
    if (codePage == CodePageUtf16) {
        text = wide;
        return true;
    }
    UINT cp = codePage == CodePageAnsi ? CP_ACP : static_cast<UINT>(codePage);
    bool plain = cp == CP_UTF7 || cp == CP_UTF8;  // these refuse flags and a default character
    // Joins a base letter and a following accent into one character where possible, since most
    // 8-bit code pages hold only the joined form.
    DWORD flags = plain ? 0 : WC_COMPOSITECHECK;
    const wchar_t* source = AsWide(wide);
    int units = wide.WideLength();
    int bytes = WideCharToMultiByte(cp, flags, source, units, nullptr, 0, nullptr, nullptr);
    // Some other code pages refuse the flag as well, so the measuring call is repeated without it;
    // the writing call below then uses the same flags.
    if (bytes == 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        bytes = WideCharToMultiByte(cp, flags, source, units, nullptr, 0, nullptr, nullptr);
    }
    if (bytes <= 0) return false;
    if (text.TrySetLength(bytes) == nullptr) return false;
    int written = WideCharToMultiByte(cp, flags, source, units, text.Data(), bytes, nullptr, nullptr);
    if (written <= 0) {
        text.Clear();
        return false;
    }
    text.SetLength(written);
    return true;
}

bool CodePageToWide(const String& text, int codePage, String& wide) {
    wide.Clear();
    if (text.IsEmpty()) return true;
    if (codePage == CodePageUtf16) {
        wide = text;
        return true;
    }
    UINT cp = codePage == CodePageAnsi ? CP_ACP : static_cast<UINT>(codePage);
    // Precomposed characters (the default): a decomposed "e" and accent would no longer name the same file.
    DWORD flags = 0;
    // The first call only measures. As the source length is explicit, no NUL is counted or
    // written. Without MB_ERR_INVALID_CHARS, malformed bytes do not make the call fail.
    int units = MultiByteToWideChar(cp, flags, text.Text(), text.Length(), nullptr, 0);
    if (units <= 0) return false;
    if (wide.TrySetLength(units * 2) == nullptr) return false;
    int written = MultiByteToWideChar(cp, flags, text.Text(), text.Length(),
                                      AsWideBuffer(wide), units);
    if (written <= 0) {
        wide.Clear();
        return false;
    }
    // Two bytes for each UTF-16 unit.
    wide.SetLength(written * 2);
    return true;
}
