/*
 * Turns shortcut records into shell link files and notes what was made for removal at
 * uninstallation. CreateShortcuts gathers the records into one list and hands them one by one to a
 * single Step, which completes a copy of the record, picks the folders and has CreateLink save a
 * link in each of them. CreateLink runs the COM work in SaveLink under a guard and passes the
 * outcome back as an HRESULT in the last-error code, which Step puts into the summary. The Step
 * holds the folders and the state of the desktop folder for the whole run, so it must outlive the
 * loop over the records. The bitmap and the text copies are written after the links.
 */
#include "engine/win/shortcuts.h"

#include "core/win/win32.h"

#include <shlobj.h>
#include <winioctl.h>

#include "core/containers.h"
#include "core/install_data_format.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/com_interface.h"
#include "core/win/disk_file.h"
#include "core/win/guarded_call.h"
#include "core/win/system_info.h"
#include "engine/file_install.h"
#include "engine/install_records.h"
#include "engine/shortcut_rules.h"
#include "engine/uninstall_values.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/progress.h"
#include "services/state.h"

namespace {

// The shell link object and the wide-character interfaces used on it.
constexpr GUID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kShellLinkWide = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr DWORD kUnhandledException = 1064;  // ERROR_UNHANDLED_EXCEPTION: the link object crashed
constexpr const char* kDesktopIconName = "Desktop Icon.ico";
constexpr const char* kBackgroundBitmapName = "Installer Background.BMP";

// A last error of 0 becomes E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK and would turn a failure
// into a success. Error 5, for example, gives 0x80070005.
HRESULT HresultOfLastError() {
    const DWORD code = GetLastError();
    return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code);
}

// The link object's calls, each a COM call into the shell.
HRESULT SaveLink(const String& link, const String& target, const String& arguments, const String& workingDir,
                 const String& icon, int showCommand) {
    IShellLinkW* raw = nullptr;
    HRESULT hr = CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkWide,
                                  reinterpret_cast<void**>(&raw));
    // COM must already be initialised on the calling thread; without that the creation fails here
    // and its code is returned.
    if (FAILED(hr)) return hr;
    ComInterface<IShellLinkW> shellLink(raw);
    auto wide = [](const String& text) { return PathToWide(text); };
    const String widePath = wide(target);
    // The returned HRESULT comes from creating the object, asking for IPersistFile or saving; the
    // Set calls do not contribute to it.
    shellLink.Get()->SetPath(reinterpret_cast<LPCWSTR>(widePath.WideText()));
    const String wideIcon = icon.IsEmpty() ? widePath : wide(icon);
    shellLink.Get()->SetIconLocation(reinterpret_cast<LPCWSTR>(wideIcon.WideText()), 0);
    if (!arguments.IsEmpty()) {
        const String wideArguments = wide(arguments);
        shellLink.Get()->SetArguments(reinterpret_cast<LPCWSTR>(wideArguments.WideText()));
    }
    if (showCommand != SW_SHOWNORMAL) shellLink.Get()->SetShowCmd(showCommand);
    if (!workingDir.IsEmpty()) {
        const String wideDir = wide(workingDir);
        shellLink.Get()->SetWorkingDirectory(reinterpret_cast<LPCWSTR>(wideDir.WideText()));
    }
    IPersistFile* rawFile = nullptr;
    // The Set calls change only the object in memory. The file is written through IPersistFile, so
    // this part has to stay after them.
    hr = shellLink.Get()->QueryInterface(kPersistFile, reinterpret_cast<void**>(&rawFile));
    if (FAILED(hr)) return hr;
    ComInterface<IPersistFile> file(rawFile);
    const String wideLink = wide(link);
    return file.Get()->Save(reinterpret_cast<LPCOLESTR>(wideLink.WideText()), TRUE);
}

bool Option(int flag) { return State.Has(flag); }

// ---- The run's folders and log ----

struct Folders {
    String desktop, programs, startup, userPrograms;
    bool alsoUserPrograms = false;  // Windows 95 and 98 with shortcuts for all users
};

