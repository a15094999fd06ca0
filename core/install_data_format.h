// The installation data stream: every setting of a product, as the builder writes it and the installer reads
// it. Defined once here: the InstallationData struct holds every field under its design name, and
// TransferInstallationData walks the fields in stream order for a writer and for a reader alike, so the two
// sides cannot disagree about order, types or conditions.
//
// Encodings, all little-endian: byte, u16, u32/i32, u64, double (IEEE 754, 8 bytes), string (8-bit text ended
// by a zero byte), blob (i32 length n, then n bytes; n <= 0 is empty), timestamp (24 bytes, FileTimestamp).
//
// A reader never stops at the end of the stream by itself: reads past the end give zeros and empty texts, and
// the range checks and the final marker turn a short stream into its corrupt-installer code.
//
// What is decided here is the stream and only the stream: the walk also does the few things that belong to
// reading the bytes (a "." before an association's extension, CR LF line ends in message texts, expandTarget on
// stored shortcut records, LanguageIndex). What depends on the machine or the command line (the "/n:" name,
// the derived default folders, the server-class test for ButtonPictures, the background window after field 7)
// is the installer's, around ReadInstallationData and its hook.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/file_entry_format.h"
#include "core/string.h"

// ---- ProductFlags: the 64-bit option set (bit n of the u64). Unlisted bits have no meaning. ----
namespace ProductFlag {
enum : int {
    MustUninstallFirst = 0,
    UninstallerStartMenuShortcut = 1,
    Uninstallable = 2,
    AskBeforeFontRemoval = 4,
    CompressedArchive = 5,
    KeepInstallLog = 6,
    AskInstallDir = 7,
    SingleInstance = 8,
    SilentUninstall = 9,
    DeleteInstallDir = 10,
    ReplaceLockedFiles = 11,
    AddInstallDirToPath = 12,
    RebootRequired = 14,
    UseBitmap = 15,
    MasterProduct = 16,
    AskBeforeSharedFileRemoval = 17,
    VerifyWrittenFiles = 18,
    ClearAttributesBeforeWrite = 19,
    VerboseLog = 20,
    NoCancel = 21,
    NoCompletionMessage = 22,
    HidePreInstallBatch = 23,
    HidePostInstallBatch = 24,
    HideExitBatch = 25,
    HideUninstallBatch1 = 26,
    HideUninstallBatch2 = 27,
    NoPreviousInstallQuestion = 28,
    NoBackground = 29,
    ConfirmInstallDir = 31,
    VerifyChecksums = 32,
    UninstallerDesktopShortcut = 33,
    AskStartMenu = 34,
    ErrorsInSilentMode = 35,
    CompareVersions = 36,
    NoNetworkInstallDir = 37,
    UninstallerDataDirShortcut = 38,
    FullScreenBackground = 40,
    AskRebootInAutoMode = 41,
    FixedBackgroundTitle = 42,
    NoGreeting = 43,
    ConfirmUpgrade = 44,
    UninstallRebootRequired = 45,
    CopyReadmeTexts = 46,
    CopyLicenseTexts = 47,
    Install64Bit = 48,
    HideFileNames = 49,
    InstallDirRights = 50,
    ShowProgressDialog = 51,
    DialogIcon = 52,
    RebootMarker = 53,
    KeepLogAtUninstall = 54,
    NoRemovableInstallDir = 55,
    NoShareCountingOnRemovable = 56,
    OfferLogView = 57,
    BindExecutables = 58,
    LogStartMenuShortcut = 59,
    HideUpgradeBatch = 60,
    HideReinstallBatch = 61,
    SharedDirRights = 62,
};
}  // namespace ProductFlag

// ---- InstallOptions: the 32-bit option set. ----
namespace InstallOption {
enum : int {
    ReinstallBatchSameVersionOnly = 0,
    CreateRestorePoint = 1,
    TickFinishProgram = 2,  // the summary page's check boxes start ticked
    TickFinishFile1 = 3,
    TickFinishFile2 = 4,
    BuildUninstallerImage = 5,
    LogPreInstallBatch = 6,
    LogPostInstallBatch = 7,
    LogUpgradeBatch = 8,
    LogReinstallBatch = 9,
    ButtonPictures = 10,  // kept only on systems of the server-2003 class or later
    // A batch that ends with an exit code other than 0 fails the installation (these bits were unused: older
    // installers have them clear and keep running past a failing batch).
    PreInstallBatchMustSucceed = 11,
    UpgradeBatchMustSucceed = 12,
    ReinstallBatchMustSucceed = 13,
    PostInstallBatchMustSucceed = 14,
    // An earlier installation of a newer version (its Uninstall key's version) is not replaced.
    RefuseDowngrade = 15,
};
}  // namespace InstallOption

