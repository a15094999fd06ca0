/*
 * Reads and writes the installation data stream in memory. The shared walk,
 * TransferInstallationData, is handed one of two objects with the same methods: a StreamReader
 * over a byte buffer or a StreamWriter that appends to a String. Before each numbered field the
 * walk calls Field, then the methods for that field's values; both objects keep the first failure
 * code, and a later Field call then returns false and ends the walk. ReadInstallationData and
 * WriteInstallationData set up the object, run the walk and copy its code and field number into a
 * result. The name tables and problem texts repeat the header's enums and limits, so both places
 * have to change together.
 */
#include "core/install_data_format.h"

#include <cstring>

#include "core/checksum.h"
#include "core/little_endian.h"

// The bit comes from the entry, not from its position, because the bit numbers have gaps: the
// entry at index 3 is AskBeforeFontRemoval, bit 4. Look a flag up by its `bit` member and do not
// index the table with a bit number.
const FlagName kProductFlagNames[] = {
    {ProductFlag::MustUninstallFirst, "MustUninstallFirst"},
    {ProductFlag::UninstallerStartMenuShortcut, "UninstallerStartMenuShortcut"},
    {ProductFlag::Uninstallable, "Uninstallable"},
    {ProductFlag::AskBeforeFontRemoval, "AskBeforeFontRemoval"},
    {ProductFlag::CompressedArchive, "CompressedArchive"},
    {ProductFlag::KeepInstallLog, "KeepInstallLog"},
    {ProductFlag::AskInstallDir, "AskInstallDir"},
    {ProductFlag::SingleInstance, "SingleInstance"},
    {ProductFlag::SilentUninstall, "SilentUninstall"},
    {ProductFlag::DeleteInstallDir, "DeleteInstallDir"},
    {ProductFlag::ReplaceLockedFiles, "ReplaceLockedFiles"},
    {ProductFlag::AddInstallDirToPath, "AddInstallDirToPath"},
    {ProductFlag::RebootRequired, "RebootRequired"},
    {ProductFlag::UseBitmap, "UseBitmap"},
    {ProductFlag::MasterProduct, "MasterProduct"},
    {ProductFlag::AskBeforeSharedFileRemoval, "AskBeforeSharedFileRemoval"},
    {ProductFlag::VerifyWrittenFiles, "VerifyWrittenFiles"},
    {ProductFlag::ClearAttributesBeforeWrite, "ClearAttributesBeforeWrite"},
    {ProductFlag::VerboseLog, "VerboseLog"},
    {ProductFlag::NoCancel, "NoCancel"},
    {ProductFlag::NoCompletionMessage, "NoCompletionMessage"},
    {ProductFlag::HidePreInstallBatch, "HidePreInstallBatch"},
    {ProductFlag::HidePostInstallBatch, "HidePostInstallBatch"},
    {ProductFlag::HideExitBatch, "HideExitBatch"},
    {ProductFlag::HideUninstallBatch1, "HideUninstallBatch1"},
    {ProductFlag::HideUninstallBatch2, "HideUninstallBatch2"},
    {ProductFlag::NoPreviousInstallQuestion, "NoPreviousInstallQuestion"},
    {ProductFlag::NoBackground, "NoBackground"},
    {ProductFlag::ConfirmInstallDir, "ConfirmInstallDir"},
    {ProductFlag::VerifyChecksums, "VerifyChecksums"},
    {ProductFlag::UninstallerDesktopShortcut, "UninstallerDesktopShortcut"},
    {ProductFlag::AskStartMenu, "AskStartMenu"},
    {ProductFlag::ErrorsInSilentMode, "ErrorsInSilentMode"},
    {ProductFlag::CompareVersions, "CompareVersions"},
    {ProductFlag::NoNetworkInstallDir, "NoNetworkInstallDir"},
    {ProductFlag::UninstallerDataDirShortcut, "UninstallerDataDirShortcut"},
    {ProductFlag::FullScreenBackground, "FullScreenBackground"},
    {ProductFlag::AskRebootInAutoMode, "AskRebootInAutoMode"},
    {ProductFlag::FixedBackgroundTitle, "FixedBackgroundTitle"},
    {ProductFlag::NoGreeting, "NoGreeting"},
    {ProductFlag::ConfirmUpgrade, "ConfirmUpgrade"},
    {ProductFlag::UninstallRebootRequired, "UninstallRebootRequired"},
    {ProductFlag::CopyReadmeTexts, "CopyReadmeTexts"},
    {ProductFlag::CopyLicenseTexts, "CopyLicenseTexts"},
    {ProductFlag::Install64Bit, "Install64Bit"},
    {ProductFlag::HideFileNames, "HideFileNames"},
    {ProductFlag::InstallDirRights, "InstallDirRights"},
    {ProductFlag::ShowProgressDialog, "ShowProgressDialog"},
    {ProductFlag::DialogIcon, "DialogIcon"},
    {ProductFlag::RebootMarker, "RebootMarker"},
    {ProductFlag::KeepLogAtUninstall, "KeepLogAtUninstall"},
    {ProductFlag::NoRemovableInstallDir, "NoRemovableInstallDir"},
    {ProductFlag::NoShareCountingOnRemovable, "NoShareCountingOnRemovable"},
    {ProductFlag::OfferLogView, "OfferLogView"},
    {ProductFlag::BindExecutables, "BindExecutables"},
    {ProductFlag::LogStartMenuShortcut, "LogStartMenuShortcut"},
    {ProductFlag::HideUpgradeBatch, "HideUpgradeBatch"},
    {ProductFlag::HideReinstallBatch, "HideReinstallBatch"},
    {ProductFlag::SharedDirRights, "SharedDirRights"},
};
// Counted here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere.
const int kProductFlagNameCount = sizeof kProductFlagNames / sizeof kProductFlagNames[0];

