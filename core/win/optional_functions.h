// The kernel functions that older systems lack, looked up by name once in the already loaded kernel32 (and
// ntdll) module. A null entry means the system does not offer the function; each caller has its documented
// fallback. System DLLs that are not loaded yet come only from the system folder (LoadSystemLibrary).
#pragma once

#include "core/win/win32.h"

struct KernelFunctions {
    BOOL(WINAPI* GetProductInfo)(DWORD, DWORD, DWORD, DWORD, PDWORD);
    void(WINAPI* GetNativeSystemInfo)(LPSYSTEM_INFO);
    BOOL(WINAPI* IsWow64Process)(HANDLE, PBOOL);
    BOOL(WINAPI* Wow64DisableWow64FsRedirection)(PVOID*);
    BOOL(WINAPI* Wow64RevertWow64FsRedirection)(PVOID);
    BOOL(WINAPI* GetProcessTimes)(HANDLE, LPFILETIME, LPFILETIME, LPFILETIME, LPFILETIME);
    BOOL(WINAPI* DeviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* TzSpecificLocalTimeToSystemTime)(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*, LPSYSTEMTIME);
    BOOL(WINAPI* MoveFileExA)(LPCSTR, LPCSTR, DWORD);
    BOOL(WINAPI* MoveFileExW)(LPCWSTR, LPCWSTR, DWORD);
    BOOL(WINAPI* GetDiskFreeSpaceExW)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    BOOL(WINAPI* SetDefaultDllDirectories)(DWORD);
    BOOL(WINAPI* SetDllDirectoryW)(LPCWSTR);
    // From ntdll: the true version, whatever the program's manifest declares (GetVersionEx reports 6.2 to a
    // program that does not declare itself made for Windows 8.1 or 10). Returns an NTSTATUS, 0 on success.
    LONG(WINAPI* RtlGetVersion)(OSVERSIONINFOEXW*);
};

// The table, filled on first use.
const KernelFunctions& Kernel();

// Loads a system DLL by its file name from the system folder only, never from the program's folder or the
// current folder. Null (with the system's error code) when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* fileName);

// Looks a function up by name in a loaded module (null module: not found). True when found. Every run-time
// lookup of a system function goes through here: the cast from the address GetProcAddress returns is written once.
template <class F>
bool FindFunction(HMODULE module, const char* name, F& function) {
    function = module == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

// A function of a system DLL, the DLL loaded from the system folder (LoadSystemLibrary) and kept loaded for the
// run; null when the DLL or the function is missing. Callers keep the answer (a static) where they ask often.
template <class F>
F SystemFunction(const char* fileName, const char* name) {
    F function = nullptr;
    FindFunction(LoadSystemLibrary(fileName), name, function);
    return function;
}

// Restricts the DLL search path of the process to the system folders: SetDefaultDllDirectories where the
// system offers it, else SetDllDirectory("") (which takes the current folder out of the search).
void RestrictDllSearchPath();
