/*
 * Works out where an entry's file goes, whether it may replace an existing one, and how the log,
 * shared list and failure summary word the result. ResolveDestination comes first in the data
 * path: its result is the destination that DecideReplacement weighs against the facts in
 * ExistingFile and that the shared-list and shortcut helpers record. The timestamp comparison
 * serves several replacement rules, so its ordering of missing dates affects what gets
 * overwritten. No function keeps state between calls; results leave through return values or
 * reference arguments.
 */
#include "engine/file_rules.h"

#include "core/path_rules.h"
#include "core/version.h"
#include "operations/uninstall_key.h"

// A kind outside the list, including an undefined one, gives false. DecideReplacement relies on
// this when an existing file is left in place under IfAbsent.
bool IsRemovableFileKind(uint32_t kind) {
    switch (kind) {
        case FileKind::Program:
        case FileKind::Startup:
        case FileKind::Versioned:
        case FileKind::Driver:
        case FileKind::MsiPackage:
        case FileKind::ControlPanelApplet: return true;
        default: return false;
    }
}

// ---- Time stamps ----

namespace {
// Compares instead of subtracting, so values far apart cannot overflow.
int Sign(int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
}  // namespace

int CompareFileTimestamps(const FileTimestamp& a, const FileTimestamp& b) {
    if (!a.HasDate() || !b.HasDate()) {
        // One missing date settles the result at once. Two missing dates count as equal, and the
        // time of day then decides.
        if (a.HasDate() != b.HasDate()) return a.HasDate() ? -1 : 1;
    } else {
        // The first differing field ends the comparison: 2009/12/31 against 2010/1/1 gives -1 at
        // the year, and the later month is never looked at.
        if (int c = Sign(a.Year, b.Year)) return c;
        if (int c = Sign(a.Month, b.Month)) return c;
        if (int c = Sign(a.Day, b.Day)) return c;
    }
    if (!a.HasTime() || !b.HasTime()) {
        if (a.HasTime() == b.HasTime()) return 0;
        return a.HasTime() ? -1 : 1;
    }
    if (int c = Sign(a.Hour, b.Hour)) return c;
    if (int c = Sign(a.Minute, b.Minute)) return c;
    return Sign(a.Second, b.Second);
}

bool AsksForShortcut(const FileEntry& entry) {
    const uint32_t shortcutFlags = FileEntryFlag::DesktopShortcut | FileEntryFlag::StartMenuShortcut;
    // A startup entry needs no flag. On kinds other than program and startup the shortcut flags
    // have no effect.
    return entry.kind == FileKind::Startup || (entry.kind == FileKind::Program && (entry.flags & shortcutFlags) != 0);
}

// The places are independent: a startup entry with the desktop flag gets both desktop and startup
// set to 1. Fields not assigned here keep what the caller's record held.
void FillEntryShortcut(const FileEntry& entry, const String& path, ShortcutRecord& shortcut) {
    shortcut.desktop = (entry.flags & FileEntryFlag::DesktopShortcut) != 0 ? 1 : 0;
    shortcut.startMenu = (entry.flags & FileEntryFlag::StartMenuShortcut) != 0 ? 1 : 0;
    shortcut.startup = entry.kind == FileKind::Startup ? 1 : 0;
    shortcut.permanent = (entry.flags & FileEntryFlag::Permanent) != 0 ? 1 : 0;
    shortcut.target = path;
    shortcut.title = entry.text;
    shortcut.icon = entry.icon;
    shortcut.arguments = entry.arguments;
    shortcut.workingDir = entry.workingDir;
}

String FileTimestampText(const FileTimestamp& t) {
    // Only day, minute and second are padded, for example 2010/3/05 7:08:09.
    return String::Format("%d/%d/%02d %d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
}

// ---- Destination ----

int ResolveDestination(const FileEntry& entry, const DestinationFolders& folders, ExpandVariables expand,
                       Destination& out) {
    // Clearing the result first means a corrupt kind returns with an empty path and not with one
    // from an earlier entry.
    out = Destination();
    const uint32_t kind = entry.kind;
    if (!IsDefinedFileKind(kind)) return kCorruptFileKind;
    out.name = entry.name;
    String destination = entry.destination;
    // A destination without a backslash only renames the file within its kind's folder.
    if (!destination.IsEmpty() && destination.FindChar('\\') < 0) {
        out.name = destination;
        destination.Clear();
    }
    if (!destination.IsEmpty()) {
        // Expansion runs after the backslash test above, so a text without a backslash is taken as
        // a file name and its variables are not expanded.
        if (expand) expand(destination);
        // A folder variable that expands with a trailing backslash, followed by the text's own,
        // leaves two; dropping one keeps the single backslash that marks a folder below.
        if (destination.EndsWith("\\\\")) destination.DropRight(1);
        MakeAbsolutePath(destination, kind == FileKind::Shared ? folders.sharedDir : folders.installDir);
        // A trailing backslash names a folder: the file keeps its name there.
        if (destination.LastChar() == '\\') destination.Append(FileNamePart(out.name));
        out.path = destination;
        // Set for every destination with a folder part, even when it is absolute or based on the
        // shared folder.
        out.underInstallDir = true;
        return 0;
    }
    // Reached only without a folder in the destination. The flag then outranks the kind's own
    // folder, but a rename still applies because out.name is used.
    if (entry.flags & FileEntryFlag::ToUninstallDataDir) {
        out.path = JoinPath(folders.uninstallDataDir, out.name);
        return 0;
    }
    switch (kind) {
        case FileKind::Shared: out.path = JoinPath(folders.sharedDir, out.name); break;
        case FileKind::Font: out.path = JoinPath(folders.fontsDir, out.name); break;
        case FileKind::System:
        case FileKind::SystemCom:
        case FileKind::SystemTypeLib: out.path = JoinPath(folders.systemDir, out.name); break;
        default:
            out.path = JoinPath(folders.installDir, out.name);
            out.underInstallDir = true;
            break;
    }
    return 0;
}

// ---- Status line and log piece ----

bool StatusShowsDestination(const String& name, bool hideFileNames) {
    return !hideFileNames && !name.Equals(kHiddenStatusName);
}

String FileLogPiece(const String& name, const String& destination) {
    return FileNamePart(name) + " >>> " + destination;
}

// ---- Shared files ----

bool IsSharedFileKind(uint32_t kind) {
    return kind == FileKind::Shared || kind == FileKind::System || kind == FileKind::SystemCom ||
           kind == FileKind::SystemTypeLib;
}

char SharedFileMarker(uint32_t kind, bool permanent) {
    // This test must come first: a permanent COM server or type library gets the keep marker and
    // loses its kind's marker.
    if (kind == FileKind::System || permanent) return kKeepMarker;
    if (kind == FileKind::SystemCom) return kComServerMarker;
    if (kind == FileKind::SystemTypeLib) return kTypeLibMarker;
    return 0;
}

String QuotedSharedItem(const SharedFileItem& item) {
    String q("\"");
    q.Append(item.path);
    // The marker sits inside the quotes, right after the path: a COM server is listed as
    // "C:\App\a.dll^".
    if (item.marker) q.Append(item.marker);
    q.Append('"');
    return q;
}

bool SharedFilesTextLists(const String& sharedFiles, const SharedFileItem& item) {
    // Searching with both quotes matches whole items only. The same path with another marker
    // therefore counts as not listed.
    return sharedFiles.Contains(QuotedSharedItem(item).Text(), FindIgnoreCase);
}

void AppendSharedItem(String& sharedFiles, const SharedFileItem& item) {
    if (!sharedFiles.IsEmpty()) sharedFiles.Append(';');
    sharedFiles.Append(QuotedSharedItem(item));
}

void AppendProductFont(String& productFonts, const String& face, const String& fileName) {
    // Only the face is looked up, so a second file for a listed face is not added.
    if (ProductFontsList(productFonts, face)) return;
    productFonts.AppendList({"\"", face.Text(), "\" \"", fileName.Text(), "\" "});
}

// ---- Replacement decision ----

String NormalizeFileVersion(const String& text) {
    String out;
    for (int i = 0; i < text.Length(); ++i) {
        char c = static_cast<char>(text.CharAt(i));
        // Turns "6, 1, 7600, 0" into "6.1.7600.0".
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
        out.Append(c == ',' ? '.' : c);
    }
    return out;
}

ReplacementDecision DecideReplacement(const String& destination, uint32_t kind, uint32_t flags,
                                      const FileTimestamp& newTimestamp, const String& newVersion,
                                      const ExistingFile& existing) {
    ReplacementDecision d;
    const bool permanent = (flags & FileEntryFlag::Permanent) != 0;
    // Returns a copy of the decision, so recordForRemoval has to be set before this is called.
    auto skip = [&](const String& text) {
        d.install = false;
        if (!text.IsEmpty()) d.log = destination + text;
        return d;
    };

    switch (ReplaceModeOf(flags)) {
        case ReplaceMode::Never: return skip(String());
        case ReplaceMode::IfPresent:
            if (!existing.exists) return skip(String());
            break;
        case ReplaceMode::IfAbsent:
            if (existing.exists) {
                // The file is the product's all the same: the uninstaller removes it.
                d.recordForRemoval = !permanent && IsRemovableFileKind(kind);
                return skip(" was not installed because it already exists.\r\n");
            }
            break;
        case ReplaceMode::UnlessNewer:
            // Both dates are required because an undated existing file would compare as later and
            // block the new one. Equal stamps pass on to the kind rules.
            if (existing.exists && existing.timestampRead && newTimestamp.HasDate() && existing.timestamp.HasDate() &&
                CompareFileTimestamps(existing.timestamp, newTimestamp) > 0)
                return skip(" was not installed because the existing file is newer.\r\n");
            break;
        default: break;  // Always
    }

    d.install = true;
    // The kind rules below still apply when the mode is Always, so passing the mode does not
    // guarantee a write.
    if (kind == FileKind::Shared || kind == FileKind::Font) {
        d.existed = existing.exists;
        if (!existing.exists) return d;
        // Without a date on the new file, or without a readable stamp on the existing one, nothing
        // proves the file outdated and it stays. Equal stamps keep it too.
        const bool outOfDate = newTimestamp.HasDate() && existing.timestampRead &&
                               CompareFileTimestamps(existing.timestamp, newTimestamp) < 0;
        if (!outOfDate) return skip(" is up to date.\r\n");
        d.log = destination + " is out of date and will be replaced.\r\n";
        return d;
    }
    if (IsVersionedFileKind(kind)) {
        d.existed = existing.exists;
        if (!existing.exists) return d;
        // A versioned file of the product that stays is still the product's to remove.
        const bool recordSkipped = kind == FileKind::Versioned && !permanent;
        String reason;
        if (!newVersion.IsEmpty()) {
            // An existing file without a version text does not stop the new one; the reason then names
            // an empty existing version.
            if (!existing.version.IsEmpty() && CompareVersions(newVersion.Text(), existing.version.Text()) <= 0) {
                d.recordForRemoval = recordSkipped;
                return skip(String::Format(" was not installed because its version (%s) is not newer than %s\r\n",
                                           newVersion, existing.version));
            }
            reason.AssignFormat("its version (%s) is newer than %s", newVersion, existing.version);
        }
        if (existing.timestampRead) {
            String newText = FileTimestampText(newTimestamp), oldText = FileTimestampText(existing.timestamp);
            // A newer version is not enough: version 2.0 dated 2010/1/1 does not replace 1.0 dated
            // 2010/1/2. A new file without a date compares as later than a dated one and so
            // passes.
            if (CompareFileTimestamps(newTimestamp, existing.timestamp) <= 0) {
                d.recordForRemoval = recordSkipped;
                return skip(String::Format(" was not installed because its date (%s) is not newer than %s.\r\n",
                                           newText, oldText));
            }
            if (!reason.IsEmpty()) reason.Append(" and ");
            reason.AppendFormat("its date (%s) is newer than %s", newText, oldText);
        }
        // The reason is empty when the new file has no version and the existing stamp could not be
        // read; the file is then replaced with the general text.
        d.log = reason.IsEmpty() ? destination + " is out of date and will be replaced.\r\n"
                                 : destination + " needs replacement because " + reason + "\r\n";
        return d;
    }
    // Other kinds are decided by the mode alone, with existed left false and no log text.
    return d;
}

// ---- Failure texts ----

String FolderFailureParagraph(const String& message25, const String& folder, const String& reason,
                              const String& destination) {
    return String::Format("%s %s\r\n%s\r\n\r\nNot installed: %s\r\n\r\n", message25, folder, reason, destination);
}

// Begins with a line break to stand apart from earlier text and ends with just one, so details can
// follow directly below.
String WriteFailureHead(const String& message31, const String& path) {
    return "\r\n" + message31 + " " + path + "\r\n";
}

String DriveMissingText(char letter) { return String::Format("Drive %c: is not present.\r\n", letter); }

// The error text gets its own line, and the blank line at the end separates this paragraph from
// the next.
String ReplacementNoTempText(const String& path, const String& errorText) {
    return String::Format(
        "Failed to register '%s' for replacement because no temporary file could be created.\r\n%s\r\n\r\n", path,
        errorText);
}

String ReplacementRegisteredText(const String& path, const String& tempPath) {
    return String::Format(
        "\"%s\" was successfully registered for replacement.\r\nTemporary file is \"%s\"\r\nReboot will be "
        "required.\r\n\r\n",
        path, tempPath);
}

String ReplacementFailedText(const String& path, const String& tempPath, const String& errorText) {
    return String::Format("Failed to register '%s' for replacement with temporary file '%s'\r\n%s\r\n\r\n", path,
                          tempPath, errorText);
}