constexpr uint64_t FlagMask(int bit) { return uint64_t{1} << bit; }
inline bool HasFlag(uint64_t flags, int bit) { return (flags & FlagMask(bit)) != 0; }

// The design names of the named bits, in bit order (for the builder's project file and the inspector).
struct FlagName {
    int bit;
    const char* name;
};
extern const FlagName kProductFlagNames[];
extern const int kProductFlagNameCount;
extern const FlagName kInstallOptionNames[];
extern const int kInstallOptionNameCount;

// ---- Values with a meaning ----
namespace AutomaticModeValue { enum : uint8_t { FromCommandLine = 0, On = 1, Off = 2 }; }
namespace SharedBaseValue { enum : uint8_t { CommonFiles = 0, CommonAppData = 1 }; }
namespace AdminRequirementValue { enum : uint8_t { None = 0, Required = 1, Recommended = 2 }; }

// Index of each wizard page in DialogStyles (entry 0 is not a page: ExtraSpace stands there in the stream).
namespace DialogPage {
enum : int { Greeting = 1, Language = 2, License = 3, Readme = 4, ChooseFolder = 5, StartMenu = 6, Progress = 7, Summary = 8 };
}
constexpr int kDialogStyleCount = 9;

// ---- Range limits and their corrupt-installer codes ----
constexpr uint16_t kMaxStatusDelay = 9999;          // code 19
constexpr int32_t kMaxDocuments = 20;               // licence code 24, readme code 26
constexpr int32_t kMaxBitmapSize = 100;             // code 39 outside 0..100
constexpr int32_t kMaxConditionalDeletes = 1001;    // code 38
constexpr int32_t kMaxAssociations = 1000;          // code 36
constexpr int32_t kMaxShortcutRecords = 1000;       // code 48
constexpr int32_t kMaxUninstallValues = 1000;       // code 37
constexpr int32_t kMaxAutoCloseEntries = 1000;      // code 41
constexpr int kMinLanguages = 1, kMaxLanguages = 200;       // code 30
constexpr int32_t kMinMessages = 1, kMaxMessages = 10000;   // code 31

constexpr int kCorruptStatusDelay = 19;
constexpr int kCorruptLicenseCount = 24;
constexpr int kCorruptInstallDataChecksum = 25;
constexpr int kCorruptReadmeCount = 26;
constexpr int kCorruptLanguageCount = 30;
constexpr int kCorruptMessageCount = 31;
constexpr int kCorruptEndMarker = 32;
constexpr int kCorruptAssociationCount = 36;
constexpr int kCorruptUninstallValueCount = 37;
constexpr int kCorruptConditionalDeleteCount = 38;
constexpr int kCorruptBitmapSize = 39;
constexpr int kCorruptAutoCloseCount = 41;
constexpr int kCorruptShortcutCount = 48;

// Problems only a writer can have (negative, never a reader's code): a text with a zero byte in it, and a
// list record whose first text is its list's end marker. Either would read back as something else.
constexpr int kWriteTextWithZeroByte = -1;
constexpr int kWriteRecordLooksLikeEndMarker = -2;

// ---- Markers ----
constexpr const char* kConditionalDeletesEnd = "~~THE END~~";
constexpr const char* kAutoCloseListEnd = "~~THE~END~~";
constexpr uint32_t kInstallDataEndMarker = 0xD3E82B97;
constexpr int kInstallDataReservedBytes = 20;  // field 43, written as zeros and ignored

// ---- Records ----

// A conditional deletion (`FileDeletion`): delete the files matching `pattern` when the condition holds.
struct FileDeletion {
    String pattern;
    uint8_t kind = 0;  // 0 always, 1-3 by last-write date, 4-6 by size
    String value;      // the date or size the condition compares with
    uint8_t flags = 0; // 2 at the next restart when deleting now fails, 4 when installing, 8 when uninstalling
};

