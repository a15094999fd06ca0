/*
 * Turns the contents read from an installer into one report tree and prints that tree either as
 * indented text or as JSON. Report builds the root, takes DataReport for the installation data and
 * FileReport for each file entry, and adds the section, header and data parts only when the flags
 * in the contents say they were read. Text and Json both walk the same Value tree, so whatever a
 * report function adds appears in both outputs, in the order it was added. No state is kept
 * between calls: the contents are only read, and the output grows in a string passed down the
 * recursion.
 */
#include "builder/inspect.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "builder/resources.h"
#include "builder/text_encoding.h"
#include "core/checksum.h"

namespace {

// One report, two printers: a small tree of objects, lists and scalars in the order they were added.
struct Value {
    // Decides which of the other fields count: an Object uses members, a List uses items, and the
    // three scalar kinds use scalar. Object is the default, so a plain "Value v;" in the report
    // functions below is already an empty object.
    enum class Kind { Object, List, Text, Number, Bool } kind = Kind::Object;
    std::string scalar;  // UTF-8 text, or a number's literal
    std::string key;  // a member's name in its object
    bool document = false;  // a whole document's text: the text form shows its first line only
    // Members are kept in the order of the Add calls and are not looked up by key: adding the same
    // key twice prints it twice.
    std::vector<Value> members;
    std::vector<Value> items;