// Bits 0 to 15 have no gaps, so index and bit number agree here, but no check enforces that; `bit`
// remains the member to go by. A new option needs an entry here as well as its enumerator.
const FlagName kInstallOptionNames[] = {
    {InstallOption::ReinstallBatchSameVersionOnly, "ReinstallBatchSameVersionOnly"},
    {InstallOption::CreateRestorePoint, "CreateRestorePoint"},
    {InstallOption::TickFinishProgram, "TickFinishProgram"},
    {InstallOption::TickFinishFile1, "TickFinishFile1"},
    {InstallOption::TickFinishFile2, "TickFinishFile2"},
    {InstallOption::BuildUninstallerImage, "BuildUninstallerImage"},
    {InstallOption::LogPreInstallBatch, "LogPreInstallBatch"},
    {InstallOption::LogPostInstallBatch, "LogPostInstallBatch"},
    {InstallOption::LogUpgradeBatch, "LogUpgradeBatch"},
    {InstallOption::LogReinstallBatch, "LogReinstallBatch"},
    {InstallOption::ButtonPictures, "ButtonPictures"},
    {InstallOption::PreInstallBatchMustSucceed, "PreInstallBatchMustSucceed"},
    {InstallOption::UpgradeBatchMustSucceed, "UpgradeBatchMustSucceed"},
    {InstallOption::ReinstallBatchMustSucceed, "ReinstallBatchMustSucceed"},
    {InstallOption::PostInstallBatchMustSucceed, "PostInstallBatchMustSucceed"},
    {InstallOption::RefuseDowngrade, "RefuseDowngrade"},
};
const int kInstallOptionNameCount = sizeof kInstallOptionNames / sizeof kInstallOptionNames[0];

