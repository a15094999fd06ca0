// The file entry of the archive, defined once for the builder that writes it and for every reader (the stub's
// file installation and the builder's inspector).
//
// The archive's decoded blocks form a stream of entries, each a 32-bit length followed by that many bytes. The
// bytes of one entry, all integers little-endian, strings ended by a zero byte:
//
//   name         string, not empty       file name, possibly with a relative folder part
//   kind         u32                     FileKind
//   flags        u32                     FileEntryFlag bits, the replacement mode in bits 2-4
//   attributes   u32                     attributes to set after writing; 0xFFFFFFFF leaves them alone
//   timestamp    24 bytes                FileTimestamp
//   text         string                  version (kinds 6-9), font face (4), applet name (12), shortcut title (0, 5)
//   icon         string                  only when flags bit 0 or bit 1 is set
//   arguments    string
//   destination  string
//   workingDir   string
//   msiUiLevel   u32                     only for kind 11
//   data         bytes                   as many as the payload's file size table gives for this entry
//   checksum     u32                     data checksum of the data bytes
//
// The data length is not stored in the entry: it comes from the payload header's file size table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/string.h"

// A file time stamp as the archive stores it: six signed 32-bit values. Month 0 means the stamp has no date;
// a negative hour means it has no time. The fields are the file time as it is to be set, with no time-zone
// conversion.
struct FileTimestamp {
    int32_t Year = 0;
    int32_t Month = 0;
    int32_t Day = 0;
    int32_t Hour = -1;
    int32_t Minute = 0;
    int32_t Second = 0;

    bool HasDate() const { return Month != 0; }
    bool HasTime() const { return Hour >= 0; }
};
static_assert(sizeof(FileTimestamp) == 24, "a file time stamp is six 32-bit values");
static_assert(offsetof(FileTimestamp, Year) == 0 && offsetof(FileTimestamp, Month) == 4 &&
              offsetof(FileTimestamp, Day) == 8 && offsetof(FileTimestamp, Hour) == 12 &&
              offsetof(FileTimestamp, Minute) == 16 && offsetof(FileTimestamp, Second) == 20);
constexpr int kFileTimestampSize = 24;

bool operator==(const FileTimestamp& a, const FileTimestamp& b);

// File kinds. 2 and 3, and every value above 12, are not kinds: such an entry is a corrupt installer.
namespace FileKind {
enum : uint32_t {
    Program = 0,             // installation folder; removed at uninstall
    Shared = 1,              // shared folder; reference counted
    Font = 4,                // Fonts folder; registered as a font
    Startup = 5,             // installation folder; always gets a Startup shortcut
    System = 6,              // system folder; version checked, never removed
    SystemCom = 7,           // as System, and registered as a COM server
    SystemTypeLib = 8,       // as System, and registered as a type library
    Versioned = 9,           // installation folder; version checked
    Driver = 10,             // installation folder; INF installed as a driver
    MsiPackage = 11,         // installation folder; installed with the MSI service
    ControlPanelApplet = 12, // installation folder; registered as an applet
};
}  // namespace FileKind
bool IsDefinedFileKind(uint32_t kind);
// The kinds whose `text` is a version text (kinds 6 to 9).
inline bool IsVersionedFileKind(uint32_t kind) { return kind >= FileKind::System && kind <= FileKind::Versioned; }
// The design name of a kind ("Program", "SystemCom", ...); null for a value that is no kind.
const char* FileKindName(uint32_t kind);

// Entry flags.
namespace FileEntryFlag {
enum : uint32_t {
    DesktopShortcut = 0x1,
    StartMenuShortcut = 0x2,
    ReplaceModeMask = 0x1C,  // (flags >> 2) & 7
    Permanent = 0x20,
    ToUninstallDataDir = 0x40,
    UninstallPackage = 0x80,
};
}  // namespace FileEntryFlag
constexpr int kReplaceModeShift = 2;

// Replacement modes; 0, 5, 6 and 7 all mean Always.
namespace ReplaceMode {
enum : uint32_t {
    Always = 0,
    Never = 1,
    IfPresent = 2,
    IfAbsent = 3,
    UnlessNewer = 4,
};
}  // namespace ReplaceMode
inline uint32_t ReplaceModeOf(uint32_t flags) { return (flags & FileEntryFlag::ReplaceModeMask) >> kReplaceModeShift; }

