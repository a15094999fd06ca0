/*
 * Decides whether a folder text can serve as the installation folder and words the refusal when it
 * cannot. TestChosenFolder has FirstRefusal run the text checks and then the checks that query
 * FolderFacts, collecting the reason, drive letter and Program Files folder in a FolderVerdict.
 * RefusalNotice later turns that verdict into text without querying the system again, so the
 * verdict must already hold whatever the message needs.
 */
#include "wizard/folder_rules.h"

#include <cstring>

#include "core/message_numbers.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"

namespace {
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

bool IsValidFolderName(const String& folder) {
    const char* text = folder.Text();
    int length = folder.Length();
    // Quotes go only as a pair; a lone one stays and is refused by the loop below. The length
    // check keeps a single quote character from counting as both ends.
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        ++text;
        length -= 2;
    }
    if (length > 0 && text[0] == '|') {
        ++text;
        --length;
    }
    // -1 matches no index, so without a drive prefix every colon is refused.
    int colonExempt = -1;
    if (length >= 2 && text[1] == ':') {
        if (!IsAsciiLetter(text[0])) return false;
        colonExempt = 1;
    }
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (i == colonExempt) continue;
        // strchr also finds the terminating zero of its list, so a zero character is excluded
        // first.
        if (c != '\0' && std::strchr("/\"<>|*?:;", c) != nullptr) return false;
        // Index 1 is spared for network paths: "\\server" passes, while "C:\\App" fails at index 3
        // and three leading backslashes fail at index 2.
        if (c == '\\' && i > 0 && text[i - 1] == '\\' && i != 1) return false;
    }
    return true;
}

bool IsAbsoluteFolder(const String& folder) {
    const char* t = folder.Text();
    int n = folder.Length();
    if (n > 0 && t[0] == '|') {
        ++t;
        --n;
    }
    // The backslash is required: "C:App" is relative to the drive's current folder and does not
    // pass.
    if (n >= 3 && IsAsciiLetter(t[0]) && t[1] == ':' && t[2] == '\\') return true;
    return n >= 2 && t[0] == '\\' && t[1] == '\\';
}

String ComparableFolder(const String& folder) { return WithoutTrailingBackslash(folder, TrailingBackslash::DropOne); }

bool NamesAnotherFolder(const String& requested, const String& earlier) {
    const String wanted = ComparableFolder(requested);
    return !wanted.IsEmpty() && !wanted.EqualsNoCase(ComparableFolder(earlier));
}

namespace {

// The first test that fails; what a later message needs goes into `verdict` on the way.
FolderRefusal FirstRefusal(const String& folder, const FolderPageOptions& options, FolderFacts& facts,
                           FolderVerdict& verdict) {
    if (folder.IsEmpty()) return FolderRefusal::Empty;
    if (!IsValidFolderName(folder) || !IsAbsoluteFolder(folder)) return FolderRefusal::InvalidName;
    // Stored before any drive test because the DriveMissing and DriveNotFixed messages are
    // formatted with it.
    const char drive = verdict.drive = DriveLetterOf(folder);
    const DriveKind kind = drive != 0 ? facts.KindOfDrive(drive) : DriveKind::Unknown;
    if (drive != 0 && kind == DriveKind::Missing) return FolderRefusal::DriveMissing;
    if (options.noNetworkFolder && (folder.StartsWith("\\\\") || (drive != 0 && kind == DriveKind::Remote)))
        return FolderRefusal::NetworkFolder;
    // "C:\" has 3 characters and is refused; "C:\A" has 4 and goes on.
    if (folder.Length() - (IsUtf8PathForm(folder) ? 1 : 0) <= 3) return FolderRefusal::DriveRoot;
    verdict.programFiles = ComparableFolder(facts.ProgramFilesFolder());
    if (SamePath(folder, verdict.programFiles)) return FolderRefusal::ProgramFiles;
    if (drive != 0 && (facts.IsReadOnlyVolume(drive) || kind == DriveKind::CdRom ||
                       (options.noRemovableDrive && kind == DriveKind::Removable)))
        return FolderRefusal::DriveNotFixed;
    return FolderRefusal::None;
}

}  // namespace

FolderVerdict TestChosenFolder(const String& folder, const FolderPageOptions& options, FolderFacts& facts) {
    FolderVerdict verdict;
    verdict.refusal = FirstRefusal(folder, options, facts, verdict);
    return verdict;
}

FolderRefusalNotice RefusalNotice(const FolderVerdict& verdict, const String& folder, bool automaticMode,
                                  const String& (*message)(int number)) {
    // The message of each refusal from InvalidName on, in the order of FolderRefusal, and what it is
    // formatted with: 'c' the drive letter, 's' the Program Files folder, 0 nothing.
    static constexpr struct {
        int number;
        char argument;
    } kTold[] = {{Msg::InvalidFolderName, 0},    {Msg::DriveMissing, 'c'},     {Msg::NetworkFolderRefused, 0},
                 {Msg::DriveRootRefused, 0},     {Msg::ProgramFilesRefused, 's'}, {Msg::DriveNotFixed, 'c'}};
    FolderRefusalNotice notice;
    if (verdict.refusal == FolderRefusal::None) return notice;
    if (verdict.refusal == FolderRefusal::Empty) {
        if (automaticMode) notice.text = "No installation folder.";
        return notice;
    }
    // InvalidName has the value 2, so DriveMissing (3) gives row 1. None and Empty must have
    // returned above, or the index would be negative.
    const auto& told = kTold[static_cast<int>(verdict.refusal) - static_cast<int>(FolderRefusal::InvalidName)];
    const String& text = message(told.number);
    notice.inBox = true;
    // Handled apart from the table's argument codes: the folder is appended below the message
    // after a blank line.
    if (verdict.refusal == FolderRefusal::InvalidName)
        notice.text = FormatInterfaceText("%s\r\n\r\n%s", text, folder);
    else if (told.argument == 'c')
        notice.text = FormatInterfaceText(text.Text(), verdict.drive);
    else if (told.argument == 's')
        notice.text = FormatInterfaceText(text.Text(), verdict.programFiles);
    else
        notice.text = text;
    return notice;
}

