// The registry access layer: a key object that opens or creates keys and descends into subkeys and back,
// typed readers and writers of values, deletion of values and of whole key trees, both path syntaxes
// (core/registry_path.h), and the operations that act on one relative key in the hive of every user profile
// (the "\HKAU\" form).
//
// Key paths and subkey names are paths in either form (core/path_rules.h) and reach the registry through the wide
// functions: a key named beyond the ANSI code page is given in the "|" form, and enumerated names come back in it.
//
// Keys are created with default, inherited security: the layer never gives a key a DACL of its own, so a key
// under HKLM stays writable only by those its parent lets write. Grants that the installation data asks for
// are made explicitly through core/win/security.h.
//
// Results: booleans or the small codes below, with the Windows last-error code left set (ERROR_INVALID_HANDLE
// when no key is open, ERROR_INVALID_PARAMETER for missing input, ERROR_BAD_PATHNAME for an unknown root).
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/registry_path.h"
#include "core/string.h"
#include "core/win/win32.h"

// Open results.
constexpr int RegistryOpenFailed = 0;
constexpr int RegistryOpenedExisting = 1;
constexpr int RegistryCreatedNew = 2;
// Delete results.
constexpr int RegistryDeleted = 1;
constexpr int RegistryNotFound = 2;
constexpr int RegistryDeleteFailed = 3;
constexpr int RegistryNotEmpty = 4;
constexpr int RegistryBadRoot = 5;

// Values larger than this are refused by the reader.
constexpr uint32_t RegistryMaxValueSize = 1024 * 1024;

// The HKEY of a root (null for None).
HKEY RegistryRootHandle(RegistryRoot root);

// An opened key (or a predefined root), closed on destruction with the last-error code kept. Predefined
// roots are never closed.
class RegistryHandle {
public:
    RegistryHandle() = default;
    explicit RegistryHandle(HKEY key) : key_(key) {}
    RegistryHandle(const RegistryHandle&) = delete;
    RegistryHandle& operator=(const RegistryHandle&) = delete;
    RegistryHandle(RegistryHandle&& other) noexcept : key_(other.Release()) {}
    RegistryHandle& operator=(RegistryHandle&& other) noexcept;
    ~RegistryHandle() { Reset(); }
    HKEY Get() const { return key_; }
    HKEY Release();
    void Reset(HKEY key = nullptr);
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

// A value as read: text (REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_MULTI_SZ: the stored bytes) or a number
// (REG_DWORD).
struct RegistryValue {
    uint32_t type = 0;
    bool isNumber = false;
    uint32_t number = 0;
    String text;
};

// The interface of hierarchical settings stores that the key implements.
class SettingsStore {
public:
    // Goes to a path whose components are separated by Separator(); a leading separator first goes to the root.
    virtual bool GoTo(const String& path);
    virtual bool GoToRoot() = 0;
    // Writes `value` when the store is writable, else reads it.
    virtual bool Exchange(const String& name, String& value) = 0;
    virtual bool GoUp() = 0;
    virtual bool Unsupported() { return false; }
    virtual bool GoInto(const String& name) = 0;
    virtual char Separator() const { return '\\'; }

protected:
    ~SettingsStore() = default;
};

class RegistryKey final : public SettingsStore {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    ~RegistryKey() { CloseAll(); }

    // ---- Opening and navigation ----
    // Opens (option RegistryOpenOnly) or opens/creates `subkey` under the root. Without RegistryReplaceCurrent
    // the current key is pushed and comes back with Close. Returns RegistryOpenFailed, RegistryOpenedExisting
    // or RegistryCreatedNew. With RegistryShowErrorBox a failure shows the "Registry Error" box.
    int Open(RegistryRoot root, const String& subkey, int options = 0, uint32_t access = RegistryAccessReadWrite);
    int Open(HKEY root, const String& rootText, const String& subkey, int options, uint32_t access);
    // "\HKLM\Software\..." (or "\HKLM" alone for the root itself); anything else fails with ERROR_BAD_PATHNAME.
    int OpenPath(const String& path, int options = 0, uint32_t access = RegistryAccessReadWrite);
    // Relative to the current key; without one ERROR_INVALID_HANDLE.
    int OpenSubkey(const String& name, int options = 0, uint32_t access = RegistryAccessReadWrite);
    // Closes the current key and returns to the one pushed before it.
    void Close();
    void CloseAll();
    bool IsOpen() const { return key_.Get() != nullptr; }
    HKEY Handle() const { return key_.Get(); }
    // "HKEY_CURRENT_USER\Software\Brackwater\": the root's long name and the subkey path, for messages.
    const String& PathText() const { return path_; }
    // Keys pushed under the current one.
    int Depth() const { return stack_.Count(); }
    void SetWritable(bool writable) { writable_ = writable; }

    // Opens with KEY_READ (readOnly) or KEY_ALL_ACCESS and closes at once.
    static bool KeyExists(RegistryRoot root, const String& path, bool readOnly, uint32_t view = 0);

