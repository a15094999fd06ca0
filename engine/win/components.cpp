/*
 * Registers what the file stage has put in place: fonts, packages, applets, COM servers, type
 * libraries and drivers, and binds executables to their imports. Calls into foreign code follow
 * one pattern: a small struct carries the arguments in and the results out, a plain function or
 * lambda makes the call under the guard, and the caller logs the outcome, so a crash there becomes
 * a log line. Fonts, packages and applets are also entered in the rollback journal, because they
 * are handled while the run can still be undone. The uninstall records, kept apart from the
 * journal, receive only what succeeded.
 */
#include "engine/win/components.h"

#include "core/win/win32.h"

#include <oleauto.h>

#include "core/path_rules.h"
#include "core/win/com_interface.h"
#include "core/win/disk_file.h"
#include "core/win/guarded_call.h"
#include "core/win/launcher.h"
#include "core/win/optional_functions.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/unique_handle.h"
#include "core/win/wide_text.h"
#include "engine/file_install.h"
#include "engine/install_records.h"
#include "engine/rollback.h"
#include "operations/component_rules.h"
#include "operations/msi.h"
#include "operations/uninstall_data.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/state.h"

namespace {

// True on Windows 95, 98 and Me, which keep their font values under another key than the NT line.
bool OnNineFamily() { return CurrentWindowsVersion().platform == VER_PLATFORM_WIN32_WINDOWS; }

// ---- COM servers ----

struct ComCall {
    // Borrowed: it points into a string of the caller, which has to live until the guarded call is
    // over.
    const wchar_t* path = nullptr;
    String log;  // what follows the "Registering" line
};

// Loads the server, calls its DllRegisterServer (whose result is not examined) and frees it again.
void CallRegisterServer(void* context) {
    ComCall* call = static_cast<ComCall*>(context);
    HMODULE loaded = LoadLibraryW(call->path);
    // Null, the usual failure, is below 32 as well. The test comes before the handle gets an
    // owner, so a failed value is never freed.
    if (reinterpret_cast<uintptr_t>(loaded) < 32) {
        call->log = "LoadLibrary() Failed\r\n";
        return;
    }
    const UniqueModule library(loaded);
    HRESULT(STDAPICALLTYPE * registerServer)() = nullptr;
    if (!FindFunction(library.Get(), "DllRegisterServer", registerServer)) {
        call->log = "GetProcAddress(\"DllRegisterServer\") Failed\r\n";
    } else {
        registerServer();
        call->log = "OK\r\n";
    }
}

// The first log line is left open and completed by the result. In the process itself a crash also
// goes to the summary, which makes the run end with exit code 1; a failure code from regsvr32 is
// only logged.
void RegisterComServer(const String& path) {
    LogFormat("Registering COM File \"%s\"...", path);
    if (State.Has(ProductFlag::Install64Bit)) {
        // The system's regsvr32 of the installation's bitness loads the server in its own process.
        const uint32_t code = LaunchProgram(RegisterServerCommand(SystemFolder(), path), LaunchWait | LaunchHidden,
                                            SystemFolder());
        if (code == 0) Log("OK\r\n");
        else LogFormat("FAILED, code %d\r\n", static_cast<int>(code));
        return;
    }
    const String wide = PathToWide(path);
    ComCall call{AsWide(wide), String()};
    if (RunGuardedFunction(CallRegisterServer, &call)) {
        Log(call.log);
        return;
    }
    Log("CRASHED!\r\n");
    Summary(ComCrashText(path));
}

// ---- Type libraries ----

struct TypeLibCall {
    const wchar_t* path = nullptr;
    HRESULT result = E_FAIL;
};

void CallRegisterTypeLib(void* context) {
    TypeLibCall* call = static_cast<TypeLibCall*>(context);
    ITypeLib* loaded = nullptr;
    call->result = LoadTypeLib(call->path, &loaded);
    if (FAILED(call->result) || loaded == nullptr) return;
    const ComInterface<ITypeLib> library(loaded);
    // Overwrites the result of loading, so the one field tells the caller of whichever step
    // failed.
    call->result = RegisterTypeLib(library.Get(), const_cast<wchar_t*>(call->path), nullptr);
}

void RegisterTypeLibrary(const String& path) {
    LogFormat("Registering Type Library \"%s\"...", path);
    String wide = PathToWide(path);
    if (wide.WideLength() > MAX_PATH) wide = wide.WideSubstring(0, MAX_PATH);
    TypeLibCall call{AsWide(wide)};
    if (!RunGuardedFunction(CallRegisterTypeLib, &call)) {
        Log("CRASHED!\r\n");
        Summary(TypeLibCrashText(path));
        return;
    }
    if (SUCCEEDED(call.result)) Log("OK\r\n");
    else Log(String("FAILED\r\n") + ErrorText(static_cast<uint32_t>(call.result)) + "\r\n");
}

// ---- Drivers ----

constexpr DWORD kMediaTypePath = 1;  // SPOST_PATH: the INF names its source files by path

using CopyOemInfFunction = BOOL(WINAPI*)(PCWSTR, PCWSTR, DWORD, DWORD, PWSTR, DWORD, PDWORD, PWSTR*);

// One driver's call: the function and path go in; the result, the error and the name Windows gave
// its copy of the INF come out.
struct DriverCall {
    CopyOemInfFunction copy = nullptr;
    const wchar_t* path = nullptr;
    wchar_t destination[MAX_PATH] = {};
    BOOL result = FALSE;
    DWORD error = 0;
};

void CallCopyOemInf(void* context) {
    DriverCall* call = static_cast<DriverCall*>(context);
    call->result = call->copy(call->path, nullptr, kMediaTypePath, 0, call->destination, MAX_PATH, nullptr, nullptr);
    // Read at once, inside the guarded call: later system calls, logging among them, may change
    // the last error.
    if (!call->result) call->error = GetLastError();
}

void InstallDrivers(const Array<String>& drivers) {
    if (drivers.IsEmpty()) return;
    // Has to outlive the loop, as the function pointer found below leads into this library.
    // Without the library or the function all drivers are skipped with one log line.
    const UniqueModule library(LoadSystemLibrary("setupapi.dll"));
    if (!library) {
        Log("Cannot install INF files...unable to open Setupapi.dll\r\n");
        return;
    }
    CopyOemInfFunction copy = nullptr;
    if (!FindFunction(library.Get(), "SetupCopyOEMInfW", copy)) {
        Log("Cannot install INF files...unable to link to SetupCopyOEMInf()\r\n");
        return;
    }
    Log("\r\n");
    for (const String& path : drivers) {
        Log(String("Installing driver \"") + path + "\"...");
        const String wide = PathToWide(path);
        // New for each driver, so that no result or destination is left from the one before. A
        // driver that fails or crashes does not stop the next.
        DriverCall call;
        call.copy = copy;
        call.path = AsWide(wide);
        if (!RunGuardedFunction(CallCopyOemInf, &call)) {
            Log("CRASHED!\r\n");
            continue;
        }
        if (!call.result) {
            Log(String("FAILED!  ") + ErrorText(call.error) + "\r\n");
            continue;
        }
        // Makes sure the text ends inside the buffer before it is read as a string.
        call.destination[MAX_PATH - 1] = 0;
        const String destination = WideToPathForm(FromWideText(call.destination));
        Log(DriverInstalledText(destination));
        // The copy's name, not the path of the installed file, is what gets recorded; without a
        // name there is nothing to record.
        if (!destination.IsEmpty()) InstallUninstallRecords().RecordDriver(destination);
    }
}

}  // namespace