namespace {

struct FieldName {
    int field;
    const char* name;
};
// The fixed size refuses a surplus entry at compile time. A forgotten one leaves a zero-filled
// entry at the end, whose field 0 fails the static_assert below.
constexpr FieldName kFieldNames[kInstallDataFieldCount] = {
    {DataField::ProductFlags, "ProductFlags"},
    {DataField::InstallOptions, "InstallOptions"},
    {DataField::AutomaticModeSetting, "AutomaticModeSetting"},
    {DataField::TaskbarText, "TaskbarText"},
    {DataField::DisplayTitle, "DisplayTitle"},
    {DataField::TitleSize, "TitleSize"},
    {DataField::ProgressPosition, "ProgressPosition"},
    {DataField::StatusDelay, "StatusDelay"},
    {DataField::ShortcutMode, "ShortcutMode"},
    {DataField::UninstallerTime, "UninstallerTime"},
    {DataField::Publisher, "Publisher"},
    {DataField::ProductName, "ProductName"},
    {DataField::ProductDescription, "ProductDescription"},
    {DataField::SharedBase, "SharedBase"},
    {DataField::SharedPath, "SharedPath"},
    {DataField::ProductStartMenu, "ProductStartMenu"},
    {DataField::ProductVersion, "ProductVersion"},
    {DataField::DefaultInstallDir, "DefaultInstallDir"},
    {DataField::ProductRegistry, "ProductRegistry"},
    {DataField::RegistryEntries, "RegistryEntries"},
    {DataField::BitmapSize, "BitmapSize"},
    {DataField::StretchMode, "StretchMode"},
    {DataField::LicenseDocuments, "LicenseDocuments"},
    {DataField::ReadmeDocuments, "ReadmeDocuments"},
    {DataField::UninstallSubdir, "UninstallSubdir"},
    {DataField::UninstallerFileName, "UninstallerFileName"},
    {DataField::UninstallKeyName, "UninstallKeyName"},
    {DataField::InstallDirRegistryValue, "InstallDirRegistryValue"},
    {DataField::HeaderText, "HeaderText"},
    {DataField::DialogBitmapBorder, "DialogBitmapBorder"},
    {DataField::TitleColor, "TitleColor"},
    {DataField::TitleShadow, "TitleShadow"},
    {DataField::TitlePosition, "TitlePosition"},
    {DataField::TitleFont, "TitleFont"},
    {DataField::TopColor, "TopColor"},
    {DataField::BottomColor, "BottomColor"},
    {DataField::BackgroundBitmap, "BackgroundBitmap"},
    {DataField::CopyrightPos, "CopyrightPos"},
    {DataField::MasterKeyName, "MasterKeyName"},
    {DataField::DesktopFolder, "DesktopFolder"},
    {DataField::DesktopIcon, "DesktopIcon"},
    {DataField::Batches, "batches"},
    {DataField::Reserved, "reserved"},
    {DataField::ExcludedSystems, "ExcludedSystems"},
    {DataField::ArchiveInFile, "ArchiveInFile"},
    {DataField::AdminRequirement, "AdminRequirement"},
    {DataField::FinishFilesAndAddresses, "finish files and addresses"},
    {DataField::UpgradeConfirmVersion, "UpgradeConfirmVersion"},
    {DataField::DialogStyles, "DialogStyles"},
    {DataField::UninstallerIcons, "UninstallerIcons"},
    {DataField::ConditionalDeletes, "ConditionalDeletes"},
    {DataField::Associations, "Associations"},
    {DataField::ShortcutRecords, "ShortcutRecords"},
    {DataField::RootShortcutTarget, "RootShortcutTarget"},
    {DataField::UninstallValues, "UninstallValues"},
    {DataField::AutoCloseList, "AutoCloseList"},
    {DataField::LanguageCount, "language count"},
    {DataField::MessageCount, "message count"},
    {DataField::LanguageNames, "language names"},
    {DataField::MessageTexts, "message texts"},
    {DataField::EndMarker, "end marker"},
};
// Each name stands at its field's place, so the table is indexed by the number.
constexpr bool NamesAtTheirFields() {
    // Fields count from 1 and the array from 0: index 0 must hold field 1, index 60 field 61.
    for (int i = 0; i < kInstallDataFieldCount; ++i)
        if (kFieldNames[i].field != i + 1) return false;
    return true;
}
static_assert(NamesAtTheirFields(), "a field name out of its place");

}  // namespace

// Gives an empty text, not null, outside 1 to 61. That covers field 0, which WriteInstallationData
// reports on success.
const char* InstallDataFieldName(int field) {
    if (field < 1 || field > kInstallDataFieldCount) return "";
    return kFieldNames[field - 1].name;
}

