// The rules of the file stage that need no system: where an entry goes, whether an existing file may be
// replaced, the shared-file markers and the SharedFiles text, and the texts the stage writes to the log, the
// status line and the failure summary. The Windows side (engine/win/file_install.cpp) gathers the facts about
// the disk and applies these rules to them.
#pragma once

#include <cstdint>

#include "core/file_entry_format.h"
#include "core/install_data_format.h"
#include "core/string.h"

// ---- Kinds ----

// The kinds whose destination (and created folders) the uninstaller removes: 0, 5, 9, 10, 11 and 12.
bool IsRemovableFileKind(uint32_t kind);

// Whether an installed entry asks for a shortcut to its file: a program with the desktop or start menu flag,
// or a startup entry (whose shortcut goes into the startup folder).
bool AsksForShortcut(const FileEntry& entry);
// That shortcut, to the entry's file at `path`.
void FillEntryShortcut(const FileEntry& entry, const String& path, ShortcutRecord& shortcut);

// ---- Time stamps ----

// Negative when a is earlier than b, 0 when equal, positive when later. A side without a date is later than
// one with a date; on equal dates a side without a time is later than one with a time.
int CompareFileTimestamps(const FileTimestamp& a, const FileTimestamp& b);
// "year/month/day hour:minute:second" as "%d/%d/%02d %d:%02d:%02d", the fields as they are.
String FileTimestampText(const FileTimestamp& t);

// ---- Destination ----

// The folders an entry can go to.
struct DestinationFolders {
    String installDir;
    String sharedDir;
    String uninstallDataDir;
    String fontsDir;
    String systemDir;
};

struct Destination {
    String path;
    // The name after a destination without a backslash renamed the file.
    String name;
    // The entry was placed relative to the installation folder (its folder is created and recorded).
    bool underInstallDir = false;
};

// Expands the folder variables of a destination in place (the Windows side passes the real expansion).
using ExpandVariables = void (*)(String& text);

// Resolves an entry's destination from its name, destination override, kind and flags. Returns 0, or the
// corrupt-installer code 110 for a value that is no file kind.
int ResolveDestination(const FileEntry& entry, const DestinationFolders& folders, ExpandVariables expand,
                       Destination& out);

// ---- Status line and log piece ----

// The name whose status line never shows the file's path.
constexpr const char* kHiddenStatusName = "b/0@+";
// Whether the status line shows the destination (else the file-copy message).
bool StatusShowsDestination(const String& name, bool hideFileNames);
// The entry's log piece: the name's file-name part, " >>> ", the destination.
String FileLogPiece(const String& name, const String& destination);

// ---- Shared files ----

// A shared-list item: the destination and its marker for the uninstaller (0 when it has none).
struct SharedFileItem {
    String path;
    char marker = 0;
};
constexpr char kKeepMarker = ' ';          // never deleted: kind 6, or a Permanent entry
constexpr char kComServerMarker = '^';      // kind 7
constexpr char kTypeLibMarker = '\xA9';     // kind 8
// Whether an entry joins the shared list (kinds 1, 6, 7, 8), and its marker.
bool IsSharedFileKind(uint32_t kind);
char SharedFileMarker(uint32_t kind, bool permanent);
// The item enclosed in double quotes, marker included: how it stands in the SharedFiles text.
String QuotedSharedItem(const SharedFileItem& item);
// Whether a SharedFiles text already lists the item (letter case ignored).
bool SharedFilesTextLists(const String& sharedFiles, const SharedFileItem& item);
// Appends the quoted item, after ";" when the text is not empty.
void AppendSharedItem(String& sharedFiles, const SharedFileItem& item);

// ---- Product fonts ----

// Appends "\"face\" \"file\" " to the ProductFonts text, unless it lists the face already.
void AppendProductFont(String& productFonts, const String& face, const String& fileName);

// ---- Replacement decision ----

// What is known about the destination before the write. The Windows side fills it; the version is the
// normalised "FileVersion" text of the existing file's version resource (empty when there is none).
struct ExistingFile {
    bool exists = false;
    bool timestampRead = false;
    FileTimestamp timestamp;
    String version;
};

struct ReplacementDecision {
    bool install = false;    // go on with the entry (folder, records, write)
    bool existed = false;    // WriteFileData's `existed`: the destination existed (kinds 1, 4, 6-9 only)
    // A skipped entry whose destination is still recorded as a file to delete at uninstall.
    bool recordForRemoval = false;
    String log;              // the log text (destination included), empty when none
};

// The decision by replacement mode, then by kind. `newTimestamp` and `newVersion` are the entry's.
ReplacementDecision DecideReplacement(const String& destination, uint32_t kind, uint32_t flags,
                                      const FileTimestamp& newTimestamp, const String& newVersion,
                                      const ExistingFile& existing);

// The version text rule: commas become periods; blanks, CR, LF and tabs are removed.
String NormalizeFileVersion(const String& text);

// ---- Failure texts ----

// The summary paragraph when an entry's folder cannot be created: message 25, folder, reason, destination.
String FolderFailureParagraph(const String& message25, const String& folder, const String& reason,
                              const String& destination);
constexpr const char* kFileInTheWayText = "Cannot create directory because there is a file with the same name.";

// The texts of a write that failed for good (the restart replacement).
String WriteFailureHead(const String& message31, const String& path);  // "\r\n" message31 " " path "\r\n"
String DriveMissingText(char letter);                                  // "Drive %c: is not present.\r\n"
String ReplacementNoTempText(const String& path, const String& errorText);
String ReplacementRegisteredText(const String& path, const String& tempPath);
String ReplacementFailedText(const String& path, const String& tempPath, const String& errorText);