void RegisterFont(const String& faceName, const String& fileName) {
    Log(String("Registering font \"") + faceName + "\" (" + fileName + ")...");
    const char* const fontsKey = OnNineFamily() ? kFontsKey9x : kFontsKeyNt;
    // Before the write, while the earlier value can still be read for a rollback.
    JournalBeforeValue(String("\\HKLM\\") + fontsKey, faceName);
    RegistryKey fonts;
    const bool written = fonts.Open(RegistryRoot::LocalMachine, fontsKey, 0, RegistryAccessReadWrite) &&
                         fonts.WriteText(faceName, fileName);
    // Taken now, because AddFontResourceA may replace the last error. When both steps fail, this
    // text is the one logged.
    const String writeError = written ? String() : LastErrorText();
    // The Fonts folder is where a bare file name is looked for.
    const bool added = AddFontResourceA(fileName.Text()) != 0;
    // Only a font resource that was really added is journaled. Running programs are told of new
    // fonts once, by InstallFiles after the last entry.
    if (added) JournalAddedFont(fileName);
    // A failure stops nothing: the file is in place, and the font is usable after the next sign-in once its
    // value is written.
    if (written && added) Log("OK\r\n");
    else Log(String("FAILED!\r\n") + (written ? String(kFontNotAddedText) : writeError) + "\r\n\r\n");
}

