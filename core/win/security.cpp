/*
 * Edits Windows tokens, access lists and security descriptors through system functions looked up
 * at run time, and builds the larger services from small owning holders. A service takes the table
 * from Advapi(), tests the slots it needs, then makes its calls through Flag, Code or FlagCode,
 * which turn a failure or an exception into a false or a Windows code. Sid, AccessList and
 * SecurityDescriptor own the blocks passed between those calls; a descriptor stores bare pointers
 * to lists and SIDs, so those holders have to outlive its use. Cleanup mostly runs under
 * LastErrorKeeper, because flag-style callers read the reason for a failure from the thread's last
 * error.
 */
#include "core/win/security.h"

#include "core/win/win32.h"

#include <aclapi.h>
#include <objbase.h>

#include "core/launch_rules.h"
#include "core/win/guarded_call.h"
#include "core/win/last_error.h"
#include "core/win/optional_functions.h"
#include "core/win/unique_handle.h"
#include "core/win_errors.h"

namespace {

// ---- The run-time bound function tables ----

struct SecurityFunctions {
    decltype(&::OpenProcessToken) OpenProcessToken;
    decltype(&::LookupPrivilegeValueA) LookupPrivilegeValueA;
    decltype(&::AdjustTokenPrivileges) AdjustTokenPrivileges;
    decltype(&::GetNamedSecurityInfoA) GetNamedSecurityInfoA;
    decltype(&::SetNamedSecurityInfoA) SetNamedSecurityInfoA;
    decltype(&::SetEntriesInAclA) SetEntriesInAclA;
    decltype(&::InitializeAcl) InitializeAcl;
    decltype(&::AllocateAndInitializeSid) AllocateAndInitializeSid;
    decltype(&::InitializeSecurityDescriptor) InitializeSecurityDescriptor;
    decltype(&::GetLengthSid) GetLengthSid;
    decltype(&::AddAccessAllowedAce) AddAccessAllowedAce;
    decltype(&::SetSecurityDescriptorDacl) SetSecurityDescriptorDacl;
    decltype(&::SetSecurityDescriptorGroup) SetSecurityDescriptorGroup;
    decltype(&::SetSecurityDescriptorOwner) SetSecurityDescriptorOwner;
    decltype(&::IsValidSecurityDescriptor) IsValidSecurityDescriptor;
    decltype(&::AccessCheck) AccessCheck;
    decltype(&::FreeSid) FreeSid;
    decltype(&::DuplicateToken) DuplicateToken;
    decltype(&::GetTokenInformation) GetTokenInformation;
    decltype(&::CreateWellKnownSid) CreateWellKnownSid;
    decltype(&::DeleteAce) DeleteAce;
    decltype(&::GetAclInformation) GetAclInformation;
    decltype(&::GetAce) GetAce;
    decltype(&::CopySid) CopySid;
    decltype(&::OpenThreadToken) OpenThreadToken;
};

template <class F>
void Bind(HMODULE module, F& slot, const char* name) {
    FindFunction(module, name, slot);
}

// Filled on first use from the main thread (start-up enables a privilege before any other thread exists).
// A library that failed to load is tried again on the next use; once loaded it stays for the run.
const SecurityFunctions& Advapi() {
    // The zeroed table is what makes the null tests in the callers work: when the library cannot
    // be loaded, the slots are still null and the caller reports the function as missing.
    static SecurityFunctions table = {};
    static HMODULE module = nullptr;
    if (module) return table;
    LastErrorKeeper keep;
    module = LoadSystemLibrary("advapi32.dll");
    if (module) {
// One token gives both the slot and the export name, so the two cannot drift apart. A function
// added to SecurityFunctions needs its own line here, or its slot stays null and its users report
// it as missing.
#define BW_BIND(name) Bind(module, table.name, #name)
        BW_BIND(OpenProcessToken);
        BW_BIND(LookupPrivilegeValueA);
        BW_BIND(AdjustTokenPrivileges);
        BW_BIND(GetNamedSecurityInfoA);
        BW_BIND(SetNamedSecurityInfoA);
        BW_BIND(SetEntriesInAclA);
        BW_BIND(InitializeAcl);
        BW_BIND(AllocateAndInitializeSid);
        BW_BIND(InitializeSecurityDescriptor);
        BW_BIND(GetLengthSid);
        BW_BIND(AddAccessAllowedAce);
        BW_BIND(SetSecurityDescriptorDacl);
        BW_BIND(SetSecurityDescriptorGroup);
        BW_BIND(SetSecurityDescriptorOwner);
        BW_BIND(IsValidSecurityDescriptor);
        BW_BIND(AccessCheck);
        BW_BIND(FreeSid);
        BW_BIND(DuplicateToken);
        BW_BIND(GetTokenInformation);
        BW_BIND(CreateWellKnownSid);
        BW_BIND(DeleteAce);
        BW_BIND(GetAclInformation);
        BW_BIND(GetAce);
        BW_BIND(CopySid);
        BW_BIND(OpenThreadToken);
#undef BW_BIND
    }
    return table;
}

using SetSuspendStateFn = BOOLEAN(WINAPI*)(BOOLEAN hibernate, BOOLEAN forceCritical, BOOLEAN disableWakeEvent);

SetSuspendStateFn PowerSetSuspendState() {
    static SetSuspendStateFn function = nullptr;
    static HMODULE module = nullptr;
    if (!module) {
        // While the load fails, the function stays null and the next call tries again. After a
        // successful load the lookup is not repeated, even if the export was not found.
        module = LoadSystemLibrary("powrprof.dll");
        if (module) Bind(module, function, "SetSuspendState");
    }
    return function;
}

// Flag style: the function is missing.
bool NotBound() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

// Every call into advapi32 and powrprof runs inside the exception guard: an exception raised inside the
// system function (a damaged descriptor, a bad pointer handed through) fails that call alone.
// Flag style: the call's success flag; an exception gives false, with last error 1124 (shown as "Unknown").
template <class Call>
bool Flag(Call&& call) {
    bool ok = false;
    // An ordinary FALSE leaves the last error as the system function set it; only an exception
    // overwrites it. The lambda writes through a reference, so the result survives the guard's
    // return.
    if (!RunGuarded([&] { ok = call() != FALSE; })) {
        SetLastError(WinError::Unknown);
        return false;
    }
    return ok;
}

// Code style: the Windows code the call returns (0 success); an exception gives 1124.
template <class Call>
DWORD Code(Call&& call) {
    DWORD code = WinError::Unknown;
    // An exception leaves the assignment undone, so the answer comes from RunGuarded's result and
    // not from what the call might have returned.
    return RunGuarded([&] { code = call(); }) ? code : WinError::Unknown;
}

// Code style for a function that returns a success flag: 0 or the thread's last error.
template <class Call>
DWORD FlagCode(Call&& call) {
    if (Flag(call)) return ERROR_SUCCESS;
    DWORD error = GetLastError();
    // A call can report failure while the last error is 0, for example the GetAce step in
    // GrantFullAccess when it yields a null entry. Returning that 0 would read as success, so 1124
    // takes its place.
    return error ? error : WinError::Unknown;
}

// GetLengthSid: the length, or 0 when the call ended in an exception (last error 1124).
DWORD SidLength(PSID sid) {
    // The GetLengthSid slot is not tested here; CopyFrom and MakeAllowed both test it before they
    // call. A result of 0 means failure, since even a SID without subauthorities takes 8 bytes.
    DWORD length = 0;
    if (!RunGuarded([&] { length = Advapi().GetLengthSid(sid); })) SetLastError(WinError::Unknown);
    return length;
}

// A token handle, closed on destruction with the last-error code kept.
class TokenHandle {
public:
    TokenHandle() = default;
    TokenHandle(const TokenHandle&) = delete;
    TokenHandle& operator=(const TokenHandle&) = delete;
    ~TokenHandle() { Reset(); }
    // Takes ownership of `value`. Passing the handle already held would close it and then store
    // the closed handle.
    void Reset(HANDLE value = nullptr) {
        if (handle_) {
            LastErrorKeeper keep;
            CloseHandle(handle_);
        }
        handle_ = value;
    }
    // Gives a system function the address to write a new handle to. The old handle is closed
    // first, since the write would otherwise overwrite it and leak it.
    HANDLE* Receive() {
        Reset();
        return &handle_;
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

bool OpenOwnProcessToken(HANDLE process, DWORD access, TokenHandle& token) {
    const SecurityFunctions& f = Advapi();
    if (!f.OpenProcessToken) return NotBound();
    // GetCurrentProcess returns a pseudo handle that needs no closing, so only the token has an
    // owner here.
    HANDLE target = process ? process : GetCurrentProcess();
    HANDLE* receiver = token.Receive();
    return Flag([&] { return f.OpenProcessToken(target, access, receiver); });
}

}  // namespace

// ---- Sid ----

Sid& Sid::operator=(Sid&& other) noexcept {
    // Without this test a self-move would free the SID and then keep the null that Reset left
    // behind.
    if (this != &other) {
        Reset();
        sid_ = other.sid_;
        allocatedBySystem_ = other.allocatedBySystem_;
        other.sid_ = nullptr;
    }
    return *this;
}

void Sid::Reset() {
    if (!sid_) return;
    LastErrorKeeper keep;
    // The two allocators have to be matched: FreeSid takes only what AllocateAndInitializeSid
    // made, while the blocks from MakeWellKnown and CopyFrom come from LocalAlloc.
    if (allocatedBySystem_) {
        if (auto freeSid = Advapi().FreeSid) RunGuarded([&] { freeSid(sid_); });
    } else {
        LocalFree(sid_);
    }
    sid_ = nullptr;
    allocatedBySystem_ = false;
}

bool Sid::MakeWellKnown(int kind) {
    Reset();
    const SecurityFunctions& f = Advapi();
    if (!f.CreateWellKnownSid) return NotBound();
    // The largest size a SID can have, so one call fits whichever kind is asked for and no size
    // query is needed. CreateWellKnownSid writes the length really used back into the variable.
    DWORD size = SECURITY_MAX_SID_SIZE;  // 68 bytes
    PSID block = LocalAlloc(LPTR, size);
    if (!block) return false;
    auto type = static_cast<WELL_KNOWN_SID_TYPE>(kind);
    if (!Flag([&] { return f.CreateWellKnownSid(type, nullptr, block, &size); })) {
        // LocalFree may change the last error, and the caller needs the one from
        // CreateWellKnownSid.
        LastErrorKeeper keep;
        LocalFree(block);
        return false;
    }
    sid_ = block;
    return true;
}

bool Sid::MakeAdministrators() {
    Reset();
    const SecurityFunctions& f = Advapi();
    if (!f.AllocateAndInitializeSid) return NotBound();
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;  // 0, 0, 0, 0, 0, 5
    PSID made = nullptr;
    // The count of 2 says that just the first two subauthorities are used, which gives
    // S-1-5-32-544. Its length is 8 + 2 * 4 = 16 bytes.
    if (!Flag([&] {
            return f.AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                              0, 0, 0, &made);
        })) {
        return false;
    }
    sid_ = made;
    allocatedBySystem_ = true;
    return true;
}

bool Sid::CopyFrom(PSID other) {
    // The old SID is freed before the new one is read, so `other` must not be the pointer this
    // object holds. After any failure below, the object is empty.
    Reset();
    if (!other) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const SecurityFunctions& f = Advapi();
    if (!f.GetLengthSid || !f.CopySid) return NotBound();
    DWORD length = SidLength(other);
    if (length == 0) return false;
    PSID block = LocalAlloc(LPTR, length);
    if (!block) return false;
    if (!Flag([&] { return f.CopySid(length, block, other); })) {
        LastErrorKeeper keep;
        LocalFree(block);
        return false;
    }
    sid_ = block;
    return true;
}

// ---- AccessList ----

void AccessList::Reset() {
    {
        LastErrorKeeper keep;
        // Both blocks can be present at once, after a fetch followed by Adopt: the adopted list is
        // freed on its own and the fetched one goes with its descriptor.
        if (list_ && ownsList_) LocalFree(list_);
        if (descriptor_) LocalFree(descriptor_);
    }
    list_ = nullptr;
    ownsList_ = false;
    descriptor_ = nullptr;
    selector_ = DACL_SECURITY_INFORMATION;
}

bool AccessList::MakeAllowed(uint32_t mask, PSID sid) {
    Reset();
    if (!sid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const SecurityFunctions& f = Advapi();
    if (!f.GetLengthSid || !f.InitializeAcl || !f.AddAccessAllowedAce) return NotBound();
    // List header 8 bytes, then the entry: header 4, mask 4, the SID.
    DWORD sidLength = SidLength(sid);
    if (sidLength == 0) return false;
    // For the 16-byte Administrators SID this gives 8 + 8 + 16 = 32 bytes. SID lengths are 8 plus
    // a multiple of 4, so the sum is already aligned to 4 as InitializeAcl requires, and no
    // rounding is needed.
    DWORD size = sidLength + 16;
    auto list = static_cast<PACL>(LocalAlloc(LPTR, size));
    if (!list) return false;
    // Stored before the list is initialised, so that Reset can free it when one of the two steps
    // below fails.
    list_ = list;
    ownsList_ = true;
    if (!Flag([&] { return f.InitializeAcl(list, size, ACL_REVISION); }) ||
        FlagCode([&] { return f.AddAccessAllowedAce(list, ACL_REVISION, mask, sid); }) != ERROR_SUCCESS) {
        Reset();
        return false;
    }
    return true;
}

// On failure the object stays empty. Success can still leave Get() null, because an object may
// have no DACL at all, so callers have to test the list before reading entries.
DWORD AccessList::FetchNamed(const char* path, int objectType) {
    Reset();
    if (!path) return ERROR_INVALID_PARAMETER;
    const SecurityFunctions& f = Advapi();
    if (!f.GetNamedSecurityInfoA) return ERROR_DLL_NOT_FOUND;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = Code([&] {
        return f.GetNamedSecurityInfoA(const_cast<char*>(path), static_cast<SE_OBJECT_TYPE>(objectType),
                                       DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr, &descriptor);
    });
    if (code != ERROR_SUCCESS) return code;
    list_ = list;  // points into the descriptor
    descriptor_ = descriptor;
    return ERROR_SUCCESS;
}

void AccessList::Adopt(PACL list) {
    // A list adopted on its own replaces only the list: the fetched descriptor (if any) stays until Reset.
    if (list_ && ownsList_) LocalFree(list_);
    list_ = list;
    // Adopting null leaves the object without a list and with nothing to free.
    ownsList_ = list != nullptr;
}

// ---- SecurityDescriptor ----

void SecurityDescriptor::Reset() {
    if (descriptor_) {
        LastErrorKeeper keep;
        LocalFree(descriptor_);
    }
    descriptor_ = nullptr;
}

bool SecurityDescriptor::Make() {
    Reset();
    const SecurityFunctions& f = Advapi();
    if (!f.InitializeSecurityDescriptor) return NotBound();
    descriptor_ = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (!descriptor_) return false;
    // Initialising makes an absolute descriptor with no owner, group or lists. The setters below
    // then store pointers in it, which is why Reset frees this one block and leaves the SIDs and
    // the list to their own holders.
    if (!Flag([&] { return f.InitializeSecurityDescriptor(descriptor_, SECURITY_DESCRIPTOR_REVISION); })) {
        Reset();
        return false;
    }
    return true;
}

bool SecurityDescriptor::SetDacl(PACL list) {
    if (!descriptor_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const SecurityFunctions& f = Advapi();
    if (!f.SetSecurityDescriptorDacl) return NotBound();
    // With the present flag TRUE, a null list means unrestricted access, whereas a list without
    // entries denies everyone. Callers must therefore not pass the null result of a failed step.
    return Flag([&] { return f.SetSecurityDescriptorDacl(descriptor_, TRUE, list, FALSE); });
}

bool SecurityDescriptor::SetOwner(PSID sid) {
    if (!descriptor_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const SecurityFunctions& f = Advapi();
    if (!f.SetSecurityDescriptorOwner) return NotBound();
    // The descriptor keeps the pointer, not a copy, so the Sid behind it has to live as long as
    // the descriptor is used. The same holds for SetGroup.
    return Flag([&] { return f.SetSecurityDescriptorOwner(descriptor_, sid, FALSE); });
}

bool SecurityDescriptor::SetGroup(PSID sid) {
    if (!descriptor_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const SecurityFunctions& f = Advapi();
    if (!f.SetSecurityDescriptorGroup) return NotBound();
    return Flag([&] { return f.SetSecurityDescriptorGroup(descriptor_, sid, FALSE); });
}

bool SecurityDescriptor::IsValid() const {
    if (!descriptor_) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const SecurityFunctions& f = Advapi();
    if (!f.IsValidSecurityDescriptor) return NotBound();
    return Flag([&] { return f.IsValidSecurityDescriptor(descriptor_); });
}

// ---- Services ----

bool EnablePrivilege(const char* name, bool enable, HANDLE process) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const SecurityFunctions& f = Advapi();
    if (!f.LookupPrivilegeValueA || !f.AdjustTokenPrivileges) return NotBound();
    TokenHandle token;
    // Adjusting needs the first right; the query right goes with it as AdjustTokenPrivileges may
    // have to read the token's state. The token closes when this function returns, and TokenHandle
    // keeps the last error over that, so a caller can still see ERROR_NOT_ALL_ASSIGNED.
    if (!OpenOwnProcessToken(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token)) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!Flag([&] { return f.LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid); })) return false;
    // Succeeds also when the privilege is not held: the last error is then ERROR_NOT_ALL_ASSIGNED.
    return Flag([&] {
        return f.AdjustTokenPrivileges(token.Get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr);
    });
}

bool IsAdministrator(bool assumed) {
    const SecurityFunctions& f = Advapi();
    if (!f.OpenThreadToken || !f.OpenProcessToken || !f.DuplicateToken || !f.AccessCheck) return assumed;
    TokenHandle token;
    // The thread's own token when it impersonates, else the process token.
    constexpr DWORD access = TOKEN_DUPLICATE | TOKEN_QUERY;
    HANDLE* receiver = token.Receive();
    // TRUE opens the token with the rights of the process, so that a thread impersonating a weaker
    // account can still open its own token. ERROR_NO_TOKEN is the normal result for a thread that
    // does not impersonate; another error leaves the question open and gives `assumed`.
    if (!Flag([&] { return f.OpenThreadToken(GetCurrentThread(), access, TRUE, receiver); })) {
        if (GetLastError() != ERROR_NO_TOKEN) return assumed;
        receiver = token.Receive();
        if (!Flag([&] { return f.OpenProcessToken(GetCurrentProcess(), access, receiver); })) return assumed;
    }
    // AccessCheck needs an impersonation token.
    TokenHandle impersonation;
    HANDLE* copy = impersonation.Receive();
    if (!Flag([&] { return f.DuplicateToken(token.Get(), SecurityImpersonation, copy); })) return assumed;

    // Builds a descriptor that lets in the Administrators group alone, then asks the system
    // whether the token would get access. This follows the token's real state: when the group is
    // present for denial only, as in a filtered administrator token, the answer is false.
    Sid administrators;
    SecurityDescriptor descriptor;
    AccessList list;
    if (!administrators.MakeAdministrators() || !descriptor.Make()) return assumed;
    if (!list.MakeAllowed(3, administrators.Get())) return assumed;
    if (!descriptor.SetDacl(list.Get())) return assumed;
    descriptor.SetGroup(administrators.Get());  // results ignored: the DACL alone decides
    descriptor.SetOwner(administrators.Get());
    if (!descriptor.IsValid()) return assumed;

    // Generic read 1, write 2, execute 8, all 0xB; the entry grants 3, the check asks for 1.
    GENERIC_MAPPING mapping = {1, 2, 8, 0xB};
    // Room for a PRIVILEGE_SET with one entry: 4 for the count, 4 for the control flags and 12 for
    // a LUID with its attributes.
    alignas(8) BYTE privilegeBuffer[20] = {};
    DWORD privilegeLength = sizeof privilegeBuffer;
    DWORD granted = 0;
    BOOL status = FALSE;
    // Each step's system calls run guarded, so an exception anywhere in them also answers `assumed`.
    auto privilegeSet = reinterpret_cast<PPRIVILEGE_SET>(privilegeBuffer);
    if (!Flag([&] {
            return f.AccessCheck(descriptor.Get(), impersonation.Get(), 1, &mapping, privilegeSet, &privilegeLength,
                                 &granted, &status);
        }))
        return assumed;
    // AccessCheck's return value says whether the test could run; `status` holds the answer. A
    // refusal is thus a definite false and not `assumed`.
    return status != FALSE;
}

DWORD TakeOwnership(const char* path, int objectType) {
    if (!path) return ERROR_INVALID_PARAMETER;
    const SecurityFunctions& f = Advapi();
    if (!f.SetNamedSecurityInfoA) return ERROR_DLL_NOT_FOUND;
    // Declared outside the block because the SID is needed after the token and the buffer are
    // gone. Each failure inside the block is reported as ERROR_NO_TOKEN, whatever the cause.
    Sid user;
    {
        TokenHandle token;
        if (!f.GetTokenInformation || !OpenOwnProcessToken(nullptr, TOKEN_ALL_ACCESS, token)) return ERROR_NO_TOKEN;
        // First call for the size, then into a buffer of that size.
        HANDLE handle = token.Get();
        DWORD size = 0;
        // This call is expected to fail for lack of a buffer, so its result is ignored and only
        // the size it wrote counts.
        Flag([&] { return f.GetTokenInformation(handle, TokenUser, nullptr, 0, &size); });
        if (size < 8) return ERROR_NO_TOKEN;
        UniqueLocal<> buffer(LocalAlloc(LPTR, size));
        if (!buffer) return ERROR_NO_TOKEN;
        void* information = buffer.Get();
        // The SID pointer in TOKEN_USER points into the same buffer, so the copy has to be made
        // before the buffer is released.
        bool ok = Flag([&] { return f.GetTokenInformation(handle, TokenUser, information, size, &size); }) &&
                  user.CopyFrom(static_cast<TOKEN_USER*>(information)->User.Sid);
        buffer.Reset();
        if (!ok) return ERROR_NO_TOKEN;
    }
    // Results are not checked: without the privileges the call below may still succeed on an
    // object the user has enough rights to, and otherwise its code tells the caller why.
    EnablePrivilege("SeTakeOwnershipPrivilege", true);
    EnablePrivilege("SeRestorePrivilege", true);
    PSID owner = user.Get();
    DWORD code = Code([&] {
        return f.SetNamedSecurityInfoA(const_cast<char*>(path), static_cast<SE_OBJECT_TYPE>(objectType),
                                       OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr);
    });
    // The Windows code is already held in `code`, so the last error that these calls change does
    // not matter.
    EnablePrivilege("SeRestorePrivilege", false);
    EnablePrivilege("SeTakeOwnershipPrivilege", false);
    return code;
}

DWORD GrantFullAccess(const char* path, int objectType) {
    if (!path || !*path) return ERROR_INVALID_PARAMETER;
    // Comes first because an owner may change the DACL even when the list itself gives no such
    // right; the fetch and the writes below can depend on that.
    TakeOwnership(path, objectType);  // may fail without the right to take ownership: the grant goes on
    const SecurityFunctions& f = Advapi();
    if (!f.SetNamedSecurityInfoA || !f.SetEntriesInAclA) return ERROR_DLL_NOT_FOUND;
    AccessList current;
    DWORD code = current.FetchNamed(path, objectType);
    if (code != ERROR_SUCCESS) return code;

    // Remove the access-denied entries, last to first so the indexes of the rest stay valid.
    int removed = 0;
    ACL_SIZE_INFORMATION size = {};
    // Points into the descriptor owned by `current`, which therefore has to live until the last
    // write. It may be null, and then there is nothing to strip.
    PACL dacl = current.Get();
    if (dacl && f.GetAclInformation && f.GetAce && f.DeleteAce &&
        FlagCode([&] { return f.GetAclInformation(dacl, &size, sizeof size, AclSizeInformation); }) == 0) {
        // With AceCount 3 the loop visits 2, 1, 0, and with 0 it does not run. Testing before the
        // decrement keeps the unsigned index from wrapping inside the body. An entry that cannot
        // be read or deleted is skipped.
        for (DWORD i = size.AceCount; i-- > 0;) {
            // The entry's type is read inside the guard too: it lies in memory the system handed back.
            BYTE type = 0;
            if (FlagCode([&] {
                    void* entry = nullptr;
                    if (!f.GetAce(dacl, i, &entry) || !entry) return FALSE;
                    type = static_cast<ACE_HEADER*>(entry)->AceType;
                    return TRUE;
                }) != 0)
                continue;
            if (type != ACCESS_DENIED_ACE_TYPE) continue;
            // Changes just the copy in memory. The object itself changes when a list is written
            // back.
            if (FlagCode([&] { return f.DeleteAce(dacl, i); }) == 0) ++removed;
        }
    }
    // Used when the grant cannot be built: the denials already removed are still written to the
    // object, and the caller gets the error of the step that failed, not the result of this write.
    auto writeStripped = [&] {
        if (removed > 0)
            Code([&] {
                return f.SetNamedSecurityInfoA(const_cast<char*>(path), static_cast<SE_OBJECT_TYPE>(objectType),
                                               DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
            });
    };

    Sid everyone;
    if (!everyone.MakeWellKnown(WinWorldSid)) {
        writeStripped();
        return ERROR_NO_SUCH_GROUP;
    }
    EXPLICIT_ACCESS_A entry = {};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = GRANT_ACCESS;
    // Files and subfolders of a folder inherit the entry.
    entry.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // With TRUSTEE_IS_SID this field carries the SID pointer, despite its string type. `everyone`
    // has to stay alive until SetEntriesInAclA has read it.
    entry.Trustee.ptstrName = static_cast<char*>(everyone.Get());
    PACL merged = nullptr;
    // Makes a new list from `dacl` plus the entry and leaves `dacl` as it was. A null `dacl` gives
    // a list that holds this entry alone.
    code = Code([&] { return f.SetEntriesInAclA(1, &entry, dacl, &merged); });
    if (code != ERROR_SUCCESS) {
        writeStripped();
        return code;
    }
    AccessList result;
    // Hands the new list to a holder that frees it after the write below, whether or not that
    // write succeeds.
    result.Adopt(merged);
    PACL granted = result.Get();
    return Code([&] {
        return f.SetNamedSecurityInfoA(const_cast<char*>(path), static_cast<SE_OBJECT_TYPE>(objectType),
                                       DACL_SECURITY_INFORMATION, nullptr, nullptr, granted, nullptr);
    });
}

namespace {

// Whether the path names an existing object of the kind; one that exists but refuses access counts.
bool ObjectExists(const char* path, bool folder) {
    DWORD attributes = GetFileAttributesA(path);
    // When access is denied the attributes are unknown, so the kind cannot be checked and the path
    // passes as either a file or a folder. Such objects must get through, since they are the ones
    // that need the grant.
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_ACCESS_DENIED;
    return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

}  // namespace

DWORD GrantFolderAccess(const char* path) {
    if (!path || !*path) return ERROR_INVALID_PARAMETER;
    // A path that names a file fails here too, with the same code as a missing folder.
    if (!ObjectExists(path, true)) return ERROR_PATH_NOT_FOUND;
    return GrantFullAccess(path, SE_FILE_OBJECT);
}

DWORD GrantFileAccess(const char* path) {
    if (!path || !*path) return ERROR_INVALID_PARAMETER;
    // A folder fails this test as well and is reported as a missing file.
    if (!ObjectExists(path, false)) return ERROR_FILE_NOT_FOUND;
    return GrantFullAccess(path, SE_FILE_OBJECT);
}

bool InitComSecurity(String& errorText) {
    struct Needed {
        int kind;
        const char* failure;
    };
    // In the order of the access list.
    static const Needed kSids[5] = {
        {WinBuiltinAdministratorsSid, "Unable to create admin SID."},
        {WinLocalServiceSid, "Unable to create local service SID."},
        {WinNetworkServiceSid, "Unable to create network service SID."},
        {WinSelfSid, "Unable to create self SID."},
        {WinLocalSystemSid, "Unable to create local system SID."},
    };
    // Declared before the list and the descriptor, so the SIDs outlive both: the entries and the
    // descriptor hold plain pointers to them.
    Sid sids[5];
    for (int i = 0; i < 5; ++i)
        if (!sids[i].MakeWellKnown(kSids[i].kind)) {
            errorText = kSids[i].failure;
            return false;
        }
    EXPLICIT_ACCESS_A entries[5] = {};
    for (int i = 0; i < 5; ++i) {
        entries[i].grfAccessPermissions = 3;  // COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = NO_INHERITANCE;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
        entries[i].Trustee.ptstrName = static_cast<char*>(sids[i].Get());
    }
    const SecurityFunctions& f = Advapi();
    PACL merged = nullptr;
    // A null old list makes SetEntriesInAclA build a fresh one from the five entries, so accounts
    // outside them get no access.
    if (!f.SetEntriesInAclA ||
        Code([&] { return f.SetEntriesInAclA(5, entries, nullptr, &merged); }) != ERROR_SUCCESS) {
        errorText = "Unable to create ACL.";
        return false;
    }
    AccessList list;
    list.Adopt(merged);
    SecurityDescriptor descriptor;
    if (!descriptor.Make()) {
        errorText = "Unable to create security descriptor.";
        return false;
    }
    // The Administrators SID, first in kSids, also serves as owner and group, so reordering that
    // table would change both. COM wants the two set in a descriptor passed to
    // CoInitializeSecurity.
    if (!descriptor.SetOwner(sids[0].Get())) {
        errorText = "Unable to set owner.";
        return false;
    }
    if (!descriptor.SetGroup(sids[0].Get())) {
        errorText = "Unable to set group.";
        return false;
    }
    if (!descriptor.SetDacl(list.Get())) {
        errorText = "Unable to set ACL.";
        return false;
    }
    using CoInitializeSecurityFn = decltype(&::CoInitializeSecurity);
    CoInitializeSecurityFn initialize = nullptr;
    if (HMODULE ole = LoadSystemLibrary("ole32.dll"))
        Bind(ole, initialize, "CoInitializeSecurity");
    // The result if the library or the function is missing. It then takes the ordinary failure
    // path, with code 1157 (0x485) shown as 0x80070485.
    HRESULT result = HRESULT_FROM_WIN32(ERROR_DLL_NOT_FOUND);
    bool raised = false;
    if (initialize) {
        PSECURITY_DESCRIPTOR security = descriptor.Get();
        raised = !RunGuarded([&] {
            // COM accepts this call once per process and fails it if security has already been
            // set, even implicitly by earlier COM use, so it has to run early. The -1 lets COM
            // choose the authentication services. Calls are encrypted, and servers may identify
            // this process but not act for it.
            result = initialize(security, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_DISABLE_AAA | EOAC_NO_CUSTOM_MARSHAL, nullptr);
        });
    }
    if (raised || FAILED(result)) {
        // An exception inside COM reads as code 1124: "Error 0x00000464: Unknown".
        uint32_t code = raised ? WinError::Unknown : static_cast<uint32_t>(result);
        errorText.AssignFormat("Error 0x%08X: %s", code, SecurityErrorText(code));
        return false;
    }
    return true;
}

DWORD ExitWindowsFlags(int kind, int options, bool vistaOrLater) {
    // One of the two force flags is always set, so a known kind never gives 0, not even LogOff,
    // whose own flag is 0. Restart gives 2 | 0x10 = 0x12, or 2 | 4 = 6 with ExitForce. This lets
    // ExitSystem read 0 as an unknown kind.
    DWORD force = (options & ExitForce) ? EWX_FORCE : EWX_FORCEIFHUNG;
    switch (static_cast<ExitKind>(kind)) {
        case ExitKind::Shutdown: return EWX_SHUTDOWN | force;
        case ExitKind::PowerOff: return EWX_POWEROFF | force;
        case ExitKind::Restart: return EWX_REBOOT | force;
        case ExitKind::LogOff: return EWX_LOGOFF | force;
        case ExitKind::RestartApplications:
            // EWX_RESTARTAPPS (0x40) is known from Windows NT 6.0 on.
            return (vistaOrLater ? 0x40 : EWX_REBOOT) | force;
        default: return 0;
    }
}

bool ExitSystem(int kind, int options, DWORD reason) {
    // Clears what an earlier call left, so that a code read afterwards belongs to this request.
    SetLastError(0);
    // Suspending does not go through ExitWindowsEx, so these two kinds branch off before the flags
    // are worked out; ExitWindowsFlags would give 0 for them.
    if (kind == static_cast<int>(ExitKind::Sleep) || kind == static_cast<int>(ExitKind::Hibernate)) {
        SetSuspendStateFn suspend = PowerSetSuspendState();
        if (!suspend) return NotBound();
        BOOLEAN hibernate = kind == static_cast<int>(ExitKind::Hibernate);
        BOOLEAN force = (options & ExitForce) != 0;
        BOOLEAN noWake = (options & ExitDisableWakeEvents) != 0;
        return Flag([&] { return suspend(hibernate, force, noWake); });
    }
    // GetVersion: the major version in the low byte, the high bit set on Windows 9x.
    DWORD version = GetVersion();
    // Version 6.1 has 6 in the low byte and 1 in the next, so it passes. Later systems may report
    // 6.2 to a program whose manifest does not name them, which passes too.
    bool vistaOrLater = (version & 0x80000000u) == 0 && LOBYTE(LOWORD(version)) >= 6;
    DWORD flags = ExitWindowsFlags(kind, options, vistaOrLater);
    if (flags == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The result is ignored: if the privilege cannot be enabled, ExitWindowsEx fails and its error
    // reaches the caller.
    EnablePrivilege("SeShutdownPrivilege", true);
    bool ok = ExitWindowsEx(flags, reason) != FALSE;
    // Created after ExitWindowsEx so that it holds that call's error; switching the privilege off
    // would otherwise replace it before the caller reads it. A true result means the shutdown has
    // begun, not that it is complete.
    LastErrorKeeper keep;
    EnablePrivilege("SeShutdownPrivilege", false);
    return ok;
}

String SecurityErrorText(DWORD code) {
    if (const char* fixed = FixedErrorText(code)) return String(fixed);
    char* text = nullptr;
    // With the allocate flag the system writes a buffer pointer to the address given, hence the
    // cast of `&text`. Inserts such as %1 stay in the text, as no arguments are supplied for them.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // Frees the system's buffer on return, after the text has been copied. For a code the system
    // does not know, `n` is 0 and the result is an empty string.
    const UniqueLocal<char*> owned(text);
    String result;
    if (n && text) {
        result.Assign(text, static_cast<int>(n));
        result.TrimRight();
    }
    return result;
}
