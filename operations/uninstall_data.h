// Uninstall.DAT: the text file through which an installation tells the later uninstallation what to undo.
//
// The installation accumulates the content in an UninstallRecords value while it works (the removal list and
// the section buffers) and writes the file once at its end; the uninstaller reads the whole file into a
// LoadedUninstallData value before it changes anything, and writes it again after its file stage from an
// UninstallRecords value made from what it loaded. This file is the single definition of the format: the
// writer and the reader below are bytes in, bytes out; opening and writing the file belong to the Windows layer.
//
// The file is 8-bit text (system ANSI code page, no byte-order mark) with CR LF line ends. It is the removal
// list followed by sections, each introduced by an empty line and a header line:
//
//   C:\Program Files\Product\app.exe          the removal list: a file per line, "~" + path for a folder
//   ~C:\Program Files\Product
//
//   [Strings]                                 always present: "~N", the message text, for the fixed list
//   ~10                                       of numbers, then "~999" and the header text
//   ...
//
//   [AutoClose]                               every other section only when it has content, in this order
//   [Associations] [Firewall] [INF] [MSI] [Registry] [Registry2] [ConditionalDelete]
//
// The reader accepts CR LF, LF CR, a lone CR and a lone LF as line ends, and a last line without one.
// Malformed content is never fatal: a record that cannot be read is left out of the result and listed in
// the report, so the caller can log it; everything else in the file is still returned.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/message_numbers.h"
#include "core/stream.h"
#include "core/string.h"

// The name of the file in the uninstall data folder (the install folder joined with the uninstall subfolder).
constexpr const char* kUninstallDataFileName = "Uninstall.DAT";
String UninstallDataPath(const String& installFolder, const String& uninstallSubdir);

// The ten section headers, in the order the writer emits them. Headers are matched with letter case.
enum class UninstallSection : int {
    RemovalList = 0,  // the lines before the first header
    Strings,
    AutoClose,
    Associations,
    Firewall,
    Drivers,         // [INF]
    Packages,        // [MSI]
    RegistryValues,  // [Registry]
    RegistryEntries, // [Registry2]
    ConditionalDelete,
};
constexpr int kUninstallSectionCount = 10;
// "[Strings]" ... "[ConditionalDelete]"; null for the removal list.
const char* UninstallSectionHeader(UninstallSection section);

// The message numbers carried in [Strings], in the order written. The header text follows as entry 999.
constexpr int kUninstallMessageNumbers[] = {
    Msg::UninstallErrorsRemain, Msg::UninstallCompleteCaption, Msg::ConfirmCaption, Msg::UninstallCarried30,
    Msg::UninstallCompleted, Msg::SharedFileCaption, Msg::Cancel, Msg::UninstallConfirm, Msg::UninstallCaption,
    Msg::FontQuestion, Msg::FontCaption, Msg::DeleteFailed, Msg::SharedFileQuestion, Msg::SetupCaption,
    Msg::RemovingFontsStatus, Msg::RemovingFilesStatus, Msg::RemovingEntriesStatus, Msg::RemovingAssociationsStatus,
    Msg::UninstallingPrompt, Msg::UninstallRestartQuestion, Msg::Yes, Msg::No, Msg::CloseRequest, Msg::Retry,
    Msg::UninstallCancelled};
constexpr int kUninstallMessageCount = sizeof(kUninstallMessageNumbers) / sizeof(kUninstallMessageNumbers[0]);
constexpr int kUninstallHeaderTextNumber = 999;
// The entries the reader takes from [Strings]: numbers 1 to 1000.
constexpr int kUninstallMaxMessageNumber = 1000;

// Kinds of the removal list. In their own namespace: the file layer has a RemoveFolder function.
namespace RemovalKind {
enum : int { File = 0, Folder = 1 };
}

// A line of the removal list as recorded: the path and its kind (a folder's line is "~" + path). False for an
// empty line, which names nothing.
bool ParseRemovalLine(const String& line, String& path, int& kind);

// The files and folders the installation created, in the order recorded.
class RemovalList {
public:
    RemovalList();

    // Records a path: a file as its path, a folder as "~" + path (each once, letter case ignored). A path of
    // three characters or fewer (a drive root) is refused. Returns whether a line was added. A kind other
    // than RemovalKind::File and RemovalKind::Folder is a fatal internal error.
    bool Record(const String& path, int kind);
    // Empties the list and the set of recorded folders.
    void Reset();
    // Takes over the lines of an earlier installation's list (an upgrade or a reinstallation), in their order:
    // each file and folder that `stillThere` finds, recorded as Record records it.
    void CarryOver(const Array<String>& earlierLines, bool (*stillThere)(const String& path, int kind));

    const String& Text() const { return text_; }
    bool IsEmpty() const { return text_.IsEmpty(); }

private:
    String text_;
    // The recorded folders, upper-cased (ASCII letters).
    List<Bucket<String, bool>> folders_;
};

// An association line: the extension, the file type and the verb that the installation registered.
// A file type that belonged to another program before the installation added its verb is recorded with a
// leading "!": the uninstaller takes its verb away and leaves the type and the extension.
struct UninstallAssociation {
    String extension;
    String fileType;
    String verb;
    bool typeOwnedElsewhere = false;
};