void InstallMsiPackage(const String& path, uint32_t uiLevel, bool removeAtUninstall) {
    // REBOOT=R suppresses restarts by the Windows Installer, so the package cannot restart the
    // system in the middle of the file stage.
    const uint32_t result = RunMsiInstall(path, uiLevel, L"REBOOT=R");
    // Journaled whatever `removeAtUninstall` says: a run that is undone takes the package back,
    // while the uninstall record below is made only on request.
    if (result == 0) JournalInstalledPackage(path);
    const String text = MsiPackageText(path, result, result == 0 ? String() : ErrorText(result));
    if (result == 0 && removeAtUninstall) InstallUninstallRecords().RecordPackage(path, static_cast<int>(uiLevel));
    if (result != 0) Summary(text);
    Log(text);
}

void RegisterControlPanelApplet(const String& path, const String& text) {
    const String name = AppletValueName(text, path);
    Log(String("Registering control panel applet \"") + name + "\"...");
    // The order matters: the journal entry before the value is touched, the uninstall record only
    // once it has been written.
    JournalBeforeValue(kAppletsKeyPath, name);
    RegistryKey applets;
    if (applets.OpenPath(kAppletsKeyPath, 0, RegistryAccessReadWrite) && applets.WriteText(name, path)) {
        Log("OK\r\n");
        InstallUninstallRecords().RecordRegistryValue(kAppletsKeyPath, name);
        return;
    }
    Log(String("FAILED!\r\n") + LastErrorText() + "\r\n\r\n");
}

void BindExecutable(const String& path) {
    using BindFunction = BOOL(WINAPI*)(DWORD, PCSTR, PCSTR, PCSTR, FARPROC);
    // Loaded at the first call and kept for the rest of the run, since this may be called for many
    // executables.
    static HMODULE library = LoadSystemLibrary("imagehlp.dll");
    const String wide = PathToWide(path);
    // The time stamp is read before and put back after: binding rewrites the import table.
    FILETIME written = {};
    bool timeRead = false;
    {
        // The block closes this handle before the binding, which has to open the file for writing
        // itself.
        UniqueHandle file(CreateFileW(AsWide(wide), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        timeRead = file.IsValid() && GetFileTime(file.Get(), nullptr, nullptr, &written);
    }
    // BindImageEx takes an 8-bit path: a name outside the code page goes by its short form.
    const String imagePath = IsUtf8PathForm(path) ? ShortPath(path) : path;
    struct Call {
        BindFunction bind = nullptr;
        const char* path = nullptr;
        DWORD flags = 0;
        BOOL result = FALSE;
    } call;
    call.path = imagePath.Text();
    const WindowsVersion& version = CurrentWindowsVersion();
    // Both conditions count: Windows NT 4.0 also has major version 4 but another platform, and
    // gets 0.
    call.flags = version.platform == VER_PLATFORM_WIN32_WINDOWS && version.major == 4 ? 1 : 0;
    // Stands when BindImageEx is not found; the call's result is then still FALSE, and this error
    // is logged.
    DWORD error = ERROR_PROC_NOT_FOUND;
    if (FindFunction(library, "BindImageEx", call.bind)) {
        const bool returned =
            RunGuarded([&call] { call.result = call.bind(call.flags, call.path, nullptr, nullptr, nullptr); });
        error = returned ? GetLastError() : kMsiCrashed;  // the system's code for an unhandled exception
        if (!returned) call.result = FALSE;
    }
    // The time is put back only after a successful binding and only if it was read; otherwise
    // `written` is still zero.
    if (call.result && timeRead) {
        UniqueHandle file(CreateFileW(AsWide(wide), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.IsValid()) SetFileTime(file.Get(), nullptr, nullptr, &written);
    }
    // A failure stays in the log and out of the summary: binding only speeds up loading, and an
    // unbound program runs as well.
    Log(String("Binding ") + path + " : " + (call.result ? "OK\r\n" : "FAILED\r\n"));
    if (!call.result) Log(ErrorText(error) + "\r\n");
}

// Runs after all files are written, so a server loaded here finds libraries that came later in the
// archive. InstallEntry lists COM servers and type libraries before it decides on replacement, so
// a file kept as it was is registered again; a driver is listed only once its file has been
// written.
void RegisterComponents() {
    const FileStageLists& lists = FileStage();
    for (const String& path : lists.comServers) RegisterComServer(path);
    for (const String& path : lists.typeLibraries) RegisterTypeLibrary(path);
    InstallDrivers(lists.drivers);
    WaitForStatus();
}