// A file association (`FileAssociation`).
struct FileAssociation {
    uint32_t options = 0;  // bit 0: the verb becomes the file type's default verb
    String extension;      // a leading "." is added when read
    String fileType;       // empty: the extension's current type; "!Name": the current type, else Name
    String description;
    String verb;
    String verbLabel;
    String command;
    String language;  // not empty: only when installing in the language of that name
    String icon;
};

// A shortcut record. Records of the installation data carry every field but `expandTarget`, which is set when
// they are read; records made from file entries have it clear.
struct ShortcutRecord {
    uint8_t desktop = 0;
    uint8_t startMenu = 0;
    uint8_t startup = 0;
    uint8_t permanent = 0;
    uint8_t expandTarget = 0;
    uint8_t showMode = 0;  // 1 minimised, 2 maximised, other normal
    String target;
    String title;
    String icon;
    String arguments;
    String workingDir;
    String folder;  // a further folder that gets the shortcut too
};

// An extra value of the product's Uninstall key (`UninstallData`).
struct UninstallData {
    String name;  // a value name, or a key path and value name when it contains "\"
    uint8_t kind = 0;  // 2 expandable string, 4 number, other string
    String value;
};

// An application to close (an entry of `AutoCloseList`).
struct AutoCloseEntry {
    String windowClass;
    String windowTitle;  // "*text": every title containing text
    String applicationName;
    int32_t action = 0;     // 0 close, 1 quit, 2 ask the user; stored as a byte
    uint8_t phaseMask = 0;  // 1 installing, 2 uninstaller before its question, 4 after it
};

// ---- The whole stream ----
struct InstallationData {
    uint64_t ProductFlags = 0;                                   // 1
    uint32_t InstallOptions = 0;                                 // 2
    uint8_t AutomaticModeSetting = AutomaticModeValue::FromCommandLine;  // 3
    String TaskbarText;                                          // 4
    String DisplayTitle;                                         // 5
    double TitleSize = 1.0;                                      // 6
    uint32_t ProgressPosition = 0;                               // 7
    uint16_t StatusDelay = 0;                                    // 8
    uint8_t ShortcutMode = 0;                                    // 9
    FileTimestamp UninstallerTime;                               // 10
    String Publisher;                                            // 11
    String ProductName;                                          // 12
    String ProductDescription;                                   // 13
    uint8_t SharedBase = SharedBaseValue::CommonFiles;           // 14
    String SharedPath;                                           // 15
    String ProductStartMenu;                                     // 16
    String ProductVersion;                                       // 17
    String DefaultInstallDir;                                    // 18
    String ProductRegistry;                                      // 19
    String RegistryEntries;                                      // 20
    int32_t BitmapSize = 0;                                      // 21
    int32_t StretchMode = 2;                                     // 22
    Array<String> LicenseDocuments;                              // 23
    Array<String> ReadmeDocuments;                               // 24
    String UninstallSubdir;                                      // 25
    String UninstallerFileName;                                  // 26
    String UninstallKeyName;                                     // 27
    String InstallDirRegistryValue;                              // 28
    String HeaderText;                                           // 29
    uint8_t DialogBitmapBorder = 1;                              // 30
    uint32_t TitleColor = 0xFFFEF7;                              // 31
    uint8_t TitleShadow = 1;                                     // 32
    uint8_t TitlePosition = 0;                                   // 33
    String TitleFont = "Cambria Bold Italic, Times New Roman Bold Italic";  // 34
    uint32_t TopColor = 0xFFFFFFFF;                              // 35
    uint32_t BottomColor = 0xFFFFFFFF;                           // 36
    String BackgroundBitmap;                                     // 37: the bitmap file's bytes
    int32_t BitmapTPI = -1;                                      // 37: only with a bitmap
    uint8_t CopyrightPos = 0;                                    // 38; the four below only when not 0
    uint32_t CopyrightColor = 0xFEFCEC;
    double CopyrightSize = 1.0;
    String CopyrightText;
    String CopyrightFont = "Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic";
    String MasterKeyName;                                        // 39: only with MasterProduct
    String MasterProductName;
    String DesktopFolder;                                        // 40
    String DesktopIcon;                                          // 41: icon file bytes
    String PreInstallBatch;                                      // 42: the seven batches
    String PostInstallBatch;
    String InstallExitBatch;
    String UninstallBatch1;
    String UninstallBatch2;
    String UpgradeBatch;
    String ReinstallBatch;
    // 43: 20 reserved bytes
    uint32_t ExcludedSystems = 0;                                // 44
    uint8_t ArchiveInFile = 0;                                   // 45
    uint8_t AdminRequirement = AdminRequirementValue::None;      // 46
    String FinishFile1;                                          // 47
    String FinishProgram;
    String FinishFile2;
    String NewInstallURL;
    String UpgradeURL;
    String DowngradeURL;
    String ReinstallURL;
    String NotifyURL;
    String UpgradeConfirmVersion;                                // 48
    String Password;
    String MustUninstallVersion;
    String FirewallExceptions;
    int32_t ExtraSpace = 0;                                      // 49
    int32_t DialogStyles[kDialogStyleCount] = {};                // 49: entries 1 to 8 (DialogPage)
    String UninstallerIcons;                                     // 50: only with Uninstallable
    Array<FileDeletion> ConditionalDeletes;                      // 51
    Array<FileAssociation> Associations;                         // 52
    Array<ShortcutRecord> ShortcutRecords;                       // 53
    String RootShortcutTarget;                                   // 54
    String RootShortcutName;
    Array<UninstallData> UninstallValues;                        // 55
    Array<AutoCloseEntry> AutoCloseList;                         // 56
    Array<String> LanguageNames;                                 // 57, 59
    int32_t MessageCount = 0;                                    // 58
    Array<String> MessageTexts;                                  // 60: message-major, MessageCount x languages
    // 61: the end marker.
    // After the marker, only when either is set (a stream that ends at its marker has neither): where a crash
    // report is posted, and the support address that sends it (the form's "from"). Both empty: nothing is
    // ever sent and the crash dialog offers no sending.
    String ReportEndpoint;
    String SupportAddress;