// Mode 1 selects the folders shared by all users, and every other mode those of the current user.
Folders ShortcutFolders() {
    Folders f;
    const bool allUsers = State.ShortcutMode == 1;
    f.desktop = allUsers ? CommonDesktopFolder() : UserDesktopFolder();
    f.programs = allUsers ? CommonProgramsFolder() : UserProgramsFolder();
    f.startup = allUsers ? CommonStartupFolder() : UserStartupFolder();
    const WindowsVersion& v = CurrentWindowsVersion();
    // Version 4.0 is Windows 95 and 4.10 is Windows 98; Windows Me reports 4.90 and does not
    // match.
    if (allUsers && v.platform == VER_PLATFORM_WIN32_WINDOWS && v.major == 4 && (v.minor == 0 || v.minor == 10)) {
        f.userPrograms = UserProgramsFolder();
        // When both names lead to the same folder, a second pass would write and record the same
        // link twice.
        f.alsoUserPrograms = !f.userPrograms.EqualsNoCase(f.programs);
    }
    return f;
}

class Step {
public:
    // The folders are looked up once, here, so State.ShortcutMode must be final before a Step is
    // constructed.
    Step() : folders_(ShortcutFolders()) {}

    void CreateRecord(const ShortcutRecord& record);
    void CreateUninstallerShortcuts();
    void CreateRootShortcut();

private:
    // Creates one link; true when it was saved. A failure is reported in the summary.
    bool Create(const String& link, const ShortcutRecord& r, uint32_t showFlags, String& created);
    // A created link's line in the run log (with VerboseLog), the step's first one after an empty line.
    template <class... Args>
    void LogLink(const char* format, const Args&... args) {
        if (!Option(ProductFlag::VerboseLog)) return;
        if (!logged_) Log("\r\n");
        logged_ = true;
        LogFormat(format, args...);
    }
    bool PrepareDesktopFolder();
    void RecordLink(const String& link, bool withFolder, bool permanent);

    Folders folders_;
    bool logged_ = false;
    int desktopFolderState_ = 0;  // 0 not prepared, 1 ready, 2 failed
    String desktopFolder_;
};

// The final file name goes into created even on failure, and callers log and record that name
// rather than the one they passed in.
bool Step::Create(const String& link, const ShortcutRecord& r, uint32_t showFlags, String& created) {
    created = LinkFileName(link);
    if (CreateLink(created, r.target, r.arguments, r.workingDir, r.icon, showFlags)) return true;
    // CreateLink leaves an HRESULT in the last-error code, hence HresultText. The code must be
    // read before another call can overwrite it.
    SummaryFileFailure(created, HresultText(GetLastError()));
    return false;
}

// A permanent link is not recorded at all, so neither it nor its folder is listed for removal.
// Otherwise only the immediate parent is handed over: for "Tools\Extra\App.lnk" that is
// "Tools\Extra".
void Step::RecordLink(const String& link, bool withFolder, bool permanent) {
    if (permanent) return;
    RecordFileForRemoval(link);
    if (withFolder) RecordFolderForRemoval(ParentFolder(link));
}

