/*
 * Turns the recorded texts of an installation into lists of what to remove, and does the small
 * calculations the removal needs. The functions share no state and touch neither disk nor
 * registry: they work from their arguments, and the caller acts on the result. Order matters in
 * the folder and key lists, which run from the deepest level up, because a parent can be empty
 * only once its children are gone.
 */
#include "uninstall/uninstall_rules.h"

#include "core/csv.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"

const char* const kUninstallPermissionDeniedText =
    "Permission denied.  Please login with an administrator account before uninstalling.";

String ProductNotFoundText(const String& productName) {
    return FormatInterfaceText("No product named '%s' is installed.", productName);
}

String ProductAccessFailedText(const String& displayName) {
    return FormatInterfaceText(
        "Unable to access the uninstall information for:\r\n%s\r\n\r\nThe uninstallation cannot be performed.",
        displayName);
}

String ProductCorruptText(const String& displayName) {
    return FormatInterfaceText("The uninstall information for %s is corrupt.\r\n\r\nThe uninstallation cannot be performed.",
                          displayName);
}


Array<SharedFileEntry> ParseSharedFiles(const String& text) {
    Array<SharedFileEntry> entries;
    int position = 0;
    String path;
    while (TakeQuotedText(text, position, path)) {
        SharedFileEntry entry;
        switch (path.LastChar()) {
            case '^': entry.kind = SharedFileKind::ComServer; break;
            case 0xA9: entry.kind = SharedFileKind::TypeLibrary; break;
            case ' ': entry.kind = SharedFileKind::Keep; break;
            default: break;
        }
        // An entry that consists of a marker alone becomes empty here and is skipped by the next
        // test.
        if (entry.kind != SharedFileKind::Plain) path.DropRight(1);
        if (path.IsEmpty()) continue;
        entry.path = path;
        entries.Append(entry);
    }
    return entries;
}

SharedCountStep NextSharedCount(bool hasValue, uint32_t count) {
    SharedCountStep step;
    if (!hasValue) return step;
    // A count of 3 becomes 2 and is written back; 1 becomes 0, so the value is removed and the
    // file released. A stored 0 is not lowered, which would wrap around: it releases the file and
    // leaves the value alone.
    if (count >= 1) {
        step.newCount = count - 1;
        if (step.newCount == 0) step.remove = true;
        else step.write = true;
    }
    step.release = step.newCount == 0;
    return step;
}

String PackageFailureText(const String& packagePath, uint32_t result, const String& errorText) {
    return String::Format("Failed to uninstall %s, code %d: %s\r\n", FileNamePart(packagePath),
                          static_cast<int>(result), errorText);
}

int FileProgressPosition(int index, int count) {
    if (count <= 0) return 11;
    // The 64-bit product keeps 81 * index from overflowing. File 5 of 10 gives 11 + 40 = 51, and
    // an index below `count` stays under 92, where the next step begins.
    return 11 + static_cast<int>(int64_t(81) * index / count);
}

void SortFoldersDeepestFirst(Array<String>& folders) {
    // Length is enough to sort by: a folder inside another has the longer path.
    folders.Sort([](const String& a, const String& b) { return b.Length() - a.Length(); });
}

namespace {
String WithoutTrailingBackslashes(const String& path) {
    String s = path;
    s.Trim();
    return WithoutTrailingBackslash(s, TrailingBackslash::DropAll);
}
}  // namespace

bool MayDeleteInstallFolder(const String& folder, const Array<String>& systemFolders) {
    const String f = WithoutTrailingBackslashes(folder);
    if (f.Length() <= 3) return false;  // empty, or a drive root
    // The added backslash makes whole folder names count: "C:\Win" does not hold "C:\Windows",
    // while "C:\Windows" holds "C:\Windows\System32".
    const String inside = String(f).Append('\\');
    for (const String& system : systemFolders) {
        const String s = WithoutTrailingBackslashes(system);
        if (s.IsEmpty()) continue;
        if (s.EqualsNoCase(f) || s.StartsWith(inside.Text(), true)) return false;
    }
    return true;
}

Array<RegistryEntryAction> RegistryEntryActions(const String& block) {
    Array<RegistryEntryAction> actions;
    Array<String> lines;
    block.Split(lines, "\r\n");
    for (const String& line : lines) {
        Array<String> fields;
        const int count = CsvReadRecord(line, fields);
        RegistryEntryAction action;
        if (count == 1) {
            action.kind = RegistryEntryAction::DeleteKeyIfEmpty;
            action.key = fields[0];
            action.key.Trim();
            // "\HKLM" has one backslash, so a line that names just a root is dropped here, and so
            // is an empty field.
            if (action.key.CountChar('\\') < 2) continue;
        } else if (count == 6) {
            if (!fields[5].Equals("1")) continue;
            action.kind = RegistryEntryAction::DeleteValue;
            action.key = fields[0];
            action.valueName = fields[1];
        } else {
            continue;
        }
        if (action.key.StartsWith("\\HKAU\\", true)) {
            action.allUsers = true;
            // "\HKAU\Software\App" becomes "Software\App", a path without a root that can be
            // applied below each user's key.
            action.key.DropLeft(6);
        }
        actions.Append(action);
    }
    return actions;
}

Array<String> ProductRegistryKeys(const String& productRegistry) {
    Array<String> keys;
    String key = productRegistry;
    key.Trim();
    while (key.FirstChar() == '\\') key.DropLeft(1);
    while (key.LastChar() == '\\') key.DropRight(1);
    // "Acme\App" gives "Software\Acme\App", then "Software\Acme". An empty value must give no
    // keys: the caller deletes the first one with its whole tree, and that would be "Software"
    // itself.
    while (!key.IsEmpty() && keys.Count() < 20) {
        keys.Append(JoinPath("Software", key));
        const int cut = key.FindLastChar('\\');
        if (cut < 0) break;
        key = key.Left(cut);
    }
    return keys;
}


Array<String> CreatedFoldersAbove(const Array<String>& removalList, const String& installDir) {
    String below = installDir;
    while (below.Length() > 3 && below.LastChar() == '\\') below.DropRight(1);
    below.Append('\\');
    Array<String> folders;
    for (const String& line : removalList) {
        if (line.Length() <= 4 || line.FirstChar() != '~') continue;
        String folder = line.Substring(1);
        while (folder.Length() > 3 && folder.LastChar() == '\\') folder.DropRight(1);
        // For the install folder "C:\Acme\App", "~C:\Acme" passes because "C:\Acme\App\" begins
        // with "C:\Acme\"; "~C:\Ac" fails on the added backslash.
        if (folder.Length() > 3 && below.StartsWith(String(folder).Append('\\').Text(), true)) folders.Append(folder);
    }
    SortFoldersDeepestFirst(folders);
    return folders;
}
