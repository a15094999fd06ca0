// Registry path syntax: the roots and their names, the bracketed form of the installation data ("\HKLM\..."),
// the flexible form ("HKEY_CURRENT_USER\...", "\HKCU\...", "hkcu\..."), the all-users prefix "\HKAU\",
// and the option and access bits that the registry layer shares with its callers. Plain data: the root is
// an enum, which the Windows layer turns into its HKEY.
#pragma once

#include <cstdint>

#include "core/string.h"

enum class RegistryRoot : uint8_t {
    None = 0,
    LocalMachine,
    CurrentUser,
    ClassesRoot,
    Users,
    CurrentConfig,
    DynData,
};

struct RegistryRootNames {
    RegistryRoot root;
    const char* longName;      // "HKEY_LOCAL_MACHINE"
    const char* abbreviation;  // "HKLM"
};
// The root table, in its order: HKLM, HKCU, HKCR, HKU, HKCC, HKDD.
constexpr int RegistryRootCount = 6;
const RegistryRootNames& RegistryRootEntry(int index);
// "HKEY_LOCAL_MACHINE" ..., "" for None.
const char* RegistryRootLongName(RegistryRoot root);
const char* RegistryRootAbbreviation(RegistryRoot root);
// The path text of a key as the registry layer shows it in messages: the root's long name, a backslash,
// the subkey path and a trailing backslash ("HKEY_CURRENT_USER\Software\Brackwater\").
String RegistryKeyPathText(RegistryRoot root, const String& subkey);

// ---- Access masks and the view bits ----
constexpr uint32_t RegistryAccessRead = 0x20019;          // KEY_READ
constexpr uint32_t RegistryAccessQueryRead = 0x20009;     // query values and enumerate, for reading a value by path
constexpr uint32_t RegistryAccessWrite = 0x20006;         // KEY_WRITE
constexpr uint32_t RegistryAccessReadWrite = 0x2000F;     // read, set values, create subkeys
constexpr uint32_t RegistryAccessDelete = 0x3000F;        // the same with DELETE, for deleting trees
constexpr uint32_t RegistryAccessAll = 0xF003F;           // KEY_ALL_ACCESS
constexpr uint32_t RegistryView64 = 0x100;                // KEY_WOW64_64KEY
constexpr uint32_t RegistryView32 = 0x200;                // KEY_WOW64_32KEY
constexpr uint32_t RegistryViewBits = RegistryView64 | RegistryView32;
// The view bits of an access mask, carried over into the masks the layer builds itself.
inline uint32_t RegistryViewOf(uint32_t access) {
    return access & RegistryViewBits;
}

// ---- Options ----
// Open and delete options.
constexpr int RegistryReplaceCurrent = 0x1;   // replace the current key instead of pushing it
constexpr int RegistryShowErrorBox = 0x10;    // show the "Registry Error" box on failure
constexpr int RegistryDeleteIfEmpty = 0x20;   // delete a key only if it is empty
constexpr int RegistryOpenOnly = 0x40;        // never create
constexpr int RegistryDefaultSecurity = 0x800;  // create with default security
constexpr int RegistryDeleteEmptyKey = 0x4000;  // all-users value deletion: delete the key too when empty
// Value write options.
constexpr int RegistryDeleteWhenEmpty = 0x8;  // an empty text or a zero number deletes the value
constexpr int RegistryWriteBinary = 0x80;     // REG_BINARY
constexpr int RegistryWriteExpand = 0x100;    // REG_EXPAND_SZ
constexpr int RegistryQuoteItems = 0x400;     // multi-string writer: each item in double quotes
constexpr int RegistryUtf8Name = 0x1000;      // the value name is UTF-8 (wide functions are used)
// The text is a path in either form (or a command line that names one): a "|" path is written as UTF-16, and
// read as UTF-16 it comes back in the "|" form when the code page lacks one of its characters.
constexpr int RegistryPathText = 0x8000;
// Value read options.
constexpr int RegistryValueRequired = 0x2;    // a missing value is fatal
constexpr int RegistryUnquoteItems = 0x200;   // multi-string reader: strip one pair of quotes per item
constexpr int RegistryKeepTrailingNuls = 0x2000;  // REG_SZ / REG_EXPAND_SZ keep their trailing NULs

// ---- Parsed paths ----
struct RegistryPath {
    RegistryRoot root = RegistryRoot::None;
    bool allUsers = false;   // "\HKAU\": the path applies under HKEY_USERS\<SID> of every profile
    String subkey;           // without leading or trailing backslash
    String valueName;        // for the forms that end in a value (or a last key name)
    uint32_t view = 0;       // RegistryView64 / RegistryView32, from the access mask the caller gives
};

// The bracketed form: "\HKLM\" ... "\HKDD\" (letter case ignored) followed by the subkey path, or the bracketed
// form without its trailing backslash alone ("\HKLM": the root itself). False for anything else, which the
// registry layer reports as ERROR_BAD_PATHNAME.
bool ParseBracketedKeyPath(const String& path, RegistryRoot& root, String& subkey);
// The bracketed form naming a value: "\ROOT\key\value", split at the last backslash. "\HKLM\Name" names a
// value directly under the root.
bool ParseBracketedValuePath(const String& path, RegistryPath& parsed);

// The flexible form: an optional leading backslash, then a root's long name or abbreviation (letter case
// ignored) which must end the text or be followed by a backslash. The root and that backslash are removed and
// the root returned; when nothing matches the path is left as it was and None returned.
RegistryRoot SplitRegistryRoot(String& path);
// The flexible form naming a value or last key: the root, then everything up to the last backslash is the key
// path and the rest the name. False (the outputs emptied) when the root is not recognised.
bool SplitRegistryRootKeyValue(const String& path, RegistryPath& parsed);
// Splits "key\name" at its last backslash (a text without one is all name).
void SplitKeyAndName(const String& path, String& key, String& name);

// The all-users prefix "\HKAU\" (letter case ignored; "\HKAU" alone too): removed, true; otherwise the path
// is unchanged, false.
bool StripAllUsersPrefix(String& path);

// Either form with or without the all-users prefix: "\HKAU\key" (allUsers, no root), or a root in the
// flexible form (which takes the bracketed form too) and the key. withValue: the part after the last backslash
// is the value name. The view bits come from `access`. False when no root is recognised.
bool ParseRegistryPath(const String& path, uint32_t access, bool withValue, RegistryPath& parsed);

// Exactly one backslash between a key path and a name; an empty name leaves the path unchanged.
String JoinRegistryPath(const String& keyPath, const String& name);
