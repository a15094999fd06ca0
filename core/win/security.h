// Security services that degrade to a plain failure code where the system cannot supply them: privileges of
// the process token, the administrator test, ownership and full-access grants on files and folders, the COM
// security of the process, and shutting down or restarting Windows.
//
// The security functions of advapi32.dll (and SetSuspendState of powrprof.dll) are bound by name on first use,
// each library loaded from the system folder only. A missing library or function fails only the operations
// that need it: code-style results give ERROR_DLL_NOT_FOUND (1157), flag-style results set
// ERROR_CALL_NOT_IMPLEMENTED (120). Nothing here throws or shows anything.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/win/win32.h"

// ---- Owning holders ----

// A security identifier and how it was made: FreeSid for one from AllocateAndInitializeSid, an ordinary
// release for one from CreateWellKnownSid or copied.
class Sid {
public:
    Sid() = default;
    Sid(const Sid&) = delete;
    Sid& operator=(const Sid&) = delete;
    Sid(Sid&& other) noexcept : sid_(other.sid_), allocatedBySystem_(other.allocatedBySystem_) {
        other.sid_ = nullptr;
    }
    Sid& operator=(Sid&& other) noexcept;
    ~Sid() { Reset(); }

    // Well-known kinds (WELL_KNOWN_SID_TYPE): Everyone 1, Self 16, Local System 22, Local Service 23,
    // Network Service 24, Administrators 26. False, last error set, when it cannot be made.
    bool MakeWellKnown(int kind);
    // The Administrators group through AllocateAndInitializeSid (NT authority, 32, 544).
    bool MakeAdministrators();
    // A copy of another SID (GetLengthSid, CopySid).
    bool CopyFrom(PSID other);
    void Reset();
    PSID Get() const { return sid_; }
    explicit operator bool() const { return sid_ != nullptr; }

private:
    PSID sid_ = nullptr;
    bool allocatedBySystem_ = false;
};

// An access-control list, the security-information selector used with it, and the descriptor that
// GetNamedSecurityInfoA returned with it (a list inside such a descriptor is not freed on its own).
class AccessList {
public:
    AccessList() = default;
    AccessList(const AccessList&) = delete;
    AccessList& operator=(const AccessList&) = delete;
    ~AccessList() { Reset(); }

    // A list holding one access-allowed entry for `sid`: exactly GetLengthSid + 16 bytes, zero-filled, revision 2.
    bool MakeAllowed(uint32_t mask, PSID sid);
    // The DACL of a named object (GetNamedSecurityInfoA); returns the Windows code (0 success).
    DWORD FetchNamed(const char* path, int objectType);
    // Takes over a list that SetEntriesInAclA allocated.
    void Adopt(PACL list);
    void Reset();
    PACL Get() const { return list_; }
    DWORD Selector() const { return selector_; }

private:
    PACL list_ = nullptr;
    bool ownsList_ = false;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    DWORD selector_ = DACL_SECURITY_INFORMATION;
};

// An absolute security descriptor in a zero-filled block of SECURITY_DESCRIPTOR_MIN_LENGTH bytes, revision 1.
class SecurityDescriptor {
public:
    SecurityDescriptor() = default;
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
    ~SecurityDescriptor() { Reset(); }

    bool Make();
    // The list as DACL, present and not defaulted (the list must outlive the descriptor's use).
    bool SetDacl(PACL list);
    bool SetOwner(PSID sid);
    bool SetGroup(PSID sid);
    bool IsValid() const;
    void Reset();
    PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// ---- Services ----

// Turns the named privilege on or off in the token of `process` (the current process when null). The
// result is AdjustTokenPrivileges' success flag: a privilege the account does not hold still gives true (the
// last error is then ERROR_NOT_ALL_ASSIGNED). An unknown name gives false.
bool EnablePrivilege(const char* name, bool enable = true, HANDLE process = nullptr);

// Whether the caller's token holds the Administrators group; `assumed` whenever the test cannot be made.
bool IsAdministrator(bool assumed);

// Makes the current user the owner of a named object (SE_FILE_OBJECT 1, SE_REGISTRY_KEY 4 ...). Windows code.
DWORD TakeOwnership(const char* path, int objectType);
// Gives Everyone full control of a named object after taking ownership and removing access-denied entries.
DWORD GrantFullAccess(const char* path, int objectType);
// The same for a folder (a missing one gives ERROR_PATH_NOT_FOUND, 3) or a file (ERROR_FILE_NOT_FOUND, 2).
DWORD GrantFolderAccess(const char* path);
DWORD GrantFileAccess(const char* path);

// Sets the COM security of the process; on failure errorText receives the reason.
bool InitComSecurity(String& errorText);

// ExitSystem kinds and options.
enum class ExitKind : int {
    Shutdown = 0,
    PowerOff = 1,
    Restart = 2,
    LogOff = 3,
    Sleep = 4,
    Hibernate = 5,
    RestartApplications = 6,
};
constexpr int ExitForce = 0x1;              // EWX_FORCE instead of EWX_FORCEIFHUNG; critical suspend
constexpr int ExitDisableWakeEvents = 0x2;  // sleep and hibernate
constexpr DWORD ExitReasonInstallation = 0x80040002;  // planned, application, installation

// The ExitWindowsEx flags of a kind (0 for sleep, hibernate and unknown kinds); kind 6 falls back to a
// plain restart before Windows NT 6.0.
DWORD ExitWindowsFlags(int kind, int options, bool vistaOrLater);
// Shuts down, powers off, restarts, logs off or suspends the system. Unknown kind: last error 87, false.
bool ExitSystem(int kind, int options, DWORD reason);

// The system's text for an error code or HRESULT, without its trailing line break; the fixed answers for
// 0, 86 and 1124. A minimal private query of this layer; the system-information layer has the full one.
String SecurityErrorText(DWORD code);
