#include "core/win/security.h"

#include "core/win/win32.h"

bool EnablePrivilege(const char* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // AdjustTokenPrivileges succeeds even when the privilege is not held; it reports that through
    // ERROR_NOT_ALL_ASSIGNED in the last-error code.
    if (ok && GetLastError() == ERROR_NOT_ALL_ASSIGNED) ok = false;
    DWORD error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
    return ok;
}