    // ---- The settings-store interface ----
    bool GoToRoot() override { return false; }
    bool Exchange(const String& name, String& value) override;
    bool GoUp() override;
    bool GoInto(const String& name) override;

    // ---- Reading ----
    // REG_SZ/REG_EXPAND_SZ/REG_BINARY/REG_MULTI_SZ as text (string types lose their trailing NULs unless
    // RegistryKeepTrailingNuls), REG_DWORD of exactly 4 bytes as a number; other types and values over 1 MiB
    // fail. With RegistryValueRequired a missing value ends the process with the required-value message.
    bool ReadValue(const String& name, RegistryValue& value, int options = 0);
    String ReadText(const String& name, const String& defaultValue = String(), int options = 0);
    int32_t ReadNumber(const String& name, int32_t defaultValue = 0, int options = 0);
    double ReadFloat(const String& name, double defaultValue = 0, int options = 0);
    bool ReadBool(const String& name, bool defaultValue = false, int options = 0);
    // A REG_MULTI_SZ value as its items (empty items kept); other types give false.
    bool ReadList(const String& name, Array<String>& items, int options = 0);
    bool ValueExists(const String& name, int options = 0);
    // "\ROOT\key\value": the key opened read-only, the value read as text; empty when anything fails.
    static String ReadTextAtPath(const String& path, uint32_t view = 0, int options = 0);
    static String ReadTextAtPath(RegistryRoot root, const String& keyAndValue, uint32_t view = 0);

    // ---- Writing ----
    bool WriteRaw(const String& name, uint32_t type, const void* data, uint32_t size, int options = 0);
    bool WriteText(const String& name, const String& text, int options = 0);
    bool WriteNumber(const String& name, uint32_t value, int options = 0);
    bool WriteBool(const String& name, bool value, int options = 0);
    bool WriteFloat(const String& name, double value, int options = 0);
    bool WriteList(const String& name, const Array<String>& items, int options = 0);
    // "\ROOT\key\value": the key opened or created, the text written.
    static bool WriteTextAtPath(const String& path, const String& text, int options = 0, uint32_t view = 0);

    // ---- Deleting ----
    // RegistryDeleted, RegistryNotFound (also without a current key), RegistryDeleteFailed.
    int DeleteValue(const String& name, int options = 0);
    // A subkey of the current key with its whole tree, or with RegistryDeleteIfEmpty only when empty
    // (RegistryNotEmpty otherwise). `access` contributes its view bits.
    int DeleteSubkey(const String& name, int options = 0, uint32_t access = 0);
    // RegistryNotFound when there were none, RegistryDeleted when all went, RegistryDeleteFailed when any failed.
    int DeleteAllSubkeys(uint32_t access = 0);
    static int DeleteKey(RegistryRoot root, const String& parent, const String& name, int options = 0,
                         uint32_t access = 0);
    // The path split at its last backslash.
    static int DeleteKey(RegistryRoot root, const String& path, int options = 0, uint32_t access = 0);
    // A path in the flexible syntax; an unknown root gives RegistryBadRoot and ERROR_BAD_PATHNAME.
    static int DeleteKey(const String& path, int options = 0, uint32_t access = 0);

    // ---- Queries ----
    bool IsEmpty();
    bool HasSubkeys();
    // Appends the subkey names in index order; -1 on failure.
    int EnumerateSubkeys(Array<String>& names);
    int EnumerateValues(Array<String>& names);

    // ---- All users: under HKEY_USERS\<SID> of every profile listed in ProfileList ----
    static bool CreateKeyForAllUsers(const String& path, uint32_t access = 0);
    static bool WriteValueForAllUsers(const String& path, const String& name, uint32_t type, const void* data,
                                      uint32_t size, uint32_t access = 0);
    static bool DeleteValueForAllUsers(const String& path, const String& name, int options = 0,
                                       uint32_t access = 0);
    static bool DeleteKeyForAllUsers(const String& path, int options = 0, uint32_t access = 0);
    // The SIDs of ProfileList; false when there is no list.
    static bool ProfileSids(Array<String>& sids);

private:
    struct Parent {
        RegistryHandle key;
        String path;
    };
    void Push(HKEY key, const String& path, int options);
    int DeleteTree(HKEY parent, const String& name, uint32_t view);

    RegistryHandle key_;
    String path_;
    Vector<Parent> stack_;
    bool writable_ = false;
};

// With RegistryShowErrorBox: the system's text for the last error in a box captioned "Registry Error".
void ShowRegistryError(int options);

// The function through which keys are created (RegCreateKeyExW unless replaced). Wine ignores the security
// attributes of a new key, so the tests watch the attributes the layer passes at this seam. Returns the
// function it replaces; null restores RegCreateKeyExW.
using RegistryCreateKeyFunction = decltype(&RegCreateKeyExW);
RegistryCreateKeyFunction SetRegistryCreateKeyFunction(RegistryCreateKeyFunction function);

// The program name of the required-value message ("... is required by %s ..."); the module's file name
// until set.
void SetRegistryProgramName(const String& name);