    // Derived while reading: the index of the language named "English" (the last one if repeated), else 0.
    int LanguageIndex = 0;

    bool Has(int productFlag) const { return HasFlag(ProductFlags, productFlag); }
    int LanguageCount() const { return LanguageNames.Count(); }
    // The text of message `id` in `language`; null outside the table.
    const String* MessageText(int id, int language) const;
};

// The fields of the stream in order, numbered 1 to 61: the walk marks each by its name, the installer's reader
// acts before the fields it names, and the error reports give the number with InstallDataFieldName.
namespace DataField {
enum : int {
    ProductFlags = 1,
    InstallOptions = 2,
    AutomaticModeSetting = 3,
    TaskbarText = 4,
    DisplayTitle = 5,
    TitleSize = 6,
    ProgressPosition = 7,
    StatusDelay = 8,
    ShortcutMode = 9,
    UninstallerTime = 10,
    Publisher = 11,
    ProductName = 12,
    ProductDescription = 13,
    SharedBase = 14,
    SharedPath = 15,
    ProductStartMenu = 16,
    ProductVersion = 17,
    DefaultInstallDir = 18,
    ProductRegistry = 19,
    RegistryEntries = 20,
    BitmapSize = 21,
    StretchMode = 22,
    LicenseDocuments = 23,
    ReadmeDocuments = 24,
    UninstallSubdir = 25,
    UninstallerFileName = 26,
    UninstallKeyName = 27,
    InstallDirRegistryValue = 28,
    HeaderText = 29,
    DialogBitmapBorder = 30,
    TitleColor = 31,
    TitleShadow = 32,
    TitlePosition = 33,
    TitleFont = 34,
    TopColor = 35,
    BottomColor = 36,
    BackgroundBitmap = 37,
    CopyrightPos = 38,
    MasterKeyName = 39,
    DesktopFolder = 40,
    DesktopIcon = 41,
    Batches = 42,
    Reserved = 43,
    ExcludedSystems = 44,
    ArchiveInFile = 45,
    AdminRequirement = 46,
    FinishFilesAndAddresses = 47,
    UpgradeConfirmVersion = 48,
    DialogStyles = 49,
    UninstallerIcons = 50,
    ConditionalDeletes = 51,
    Associations = 52,
    ShortcutRecords = 53,
    RootShortcutTarget = 54,
    UninstallValues = 55,
    AutoCloseList = 56,
    LanguageCount = 57,
    MessageCount = 58,
    LanguageNames = 59,
    MessageTexts = 60,
    EndMarker = 61,
};
}  // namespace DataField
constexpr int kInstallDataFieldCount = DataField::EndMarker;
// "ProductFlags", "InstallOptions", ...; a name for every field number 1 to 61 (empty outside).
const char* InstallDataFieldName(int field);

