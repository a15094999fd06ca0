// The uninstaller's decisions that need no system: how the values of the product's Uninstall key and the
// lines of Uninstall.DAT are read, the order in which folders are removed, which install folders may be deleted
// whole, where the progress bar stands, and the exit code. The Windows side is uninstall/win/uninstaller.cpp.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/firewall_text.h"
#include "core/string.h"
#include "operations/association_backup.h"
#include "operations/uninstall_data.h"
#include "operations/uninstall_key.h"

// ---- The product ----
// The product's key: UninstallKeyPathOf (operations/uninstall_key.h). The texts name the product as /u: gave it
// (a path in either form) or as its key shows it (a text of the installation data in either form).
String ProductNotFoundText(const String& productName);
String ProductAccessFailedText(const String& displayName);
String ProductCorruptText(const String& displayName);
extern const char* const kUninstallPermissionDeniedText;

// ---- Shared files ----
enum class SharedFileKind : uint8_t { Plain, ComServer, TypeLibrary, Keep };
struct SharedFileEntry {
    String path;  // without its marker; "|" + UTF-8 when it began so
    SharedFileKind kind = SharedFileKind::Plain;
};
// "SharedFiles": double-quoted entries ("" inside stands for one quote) separated by ";". A last character
// "^" marks a COM server, the byte 0xA9 a type library, a space a file that is never deleted; the marker is
// taken off. Empty entries are skipped.
Array<SharedFileEntry> ParseSharedFiles(const String& text);

// What a shared file's reference count becomes: `hasValue` false leaves the file (no count to change).
struct SharedCountStep {
    bool write = false;     // write `newCount` back
    bool remove = false;    // delete the count value (it reached 0)
    uint32_t newCount = 0;
    bool release = false;   // no other product uses the file: it may go
};
SharedCountStep NextSharedCount(bool hasValue, uint32_t count);

// ---- Packages ----
String PackageFailureText(const String& packagePath, uint32_t result, const String& errorText);

// ---- Files and folders ----
// The progress position for file i (from 0) of n lines: 11 + 81 * i / n.
int FileProgressPosition(int index, int count);
// Sorts folders longest path first, so a folder is removed before its parent.
void SortFoldersDeepestFirst(Array<String>& folders);
// The recorded folders (removal-list lines "~" + path) that lie above `installDir`: the installation created them
// on its way to the install folder, and they go after it, when empty. Deepest first.
Array<String> CreatedFoldersAbove(const Array<String>& removalList, const String& installDir);
// Whether `folder` (as stored) may be deleted whole: never an empty path or a drive root, and never one of the
// system's folders (`systemFolders`: Program Files, Windows, the user's profile and the profiles' folder, ...)
// nor a folder that holds one; trailing backslashes and letter case ignored.
bool MayDeleteInstallFolder(const String& folder, const Array<String>& systemFolders);

// ---- Registry ----
// The records of the installation's registry-entry block that the uninstaller acts on.
struct RegistryEntryAction {
    enum Kind : uint8_t { DeleteKeyIfEmpty, DeleteValue } kind = DeleteKeyIfEmpty;
    bool allUsers = false;  // the key began with "\HKAU\" (taken off)
    String key;
    String valueName;
};
// One record per line: a key (1 field, with at least two backslashes) is deleted where empty; a value
// (6 fields) is deleted only when its removal flag (the sixth field) is exactly "1". Everything else is skipped.
Array<RegistryEntryAction> RegistryEntryActions(const String& block);

// "ProductRegistry" below Software, and its parents up to but not including Software: the keys the uninstaller
// deletes when empty, deepest first (at most 20 levels; the first is deleted with its whole tree).
Array<String> ProductRegistryKeys(const String& productRegistry);

// ---- The end ----
// The exit code of a /u run: 0 completed with an empty failure summary, 3010 completed but a required restart
// was declined, 1 otherwise (not found, no data, answered No, errors remain).
constexpr int kUninstallExitSuccess = 0;
constexpr int kUninstallExitFailure = 1;
constexpr int kUninstallExitRestartDeclined = 3010;
