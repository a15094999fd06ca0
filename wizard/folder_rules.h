// The wizard's rules for the installation folder that need no system: the folder-name test, the absolute-path
// test, and the folder page's decisions on a chosen folder (what is refused and how that is told, which
// questions follow). The Windows side gathers the facts (drives, volumes, the Program Files folder) and acts.
#pragma once

#include <cstdint>

#include "core/message_numbers.h"
#include "core/string.h"

// The folder-name test on a trimmed text: surrounding double quotes and a leading "|" are removed; a colon as
// second character needs a letter before it and is exempt; then none of / " < > | * ? : ; may occur, and no
// double backslash except at the very beginning.
bool IsValidFolderName(const String& folder);

// After an optional leading "|": a drive letter, colon and backslash, or two leading backslashes.
bool IsAbsoluteFolder(const String& folder);

// A folder in the form it is compared in: one trailing backslash dropped.
String ComparableFolder(const String& folder);

// Whether a requested folder (a /d: folder) names another folder than the earlier installation's: an empty
// request names none; letter case and one trailing backslash do not count.
bool NamesAnotherFolder(const String& requested, const String& earlier);

// ---- A chosen folder on the folder page (and once in an unattended run) ----

// The kind of drive a letter names, numbered as the system's drive-type query numbers them.
enum class DriveKind : uint32_t { Unknown = 0, Missing = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5, RamDisk = 6 };

// What the folder tests ask of the system. Each is asked only when a test gets that far: a folder refused
// earlier never has its volume queried (a network drive's may take long to answer).
class FolderFacts {
public:
    virtual DriveKind KindOfDrive(char drive) = 0;
    virtual bool IsReadOnlyVolume(char drive) = 0;
    virtual String ProgramFilesFolder() = 0;

protected:
    ~FolderFacts() = default;
};

// The run's settings that the folder tests follow.
struct FolderPageOptions {
    bool automaticMode = false;
    bool noNetworkFolder = false;      // a network folder (\\server or a network drive) is refused
    bool noRemovableDrive = false;     // a folder on a removable drive is refused
    bool confirmFolder = false;        // the folder is confirmed by a question before it is used
    bool earlierInstallation = false;  // the product is installed already
};

// Why a chosen folder is refused; None when it passes. A refused folder brings the page back (an unattended
// run ends). RefusalNotice's table of messages follows this order.
enum class FolderRefusal { None, Empty, InvalidName, DriveMissing, NetworkFolder, DriveRoot, ProgramFiles, DriveNotFixed };

struct FolderVerdict {
    FolderRefusal refusal = FolderRefusal::None;
    char drive = 0;       // the folder's drive letter as written; 0 for a network path
    String programFiles;  // the Program Files folder it was compared with, once asked (comparable form)
};

// The tests of a trimmed folder, the first that fails deciding: empty; not a valid absolute folder name; on a
// drive that is missing; a network folder when those are refused; a drive root; the Program Files folder
// itself; on a read-only volume, a CD drive, or a removable drive when those are refused.
FolderVerdict TestChosenFolder(const String& folder, const FolderPageOptions& options, FolderFacts& facts);

// How a refusal is told: in an error box, or in the run log (an empty folder in an unattended run); an empty
// folder on the page is told nothing (the text is empty). `message` gives a message's text in the run's language.
struct FolderRefusalNotice {
    bool inBox = false;
    String text;
};
FolderRefusalNotice RefusalNotice(const FolderVerdict& verdict, const String& folder, bool automaticMode,
                                  const String& (*message)(int number));

// Whether the drive's free space is compared with what the installation needs (a shortage is asked about):
// only on the page of a first installation, on a drive letter.
inline bool AsksAboutFreeSpace(const FolderPageOptions& options, char drive) {
    return !options.earlierInstallation && !options.automaticMode && drive != 0;
}

// The question that confirms an accepted folder (whether it exists decides its text); 0 when none is asked.
inline int FolderConfirmation(const FolderPageOptions& options, bool folderExists) {
    if (!options.confirmFolder || options.automaticMode) return 0;
    return folderExists ? Msg::FolderExistsQuestion : Msg::FolderCreateQuestion;
}