// Does its work on the first call and afterwards answers from desktopFolderState_, so several
// desktop records share one folder and a failure to create it is reported once.
bool Step::PrepareDesktopFolder() {
    if (desktopFolderState_ != 0) return desktopFolderState_ == 1;
    // Failure is assumed until the folder exists, so the early return below needs no state change
    // of its own.
    desktopFolderState_ = 2;
    desktopFolder_ = JoinPath(folders_.desktop, State.DesktopFolder);
    if (!CreateFolder(desktopFolder_)) {
        SummaryFormat("Failed to create directory %s: %s\r\n\r\n", desktopFolder_, LastErrorText());
        return false;
    }
    desktopFolderState_ = 1;
    const String ini = JoinPath(desktopFolder_, "Desktop.ini");
    RecordFileForRemoval(ini);
    RecordFolderForRemoval(desktopFolder_);
    if (State.DesktopIcon.IsEmpty()) return true;
    const String icon = JoinPath(State.UninstallDataFolder, kDesktopIconName);
    // State.DesktopIcon holds the bytes of the icon file, not a path. When they cannot be written
    // the result is still true, since the folder can take links without its own icon.
    if (WriteWholeFile(icon, State.DesktopIcon.Text(), State.DesktopIcon.Length()) != 0) {
        SummaryFormat("Failed to create Desktop shortcut folder icon \"%s\"\r\n", icon);
        return true;
    }
    const String wideIni = PathToWide(ini), wideIcon = PathToWide(icon);
    auto section = L".ShellClassInfo";
    auto iniPath = reinterpret_cast<LPCWSTR>(wideIni.WideText());
    WritePrivateProfileStringW(section, L"IconFile", reinterpret_cast<LPCWSTR>(wideIcon.WideText()), iniPath);
    WritePrivateProfileStringW(section, L"IconIndex", L"0", iniPath);
    RecordFileForRemoval(icon);
    // Explorer reads Desktop.ini only in a folder marked system or read-only. The flag is added to
    // the existing attributes; the invalid value has all bits set and must not be combined and
    // written back.
    const uint32_t attributes = GetAttributes(desktopFolder_);
    if (attributes != INVALID_FILE_ATTRIBUTES) SetAttributes(desktopFolder_, attributes | FILE_ATTRIBUTE_SYSTEM);
    SetAttributes(ini, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return true;
}

// The record's fields as the link gets them (a copy: the lists stay as read).
ShortcutRecord Prepared(const ShortcutRecord& record) {
    ShortcutRecord r = record;
    // Variables are expanded before the clean-up below, so quotes and spaces that come from their
    // values are removed too.
    ExpandFolderVariables(r.arguments);
    ExpandFolderVariables(r.workingDir);
    r.workingDir.Trim();
    r.workingDir.Replace("\"", "");
    // Removing the quotes can expose spaces that stood inside them: a quoted " C:\App " only
    // becomes C:\App with this second trim.
    r.workingDir.Trim();
    // An empty, missing or unreadable working folder, or one that names a file, is replaced by the
    // installation folder.
    const uint32_t attributes = r.workingDir.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetAttributes(r.workingDir);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        r.workingDir = State.InstallDir;
    // This has to come before the next steps, so that expansion and the test for a drive letter
    // apply to the target the link really gets.
    TakeTargetFromArguments(r.arguments, r.target);
    if (r.expandTarget) ExpandFolderVariables(r.target);
    // A target without a colon is taken as relative to the installation folder: "bin\app.exe" with
    // "C:\App" gives "C:\App\bin\app.exe".
    if (r.target.FindChar(':') < 0) r.target = JoinPath(State.InstallDir, r.target);
    // The default title is built from the target's file name, so the target must be complete by
    // now.
    if (r.title.IsEmpty())
        r.title = InterfaceTextAsPath(FormatInterfaceText(Message(Msg::ShortcutDefaultTitle).Text(), FileNamePart(r.target)));
    // An empty icon stays empty, which makes SaveLink use the target as the icon source. A bare
    // name is looked for in the uninstall data folder.
    if (!r.icon.IsEmpty() && r.icon.FindChar(':') < 0) r.icon = JoinPath(State.UninstallDataFolder, r.icon);
    return r;
}

// The places are independent of each other: one record can give up to five links, and a failure in
// one place does not stop the others.
void Step::CreateRecord(const ShortcutRecord& record) {
    const ShortcutRecord r = Prepared(record);
    const uint32_t flags = ShortcutShowFlags(State.ShortcutMode, r.showMode);
    // A title may carry a folder: "Tools\Editor" puts the link into a subfolder Tools, which is
    // then recorded as well, while "Editor" lies directly in the chosen folder and records only
    // the file.
    const bool inSubfolder = r.title.FindChar('\\') >= 0;
    const bool permanent = r.permanent != 0;
    String link;
    // With State.DesktopFolder set, desktop links go into that folder instead. If it could not be
    // created, the record loses its desktop link but still gets its other ones.
    if (r.desktop && State.DesktopFolder.IsEmpty()) {
        if (Create(JoinPath(folders_.desktop, r.title), r, flags, link)) {
            LogLink("Desktop Shortcut(%s) >>> %s\r\n", r.title, link);
            RecordLink(link, inSubfolder, permanent);
        }
    } else if (r.desktop && PrepareDesktopFolder()) {
        if (Create(JoinPath(desktopFolder_, r.title), r, flags, link)) {
            LogLink("Desktop Folder Shortcut(%s) >>> %s\r\n", r.title, link);
            RecordLink(link, inSubfolder, permanent);
        }
    }
    if (r.startMenu) {
        const String title = JoinPath(State.ProductStartMenu, r.title);
        if (Create(JoinPath(folders_.programs, title), r, flags, link)) {
            LogLink("Start Menu Shortcut(%s) >>> %s\r\n", r.title, link);
            RecordLink(link, inSubfolder, permanent);
        }
        // The second copy for the current user is recorded for removal on its own but has no line
        // in the log.
        if (folders_.alsoUserPrograms && Create(JoinPath(folders_.userPrograms, title), r, flags, link))
            RecordLink(link, inSubfolder, permanent);
    }
    if (r.startup && Create(JoinPath(folders_.startup, r.title), r, flags, link)) {
        LogLink("Startup Shortcut(%s) >>> %s\r\n", r.title, link);
        // A subfolder made by the title goes at uninstallation like those of the other kinds.
        RecordLink(link, inSubfolder, permanent);
    }
    if (!r.folder.IsEmpty()) {
        String folder = r.folder;
        ExpandFolderVariables(folder);
        if (Create(JoinPath(folder, r.title), r, flags, link)) {
            LogLink("Shortcut(%s) >>> %s\r\n", r.title, link);
            // The folder named by the record is recorded even when the title has no subfolder,
            // unlike the desktop, Start menu and startup folders.
            RecordLink(link, true, permanent);
        }
    }
}

// RegisterUninstall joins the same two values to place the uninstaller. Both must stay in step, or
// the links and the uninstall key point to different files.
String UninstallerPath() { return JoinPath(State.UninstallDataFolder, State.UninstallerFileName); }

// The message names a file: a title beyond the code page (the product's name in it) takes the "|" form.
String UninstallerShortcutTitle() { return InterfaceTextAsPath(Message(Msg::UninstallerShortcutTitle)); }

// These links go straight to Create without passing through Prepared, so their fields must already
// be in final form. The uninstaller's desktop link is not made here but added to the record list
// by CreateShortcuts.
void Step::CreateUninstallerShortcuts() {
    ShortcutRecord r;
    r.target = UninstallerPath();
    r.arguments = UninstallerArguments(State.UninstallKeyName);
    String link;
    if (Option(ProductFlag::UninstallerStartMenuShortcut)) {
        const String title = JoinPath(State.ProductStartMenu, UninstallerShortcutTitle());
        const uint32_t flags = ShortcutShowFlags(State.ShortcutMode, 0);
        if (Create(JoinPath(folders_.programs, title), r, flags, link)) {
            LogLink("Uninstaller Shortcut >>> %s\r\n", link);
            RecordLink(link, false, false);
        }
        if (folders_.alsoUserPrograms && Create(JoinPath(folders_.userPrograms, title), r, flags, link))
            RecordLink(link, false, false);
    }
    if (Option(ProductFlag::UninstallerDataDirShortcut) &&
        Create(JoinPath(State.UninstallDataFolder, UninstallerShortcutTitle()), r, 0, link)) {
        LogLink("Uninstaller Shortcut >>> %s\r\n", link);
        RecordLink(link, false, false);
    }
}

// A drive on the USB bus, by its storage device descriptor; a drive that cannot be opened counts unless it is
// a floppy letter.
bool OnUsbBus(char letter) {
    UniqueHandle device = OpenDevice(String::Format("%c:", letter));
    if (!device) return letter != 'A' && letter != 'B' && letter != 'a' && letter != 'b';
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    String buffer;
    uint32_t returned = 0;
    // The buffer grows in steps of 4096 bytes, at most 20 times up to 81920, and only while the
    // driver says that it is too small; any other error ends the search.
    for (uint32_t size = 4096; size <= 81920; size += 4096) {
        buffer.SetLength(static_cast<int>(size));
        if (DeviceControl(device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.Data(), size,
                          returned))
            break;
        // The count is cleared after a failed call, so only a successful query can pass the length
        // test below.
        returned = 0;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    // BusType occupies bytes 28 to 31 of the descriptor, so at least 32 bytes must have been
    // returned before it may be read.
    if (returned < 32) return false;
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer.Text());
    return descriptor->BusType == BusTypeUsb;
}

void Step::CreateRootShortcut() {
    if (State.RootShortcutName.IsEmpty() || State.RootShortcutTarget.IsEmpty()) return;
    // The leading "|" of the UTF-8 form is dropped so that the drive letter comes first: "|E:\App"
    // becomes "E:\App".
    const String dir = IsUtf8PathForm(State.InstallDir) ? State.InstallDir.Substring(1) : State.InstallDir;
    const char letter = static_cast<char>(dir.FirstChar());
    // The tests run from cheap to costly, and the device is opened only for a removable drive. A
    // network path fails at the colon, and a USB disk that Windows reports as fixed gets no root
    // shortcut.
    if (dir.CharAt(1) != ':' || DriveType(letter) != DRIVE_REMOVABLE || !OnUsbBus(letter)) return;
    ShortcutRecord r;
    r.target = State.RootShortcutTarget;
    ExpandFolderVariables(r.target);
    String name = State.RootShortcutName;
    ExpandProductPlaceholders(name);
    name = InterfaceTextAsPath(name);  // "<product>" may have made it UTF-8
    ExpandFolderVariables(name);
    String link;
    // The name may be in the "|" form while the drive and the extension are plain, so the parts
    // are not simply added together. Drive E and the name "Start" give "E:\Start.lnk".
    if (Create(ConcatenateInPathForm({String::Format("%c:\\", letter), name, ".lnk"}), r, 0, link)) {
        LogLink("Root Shortcut(%s) >>> %s\r\n", name, link);
        // Only the file is recorded, since its parent is the root of the drive.
        RecordFileForRemoval(link);
    }
}

// ---- After the shortcuts ----

void SaveBackgroundBitmap() {
    if (!Option(ProductFlag::UseBitmap) || State.BackgroundBitmap.IsEmpty()) return;
    const String path = JoinPath(State.UninstallDataFolder, kBackgroundBitmapName);
    if (WriteWholeFile(path, State.BackgroundBitmap.Text(), State.BackgroundBitmap.Length()) == 0)
        RecordFileForRemoval(path);
}

// Two passes are needed because TextCopyName takes the total as well as the number. Empty texts
// count in neither: "A", "" and "B" are named as 1 of 2 and 2 of 2. A copy that cannot be written
// keeps its number and is not recorded.
void CopyTexts(const Array<String>& texts, const char* stem) {
    int count = 0;
    for (const String& text : texts) count += text.IsEmpty() ? 0 : 1;
    int number = 0;
    for (const String& text : texts) {
        if (text.IsEmpty()) continue;
        const String path = JoinPath(State.InstallDir, TextCopyName(stem, ++number, count));
        if (WriteWholeFile(path, text.Text(), text.Length()) == 0) RecordFileForRemoval(path);
    }
}

}  // namespace