// Line ends normalised as the reader does it: a lone CR, a lone LF and the pair LF CR each become CR LF.
void NormalizeMessageLineEnds(String& text);

// ---- The walk ----
//
// IO provides:
//   static constexpr bool kReading;
//   bool Field(int n)        called before field n; false stops the walk (a reader that checks the data
//                            checksum after field 7 does it on Field(8))
//   void U8(uint8_t&), U16(uint16_t&), U32(uint32_t&), I32(int32_t&), U64(uint64_t&), F64(double&)
//   void Text(String&), Blob(String&), Reserved(int n)
//   int  Remaining()          bytes left (a reader's bound for counts; a writer gives a large number)
//   bool Fail(int code)       records the code and returns false
//   bool Ok()
namespace install_data_detail {

template <class IO>
void Timestamp(IO& io, FileTimestamp& t) {
    int32_t* fields[6] = {&t.Year, &t.Month, &t.Day, &t.Hour, &t.Minute, &t.Second};
    for (int32_t* f : fields) io.I32(*f);
}

// A count in min..max followed by that many items.
template <class IO, class T, class Each>
bool CountedList(IO& io, Array<T>& items, int32_t max, int code, Each each) {
    int32_t n = items.Count();
    io.I32(n);
    if (n < 0 || n > max) return io.Fail(code);
    if constexpr (IO::kReading) items.SetCount(n);
    for (T& item : items) each(item);
    return io.Ok();
}

// Records until one whose first text is `marker`; more than `max` records is `code`. The end record carries
// only the marker.
template <class IO, class T, class Each>
bool MarkedList(IO& io, Array<T>& items, String T::*first, const char* marker, int32_t max, int code, Each rest) {
    if constexpr (IO::kReading) {
        items.Clear();
        for (;;) {
            String text;
            io.Text(text);
            if (text.Equals(marker)) return io.Ok();
            if (items.Count() >= max) return io.Fail(code);
            T& item = items.AppendNew();
            item.*first = static_cast<String&&>(text);
            rest(item);
        }
    } else {
        if (items.Count() > max) return io.Fail(code);
        for (T& item : items) {
            if ((item.*first).Equals(marker)) return io.Fail(kWriteRecordLooksLikeEndMarker);
            io.Text(item.*first);
            rest(item);
        }
        String end = marker;
        io.Text(end);
        return io.Ok();
    }
}

}  // namespace install_data_detail