    static Value Object() { return Value(); }
    static Value List() {
        Value v;
        v.kind = Kind::List;
        return v;
    }
    static Value Text(std::string utf8) {
        Value v;
        v.kind = Kind::Text;
        v.scalar = std::move(utf8);
        return v;
    }
    static Value Number(int64_t n) {
        Value v;
        v.kind = Kind::Number;
        v.scalar = std::to_string(n);
        return v;
    }
    // Takes the fewest digits, from 15 up to 17, that read back as exactly the same double. 0.1 is
    // done at 15 digits and prints as "0.1", while 0.1 + 0.2 needs all 17 and prints as
    // "0.30000000000000004". Seventeen digits are enough for every finite double, so the loop
    // needs no case for failure.
    static Value Real(double d) {
        char buffer[40];
        for (int precision = 15; precision <= 17; ++precision) {
            std::snprintf(buffer, sizeof buffer, "%.*g", precision, d);
            double back = 0;
            std::sscanf(buffer, "%lf", &back);
            if (back == d) break;
        }
        Value v;
        v.kind = Kind::Number;
        v.scalar = buffer;
        return v;
    }
    static Value Bool(bool b) {
        Value v;
        v.kind = Kind::Bool;
        v.scalar = b ? "true" : "false";
        return v;
    }
    // The reference returned points into the members vector and holds only until the next Add on
    // the same object, which may move the members. Code that fills a nested object or list must
    // therefore finish with it before it adds the next member to the parent, as DataReport does
    // with each of its lists.
    Value& Add(const std::string& key, Value v) {
        v.key = key;
        members.push_back(std::move(v));
        return members.back();
    }
    // As with Add, the reference holds only until the next Push on the same list.
    Value& Push(Value v) {
        items.push_back(std::move(v));
        return items.back();
    }
};

// digits is a minimum width: smaller values are filled up with zeros and larger ones are not cut.
// Hex(0x1F) gives "0x0000001F". The buffer has room for "0x", the 16 digits of a full 64-bit value
// and the final zero.
std::string Hex(uint64_t v, int digits = 8) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

// The view is built from the stored length, so it does not end early at a zero byte inside the
// string.
Value Text8(const String& s) {
    return Value::Text(InstallerTextToUtf8(std::string_view(s.Text(), static_cast<size_t>(s.Length()))));
}

// Red is in the lowest byte and blue in the third, so the bytes are swapped round for the usual
// #RRGGBB form: 0xFF8000 has red 0x00, green 0x80 and blue 0xFF and prints as "#0080FF". A value
// with anything in the top byte is no plain colour in this form and is shown as a hex number
// instead.
Value Color(uint32_t c) {
    if (c > 0xFFFFFF) return Value::Text(Hex(c));
    char b[8];
    std::snprintf(b, sizeof b, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return Value::Text(b);
}

// Date and time can each be absent on their own, so all four combinations have a text, and a
// missing half is named instead of being printed as zeros.
Value Stamp(const FileTimestamp& t) {
    char b[64];
    if (t.HasDate() && t.HasTime())
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
    else if (t.HasDate())
        std::snprintf(b, sizeof b, "%04d-%02d-%02d (no time)", t.Year, t.Month, t.Day);
    else if (t.HasTime())
        std::snprintf(b, sizeof b, "(no date) %02d:%02d:%02d", t.Hour, t.Minute, t.Second);
    else
        std::snprintf(b, sizeof b, "(none)");
    return Value::Text(b);
}

// Binary data is represented by its length and checksum only; the bytes themselves do not go into
// the report. That is enough to tell whether two installers carry the same data.
Value Blob(const String& b) {
    Value v;
    v.Add("length", Value::Number(b.Length()));
    v.Add("checksum", Value::Text(Hex(DataChecksum(b.Text(), b.Length()))));
    return v;
}

// A licence or readme document: its text too when it is 8-bit or UTF-8 text (whole in the JSON form, its first
// line in the text form).
Value Document(const String& d) {
    Value v = Blob(d);
    std::string_view bytes(d.Text(), static_cast<size_t>(d.Length()));
    // rfind with position 0 can match only at the very start, so this tests for the UTF-8 byte
    // order mark. It is tested before TextKind because such a document is UTF-8 already: the three
    // mark bytes are dropped and the rest is taken over without conversion. The document flag is
    // set on the value inside the tree, through the reference Add returns.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) v.Add("text", Value::Text(std::string(bytes.substr(3)))).document = true;
    else if (d.TextKind() == 1) v.Add("text", Text8(d)).document = true;
    else v.Add("text", Value::Text("(UTF-16 text)"));
    return v;
}

// Gives the raw value in hex and a list of the bits set in it, by name where the table has one.
// With a table that names only bit 0 as "A", the value 5 gives the list "A", "bit 2". digits
// affects the hex form only; all 64 bits are examined in either case.
Value Flags(uint64_t value, const FlagName* names, int count, int digits) {
    Value v;
    v.Add("value", Value::Text(Hex(value, digits)));
    Value set = Value::List();
    // Collects the mask of every bit the table names, whether it is set or not, so that the second
    // loop can tell which set bits are still unnamed.
    uint64_t known = 0;
    for (int i = 0; i < count; ++i) {
        known |= FlagMask(names[i].bit);
        if (HasFlag(value, names[i].bit)) set.Push(Value::Text(names[i].name));
    }
    // Set bits without a name are listed by number, after the named ones, so that none is lost
    // from the report.
    for (int bit = 0; bit < 64; ++bit)
        if (HasFlag(value, bit) && !(known & FlagMask(bit))) set.Push(Value::Text("bit " + std::to_string(bit)));
    v.Add("set", std::move(set));
    return v;
}

// Lists the fields of the installation data under fixed keys. The keys are part of the JSON that
// tools and tests read, so renaming one changes that output. Texts go through Text8, binary fields
// through Blob, and enumerated settings are left as their plain numbers.
Value DataReport(const InstallationData& d) {
    Value v;
    v.Add("ProductFlags", Flags(d.ProductFlags, kProductFlagNames, kProductFlagNameCount, 16));
    v.Add("InstallOptions", Flags(d.InstallOptions, kInstallOptionNames, kInstallOptionNameCount, 8));
    v.Add("AutomaticModeSetting", Value::Number(d.AutomaticModeSetting));
    v.Add("TaskbarText", Text8(d.TaskbarText));
    v.Add("DisplayTitle", Text8(d.DisplayTitle));
    v.Add("TitleSize", Value::Real(d.TitleSize));
    v.Add("ProgressPosition", Value::Number(d.ProgressPosition));
    v.Add("StatusDelay", Value::Number(d.StatusDelay));
    v.Add("ShortcutMode", Value::Number(d.ShortcutMode));
    v.Add("UninstallerTime", Stamp(d.UninstallerTime));
    v.Add("Publisher", Text8(d.Publisher));
    v.Add("ProductName", Text8(d.ProductName));
    v.Add("ProductDescription", Text8(d.ProductDescription));
    v.Add("SharedBase", Value::Number(d.SharedBase));
    v.Add("SharedPath", Text8(d.SharedPath));
    v.Add("ProductStartMenu", Text8(d.ProductStartMenu));
    v.Add("ProductVersion", Text8(d.ProductVersion));
    v.Add("DefaultInstallDir", Text8(d.DefaultInstallDir));
    v.Add("ProductRegistry", Text8(d.ProductRegistry));
    v.Add("RegistryEntries", Text8(d.RegistryEntries));
    v.Add("BitmapSize", Value::Number(d.BitmapSize));
    v.Add("StretchMode", Value::Number(d.StretchMode));
    Value& licenses = v.Add("LicenseDocuments", Value::List());
    for (const String& s : d.LicenseDocuments) licenses.Push(Document(s));
    Value& readmes = v.Add("ReadmeDocuments", Value::List());
    for (const String& s : d.ReadmeDocuments) readmes.Push(Document(s));
    v.Add("UninstallSubdir", Text8(d.UninstallSubdir));
    v.Add("UninstallerFileName", Text8(d.UninstallerFileName));
    v.Add("UninstallKeyName", Text8(d.UninstallKeyName));
    v.Add("InstallDirRegistryValue", Text8(d.InstallDirRegistryValue));
    v.Add("HeaderText", Text8(d.HeaderText));
    v.Add("DialogBitmapBorder", Value::Number(d.DialogBitmapBorder));
    v.Add("TitleColor", Color(d.TitleColor));
    v.Add("TitleShadow", Value::Number(d.TitleShadow));
    v.Add("TitlePosition", Value::Number(d.TitlePosition));
    v.Add("TitleFont", Text8(d.TitleFont));
    v.Add("TopColor", Color(d.TopColor));
    v.Add("BottomColor", Color(d.BottomColor));
    v.Add("BackgroundBitmap", Blob(d.BackgroundBitmap));
    v.Add("BitmapTPI", Value::Number(d.BitmapTPI));
    v.Add("CopyrightPos", Value::Number(d.CopyrightPos));
    v.Add("CopyrightColor", Color(d.CopyrightColor));
    v.Add("CopyrightSize", Value::Real(d.CopyrightSize));
    v.Add("CopyrightText", Text8(d.CopyrightText));
    v.Add("CopyrightFont", Text8(d.CopyrightFont));
    v.Add("MasterKeyName", Text8(d.MasterKeyName));
    v.Add("MasterProductName", Text8(d.MasterProductName));
    v.Add("DesktopFolder", Text8(d.DesktopFolder));
    v.Add("DesktopIcon", Blob(d.DesktopIcon));
    v.Add("PreInstallBatch", Text8(d.PreInstallBatch));
    v.Add("PostInstallBatch", Text8(d.PostInstallBatch));
    v.Add("InstallExitBatch", Text8(d.InstallExitBatch));
    v.Add("UninstallBatch1", Text8(d.UninstallBatch1));
    v.Add("UninstallBatch2", Text8(d.UninstallBatch2));
    v.Add("UpgradeBatch", Text8(d.UpgradeBatch));
    v.Add("ReinstallBatch", Text8(d.ReinstallBatch));
    v.Add("ExcludedSystems", Value::Text(Hex(d.ExcludedSystems)));
    v.Add("ArchiveInFile", Value::Number(d.ArchiveInFile));
    v.Add("AdminRequirement", Value::Number(d.AdminRequirement));
    v.Add("FinishFile1", Text8(d.FinishFile1));
    v.Add("FinishProgram", Text8(d.FinishProgram));
    v.Add("FinishFile2", Text8(d.FinishFile2));
    v.Add("NewInstallURL", Text8(d.NewInstallURL));
    v.Add("UpgradeURL", Text8(d.UpgradeURL));
    v.Add("DowngradeURL", Text8(d.DowngradeURL));
    v.Add("ReinstallURL", Text8(d.ReinstallURL));
    v.Add("NotifyURL", Text8(d.NotifyURL));
    v.Add("ReportEndpoint", Text8(d.ReportEndpoint));
    v.Add("SupportAddress", Text8(d.SupportAddress));
    v.Add("UpgradeConfirmVersion", Text8(d.UpgradeConfirmVersion));
    v.Add("Password", Text8(d.Password));
    v.Add("MustUninstallVersion", Text8(d.MustUninstallVersion));
    v.Add("FirewallExceptions", Text8(d.FirewallExceptions));
    v.Add("ExtraSpace", Value::Number(d.ExtraSpace));
    Value& styles = v.Add("DialogStyles", Value::Object());
    // The array is indexed by page number. Entry 0 is only a filler, as the loop starts at 1. With
    // nine entries here kDialogStyleCount may be at most 9, so a further page needs its name added
    // at its own index.
    static const char* const kPages[] = {"", "Greeting", "Language", "License", "Readme", "ChooseFolder", "StartMenu",
                                         "Progress", "Summary"};
    for (int page = 1; page < kDialogStyleCount; ++page) styles.Add(kPages[page], Value::Number(d.DialogStyles[page]));
    v.Add("UninstallerIcons", Blob(d.UninstallerIcons));
    Value& deletes = v.Add("ConditionalDeletes", Value::List());
    for (const FileDeletion& r : d.ConditionalDeletes) {
        Value& e = deletes.Push(Value::Object());
        e.Add("pattern", Text8(r.pattern));
        e.Add("kind", Value::Number(r.kind));
        e.Add("value", Text8(r.value));
        e.Add("flags", Value::Number(r.flags));
    }
    Value& associations = v.Add("Associations", Value::List());
    for (const FileAssociation& r : d.Associations) {
        Value& e = associations.Push(Value::Object());
        e.Add("options", Value::Number(r.options));
        e.Add("extension", Text8(r.extension));
        e.Add("fileType", Text8(r.fileType));
        e.Add("description", Text8(r.description));
        e.Add("verb", Text8(r.verb));
        e.Add("verbLabel", Text8(r.verbLabel));
        e.Add("command", Text8(r.command));
        e.Add("language", Text8(r.language));
        e.Add("icon", Text8(r.icon));
    }
    Value& shortcuts = v.Add("ShortcutRecords", Value::List());
    for (const ShortcutRecord& r : d.ShortcutRecords) {
        Value& e = shortcuts.Push(Value::Object());
        e.Add("target", Text8(r.target));
        e.Add("title", Text8(r.title));
        e.Add("icon", Text8(r.icon));
        e.Add("arguments", Text8(r.arguments));
        e.Add("workingDir", Text8(r.workingDir));
        e.Add("desktop", Value::Number(r.desktop));
        e.Add("startMenu", Value::Number(r.startMenu));
        e.Add("startup", Value::Number(r.startup));
        e.Add("folder", Text8(r.folder));
        e.Add("showMode", Value::Number(r.showMode));
        e.Add("permanent", Value::Number(r.permanent));
    }
    v.Add("RootShortcutTarget", Text8(d.RootShortcutTarget));
    v.Add("RootShortcutName", Text8(d.RootShortcutName));
    Value& values = v.Add("UninstallValues", Value::List());
    for (const UninstallData& r : d.UninstallValues) {
        Value& e = values.Push(Value::Object());
        e.Add("name", Text8(r.name));
        e.Add("kind", Value::Number(r.kind));
        e.Add("value", Text8(r.value));
    }
    Value& close = v.Add("AutoCloseList", Value::List());
    for (const AutoCloseEntry& r : d.AutoCloseList) {
        Value& e = close.Push(Value::Object());
        e.Add("windowClass", Text8(r.windowClass));
        e.Add("windowTitle", Text8(r.windowTitle));
        e.Add("applicationName", Text8(r.applicationName));
        e.Add("action", Value::Number(r.action));
        e.Add("phaseMask", Value::Number(r.phaseMask));
    }
    Value& languages = v.Add("Languages", Value::List());
    for (const String& name : d.LanguageNames) languages.Push(Text8(name));
    v.Add("LanguageIndex", Value::Number(d.LanguageIndex));
    v.Add("MessageCount", Value::Number(d.MessageCount));
    Value& messages = v.Add("Messages", Value::Object());
    // Builds one object for each language, with the language's name as its key, converted from
    // code page 1252. Inside it the message number, written as a decimal string, is the key of the
    // text.
    for (int l = 0; l < d.LanguageCount(); ++l) {
        Value& table = messages.Add(Cp1252ToUtf8(d.LanguageNames[l].Text()), Value::Object());
        // A number for which MessageText returns null is left out of the table, so the keys may
        // have gaps; a reader should look them up by number and not count positions.
        for (int id = 0; id < d.MessageCount; ++id)
            if (const String* text = d.MessageText(id, l)) table.Add(std::to_string(id), Text8(*text));
    }
    return v;
}

// Describes one archive entry by its metadata, with the size and checksum of its data but not the
// data itself. index is the entry's position in contents.entries.
Value FileReport(int index, const FileEntry& e) {
    Value v;
    v.Add("index", Value::Number(index));
    v.Add("name", Text8(e.name));
    // A null name means the kind has none; its number is then shown, as in "(invalid 42)", so that
    // a damaged entry can still be reported.
    const char* kind = FileKindName(e.kind);
    v.Add("kind", Value::Text(kind ? kind : "(invalid " + std::to_string(e.kind) + ")"));
    Value& flags = v.Add("flags", Value::Object());
    flags.Add("value", Value::Text(Hex(e.flags)));
    Value set = Value::List();
    // Only these five flags get a name here. Unlike in Flags, other set bits are not listed one by
    // one; they can be seen in the hex value only.
    static const std::pair<uint32_t, const char*> kFlags[] = {{FileEntryFlag::DesktopShortcut, "DesktopShortcut"},
                                                              {FileEntryFlag::StartMenuShortcut, "StartMenuShortcut"},
                                                              {FileEntryFlag::Permanent, "Permanent"},
                                                              {FileEntryFlag::ToUninstallDataDir, "ToUninstallDataDir"},
                                                              {FileEntryFlag::UninstallPackage, "UninstallPackage"}};
    for (auto& [bit, name] : kFlags)
        if (e.flags & bit) set.Push(Value::Text(name));
    flags.Add("set", std::move(set));
    // ReplaceModeOf's result is used as the index without a check, so it has to stay between 0 and
    // 7. The table is filled up to eight entries for that reason, with 5, 6 and 7 shown as
    // "Always", the same as 0.
    static const char* const kModes[] = {"Always", "Never", "IfPresent", "IfAbsent", "UnlessNewer",
                                         "Always", "Always", "Always"};
    flags.Add("ReplaceMode", Value::Text(kModes[ReplaceModeOf(e.flags)]));
    v.Add("attributes", Value::Text(Hex(e.attributes)));
    v.Add("timestamp", Stamp(e.timestamp));
    v.Add("text", Text8(e.text));
    v.Add("icon", Text8(e.icon));
    v.Add("arguments", Text8(e.arguments));
    v.Add("destination", Text8(e.destination));
    v.Add("workingDir", Text8(e.workingDir));
    // This member exists only for entries that carry the level, so readers of the JSON must allow
    // for its absence.
    if (e.HasMsiUiLevel()) v.Add("msiUiLevel", Value::Number(e.msiUiLevel));
    v.Add("size", Value::Number(e.dataLength));
    v.Add("checksum", Value::Text(Hex(e.checksum)));
    return v;
}

// Builds the whole report, also for an installer that could not be read to its end: each part
// appears only if its step succeeded, and the reason for stopping comes last. The path, the size
// and the files list are present in every report.
Value Report(const std::string& path, const InstallerContents& c) {
    Value v;
    v.Add("installer", Value::Text(path));
    v.Add("size", Value::Number(static_cast<int64_t>(c.file.size())));
    if (c.sectionFound) {
        Value& s = v.Add("section", Value::Object());
        s.Add("index", Value::Number(c.sectionIndex));
        s.Add("NumberOfSections", Value::Number(c.sectionCount));
        s.Add("VirtualAddress", Value::Text(Hex(c.virtualAddress)));
        s.Add("PointerToRawData", Value::Text(Hex(c.pointerToRawData)));
        s.Add("SizeOfRawData", Value::Text(Hex(c.sizeOfRawData)));
    }
    if (c.headerRead) {
        const payload::PayloadHeader& h = c.header;
        Value& s = v.Add("header", Value::Object());
        s.Add("Magic", Value::Text(Hex(h.Magic)));
        s.Add("BuilderVersion", Value::Number(h.BuilderVersion));
        s.Add("DataLength", Value::Number(h.DataLength));
        s.Add("DataChecksum", Value::Text(Hex(h.DataChecksum)));
        s.Add("ProgramChecksum", Value::Text(Hex(h.ProgramChecksum)));
        s.Add("ProgramChecksumMatches", Value::Bool(c.programChecksumMatches));
        s.Add("PayloadLength", Value::Number(h.PayloadLength));
        s.Add("FileCount", Value::Number(h.FileCount));
        s.Add("ArchiveLength", Value::Number(h.ArchiveLength));
        s.Add("ArchiveChecksum", Value::Text(Hex(h.ArchiveChecksum)));
        // Calculated from the file count and the data length; the other numbers in this object are
        // fields of the header itself.
        s.Add("ArchiveOffset", Value::Number(payload::ArchiveOffset(h.FileCount, h.DataLength)));
        Value& sizes = s.Add("FileSizeTable", Value::List());
        for (int32_t size : c.fileSizes) sizes.Push(Value::Number(size));
    }
    pe::ResourceTree tree;
    // This depends on the file's bytes alone, so the resources can be shown even when no payload
    // section was found. If they cannot be read, the member is left out and no problem is recorded
    // for it.
    if (pe::ReadResources(c.file, &tree, nullptr)) {
        // The installer program's own resources: the uninstaller it writes carries the same.
        const pe::ResourceSummary r = pe::SummarizeResources(tree);
        Value& s = v.Add("resources", Value::Object());
        Value& icons = s.Add("icon", Value::List());
        for (const std::string& icon : r.icons) icons.Push(Value::Text(icon));
        // Only bitmaps 2 and 3 are reported, each under a key of its own; a bitmap with another id
        // gets no member.
        for (const auto& [id, text] : r.bitmaps)
            if (id == 2 || id == 3) s.Add(id == 2 ? "side_picture" : "header_picture", Value::Text(text));
        Value& version = s.Add("version", Value::Object());
        for (const auto& [key, text] : r.version) version.Add(key, Value::Text(text));
        s.Add("execution_level", Value::Text(r.executionLevel));
    }
    if (c.dataRead) {
        v.Add("installation_data_length", Value::Number(c.dataStreamLength));
        v.Add("installation_data", DataReport(c.data));
    }
    // Added even when there are no entries, which prints as "[]" in JSON and "(none)" in the text
    // form. The list is also empty when the contents were read with an entry visitor, because the
    // entries are not collected then.
    Value& files = v.Add("files", Value::List());
    for (size_t i = 0; i < c.entries.size(); ++i) files.Push(FileReport(static_cast<int>(i), c.entries[i]));
    // The member is present only if reading stopped early. Either half is enough, the code or the
    // text, and the code may be -1 for a stop that has no installer code of its own.
    if (c.code != 0 || !c.problem.empty()) {
        Value& p = v.Add("problem", Value::Object());
        p.Add("code", Value::Number(c.code));
        p.Add("text", Value::Text(c.problem));
    }
    return v;
}

// Writes one value from the current position on. The caller has already written the padding and,
// for a member, the key; indent, two spaces for each level, is used for the lines inside and for
// the closing bracket. No line end follows the value, so the caller can put a comma there.
void Json(const Value& v, std::string& out, int indent) {
    auto pad = [&](int n) { out.append(static_cast<size_t>(n) * 2, ' '); };
    switch (v.kind) {
        case Value::Kind::Text: {
            out += '"';
            for (unsigned char c : v.scalar) {
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c == '\n') out += "\\n";
                else if (c == '\r') out += "\\r";
                else if (c == '\t') out += "\\t";
                else if (c < 0x20) {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\u%04x", c);
                    out += b;
                } else out += static_cast<char>(c);
            }
            out += '"';
            return;
        }
        case Value::Kind::Number:
        case Value::Kind::Bool: out += v.scalar; return;
        case Value::Kind::List:
            if (v.items.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (size_t i = 0; i < v.items.size(); ++i) {
                pad(indent + 1);
                Json(v.items[i], out, indent + 1);
                // JSON allows no comma after the last element, so only the elements before it get
                // one; the members of an object are handled the same way.
                out += i + 1 < v.items.size() ? ",\n" : "\n";
            }
            pad(indent);
            out += "]";
            return;
        case Value::Kind::Object:
            if (v.members.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            for (size_t i = 0; i < v.members.size(); ++i) {
                pad(indent + 1);
                // Keys can come from the installer, as language names and version strings do, so
                // they get the same quoting and escaping as text values. Indentation plays no part
                // for a text, hence the 0.
                Json(Value::Text(v.members[i].key), out, 0);
                out += ": ";
                Json(v.members[i], out, indent + 1);
                out += i + 1 < v.members.size() ? ",\n" : "\n";
            }
            pad(indent);
            out += "}";
            return;
    }
}

// Multi-line texts are shown with their line ends as \r\n, so that each value stays on its line.
std::string OneLine(const std::string& s) {
    // Only the two line-end characters are replaced. A backslash already in the text stays as it
    // is, so the result is for reading and cannot be turned back reliably.
    std::string out;
    for (char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

bool IsScalar(const Value& v) { return v.kind != Value::Kind::Object && v.kind != Value::Kind::List; }

// A document's first line that holds anything, with the number of lines after it (blank ones included).
std::string FirstLineOf(const std::string& text) {
    // For "\r\nA\r\n\r\nB\r\n" the first line is A, and the blank line and B come after it, so the
    // result is "A" in quotes followed by "(first line; 2 more in --json)".
    const std::string_view all(text);
    // A search that finds nothing returns npos, which min turns into the text's length. An empty
    // text, or one of line ends only, therefore gives an empty pair of quotes, and substr never
    // starts past the end.
    const size_t start = std::min(all.find_first_not_of("\r\n"), all.size());
    const size_t end = std::min(all.find_first_of("\r\n", start), all.size());
    std::string out;
    out.append(1, '"').append(all.substr(start, end - start)).append(1, '"');
    std::string_view rest = all.substr(end);
    // Drops the line ends at the very end, so that they are not counted as further lines. If the
    // rest holds nothing else, npos + 1 wraps to 0 and all of it is removed.
    rest.remove_suffix(rest.size() - (rest.find_last_not_of("\r\n") + 1));
    // Counting "\n" alone makes a "\r\n" pair count once.
    const auto more = std::count(rest.begin(), rest.end(), '\n');
    if (more > 0) out.append(" (first line; ").append(std::to_string(more)).append(" more in --json)");
    return out;
}

// Texts are quoted, so that an empty one or one with blanks at its ends can be recognised; numbers
// and truth values are printed bare.
std::string ScalarText(const Value& v) {
    if (v.kind != Value::Kind::Text) return v.scalar;
    return v.document ? FirstLineOf(v.scalar) : "\"" + OneLine(v.scalar) + "\"";
}

// Prints the members of an object or the items of a list, one level at a time. A scalar stands on
// the line of its key, an empty object or list becomes "(none)", a list of scalars is joined on
// one line, and everything else continues one level deeper. Scalars are written by the caller
// through ScalarText: passed in here directly, one would print nothing.
void Text(const Value& v, std::string& out, int indent) {
    auto pad = [&](int n) { out.append(static_cast<size_t>(n) * 2, ' '); };
    if (v.kind == Value::Kind::Object) {
        for (const Value& member : v.members) {
            pad(indent);
            out += member.key + ":";
            if (IsScalar(member)) {
                out += " " + ScalarText(member) + "\n";
            } else if ((member.kind == Value::Kind::List && member.items.empty()) ||
                       (member.kind == Value::Kind::Object && member.members.empty())) {
                out += " (none)\n";
            } else if (member.kind == Value::Kind::List &&
                       std::all_of(member.items.begin(), member.items.end(), IsScalar)) {
                // The first item is preceded by a blank and the others by a comma and a blank, so
                // sizes 3 and 7 print as "FileSizeTable: 3, 7".
                for (size_t i = 0; i < member.items.size(); ++i) out += (i ? ", " : " ") + ScalarText(member.items[i]);
                out += "\n";
            } else {
                out += "\n";
                Text(member, out, indent + 1);
            }
        }
    } else if (v.kind == Value::Kind::List) {
        // Items have no key, so their position from 0 stands in for it, as in "[0]"; the members
        // of a nested item follow one level deeper.
        for (size_t i = 0; i < v.items.size(); ++i) {
            pad(indent);
            out += "[" + std::to_string(i) + "]";
            if (IsScalar(v.items[i])) {
                out += " " + ScalarText(v.items[i]) + "\n";
            } else {
                out += "\n";
                Text(v.items[i], out, indent + 1);
            }
        }
    }
}

}  // namespace

std::string InspectText(const std::string& path, const InstallerContents& contents) {
    std::string out;
    Text(Report(path, contents), out, 0);
    return out;
}

std::string InspectJson(const std::string& path, const InstallerContents& contents) {
    std::string out;
    Json(Report(path, contents), out, 0);
    // Json stops right after the closing brace, so the last line end is added here. Text ends each
    // of its lines itself and needs none.
    out += "\n";
    return out;
}