// The table holds all languages of message 0, then all of message 1, and so on. With 3 languages,
// message 2 in language 1 is at 2 * 3 + 1 = 7. The pointer leads into MessageTexts, so it is good
// only while that array stays unchanged.
const String* InstallationData::MessageText(int id, int language) const {
    int languages = LanguageNames.Count();
    if (id < 0 || id >= MessageCount || language < 0 || language >= languages) return nullptr;
    // Computed in 64 bits because MessageCount may not have been range-checked in data that did
    // not come from a successful read, and the product could exceed an int.
    int64_t index = int64_t{id} * languages + language;
    // MessageCount is stored apart from the table and may promise more texts than there are. Once
    // this test has passed, the index is below an int count and the cast loses nothing.
    if (index >= MessageTexts.Count()) return nullptr;
    return &MessageTexts[static_cast<int>(index)];
}

// Changes the text in place. The walk calls this for each message when reading only; the writer
// stores line ends as they are given.
void NormalizeMessageLineEnds(String& text) {
    // Only texts that hold a CR or an LF change; most messages are one line.
    if (text.FindChar('\r') < 0 && text.FindChar('\n') < 0) return;
    text.NormalizeLineBreaks();
}

namespace {

// The walk's source. position_ stays within 0 to length_: each method advances by no more than the
// bytes that are left. Running out of bytes sets ranPastEnd_ but is no failure in itself; the
// walk's own checks decide that. The buffer is not copied and must outlive the reader.
class StreamReader {
public:
    // Picks the walk's `if constexpr` branches at compile time: the reader's branches size the
    // lists and adjust texts, the writer's check what it is given.
    static constexpr bool kReading = true;

    StreamReader(const unsigned char* bytes, int length, const uint32_t* expectedChecksum, InstallDataReadHook hook)
        : bytes_(bytes), length_(length), expectedChecksum_(expectedChecksum), hook_(hook) {}

    // The number is stored first, so a checksum failure is reported at field 8. The hook runs
    // before the comparison and therefore also sees field 8 of a stream that is then refused.
    bool Field(int n) {
        field_ = n;
        if (hook_.beforeField != nullptr) hook_.beforeField(n, hook_.context);
        // The checksum of the whole stream is compared once the background looks are read.
        if (n == 8 && expectedChecksum_ != nullptr && DataChecksum(bytes_, length_) != *expectedChecksum_)
            return Fail(kCorruptInstallDataChecksum);
        return code_ == 0;
    }
    void U8(uint8_t& v) {
        unsigned char b[1];
        Take(b, 1);
        v = b[0];
    }
    void U16(uint16_t& v) {
        unsigned char b[2];
        Take(b, 2);
        v = LoadLe16(b);
    }
    // A value cut by the end keeps its low bytes: with only 34 12 left, the result is 0x1234.
    void U32(uint32_t& v) {
        unsigned char b[4];
        Take(b, 4);
        v = LoadLe32(b);
    }
    // Reads the bits unsigned and reinterprets them, so FF FF FF FF becomes -1.
    void I32(int32_t& v) {
        uint32_t u;
        U32(u);
        v = static_cast<int32_t>(u);
    }
    void U64(uint64_t& v) {
        unsigned char b[8];
        Take(b, 8);
        v = LoadLe64(b);
    }
    void F64(double& v) {
        unsigned char b[8];
        Take(b, 8);
        v = LoadLeDouble(b);
    }
    void Text(String& text) {
        int left = length_ - position_;
        if (left <= 0) {
            ranPastEnd_ = true;
            // Cleared explicitly because some fields have defaults that are not empty, such as
            // TitleFont, and the old text would otherwise survive.
            text.Clear();
            return;
        }
        // The search is bounded by the bytes left, so a missing terminator cannot lead it out of
        // the buffer.
        const void* end = std::memchr(bytes_ + position_, 0, static_cast<size_t>(left));
        int n = end ? static_cast<int>(static_cast<const unsigned char*>(end) - (bytes_ + position_)) : left;
        text.Assign(reinterpret_cast<const char*>(bytes_ + position_), n);
        // Steps over the terminator too: with "ab" and its zero at position 10, n is 2 and the
        // next read starts at 13.
        position_ += end ? n + 1 : n;
        if (!end) ranPastEnd_ = true;  // the terminator is one of the zeros past the end
    }
    // A length of zero or less consumes just its four bytes and leaves the blob empty.
    void Blob(String& blob) {
        int32_t n;
        I32(n);
        blob.Clear();
        if (n <= 0) return;
        int left = length_ - position_;
        // Compared with what is left before anything is added to position_, so a huge length
        // cannot overflow it. A length of 100 with 30 bytes left takes those 30, and later reads
        // find the stream used up.
        if (n > left) {
            ranPastEnd_ = true;
            n = left;
        }
        blob.Assign(reinterpret_cast<const char*>(bytes_ + position_), n);
        position_ = n == left ? length_ : position_ + n;
    }
    // n must not exceed kInstallDataReservedBytes, the size of the local buffer; the walk passes
    // exactly that.
    void Reserved(int n) {
        unsigned char b[kInstallDataReservedBytes];
        Take(b, n);
    }
    // The walk uses this to refuse a message table the stream cannot hold before allocating it,
    // and to see whether texts follow the end marker.
    int64_t Remaining() const { return length_ - position_; }
    // The first code wins, so a later problem cannot hide the cause. Returning false lets the walk
    // write `return io.Fail(code)`.
    bool Fail(int code) {
        if (code_ == 0) code_ = code;
        return false;
    }
    bool Ok() const { return code_ == 0; }