// Attributes: 0xFFFFFFFF leaves the written file's attributes alone; otherwise only these bits are applied
// (read-only 0x1, hidden 0x2, system 0x4, archive 0x20, temporary 0x100, offline 0x1000).
constexpr uint32_t kKeepAttributes = 0xFFFFFFFFu;
constexpr uint32_t kAppliedAttributeMask = 0x1127;

// Data lengths: 0 to 1 GiB.
constexpr int32_t kMaxFileDataLength = 0x40000000;

// Corrupt-installer codes of a file entry.
constexpr int kCorruptEmptyFileName = 70;
constexpr int kCorruptNegativeDataLength = 71;
constexpr int kCorruptDataLengthTooLarge = 72;
// Fields that run past the entry's length, or bytes left over after its checksum: the entry's length word and
// its fields disagree.
constexpr int kCorruptEntryLayout = 73;
constexpr int kCorruptFileDataChecksum = 100;
constexpr int kCorruptFileKind = 110;

struct FileEntry {
    String name;
    uint32_t kind = FileKind::Program;
    uint32_t flags = 0;
    uint32_t attributes = kKeepAttributes;
    FileTimestamp timestamp;
    String text;
    String icon;  // stored only with DesktopShortcut or StartMenuShortcut
    String arguments;
    String destination;
    String workingDir;
    uint32_t msiUiLevel = 0;  // stored only for MsiPackage
    // The data: a view into bytes that the caller keeps alive (the entry buffer when read, the file contents
    // when written).
    const unsigned char* data = nullptr;
    int32_t dataLength = 0;
    uint32_t checksum = 0;

    bool HasIcon() const { return (flags & (FileEntryFlag::DesktopShortcut | FileEntryFlag::StartMenuShortcut)) != 0; }
    bool HasMsiUiLevel() const { return kind == FileKind::MsiPackage; }
};

// The one walk over an entry's fields, shared by the writer and the reader. IO provides U32, Text, Timestamp,
// Data and Check (see the two implementations in file_entry_format.cpp); the walk stops at the first failed
// check. The data length is set by the caller before the walk (from the file size table when reading).
template <class IO>
bool TransferFileEntry(IO& io, FileEntry& e) {
    io.Text(e.name);
    if (!io.Check(!e.name.IsEmpty(), kCorruptEmptyFileName)) return false;
    io.U32(e.kind);
    io.U32(e.flags);
    io.U32(e.attributes);
    io.Timestamp(e.timestamp);
    io.Text(e.text);
    if (e.HasIcon()) io.Text(e.icon);
    io.Text(e.arguments);
    io.Text(e.destination);
    io.Text(e.workingDir);
    if (e.HasMsiUiLevel()) io.U32(e.msiUiLevel);
    if (!io.Check(e.dataLength >= 0, kCorruptNegativeDataLength)) return false;
    if (!io.Check(e.dataLength <= kMaxFileDataLength, kCorruptDataLengthTooLarge)) return false;
    io.Data(e.data, e.dataLength);
    io.U32(e.checksum);
    return io.Ok();
}

// Reads one entry from its bytes (without the length word in front). `dataLength` is the entry's file size
// table value. Returns 0, or the corrupt-installer code: 70, 71, 72, 73 (layout) or 100 (data checksum). The
// entry's data points into `bytes`. The kind is not judged here: a kind that is none of the defined ones is
// the file installation's code 110 when it needs the kind's folder.
int ReadFileEntry(const unsigned char* bytes, int length, int32_t dataLength, FileEntry& entry);

// Appends one entry's bytes (without the length word) to `out`; the checksum is computed from the data.
// Returns 0, or the code the reader would give for the same entry (70, 71, 72), or
// kFileEntryTextWithZeroByte when a text holds a zero byte and could not be read back.
constexpr int kFileEntryTextWithZeroByte = -1;
int WriteFileEntry(const FileEntry& entry, String& out);