template <class IO>
bool TransferInstallationData(IO& io, InstallationData& d) {
    using namespace install_data_detail;
    constexpr bool reading = IO::kReading;

    if (!io.Field(DataField::ProductFlags)) return false;
    io.U64(d.ProductFlags);
    if (!io.Field(DataField::InstallOptions)) return false;
    io.U32(d.InstallOptions);
    if (!io.Field(DataField::AutomaticModeSetting)) return false;
    io.U8(d.AutomaticModeSetting);
    if (!io.Field(DataField::TaskbarText)) return false;
    io.Text(d.TaskbarText);
    if (!io.Field(DataField::DisplayTitle)) return false;
    io.Text(d.DisplayTitle);
    if (!io.Field(DataField::TitleSize)) return false;
    io.F64(d.TitleSize);
    if (!io.Field(DataField::ProgressPosition)) return false;
    io.U32(d.ProgressPosition);
    if (!io.Field(DataField::StatusDelay)) return false;
    io.U16(d.StatusDelay);
    if (d.StatusDelay > kMaxStatusDelay) return io.Fail(kCorruptStatusDelay);
    if (!io.Field(DataField::ShortcutMode)) return false;
    io.U8(d.ShortcutMode);
    if (!io.Field(DataField::UninstallerTime)) return false;
    Timestamp(io, d.UninstallerTime);
    if (!io.Field(DataField::Publisher)) return false;
    io.Text(d.Publisher);
    if (!io.Field(DataField::ProductName)) return false;
    io.Text(d.ProductName);
    if (!io.Field(DataField::ProductDescription)) return false;
    io.Text(d.ProductDescription);
    if (!io.Field(DataField::SharedBase)) return false;
    io.U8(d.SharedBase);
    if (!io.Field(DataField::SharedPath)) return false;
    io.Text(d.SharedPath);
    if (!io.Field(DataField::ProductStartMenu)) return false;
    io.Text(d.ProductStartMenu);
    if (!io.Field(DataField::ProductVersion)) return false;
    io.Text(d.ProductVersion);
    if (!io.Field(DataField::DefaultInstallDir)) return false;
    io.Text(d.DefaultInstallDir);
    if (!io.Field(DataField::ProductRegistry)) return false;
    io.Text(d.ProductRegistry);
    if (!io.Field(DataField::RegistryEntries)) return false;
    io.Text(d.RegistryEntries);
    if (!io.Field(DataField::BitmapSize)) return false;
    io.I32(d.BitmapSize);
    if (d.BitmapSize < 0 || d.BitmapSize > kMaxBitmapSize) return io.Fail(kCorruptBitmapSize);
    if (!io.Field(DataField::StretchMode)) return false;
    io.I32(d.StretchMode);
    if (!io.Field(DataField::LicenseDocuments)) return false;
    if (!CountedList(io, d.LicenseDocuments, kMaxDocuments, kCorruptLicenseCount, [&](String& s) { io.Blob(s); }))
        return false;
    if (!io.Field(DataField::ReadmeDocuments)) return false;
    if (!CountedList(io, d.ReadmeDocuments, kMaxDocuments, kCorruptReadmeCount, [&](String& s) { io.Blob(s); }))
        return false;
    if (!io.Field(DataField::UninstallSubdir)) return false;
    io.Text(d.UninstallSubdir);
    if (!io.Field(DataField::UninstallerFileName)) return false;
    io.Text(d.UninstallerFileName);
    if (!io.Field(DataField::UninstallKeyName)) return false;
    io.Text(d.UninstallKeyName);
    if (!io.Field(DataField::InstallDirRegistryValue)) return false;
    io.Text(d.InstallDirRegistryValue);
    if (!io.Field(DataField::HeaderText)) return false;
    io.Text(d.HeaderText);
    if (!io.Field(DataField::DialogBitmapBorder)) return false;
    io.U8(d.DialogBitmapBorder);
    if (!io.Field(DataField::TitleColor)) return false;
    io.U32(d.TitleColor);
    if (!io.Field(DataField::TitleShadow)) return false;
    io.U8(d.TitleShadow);
    if (!io.Field(DataField::TitlePosition)) return false;
    io.U8(d.TitlePosition);
    if (!io.Field(DataField::TitleFont)) return false;
    io.Text(d.TitleFont);
    if (!io.Field(DataField::TopColor)) return false;
    io.U32(d.TopColor);
    if (!io.Field(DataField::BottomColor)) return false;
    io.U32(d.BottomColor);
    if (!io.Field(DataField::BackgroundBitmap)) return false;
    // The bitmap is a blob whose transparent index follows only when it has bytes.
    io.Blob(d.BackgroundBitmap);
    if (!d.BackgroundBitmap.IsEmpty()) io.I32(d.BitmapTPI);
    if (!io.Field(DataField::CopyrightPos)) return false;
    io.U8(d.CopyrightPos);
    if (d.CopyrightPos != 0) {
        io.U32(d.CopyrightColor);
        io.F64(d.CopyrightSize);
        io.Text(d.CopyrightText);
        io.Text(d.CopyrightFont);
    }
    if (!io.Field(DataField::MasterKeyName)) return false;
    if (d.Has(ProductFlag::MasterProduct)) {
        io.Text(d.MasterKeyName);
        io.Text(d.MasterProductName);
    }
    if (!io.Field(DataField::DesktopFolder)) return false;
    io.Text(d.DesktopFolder);
    if (!io.Field(DataField::DesktopIcon)) return false;
    io.Blob(d.DesktopIcon);
    if (!io.Field(DataField::Batches)) return false;
    io.Text(d.PreInstallBatch);
    io.Text(d.PostInstallBatch);
    io.Text(d.InstallExitBatch);
    io.Text(d.UninstallBatch1);
    io.Text(d.UninstallBatch2);
    io.Text(d.UpgradeBatch);
    io.Text(d.ReinstallBatch);
    if (!io.Field(DataField::Reserved)) return false;
    io.Reserved(kInstallDataReservedBytes);
    if (!io.Field(DataField::ExcludedSystems)) return false;
    io.U32(d.ExcludedSystems);
    if (!io.Field(DataField::ArchiveInFile)) return false;
    io.U8(d.ArchiveInFile);
    if (!io.Field(DataField::AdminRequirement)) return false;
    io.U8(d.AdminRequirement);
    if (!io.Field(DataField::FinishFilesAndAddresses)) return false;
    io.Text(d.FinishFile1);
    io.Text(d.FinishProgram);
    io.Text(d.FinishFile2);
    io.Text(d.NewInstallURL);
    io.Text(d.UpgradeURL);
    io.Text(d.DowngradeURL);
    io.Text(d.ReinstallURL);
    io.Text(d.NotifyURL);
    if (!io.Field(DataField::UpgradeConfirmVersion)) return false;
    io.Text(d.UpgradeConfirmVersion);
    io.Text(d.Password);
    io.Text(d.MustUninstallVersion);
    io.Text(d.FirewallExceptions);
    if (!io.Field(DataField::DialogStyles)) return false;
    io.I32(d.ExtraSpace);
    for (int page = 1; page < kDialogStyleCount; ++page) io.I32(d.DialogStyles[page]);
    if (!io.Field(DataField::UninstallerIcons)) return false;
    if (d.Has(ProductFlag::Uninstallable)) io.Blob(d.UninstallerIcons);
    if (!io.Field(DataField::ConditionalDeletes)) return false;
    if (!MarkedList(io, d.ConditionalDeletes, &FileDeletion::pattern, kConditionalDeletesEnd, kMaxConditionalDeletes,
                    kCorruptConditionalDeleteCount, [&](FileDeletion& r) {
                        io.U8(r.kind);
                        io.Text(r.value);
                        io.U8(r.flags);
                    }))
        return false;
    if (!io.Field(DataField::Associations)) return false;
    if (!CountedList(io, d.Associations, kMaxAssociations, kCorruptAssociationCount, [&](FileAssociation& r) {
            io.U32(r.options);
            io.Text(r.extension);
            io.Text(r.fileType);
            io.Text(r.description);
            io.Text(r.verb);
            io.Text(r.verbLabel);
            io.Text(r.command);
            io.Text(r.language);
            io.Text(r.icon);
            // An empty extension stays empty: the association step skips it.
            if constexpr (reading)
                if (!r.extension.IsEmpty()) r.extension.PrependChar('.');
        }))
        return false;
    if (!io.Field(DataField::ShortcutRecords)) return false;
    if (!CountedList(io, d.ShortcutRecords, kMaxShortcutRecords, kCorruptShortcutCount, [&](ShortcutRecord& r) {
            io.Text(r.target);
            io.Text(r.title);
            io.Text(r.icon);
            io.Text(r.arguments);
            io.Text(r.workingDir);
            io.U8(r.desktop);
            io.U8(r.startMenu);
            io.U8(r.startup);
            io.Text(r.folder);
            io.U8(r.showMode);
            io.U8(r.permanent);
            if constexpr (reading) r.expandTarget = 1;
        }))
        return false;
    if (!io.Field(DataField::RootShortcutTarget)) return false;
    io.Text(d.RootShortcutTarget);
    io.Text(d.RootShortcutName);
    if (!io.Field(DataField::UninstallValues)) return false;
    if (!CountedList(io, d.UninstallValues, kMaxUninstallValues, kCorruptUninstallValueCount, [&](UninstallData& r) {
            io.Text(r.name);
            io.U8(r.kind);
            io.Text(r.value);
        }))
        return false;
    if (!io.Field(DataField::AutoCloseList)) return false;
    if (!MarkedList(io, d.AutoCloseList, &AutoCloseEntry::windowClass, kAutoCloseListEnd, kMaxAutoCloseEntries,
                    kCorruptAutoCloseCount, [&](AutoCloseEntry& r) {
                        io.Text(r.windowTitle);
                        io.Text(r.applicationName);
                        uint8_t action = static_cast<uint8_t>(r.action);
                        io.U8(action);
                        r.action = action;
                        io.U8(r.phaseMask);
                    }))
        return false;
    if (!io.Field(DataField::LanguageCount)) return false;
    uint8_t languages = static_cast<uint8_t>(d.LanguageNames.Count());
    if constexpr (!reading)
        if (d.LanguageNames.Count() > kMaxLanguages) return io.Fail(kCorruptLanguageCount);
    io.U8(languages);
    if (languages < kMinLanguages || languages > kMaxLanguages) return io.Fail(kCorruptLanguageCount);
    if (!io.Field(DataField::MessageCount)) return false;
    io.I32(d.MessageCount);
    if (d.MessageCount < kMinMessages || d.MessageCount > kMaxMessages) return io.Fail(kCorruptMessageCount);
    const int64_t texts = int64_t{d.MessageCount} * languages;
    if constexpr (reading) {
        // Every text takes at least its zero byte, and the marker four more: a stream too short for that can
        // only end without its marker, so it ends here, before anything is allocated for the table.
        if (io.Remaining() < texts + languages + 4) return io.Fail(kCorruptEndMarker);
        d.LanguageNames.SetCount(languages);
        d.MessageTexts.SetCount(static_cast<int>(texts));
    } else if (d.MessageTexts.Count() != texts) {
        return io.Fail(kCorruptMessageCount);
    }
    if (!io.Field(DataField::LanguageNames)) return false;
    for (String& name : d.LanguageNames) io.Text(name);
    if constexpr (reading) {
        d.LanguageIndex = 0;
        for (int i = 0; i < d.LanguageNames.Count(); ++i)
            if (d.LanguageNames[i].Equals("English")) d.LanguageIndex = i;
    }
    if (!io.Field(DataField::MessageTexts)) return false;
    for (String& text : d.MessageTexts) {
        io.Text(text);
        if constexpr (reading) NormalizeMessageLineEnds(text);
    }
    if (!io.Field(DataField::EndMarker)) return false;
    uint32_t marker = kInstallDataEndMarker;
    io.U32(marker);
    if (marker != kInstallDataEndMarker) return io.Fail(kCorruptEndMarker);
    if constexpr (reading) {
        if (io.Remaining() <= 0) return io.Ok();
    } else if (d.ReportEndpoint.IsEmpty() && d.SupportAddress.IsEmpty()) {
        return io.Ok();
    }
    io.Text(d.ReportEndpoint);
    io.Text(d.SupportAddress);
    return io.Ok();
}