    int code_ = 0;
    int field_ = 0;
    bool ranPastEnd_ = false;

private:
    // Copies n bytes, zeros for the part past the end.
    void Take(unsigned char* out, int n) {
        int left = length_ - position_;
        // Clips the request to the bytes present: 2 left of 4 wanted gives 2 copied bytes and 2
        // zeros.
        int have = left < n ? (left > 0 ? left : 0) : n;
        if (have > 0) std::memcpy(out, bytes_ + position_, static_cast<size_t>(have));
        if (have < n) {
            std::memset(out + have, 0, static_cast<size_t>(n - have));
            ranPastEnd_ = true;
        }
        position_ += have;
    }

    const unsigned char* bytes_;
    int length_;
    int position_ = 0;
    const uint32_t* expectedChecksum_;
    InstallDataReadHook hook_;
};

// The walk's target, producing byte for byte the layout StreamReader takes apart. Parameters are
// non-const references because the same walk calls both classes; the values are not changed. It
// appends to the caller's String, which must outlive it.
class StreamWriter {
public:
    static constexpr bool kReading = false;

    explicit StreamWriter(String& out) : out_(out) {}

    bool Field(int n) {
        field_ = n;
        return code_ == 0;
    }
    void U8(uint8_t& v) { Put(&v, 1); }
    void U16(uint16_t& v) {
        unsigned char b[2];
        StoreLe16(b, v);
        Put(b, 2);
    }
    void U32(uint32_t& v) {
        unsigned char b[4];
        StoreLe32(b, v);
        Put(b, 4);
    }
    void I32(int32_t& v) {
        uint32_t u = static_cast<uint32_t>(v);
        U32(u);
    }
    void U64(uint64_t& v) {
        unsigned char b[8];
        StoreLe64(b, v);
        Put(b, 8);
    }
    void F64(double& v) {
        unsigned char b[8];
        StoreLeDouble(b, v);
        Put(b, 8);
    }
    // A zero inside the text would end it early when read, and the remainder would be taken for
    // the next value. The bytes are still appended after the failure, which does no harm because
    // WriteInstallationData drops the output when there is a code.
    void Text(String& text) {
        if (std::memchr(text.Text(), 0, static_cast<size_t>(text.Length())) != nullptr) Fail(kWriteTextWithZeroByte);
        Put(text.Bytes(), text.Length());
        out_.Append('\0');
    }
    // The length goes first, so zero bytes are allowed here, unlike in Text. An empty blob is just
    // four zero bytes.
    void Blob(String& blob) {
        int32_t n = blob.Length();
        I32(n);
        Put(blob.Bytes(), n);
    }
    void Reserved(int n) { out_.AppendRepeated('\0', n); }
    int64_t Remaining() const { return INT32_MAX; }
    bool Fail(int code) {
        if (code_ == 0) {
            code_ = code;
            // Kept apart from field_, which moves on: the walk does not look at the result of
            // Text, so a zero byte in Publisher (field 11) stops it only at Field(12), when field_
            // is already 12.
            failedField_ = field_;
        }
        return false;
    }
    bool Ok() const { return code_ == 0; }

