/*
 * Writes and reads the uninstaller's data file, a text made of a removal list followed by sections
 * under bracketed headers. While installing, RemovalList and UninstallRecords collect lines, and
 * BuildUninstallDataText joins them into the file's text. ReadUninstallData runs a Reader over the
 * bytes, which sorts lines into LoadedUninstallData by the last header seen and notes unusable
 * ones in a report. For a later installation, the carry-over functions and ForRewrite move earlier
 * data into new records. Writer and reader share the header table and the association separator,
 * so a change to either affects both directions.
 */
#include "operations/uninstall_data.h"

#include <cstring>

#include "core/csv.h"
#include "core/fatal.h"
#include "core/path_rules.h"
#include "operations/close_rules.h"

namespace {

// Indexed by the numeric value of UninstallSection, so the order must follow that enum. Entry 0 is
// null because the text before the first header has none; loops that compare headers therefore
// start at 1 or later, since strlen must not get the null.
const char* const kHeaders[kUninstallSectionCount] = {
    nullptr,         "[Strings]",  "[AutoClose]", "[Associations]", "[Firewall]",
    "[INF]",         "[MSI]",      "[Registry]",  "[Registry2]",    "[ConditionalDelete]",
};

// The recorded-folder set starts with room for 40 folders; it grows by the map's own rule.
constexpr int kFolderSetBuckets = 40;

// RecordAssociation writes it and Reader::Take splits at it. With another value, the association
// lines of files already written would be reported as bad and dropped.
constexpr const char* kAssociationSeparator = "~!~";

// The two leading line breaks end a last line that has no break of its own and set the header
// apart. On reading they appear as empty lines of the section before.
void AppendSectionHeader(String& text, UninstallSection section) {
    text.Append("\r\n\r\n");
    text.Append(kHeaders[static_cast<int>(section)]);
    text.Append("\r\n");
}

// A section without content gets no header at all. [Strings] does not go through here, because its
// header is written even when there are no texts.
void AppendSection(String& text, UninstallSection section, const String& content) {
    if (content.IsEmpty()) return;
    AppendSectionHeader(text, section);
    text.Append(content);
}

String Decimal(int64_t value) {
    String s;
    s.AppendDecimal(value);
    return s;
}

// One line of the file: [start, end) without its line end; `next` is where the following line starts.
struct Line {
    int start = 0;
    int end = 0;
    int next = 0;
};

// The line that starts at `start` (< length). CR LF and LF CR are one line end; a lone CR or LF is one too.
Line LineAt(const char* p, int length, int start) {
    Line line;
    line.start = start;
    int i = start;
    while (i < length && p[i] != '\r' && p[i] != '\n') ++i;
    line.end = i;
    if (i < length) {
        const char first = p[i++];
        // Only two different characters make a pair: "\r\n" is one line end, while "\n\n" is two
        // and leaves an empty line between. At least one character is consumed when a break is
        // found, so next lies beyond start and the reading loops advance.
        if (i < length && (p[i] == '\r' || p[i] == '\n') && p[i] != first) ++i;
    }
    line.next = i;
    return line;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The trimmed part of a line.
void TrimRange(const char* p, int& from, int& to) {
    while (from < to && IsBlank(p[from])) ++from;
    while (to > from && IsBlank(p[to - 1])) --to;
}

bool RangeEquals(const char* p, int from, int to, const char* text) {
    const int n = static_cast<int>(std::strlen(text));
    // The length is compared first, so memcmp does not read beyond the range. The comparison is
    // exact, letter case included.
    return to - from == n && std::memcmp(p + from, text, static_cast<size_t>(n)) == 0;
}

bool RangeStartsWith(const char* p, int from, int to, const char* text) {
    const int n = static_cast<int>(std::strlen(text));
    return to - from >= n && std::memcmp(p + from, text, static_cast<size_t>(n)) == 0;
}

bool HasNul(const char* p, int from, int to) {
    return std::memchr(p + from, 0, static_cast<size_t>(to - from)) != nullptr;
}

// The section whose header the trimmed line is exactly, or -1.
int HeaderIndex(const char* p, int from, int to) {
    // Five is the length of the shortest headers, "[INF]" and "[MSI]". A shorter header added to
    // the table would need a lower limit here. The length test also comes before p[from] is read,
    // which covers an empty range.
    if (to - from < 5 || p[from] != '[') return -1;
    for (int s = 1; s < kUninstallSectionCount; ++s)
        if (RangeEquals(p, from, to, kHeaders[s])) return s;
    return -1;
}

// An untrimmed line that ends a [Strings] entry: one that begins with "~", or with a header other than
// "[Strings]" (a text line "[Strings]" belongs to the text).
bool EndsStringsEntry(const char* p, const Line& line) {
    // The line is tested untrimmed, so a blank before "~" or before a header keeps it in the text.
    // Only the beginning has to match: "[MSI]x" ends the entry too, but Run does not take it for a
    // header and reports it as a stray line.
    if (line.end > line.start && p[line.start] == '~') return true;
    // Starts at 2 to pass over index 1, "[Strings]", which may stand in a text.
    for (int s = 2; s < kUninstallSectionCount; ++s)
        if (RangeStartsWith(p, line.start, line.end, kHeaders[s])) return true;
    return false;
}

// The entry number of a trimmed "~N" line: the decimal number after the "~" (blanks and a sign before it
// allowed, anything after it ignored); -1 when there is no number or it lies outside 1 to 1000. Digits are
// counted without wrapping, so a long number never lands in range.
int EntryNumber(const char* p, int from, int to) {
    // "~12abc" gives 12 and "~ +7" gives 7, while "~", "~0", "~-3" and "~1001" give -1. The result
    // is used as an index into seen, so the upper limit has to hold.
    if (from >= to || p[from] != '~') return -1;
    int i = from + 1;
    while (i < to && (p[i] == ' ' || p[i] == '\t')) ++i;
    bool negative = false;
    if (i < to && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
    if (i >= to || p[i] < '0' || p[i] > '9') return -1;
    int value = 0;
    for (; i < to && p[i] >= '0' && p[i] <= '9'; ++i) {
        value = value * 10 + (p[i] - '0');
        // Testing after each digit keeps value at no more than 1000 before the next
        // multiplication, so the largest number ever formed is 10009 and int cannot overflow.
        if (value > kUninstallMaxMessageNumber) return -1;
    }
    if (negative || value < 1) return -1;
    return value;
}

// The number in a record field, as the reader takes it: optional blanks and sign, then digits (0 when none).
int32_t FieldNumber(const String& field) {
    const char* cursor = field.Text();
    return ParseInt32(cursor, ParseSkipLeadingSpace);
}

// Holds the bytes, the data and the report by pointer and reference, so all three must outlive it.
// It is meant for one Run: section_ and seen keep their state, and the results are appended to
// whatever the data holds.
class Reader {
public:
    Reader(const char* p, int length, LoadedUninstallData& data, UninstallDataReport& report)
        : p_(p), length_(length), data_(data), report_(report) {}

    void Run() {
        int position = 0;
        int lineNumber = 0;
        while (position < length_) {
            Line line = LineAt(p_, length_, position);
            ++lineNumber;
            position = line.next;
            // This test comes before the header test, so a header line with a zero byte does not
            // change the section and the lines after it still go to the previous one.
            if (HasNul(p_, line.start, line.end)) {
                Problem(lineNumber, UninstallDataFault::NulByte, line);
                continue;
            }
            int from = line.start, to = line.end;
            TrimRange(p_, from, to);
            // Headers are looked for on the trimmed line and in whatever section is current, so
            // sections may come in any order and may appear more than once.
            const int header = HeaderIndex(p_, from, to);
            if (header >= 0) {
                section_ = static_cast<UninstallSection>(header);
                if (section_ == UninstallSection::Strings) report_.stringsSection = true;
                continue;
            }
            if (section_ == UninstallSection::Strings) {
                const int number = EntryNumber(p_, from, to);
                if (number < 0) {
                    // Blank lines between the header and the first entry are passed over in
                    // silence; other text there belongs to no number and is reported.
                    if (to > from) Problem(lineNumber, UninstallDataFault::StrayStringsLine, line);
                    continue;
                }
                // ReadEntry moves both the position and, by reference, lineNumber over the text it
                // consumes, so later problems are still reported with their true line numbers.
                position = ReadEntry(number, position, lineNumber);
                continue;
            }
            // The section gets the trimmed text, while the untrimmed range goes along for the
            // report.
            Take(String(p_ + from, to - from), lineNumber, line);
        }
        report_.lineCount = lineNumber;
        // The last byte alone decides, so a file cut off in the middle of a line shows up here.
        report_.finalLineBreak = length_ > 0 && (p_[length_ - 1] == '\r' || p_[length_ - 1] == '\n');
    }

    // Set once an entry has been read, even when its text is empty; this is how ReadUninstallData
    // tells an empty text from a missing one. The extra element makes the highest number a valid
    // index.
    bool seen[kUninstallMaxMessageNumber + 1] = {};

private:
    // Copies the line as it stands in the file, without its line end, so the report does not
    // depend on the buffer afterwards.
    void Problem(int lineNumber, UninstallDataFault fault, const Line& line) {
        UninstallDataProblem& problem = report_.problems.AppendNew();
        problem.line = lineNumber;
        problem.fault = fault;
        problem.text.Assign(p_ + line.start, line.end - line.start);
    }

    // The text of entry `number`: the lines from `position` on, untrimmed and with their line ends, up to the
    // line that ends the entry (which is then read as an ordinary line). Returns where that line starts.
    int ReadEntry(int number, int position, int& lineNumber) {
        String text;
        while (position < length_) {
            Line line = LineAt(p_, length_, position);
            // The ending line is neither counted nor passed: Run reads it again from the returned
            // position and counts it there.
            if (EndsStringsEntry(p_, line)) break;
            ++lineNumber;
            // Only the line with the zero byte is lost; the lines around it still make up the
            // entry.
            if (HasNul(p_, line.start, line.end)) Problem(lineNumber, UninstallDataFault::NulByte, line);
            else text.Append(p_ + line.start, line.next - line.start);
            position = line.next;
        }
        // Removes the break the writer puts after a text and the empty lines before the next
        // header. Blanks that ended the text itself go as well, while leading ones stay.
        text.TrimRight();
        seen[number] = true;
        // The header text has its own field and must not be stored among the messages. In both
        // branches, a second entry with the same number replaces the first.
        if (number == kUninstallHeaderTextNumber) {
            data_.headerText = static_cast<String&&>(text);
        } else {
            if (data_.messages.Count() <= number) data_.messages.SetCount(number + 1);
            data_.messages[number] = static_cast<String&&>(text);
        }
        return position;
    }

    // Stores one line in the list of the current section. A record that cannot be split as its
    // section requires is reported and dropped, and reading goes on with the next line. The plain
    // lists also receive empty lines, so their users must expect them.
    void Take(String&& trimmed, int lineNumber, const Line& line) {
        // The record sections drop empty lines without a word: the writer puts one pair before every header.
        if (trimmed.IsEmpty() && (section_ == UninstallSection::AutoClose ||
                                  section_ == UninstallSection::Associations ||
                                  section_ == UninstallSection::ConditionalDelete))
            return;
        switch (section_) {
            case UninstallSection::RemovalList: data_.removalList.Append(static_cast<String&&>(trimmed)); break;
            case UninstallSection::Firewall: data_.firewall.Append(static_cast<String&&>(trimmed)); break;
            case UninstallSection::Drivers: data_.drivers.Append(static_cast<String&&>(trimmed)); break;
            case UninstallSection::RegistryValues: data_.registryValues.Append(static_cast<String&&>(trimmed)); break;
            case UninstallSection::Packages: data_.packages.Append(static_cast<String&&>(trimmed)); break;
            // Kept as one text instead of a list. The line end was cut off by the caller, so CR LF
            // is put back here whatever kind of break the file used.
            case UninstallSection::RegistryEntries:
                data_.registryEntries.Append(trimmed);
                data_.registryEntries.Append("\r\n");
                break;
            case UninstallSection::Associations: {
                UninstallAssociation a;
                String rest;
                // ".txt~!~Note~!~open" gives ".txt", "Note" and "open". The second split works on
                // what the first one left over, and an empty part makes the line invalid.
                if (!trimmed.SplitAtFirst(kAssociationSeparator, a.extension, rest) ||
                    !rest.SplitAtFirst(kAssociationSeparator, a.fileType, a.verb) || a.extension.IsEmpty() ||
                    a.fileType.IsEmpty() || a.verb.IsEmpty()) {
                    Problem(lineNumber, UninstallDataFault::BadAssociation, line);
                    break;
                }
                // The "!" is the mark RecordAssociation writes for a type owned elsewhere. The
                // name must be tested for emptiness again after it is removed, because "!" alone
                // passed the test above.
                if (a.fileType.FirstChar() == '!') {
                    a.fileType.DropLeft(1);
                    a.typeOwnedElsewhere = true;
                    if (a.fileType.IsEmpty()) {
                        Problem(lineNumber, UninstallDataFault::BadAssociation, line);
                        break;
                    }
                }
                data_.associations.Append(static_cast<UninstallAssociation&&>(a));
                break;
            }
            case UninstallSection::AutoClose: {
                Array<String> fields;
                if (CsvReadRecord(trimmed, fields) != 4) {
                    Problem(lineNumber, UninstallDataFault::BadAutoClose, line);
                    break;
                }
                // The entry is added only after the field count has been checked, so a bad record
                // leaves no half-filled entry behind.
                AutoCloseEntry& e = data_.autoClose.AppendNew();
                e.windowClass = static_cast<String&&>(fields[0]);
                e.windowTitle = static_cast<String&&>(fields[1]);
                e.applicationName = static_cast<String&&>(fields[2]);
                // Must be set before the phase mask, which is not stored in the file but worked
                // out from the action.
                e.action = FieldNumber(fields[3]);
                // Windows are closed before the confirmation question; the user is asked after it.
                e.phaseMask = UninstallPhaseMask(e.action);
                break;
            }
            case UninstallSection::ConditionalDelete: {
                Array<String> fields;
                if (CsvReadRecord(trimmed, fields) != 4) {
                    Problem(lineNumber, UninstallDataFault::BadConditionalDelete, line);
                    break;
                }
                FileDeletion& d = data_.conditionalDeletes.AppendNew();
                d.pattern = static_cast<String&&>(fields[0]);
                d.kind = static_cast<uint8_t>(FieldNumber(fields[1]));
                d.value = static_cast<String&&>(fields[2]);
                d.flags = static_cast<uint8_t>(FieldNumber(fields[3]));
                break;
            }
            case UninstallSection::Strings: break;  // handled by the caller
        }
    }

    const char* p_;
    int length_;
    LoadedUninstallData& data_;
    UninstallDataReport& report_;
    // The removal list comes first in the file and has no header, so lines belong to it until a
    // header is found.
    UninstallSection section_ = UninstallSection::RemovalList;
};

const char* FaultText(UninstallDataFault fault) {
    switch (fault) {
        case UninstallDataFault::NulByte: return "line with a zero byte left out";
        case UninstallDataFault::BadAssociation: return "[Associations] line without three parts";
        case UninstallDataFault::BadAutoClose: return "[AutoClose] record without four fields";
        case UninstallDataFault::BadConditionalDelete: return "[ConditionalDelete] record without four fields";
        case UninstallDataFault::StrayStringsLine: return "[Strings] line outside an entry";
    }
    return "unreadable line";
}

}  // namespace

String UninstallDataPath(const String& installFolder, const String& uninstallSubdir) {
    return JoinPath(installFolder, uninstallSubdir, kUninstallDataFileName);
}

const char* UninstallSectionHeader(UninstallSection section) {
    const int i = static_cast<int>(section);
    // Null stands both for a number outside the table and for the section without a header, so
    // callers have to test the result.
    return i >= 0 && i < kUninstallSectionCount ? kHeaders[i] : nullptr;
}

// ---- Removal list ----

RemovalList::RemovalList() : folders_(kFolderSetBuckets) {}

bool RemovalList::Record(const String& path, int kind) {
    // Another kind is a programming error and is handed to FatalInternalError instead of being
    // recorded as a file.
    if (kind != RemovalKind::File && kind != RemovalKind::Folder) FatalInternalError("Dad", 726);
    // Three characters is the length of a drive root such as "C:\", so a root or anything shorter
    // never enters the list.
    if (path.Length() <= 3) return false;
    if (kind == RemovalKind::Folder) {
        String key(path);
        // The key is upper-cased so that C:\App and c:\app count as one folder, while the text
        // gets the path as it was given. Files have no such check: recording one twice writes two
        // lines.
        key.ToUpper();
        if (!folders_.Set(key, true)) return false;
        text_.Append('~');
    }
    text_.Append(path);
    text_.Append("\r\n");
    return true;
}

// Earlier entries go through Record like new ones, so a folder already listed is not repeated and
// too short paths are refused. Entries for which stillThere returns false are left behind.
void RemovalList::CarryOver(const Array<String>& earlierLines, bool (*stillThere)(const String& path, int kind)) {
    String path;
    int kind = RemovalKind::File;
    for (const String& line : earlierLines)
        if (ParseRemovalLine(line, path, kind) && stillThere(path, kind)) Record(path, kind);
}

bool ParseRemovalLine(const String& line, String& path, int& kind) {
    // Empty lines do occur, because the breaks before the first header are read as part of the
    // removal list. The outputs stay unchanged for them. A lone "~" counts as a folder with an
    // empty path, which Record then refuses.
    if (line.IsEmpty()) return false;
    const bool folder = line.FirstChar() == '~';
    kind = folder ? RemovalKind::Folder : RemovalKind::File;
    path = folder ? line.Substring(1) : line;
    return true;
}

void RemovalList::Reset() {
    // Text and folder set must be cleared together: a folder left in the set would be refused
    // later although its line is gone.
    text_.Clear();
    folders_.Clear();
    folders_.Rebucket(kFolderSetBuckets);
}

// ---- Loaded data ----

const String& LoadedUninstallData::Message(int n) const {
    // Static, because the function returns a reference and needs an object that outlives the call
    // when there is no such message.
    static const String kEmpty;
    return n >= 0 && n < messages.Count() ? messages[n] : kEmpty;
}

// ---- Records ----

void UninstallRecords::SetMessage(int number, const String& text) {
    // A number out of range is ignored without a sign to the caller. A number in range but not in
    // kUninstallMessageNumbers is stored here, yet BuildUninstallDataText does not write it.
    if (number < 0 || number > kUninstallMaxMessageNumber) return;
    if (messages.Count() <= number) messages.SetCount(number + 1);
    messages[number] = text;
}

void UninstallRecords::RecordAssociation(const String& extension, const String& fileType, const String& verb,
                                         bool typeOwnedElsewhere) {
    // With ".txt", "Note", "open" and a type owned elsewhere, the line becomes
    // ".txt~!~!Note~!~open". Repeated calls add repeated lines, since nothing is compared here.
    associations.Append(extension).Append(kAssociationSeparator);
    if (typeOwnedElsewhere) associations.Append("!");
    associations.Append(fileType);
    associations.Append(kAssociationSeparator).Append(verb).Append("\r\n");
}

void UninstallRecords::RecordFirewall(const String& definitionLine) {
    firewall.Append(definitionLine).Append("\r\n");
}

namespace {

// Whether a section's text (lines ended by CR LF) holds `line`, letter case ignored.
bool SectionHasLine(const String& section, const String& line) {
    Array<String> lines;
    section.Split(lines, "\r\n");
    // Whole lines are compared, so a path that is only the beginning of a recorded one does not
    // count as present.
    for (const String& l : lines)
        if (l.EqualsNoCase(line)) return true;
    return false;
}

// Whether an "[MSI]" text names the package at `path`, whatever its level.
bool SectionHasPackage(const String& section, const String& path) {
    Array<String> lines;
    section.Split(lines, "\r\n");
    for (const String& l : lines) {
        PackageLine package;
        // Lines that do not parse, such as the empty piece after the last break, are passed over.
        if (ParsePackageLine(l, package) && package.path.EqualsNoCase(path)) return true;
    }
    return false;
}

}  // namespace

void UninstallRecords::RecordDriver(const String& infPath) {
    if (!SectionHasLine(drivers, infPath)) drivers.Append(infPath).Append("\r\n");
}

void UninstallRecords::RecordPackage(const String& packagePath, int uiLevel) {
    // The first record of a package wins: a later call with another level leaves the recorded
    // level as it is.
    if (SectionHasPackage(packages, packagePath)) return;
    // The quotes let a path with a comma come back as one field when ParsePackageLine reads the
    // line as CSV.
    packages.Append('"').Append(packagePath).Append("\",").AppendDecimal(uiLevel).Append("\r\n");
}

void UninstallRecords::RecordPackageLine(const String& line) {
    PackageLine package;
    // Only a line that parses can be recognised as a duplicate; one that does not is appended
    // unchanged.
    if (ParsePackageLine(line, package) && SectionHasPackage(packages, package.path)) return;
    packages.Append(line).Append("\r\n");
}

void UninstallRecords::RecordRegistryValue(const String& keyPath, const String& valueName) {
    String line = keyPath;
    line.Append('\\').Append(valueName);
    if (!SectionHasLine(registryValues, line)) registryValues.Append(line).Append("\r\n");
}

// Takes over packages, drivers and registry values whose file or value the callbacks still find.
// They go through the Record functions, so calling this after the new records are made keeps the
// new entry where both name the same thing.
void UninstallRecords::CarryOverComponents(const LoadedUninstallData& earlier, bool (*fileThere)(const String& path),
                                           bool (*valueThere)(const String& line)) {
    for (const String& line : earlier.packages) {
        PackageLine package;
        if (ParsePackageLine(line, package) && fileThere(package.path)) RecordPackageLine(line);
    }
    for (const String& line : earlier.drivers)
        if (!line.IsEmpty() && fileThere(line)) RecordDriver(line);
    for (const String& line : earlier.registryValues) {
        String keyPath, valueName;
        if (SplitRegistryValueLine(line, keyPath, valueName) && valueThere(line))
            RecordRegistryValue(keyPath, valueName);
    }
}

bool ParsePackageLine(const String& line, PackageLine& package) {
    Array<String> fields;
    if (CsvReadRecord(line, fields) != 2) return false;
    package.path = fields[0];
    package.uiLevel = static_cast<int>(fields[1].ToInt64());
    return !package.path.IsEmpty();
}

bool SplitRegistryValueLine(const String& line, String& keyPath, String& valueName) {
    // "HKLM\Software\App\Dir" splits into "HKLM\Software\App" and "Dir". Cutting at the last
    // backslash allows backslashes in the key path but not in the value name. A trailing backslash
    // gives an empty name, which is accepted.
    const int cut = line.FindLastChar('\\');
    if (cut < 0) return false;
    keyPath = line.Left(cut);
    valueName = line.Substring(cut + 1);
    return !keyPath.IsEmpty();
}

// Copies only the parts taken over unchanged. The removal list, associations, firewall lines,
// drivers, packages and registry values start empty, so a caller that wants to keep them has to
// add them; CarryOverComponents does so for the last three.
UninstallRecords UninstallRecords::ForRewrite(const LoadedUninstallData& loaded) {
    UninstallRecords r;
    r.messages = loaded.messages;
    r.headerText = loaded.headerText;
    r.autoClose = loaded.autoClose;
    r.registryEntries = loaded.registryEntries;
    r.conditionalDeletes = loaded.conditionalDeletes;
    return r;
}

// ---- Writer ----

String BuildUninstallDataText(const UninstallRecords& r) {
    // Has to come first: without a header of its own, the list is recognised only by its place
    // before the first one.
    String text(r.removal.Text());

    AppendSectionHeader(text, UninstallSection::Strings);
    // A number is written even when it has no text, so the reader does not list it among the
    // missing messages.
    for (int number : kUninstallMessageNumbers) {
        text.Append('~').AppendDecimal(number).Append("\r\n");
        // Texts are written without escaping. One must not contain a line that begins with "~" or
        // with another section's header, because EndsStringsEntry would end the entry there.
        if (number < r.messages.Count()) text.Append(r.messages[number]);
        text.Append("\r\n");
    }
    text.Append('~').AppendDecimal(kUninstallHeaderTextNumber).Append("\r\n");
    text.Append(r.headerText).Append("\r\n");

    if (!r.autoClose.IsEmpty()) {
        AppendSectionHeader(text, UninstallSection::AutoClose);
        for (const AutoCloseEntry& e : r.autoClose) {
            String action = Decimal(e.action);
            text.Append(CsvRecord({e.windowClass.Text(), e.windowTitle.Text(), e.applicationName.Text(),
                                   action.Text()}));
        }
    }

    AppendSection(text, UninstallSection::Associations, r.associations);
    AppendSection(text, UninstallSection::Firewall, r.firewall);
    AppendSection(text, UninstallSection::Drivers, r.drivers);
    AppendSection(text, UninstallSection::Packages, r.packages);
    AppendSection(text, UninstallSection::RegistryValues, r.registryValues);
    AppendSection(text, UninstallSection::RegistryEntries, r.registryEntries);

    String deletions;
    for (const FileDeletion& d : r.conditionalDeletes) {
        // Flags 12 (8 + 4, for both directions) pass this test, while 4 (installing only) does
        // not. The flags are written whole, so the other bits survive a rewrite.
        if (!(d.flags & 8)) continue;  // only the deletions meant for uninstallation
        Array<String> fields{d.pattern, Decimal(d.kind), d.value, Decimal(d.flags)};
        deletions.Append(CsvRecord(fields));
    }
    AppendSection(text, UninstallSection::ConditionalDelete, deletions);
    return text;
}

bool WriteUninstallData(const UninstallRecords& records, ByteWriter& out) {
    return out.Write(BuildUninstallDataText(records));
}

// ---- Reader ----

void ReadUninstallData(const char* bytes, int length, LoadedUninstallData& data, UninstallDataReport* report) {
    // Data and report are both reset first, so objects used for an earlier read keep nothing of
    // it.
    data = LoadedUninstallData();
    UninstallDataReport local;
    // The report is optional for the caller but not for the Reader, which gets a local one when
    // none is passed.
    UninstallDataReport& r = report ? *report : local;
    r = UninstallDataReport();
    // Null bytes or a negative length are read as an empty file: no lines, and the expected texts
    // all listed as missing.
    if (!bytes || length < 0) length = 0;
    Reader reader(bytes ? bytes : "", length, data, r);
    reader.Run();
    for (int number : kUninstallMessageNumbers)
        if (!reader.seen[number]) r.missingMessages.Append(number);
    if (!reader.seen[kUninstallHeaderTextNumber]) r.missingMessages.Append(kUninstallHeaderTextNumber);
}

void ReadUninstallData(const String& text, LoadedUninstallData& data, UninstallDataReport* report) {
    ReadUninstallData(text.Text(), text.Length(), data, report);
}

String DescribeUninstallDataReport(const UninstallDataReport& report) {
    String text;
    // An empty result means there is nothing to log.
    if (report.IsComplete()) return text;
    // An empty file would also lack its section, its texts and its final break; returning here
    // logs one line instead of all those.
    if (report.lineCount == 0) {
        text.Append("Uninstall.DAT is empty\r\n");
        return text;
    }
    if (!report.stringsSection) text.Append("Uninstall.DAT has no [Strings] section\r\n");
    if (!report.missingMessages.IsEmpty()) {
        text.Append("Uninstall.DAT lacks the texts");
        for (int number : report.missingMessages) text.Append(' ').AppendDecimal(number);
        text.Append("\r\n");
    }
    if (!report.finalLineBreak) text.Append("Uninstall.DAT does not end with a line break\r\n");
    for (const UninstallDataProblem& p : report.problems) {
        text.Append("Uninstall.DAT line ").AppendDecimal(p.line).Append(": ").Append(FaultText(p.fault));
        // Limits a damaged line to its first 200 characters in the log; the report itself still
        // holds the full text.
        String shown = p.text.Left(200);
        // The line may hold anything: keep the log line on one line and readable.
        for (int i = 0; i < shown.Length(); ++i)
            if (shown.CharAt(i) < 0x20) shown.SetCharAt(i, '?');
        text.Append(": ").Append(shown).Append("\r\n");
    }
    return text;
}