// ---- The two walkers for memory ----

// Reads a decompressed stream. Reads past the end give zeros; a blob longer than what remains takes what
// remains (the stream is then used up, and the conditional-deletion list after the blobs can never meet its
// marker, so the outcome is code 38 either way). With a checksum given, the data checksum of the whole stream
// is compared with it after field 7 (code 25).
struct InstallDataReadResult {
    int code = 0;   // 0 or the corrupt-installer code
    int field = 0;  // the field at which the reader stopped
    bool ranPastEnd = false;
};
// `beforeField`, when given, is called before each field is read, with its number and `context`: the installer
// creates its background window when it is called for field 8, which happens before the checksum comparison.
struct InstallDataReadHook {
    void (*beforeField)(int field, void* context) = nullptr;
    void* context = nullptr;
};
InstallDataReadResult ReadInstallationData(const void* stream, int length, InstallationData& data,
                                           const uint32_t* expectedChecksum = nullptr,
                                           InstallDataReadHook hook = {});

// Writes the stream for `data`. Refuses what a reader would not read back as written: a value outside its
// range (the reader's code), a text with a zero byte or a record that looks like its list's end marker (the
// negative writer codes), a message table whose size is not MessageCount x languages (code 31).
struct InstallDataWriteResult {
    int code = 0;
    int field = 0;
};
InstallDataWriteResult WriteInstallationData(const InstallationData& data, String& stream);

// What a code means, for the builder's and the inspector's messages ("language count outside 1 to 200").
const char* InstallDataProblemText(int code);
