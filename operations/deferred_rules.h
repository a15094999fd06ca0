// The rules behind deleting and moving files now or at the next restart, without touching the system: the
// option bits of the two operations, the editing of wininit.ini's [rename] section as text, the choice of
// entries to take out of the system's list of pending renames and deletions, and the decision of a
// conditional deletion over a small description of the matched file.
//
// The Windows side (uninstall/win/deferred_operations.h) carries the decisions out.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/datetime.h"
#include "core/install_data_format.h"
#include "core/string.h"

// ---- Options of the delete operation ----
constexpr int DeleteKeepReadOnly = 0x1;       // without it the read-only attribute is cleared first
constexpr int DeleteAtRestart = 0x2;          // schedule the deletion for the next restart
constexpr int DeleteNowOrAtRestart = 0x10;    // delete now; when that fails (not for a missing file), schedule it
constexpr int DeleteToRecycleBin = 0x80;      // through the shell, so the file can be restored
constexpr int DeleteOnlyIfEmpty = 0x100;      // only an existing file of size 0

// ---- Options of the move operation ----
constexpr int MoveDestinationMustExist = 0x1;
constexpr int MoveFailIfDestinationExists = 0x2;
constexpr int MoveCreateFolder = 0x4;         // create the destination's folder (all missing levels)
constexpr int MoveAtRestart = 0x8;            // schedule the move for the next restart
constexpr int MoveFailIfReadOnly = 0x40;      // a read-only destination fails with ERROR_ACCESS_DENIED
constexpr int MoveIntoFolder = 0x80;          // the destination is a folder: keep the source's file name
constexpr int MoveRelativeToSource = 0x200;   // a relative destination lies in the source's folder

// The destination a move goes to: with MoveIntoFolder the source's file name is appended to it, with
// MoveRelativeToSource a relative destination is made absolute against the source's folder.
String MoveDestination(const String& source, const String& destination, int options);

// ---- wininit.ini ----
// Windows 9x carries out the lines of the [rename] section of wininit.ini in the Windows folder at its next
// start: "destination=source", with NUL as the destination of a deletion. Both names are short (8.3) paths.
constexpr const char* kWininitFileName = "wininit.ini";
constexpr const char* kWininitDeleteDestination = "NUL";
// The program that carries the section out; an NT system that has it still honours the file.
constexpr const char* kWininitProgramName = "wininit.exe";

// The file's text with the line "destination=source" added: directly after the first "[rename]" (letter
// case ignored), or, when there is none, in a new section at the end (after a CR LF that ends the last line).
String AddWininitRenameLine(const String& text, const String& destination, const String& source);

// ---- The system's pending list ----
// PendingFileRenameOperations (REG_MULTI_SZ under HKLM\SYSTEM\CurrentControlSet\Control\Session Manager) is a
// sequence of pairs: source, destination. An empty destination deletes the source; names carry the prefix
// "\??\" and a destination may begin with "!" (the move replaces an existing file).
constexpr const char* kSessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingOperationsValue = "PendingFileRenameOperations";

// Lower-cased paths: the files an installation has just installed or an uninstallation has just deleted.
using PathSet = List<Bucket<String, bool>>;
// Adds a path in the form the pending list is compared with (ASCII letters lower-cased).
void AddToPathSet(PathSet& set, const String& path);

// A name of the pending list without its leading "\", "?" and "!" characters. A name in the "|" form keeps
// its "|" and loses the characters after it.
String StripPendingPrefix(const String& name);
// The same, lower-cased (ASCII letters): what is looked up in a PathSet.
String PendingOperationKey(const String& name);

// One pair the filter takes out.
struct PendingRemoval {
    int index = 0;     // of the source in the list; the destination follows it
    bool move = false; // a pending move (destination not empty), else a pending deletion
    String path;       // the key that matched: the destination of a move, the source of a deletion
    String source;     // a move's source without its prefix: the file to send to the Recycle Bin
};

struct PendingFilterResult {
    Array<PendingRemoval> removed;  // in list order (WithoutRemovedPairs gives the rest of the list)
    bool oddCount = false;          // the list had an odd number of strings
};

// Decides which pairs would undo the work just done: a pending move whose destination is in `paths`, and a
// pending deletion whose source is in `paths` or empty. Names are in path form (a "|" name when the ANSI code
// page cannot hold it). A list with an odd number of strings is read as if it ended with an empty one.
PendingFilterResult FilterPendingOperations(const Array<String>& items, const PathSet& paths);

// The list without the removed pairs (`removed` in list order, as FilterPendingOperations gives them), the
// kept strings as they stand in `items` (the registry's UTF-16 text, or the path forms); an odd list's last
// pair is padded with "".
Array<String> WithoutRemovedPairs(const Array<String>& items, const Array<PendingRemoval>& removed);

// The log lines of the installer for a removed pair.
String PendingRemovalLogLine(const PendingRemoval& removal);

// ---- Conditional deletions ----
// Entry flags.
constexpr uint8_t ConditionalAtRestartIfLocked = 0x2;
constexpr uint8_t ConditionalWhenInstalling = 0x4;
constexpr uint8_t ConditionalWhenUninstalling = 0x8;

// Condition kinds; 0, and 7 and above, delete every matched file.
enum ConditionKind : uint8_t {
    ConditionAlways = 0,
    ConditionDateEqual = 1,
    ConditionDateNotBefore = 2,
    ConditionDateNotAfter = 3,
    ConditionSizeEqual = 4,
    ConditionSizeAtLeast = 5,
    ConditionSizeAtMost = 6,
};

// The flag an entry must carry to apply now: 4 when installing, 8 when uninstalling.
inline uint8_t ConditionalMask(bool installing) {
    return installing ? ConditionalWhenInstalling : ConditionalWhenUninstalling;
}
inline bool ConditionalApplies(const FileDeletion& entry, bool installing) {
    return (entry.flags & ConditionalMask(installing)) != 0;
}

// What is known of a matched file when its condition is evaluated.
struct MatchedFile {
    bool exists = false;
    uint64_t size = 0;
    DateTime lastWriteUtc;  // as the directory listing reports it
};

enum class ConditionOutcome {
    Delete,
    Keep,
    Vanished,      // the file is gone: skipped
    InvalidValue,  // a date condition whose value is no date: the installation data is corrupt
};

// A date value: a date with an optional time of day and zone (the date-time text form, month first), taken
// as UTC. The date must be valid; the time is used only when valid. False for a value without a valid date.
bool ParseConditionDate(const String& value, DateTime& date);
// A size value: a decimal 32-bit number (an optional sign, blanks around it); text that is no number is 0.
int32_t ParseConditionSize(const String& value);

ConditionOutcome EvaluateCondition(uint8_t kind, const String& value, const MatchedFile& file);

// The corrupt-installer code of a date condition whose value cannot be read.
constexpr int kCorruptConditionDate = 65;