    int code_ = 0;
    int field_ = 0;
    int failedField_ = 0;

private:
    void Put(const unsigned char* bytes, int n) {
        if (n > 0) out_.Append(reinterpret_cast<const char*>(bytes), n);
    }

    String& out_;
};

}  // namespace

// On failure `data` holds the fields read up to that point and defaults after them, so check the
// code before using it. Without a checksum an empty stream passes the early range checks as zeros
// and ends at field 51 with code 38, after 1001 empty conditional deletions without an end marker.
InstallDataReadResult ReadInstallationData(const void* stream, int length, InstallationData& data,
                                           const uint32_t* expectedChecksum, InstallDataReadHook hook) {
    data = InstallationData();
    StreamReader reader(static_cast<const unsigned char*>(stream), length < 0 ? 0 : length, expectedChecksum, hook);
    // The return value is not needed: the reader's code_ tells the same.
    TransferInstallationData(reader, data);
    InstallDataReadResult result;
    result.code = reader.code_;
    result.field = reader.field_;
    // Can be true together with code 0: a report address after the end marker that lacks its zero
    // byte is still accepted.
    result.ranPastEnd = reader.ranPastEnd_;
    return result;
}

// Values are written as they stand, without the reader's adjustments: an extension "txt" comes
// back as ".txt".
InstallDataWriteResult WriteInstallationData(const InstallationData& data, String& stream) {
    // The walk takes its values by reference for both directions; a copy keeps the caller's data untouched.
    InstallationData copy = data;
    // Built apart from the caller's `stream`, which is assigned only on success and keeps its old
    // contents when the data is refused.
    String out;
    StreamWriter writer(out);
    TransferInstallationData(writer, copy);
    InstallDataWriteResult result;
    result.code = writer.code_;
    result.field = writer.code_ != 0 ? writer.failedField_ : 0;
    if (result.code == 0) stream = static_cast<String&&>(out);
    return result;
}

// Returns string literals, so the caller frees nothing. The limits are spelled out in the texts
// and do not follow the header's constants when those change.
const char* InstallDataProblemText(int code) {
    switch (code) {
        case 0: return "no problem";
        case kCorruptStatusDelay: return "StatusDelay greater than 9999";
        case kCorruptLicenseCount: return "licence document count outside 0 to 20";
        case kCorruptInstallDataChecksum: return "data checksum differs from the payload header";
        case kCorruptReadmeCount: return "readme document count outside 0 to 20";
        case kCorruptLanguageCount: return "language count outside 1 to 200";
        // One code for two cases: a count outside the range, or, when writing, a table whose size
        // is not MessageCount times the number of languages.
        case kCorruptMessageCount: return "message count outside 1 to 10000 (or a table of another size)";
        // Also given before the message table is read when too few bytes remain: 3 messages in 2
        // languages need at least 6 + 2 + 4 = 12.
        case kCorruptEndMarker: return "the stream does not end with its end marker";
        case kCorruptAssociationCount: return "association count outside 0 to 1000";
        case kCorruptUninstallValueCount: return "uninstall value count outside 0 to 1000";
        case kCorruptConditionalDeleteCount: return "more than 1001 conditional deletions";
        case kCorruptBitmapSize: return "BitmapSize outside 0 to 100";
        case kCorruptAutoCloseCount: return "more than 1000 applications to close";
        case kCorruptShortcutCount: return "shortcut record count outside 0 to 1000";
        case kWriteTextWithZeroByte: return "a text holds a zero byte";
        case kWriteRecordLooksLikeEndMarker: return "a record begins with its list's end marker";
        default: return "unknown problem";
    }
}
