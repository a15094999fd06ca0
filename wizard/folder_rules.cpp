#include "wizard/folder_rules.h"

#include <cstring>

#include "core/message_numbers.h"
#include "core/path_rules.h"

namespace {
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

bool IsValidFolderName(const String& folder) {
    const char* text = folder.Text();
    int length = folder.Length();
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        ++text;
        length -= 2;
    }
    if (length > 0 && text[0] == '|') {
        ++text;
        --length;
    }
    int colonExempt = -1;
    if (length >= 2 && text[1] == ':') {
        if (!IsAsciiLetter(text[0])) return false;
        colonExempt = 1;
    }
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (i == colonExempt) continue;
        if (c != '\0' && std::strchr("/\"<>|*?:;", c) != nullptr) return false;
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
    if (n >= 3 && IsAsciiLetter(t[0]) && t[1] == ':' && t[2] == '\\') return true;
    return n >= 2 && t[0] == '\\' && t[1] == '\\';
}

String ComparableFolder(const String& folder) { return WithoutTrailingBackslash(folder, TrailingBackslash::DropOne); }

bool NamesAnotherFolder(const String& requested, const String& earlier) {
    const String wanted = ComparableFolder(requested);
    return !wanted.IsEmpty() && !wanted.EqualsNoCase(ComparableFolder(earlier));
}

FolderVerdict TestChosenFolder(const String& folder, const FolderPageOptions& options, FolderFacts& facts) {
    FolderVerdict verdict;
    auto refuse = [&verdict](FolderRefusal refusal) {
        verdict.refusal = refusal;
        return verdict;
    };
    if (folder.IsEmpty()) return refuse(FolderRefusal::Empty);
    if (!IsValidFolderName(folder) || !IsAbsoluteFolder(folder)) return refuse(FolderRefusal::InvalidName);
    verdict.drive = DriveLetterOf(folder);
    const DriveKind kind = verdict.drive != 0 ? facts.KindOfDrive(verdict.drive) : DriveKind::Unknown;
    if (verdict.drive != 0 && kind == DriveKind::Missing) return refuse(FolderRefusal::DriveMissing);
    if (options.noNetworkFolder && (folder.StartsWith("\\\\") || (verdict.drive != 0 && kind == DriveKind::Remote)))
        return refuse(FolderRefusal::NetworkFolder);
    if (folder.Length() - (IsUtf8PathForm(folder) ? 1 : 0) <= 3) return refuse(FolderRefusal::DriveRoot);
    verdict.programFiles = ComparableFolder(facts.ProgramFilesFolder());
    if (SamePath(folder, verdict.programFiles)) return refuse(FolderRefusal::ProgramFiles);
    if (verdict.drive != 0) {
        const bool readOnly = facts.IsReadOnlyVolume(verdict.drive);
        if (readOnly || kind == DriveKind::CdRom || (options.noRemovableDrive && kind == DriveKind::Removable))
            return refuse(FolderRefusal::DriveNotFixed);
    }
    return verdict;
}

FolderRefusalNotice RefusalNotice(const FolderVerdict& verdict, const String& folder, bool automaticMode,
                                  const String& (*message)(int number)) {
    FolderRefusalNotice notice;
    notice.inBox = true;
    switch (verdict.refusal) {
        case FolderRefusal::None: return FolderRefusalNotice();
        case FolderRefusal::Empty:
            notice.inBox = false;
            if (automaticMode) notice.text = "No installation folder.";
            break;
        case FolderRefusal::InvalidName:
            notice.text = String::Format("%s\r\n\r\n%s", message(Msg::InvalidFolderName), PathAsAnsi(folder));
            break;
        case FolderRefusal::DriveMissing:
            notice.text = String::Format(message(Msg::DriveMissing).Text(), verdict.drive);
            break;
        case FolderRefusal::NetworkFolder: notice.text = message(Msg::NetworkFolderRefused); break;
        case FolderRefusal::DriveRoot: notice.text = message(Msg::DriveRootRefused); break;
        case FolderRefusal::ProgramFiles:
            notice.text = String::Format(message(Msg::ProgramFilesRefused).Text(), verdict.programFiles);
            break;
        case FolderRefusal::DriveNotFixed:
            notice.text = String::Format(message(Msg::DriveNotFixed).Text(), verdict.drive);
            break;
    }
    return notice;
}

bool AsksAboutFreeSpace(const FolderPageOptions& options, char drive) {
    return !options.earlierInstallation && !options.automaticMode && drive != 0;
}

int FolderConfirmation(const FolderPageOptions& options, bool folderExists) {
    if (!options.confirmFolder || options.automaticMode) return 0;
    return folderExists ? Msg::FolderExistsQuestion : Msg::FolderCreateQuestion;
}