// What the uninstaller loads from the file.
struct LoadedUninstallData {
    Array<String> removalList;  // every line, trimmed, empty ones included: "~" + path is a folder
    Array<String> messages;     // index = message number (1 to 1000); entries not in the file are empty
    String headerText;          // entry 999
    Array<AutoCloseEntry> autoClose;  // phase mask derived from the action: 4 for action 2, else 2
    Array<UninstallAssociation> associations;
    Array<String> firewall;
    Array<String> drivers;
    Array<String> registryValues;
    Array<String> packages;
    String registryEntries;  // the [Registry2] lines, each trimmed and ended by CR LF
    Array<FileDeletion> conditionalDeletes;

    // The loaded text of message n; empty when the file had none.
    const String& Message(int n) const;
};

// What the installation accumulates, and what the writer writes.
class UninstallRecords {
public:
    RemovalList removal;
    Array<String> messages;  // index = message number; only the fixed list is written
    String headerText;
    Array<AutoCloseEntry> autoClose;  // written without the phase mask
    String associations;     // finished lines of each section
    String firewall;
    String drivers;
    String packages;
    String registryValues;
    String registryEntries;  // the installation's registry-entry block, written verbatim
    Array<FileDeletion> conditionalDeletes;  // only entries whose flags hold 8 are written

    void SetMessage(int number, const String& text);

    // Section lines, each ended with CR LF.
    void RecordAssociation(const String& extension, const String& fileType, const String& verb,
                           bool typeOwnedElsewhere = false);
    void RecordFirewall(const String& definitionLine);  // the exception's line from the installation data
    // A driver, a package (by its path) or a registry value that is recorded already is not recorded again:
    // its removal would fail the second time.
    void RecordDriver(const String& infPath);
    void RecordPackage(const String& packagePath, int uiLevel);  // "\"path\",level"
    void RecordPackageLine(const String& line);  // a loaded [MSI] line kept for a later attempt
    void RecordRegistryValue(const String& keyPath, const String& valueName);

    // An upgrade or a reinstallation takes over what the earlier installation registered and is still in place
    // (the packages it installed, its drivers in the system's driver store, its applets' values), so that the
    // final uninstallation removes it although this installation, finding a file up to date, registers nothing
    // for it. `fileThere` tells of a package or a driver by its path, `valueThere` of a "[Registry]" line.
    void CarryOverComponents(const LoadedUninstallData& earlier, bool (*fileThere)(const String& path),
                             bool (*valueThere)(const String& line));

    // The state the uninstaller writes back after its file stage: the loaded texts, application-closing
    // list, registry-entry block and conditional deletions; an empty removal list and empty line buffers (the
    // uninstaller records the files and packages that failed into them).
    static UninstallRecords ForRewrite(const LoadedUninstallData& loaded);
};

// ---- Lines of the component sections ----
// An "[MSI]" line.
struct PackageLine {
    String path;  // without its quotes; "|" + UTF-8 when it began so
    int uiLevel = 0;
};
// "\"path\",level": false unless the line has exactly two fields.
bool ParsePackageLine(const String& line, PackageLine& package);
// A "[Registry]" line split at its last backslash into key path and value name; false without a backslash.
bool SplitRegistryValueLine(const String& line, String& keyPath, String& valueName);

// The whole file text.
String BuildUninstallDataText(const UninstallRecords& records);
// The same text through a writer (for the file write: one write of the whole text).
bool WriteUninstallData(const UninstallRecords& records, ByteWriter& out);

// ---- Reading ----

// Why a line was left out, or what the file lacks.
enum class UninstallDataFault : uint8_t {
    NulByte,               // a line holding a zero byte (binary content); left out wherever it stood
    BadAssociation,        // [Associations]: not three non-empty parts separated by "~!~"
    BadAutoClose,          // [AutoClose]: not exactly four fields
    BadConditionalDelete,  // [ConditionalDelete]: not exactly four fields
    StrayStringsLine,      // [Strings]: a non-empty line outside an entry (also "~" without a number 1-1000)
};

struct UninstallDataProblem {
    int line = 0;  // 1-based line number in the file
    UninstallDataFault fault = UninstallDataFault::NulByte;
    String text;   // the line as it stood (untrimmed, without its line end)
};

// What the reader met. The writer always writes [Strings] with every number of the fixed list and 999 and
// ends the file with a line break, so a file without them was cut short or not made by the writer; the
// caller decides what to do (the uninstaller goes on with what was read, and logs the report).
struct UninstallDataReport {
    bool stringsSection = false;      // "[Strings]" was met
    bool finalLineBreak = false;      // the file ends with a line break (an empty file has none)
    Array<int> missingMessages;       // numbers of the fixed list, and 999, that the file lacks
    Array<UninstallDataProblem> problems;  // lines left out, in file order
    int lineCount = 0;

    // True when the file has everything the writer writes and no line was left out.
    bool IsComplete() const {
        return stringsSection && finalLineBreak && missingMessages.IsEmpty() && problems.IsEmpty();
    }
};

// Parses the file text into `data` (which is reset first) and describes what it met in `report` (optional).
// Never fails: malformed content yields a shorter result and problems in the report.
void ReadUninstallData(const char* bytes, int length, LoadedUninstallData& data, UninstallDataReport* report);
void ReadUninstallData(const String& text, LoadedUninstallData& data, UninstallDataReport* report);

// A short account of a report for the run log: "" for a complete file, otherwise lines such as
// "Uninstall.DAT line 12: [AutoClose] record without four fields". Line texts are cut at 200 bytes.
String DescribeUninstallDataReport(const UninstallDataReport& report);
