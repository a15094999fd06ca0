/*
 * Resolves kernel32 and ntdll functions by name into one table and loads further system DLLs by
 * full path. The first call of Kernel() runs LookUp, and later calls return the same constant
 * table. RestrictDllSearchPath takes its two functions from that table, while LoadSystemLibrary
 * works without it.
 */
#include "core/win/optional_functions.h"

#include "core/win/last_error.h"

namespace {

template <class F>
void Look(HMODULE module, const char* name, F& function) {
    // The result is dropped on purpose: FindFunction leaves null in the entry when the name is
    // missing, and callers test the entry.
    FindFunction(module, name, function);
}

KernelFunctions LookUp() {
    // A missing function makes GetProcAddress change the last-error code; the keeper hides that
    // from a caller whose first use of Kernel() falls between a failure and its report.
    LastErrorKeeper keep;
    KernelFunctions k{};
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");  // always loaded: no search happens
    Look(kernel, "GetProductInfo", k.GetProductInfo);
    Look(kernel, "GetNativeSystemInfo", k.GetNativeSystemInfo);
    Look(kernel, "IsWow64Process", k.IsWow64Process);
    Look(kernel, "Wow64DisableWow64FsRedirection", k.Wow64DisableWow64FsRedirection);
    Look(kernel, "Wow64RevertWow64FsRedirection", k.Wow64RevertWow64FsRedirection);
    Look(kernel, "GetProcessTimes", k.GetProcessTimes);
    Look(kernel, "DeviceIoControl", k.DeviceIoControl);
    Look(kernel, "TzSpecificLocalTimeToSystemTime", k.TzSpecificLocalTimeToSystemTime);
    Look(kernel, "MoveFileExA", k.MoveFileExA);
    Look(kernel, "MoveFileExW", k.MoveFileExW);
    Look(kernel, "GetDiskFreeSpaceExW", k.GetDiskFreeSpaceExW);
    Look(kernel, "SetDefaultDllDirectories", k.SetDefaultDllDirectories);
    Look(kernel, "SetDllDirectoryW", k.SetDllDirectoryW);
    Look(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion", k.RtlGetVersion);
    return k;
}

}  // namespace

const KernelFunctions& Kernel() {
    static const KernelFunctions table = LookUp();
    return table;
}

HMODULE LoadSystemLibrary(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // GetSystemDirectory returns the length without the NUL, or the size needed when the buffer is too small.
    char path[MAX_PATH * 2];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length, and the buffer then holds no
    // usable path.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    int used = static_cast<int>(length);
    if (path[used - 1] != '\\') path[used++] = '\\';
    for (const char* p = fileName; *p != '\0'; ++p) {
        // One byte stays reserved for the closing NUL, so an overlong name is refused instead of
        // being cut to another file's name.
        if (used >= static_cast<int>(sizeof path) - 1) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        path[used++] = *p;
    }
    path[used] = '\0';
    // LOAD_WITH_ALTERED_SEARCH_PATH: the DLL's own dependencies are searched beside it (the system folder).
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDllSearchPath() {
    const KernelFunctions& k = Kernel();
    // LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800): the system folder only, for every later load by name.
    if (k.SetDefaultDllDirectories && k.SetDefaultDllDirectories(0x800)) return;
    if (k.SetDllDirectoryW) k.SetDllDirectoryW(L"");
}