bool CreateLink(const String& linkPath, const String& target, const String& arguments, const String& workingDir,
                const String& icon, uint32_t showFlags) {
    const String link = LinkFileName(linkPath);
    if (!CreateFolderOfFile(link)) {
        // The Win32 code is converted here, so callers read an HRESULT from the last-error code
        // whichever step failed.
        SetLastError(static_cast<DWORD>(HresultOfLastError()));
        return false;
    }
    HRESULT hr = E_FAIL;
    const bool returned = RunGuarded([&] {
        hr = SaveLink(link, target, arguments, LinkWorkingFolder(workingDir), icon, LinkShowCommand(showFlags));
    });
    // When the guarded call did not return normally, hr cannot be relied on and is replaced by the
    // code for an unhandled exception.
    if (!returned) hr = HRESULT_FROM_WIN32(kUnhandledException);
    // Set last, after the COM objects are gone, because calls in between could change the
    // last-error code. Nothing may be added between this line and the return.
    SetLastError(static_cast<DWORD>(hr));
    return SUCCEEDED(hr);
}

void CreateShortcuts() {
    ShowStatus(Message(Msg::ShortcutsStatus), 95);
    Array<ShortcutRecord> records = FileStage().shortcuts;
    for (const ShortcutRecord& r : State.ShortcutRecords) records.Append(r);
    // Added as an ordinary record, so this link follows the same desktop folder, title and logging
    // rules as the product's own shortcuts.
    if (Option(ProductFlag::Uninstallable) && Option(ProductFlag::UninstallerDesktopShortcut)) {
        ShortcutRecord& r = records.AppendNew();
        r.desktop = 1;
        r.target = UninstallerPath();
        r.arguments = UninstallerArguments(State.UninstallKeyName);
        r.title = UninstallerShortcutTitle();
    }
    // The log's shortcut does not depend on the product being uninstallable.
    if (Option(ProductFlag::LogStartMenuShortcut)) {
        ShortcutRecord& r = records.AppendNew();
        r.startMenu = 1;
        r.target = InstallLogPath();
        r.title = InterfaceTextAsPath(Message(Msg::LogShortcutTitle));
    }

    Step step;
    for (const ShortcutRecord& r : records) step.CreateRecord(r);
    if (Option(ProductFlag::Uninstallable)) step.CreateUninstallerShortcuts();
    // A crash in here costs only the root shortcut; the bitmap and the text copies below are still
    // written.
    if (!RunGuarded([&] { step.CreateRootShortcut(); })) Summary("Crash while installing root shortcut.\r\n");

    WaitForStatus();
    SetProgress(97);
    SaveBackgroundBitmap();
    if (Option(ProductFlag::CopyReadmeTexts)) CopyTexts(State.ReadmeDocuments, "readme");
    if (Option(ProductFlag::CopyLicenseTexts)) CopyTexts(State.LicenseDocuments, "eula");
}
