// The wizard flow, strictly linear: each step either passes, asks, or ends the program with exit code 1.
#include "wizard/wizard.h"

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/version.h"
#include "core/win/disk_file.h"
#include "core/win/launcher.h"
#include "core/win/registry.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "operations/required_space.h"
#include "operations/restore_point.h"
#include "operations/uninstall_key.h"
#include "operations/win/batch.h"
#include "operations/win/close_applications.h"
#include "operations/win/uninstall_key_reader.h"
#include "services/fatal_exit.h"
#include "services/folder_variables.h"
#include "services/install_log.h"
#include "services/message_boxes.h"
#include "services/payload.h"
#include "services/progress.h"
#include "services/state.h"
#include "services/win/background_window.h"
#include "wizard/folder_rules.h"
#include "wizard/pages.h"

namespace {

// What an installation of the product named `keyName` left in its Uninstall key; all empty without the key.
InstalledProduct ReadProductKey(const String& keyName) {
    RegistryKey key;
    if (key.Open(RegistryRoot::LocalMachine, UninstallKeyPathOf(keyName), RegistryOpenOnly, RegistryAccessRead) ==
        RegistryOpenFailed)
        return InstalledProduct();
    return ReadInstalledProduct(RegistryUninstallKey(key));
}

// Creates the install folder; the folders above it that did not exist are remembered, so the uninstallation
// removes them too once they are empty.
bool CreateInstallFolder(const String& folder) {
    const Array<String> missing = MissingFolders(ParentFolder(folder));
    const bool existed = FolderExists(folder);
    if (!CreateFolder(folder)) return false;
    State.CreatedParentFolders = missing;
    if (!existed) State.InstallDirCreated = true;
    return true;
}

void Refuse() { Shutdown(1); }

void CheckSixtyFourBit() {
    if (!State.Has(ProductFlag::Install64Bit)) return;
#if defined(_WIN64)
    const bool sixtyFourBitSystem = true;
#else
    const bool sixtyFourBitSystem = IsWow64();
#endif
    if (!sixtyFourBitSystem) {
        if (!State.AutomaticMode) ErrorBox(Message(Msg::Needs64Bit));
        Refuse();
    }
    if (State.RedirectionOffFailed) FatalMessage("Wow64DisableWow64FsRedirection() failed");
}

void CheckSystem() {
    if ((State.ExcludedSystems & CurrentWindowsFamilyBit()) == 0) return;
    ErrorBox(FormatInterfaceText(Message(Msg::WindowsUnsupported).Text(), CurrentWindowsName()));
    Refuse();
}

void CheckAdministrator() {
    if (State.AdminRequirement != 1 && State.AdminRequirement != 2 && State.AdminRequirement != 3) return;
    if (IsAdministrator(true)) return;
    if (State.AdminRequirement == 1) {
        ErrorBox(Message(Msg::AdministratorRequired));
        Refuse();
    }
    if (!AskOkCancel(Message(Msg::AdministratorAdvised), Message(Msg::ConfirmCaption))) Refuse();
}

void CheckMasterProduct() {
    if (!State.Has(ProductFlag::MasterProduct)) return;
    const InstalledProduct master = ReadProductKey(State.MasterKeyName);
    bool installed = master.HasUninstallCommand();
    const String& location = master.installLocation;
    const bool intoMaster = State.DefaultInstallDir.EqualsNoCase("<master>");
    if (intoMaster && location.IsEmpty()) installed = false;
    if (!installed) {
        ErrorBox(FormatInterfaceText(Message(Msg::PrerequisiteMissing).Text(), State.MasterProductName));
        Refuse();
    }
    if (intoMaster) State.DefaultInstallDir = location;
}

void CheckSingleInstance() {
    if (!State.Has(ProductFlag::SingleInstance)) return;
    // Held (never released) until the process ends; a mutex that cannot be made skips the test.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Brackwater KTX");
    if (mutex == nullptr) return;
    DWORD wait = WaitForSingleObject(mutex, 0);
    if (wait == WAIT_TIMEOUT) {
        ErrorBox(Message(Msg::AlreadyRunning));
        Refuse();
    }
}

// The name of another product whose Uninstall key records `folder` as its install location; empty when none.
String ProductInstalledIn(const String& folder) {
    const String wanted = ComparableFolder(folder);
    RegistryKey root;
    Array<String> names;
    if (wanted.IsEmpty() ||
        root.Open(RegistryRoot::LocalMachine, kUninstallKeyPath, RegistryOpenOnly, RegistryAccessRead) == RegistryOpenFailed ||
        root.EnumerateSubkeys(names) < 0)
        return String();
    for (const String& name : names) {
        if (name.EqualsNoCase(State.UninstallKeyName)) continue;
        RegistryKey product;
        if (product.Open(RegistryRoot::LocalMachine, UninstallKeyPathOf(name), RegistryOpenOnly,
                         RegistryAccessRead) == RegistryOpenFailed)
            continue;
        if (!ComparableFolder(product.ReadText(UninstallValueName::InstallLocation, String(), RegistryPathText))
                 .EqualsNoCase(wanted))
            continue;
        const String shown =
            PathAsInterfaceText(product.ReadText(UninstallValueName::DisplayName, String(), RegistryPathText));
        return shown.IsEmpty() ? PathAsInterfaceText(name) : shown;
    }
    return String();
}

void FindEarlierInstallation() {
    if (!State.Has(ProductFlag::Uninstallable)) return;
    const InstalledProduct earlier = ReadProductKey(State.UninstallKeyName);
    State.EarlierInstallDir = earlier.installLocation;
    State.InstalledVersion = earlier.displayVersion;
    State.EarlierSharedFiles = earlier.sharedFiles;
    State.EarlierProductFonts = earlier.productFonts;
    State.EarlierStartMenu = earlier.productStartMenu;
    if (State.EarlierInstallDir.IsEmpty() && !State.InstallDirRegistryValue.IsEmpty()) {
        State.EarlierInstallDir = RegistryKey::ReadTextAtPath(State.InstallDirRegistryValue, 0, RegistryPathText);
        // Products may share the value: a folder found only through it that another product's Uninstall key
        // records is that product's, and installing over it would let one uninstallation take the other's files.
        const String owner = ProductInstalledIn(State.EarlierInstallDir);
        if (!owner.IsEmpty()) {
            ErrorBox(FormatInterfaceText("\"%s\" is the folder of %s, another product: %s is not installed there.",
                                         State.EarlierInstallDir, owner, State.ProductName));
            Refuse();
        }
    }
    State.EarlierInstallation = !State.EarlierInstallDir.IsEmpty() && FolderExists(State.EarlierInstallDir);
}

// A product that refuses downgrades leaves an earlier installation of a newer version (its Uninstall key's
// version) as it is: nothing is asked, the run ends with 1 and says why.
void RefuseDowngrade() {
    if (!HasFlag(State.InstallOptions, InstallOption::RefuseDowngrade) || !State.EarlierInstallation) return;
    if (State.InstalledVersion.IsEmpty() || State.ProductVersion.IsEmpty() ||
        CompareVersions(State.InstalledVersion.Text(), State.ProductVersion.Text()) <= 0)
        return;
    const String text = FormatInterfaceText("A newer version of %s (%s) is installed in \"%s\": version %s does not replace it.",
                                            State.ProductName, State.InstalledVersion, State.EarlierInstallDir,
                                            State.ProductVersion);
    if (!State.AutomaticMode) LogLine(text);  // an unattended run's error box is its log line
    ErrorBox(text);
    Refuse();
}

void AskPassword() {
    if (State.Password.IsEmpty()) return;
    if (State.PasswordGiven && !PasswordMatches(State.PasswordAnswer, State.Password)) {
        ErrorBox(Message(Msg::WrongPassword));
        Refuse();
    }
    if (PasswordPage() != 1) Refuse();
}

void ShowDocuments() {
    if (State.AutomaticMode) return;
    Array<String> licenses = State.LicenseDocuments;
    licenses.Append(Message(Msg::ExtraLicense));
    for (const String& document : licenses) {
        if (document.IsEmpty()) continue;
        String text = document;
        ExpandProductPlaceholders(text);
        if (LicensePage(text) != kPageOk) CancelInstallation();
    }
    Array<String> readmes = State.ReadmeDocuments;
    readmes.Append(Message(Msg::ExtraReadme));
    for (const String& document : readmes) {
        if (document.IsEmpty()) continue;
        String text = document;
        ExpandProductPlaceholders(text);
        if (ReadmePage(text) != kPageOk) Refuse();
    }
}

void CloseRunningApplications() {
    if (State.AutoCloseList.IsEmpty()) return;
    CloseApplicationsForInstallation();
    // Pumping while waiting lets the closed applications' windows go away before the next page.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 333) {
        PumpMessages();
        Sleep(20);
    }
    if (State.BackgroundWindow != nullptr) SetForegroundWindow(State.BackgroundWindow);
}

// The batch "utrri.bat": the uninstall command, this program's command line again, and its own deletion.
void StartUninstallThenInstall(const String& uninstallCommand) {
    String batch = JoinPath(TemporaryFolder(), "utrri.bat");
    // The command lines and the batch's path may hold names the code page lacks: these go in through the
    // batch's environment.
    Array<BatchVariable> environment;
    String text = BatchText(uninstallCommand, environment);
    const String commandLine = String().AppendWide(reinterpret_cast<const char16_t*>(GetCommandLineW()));
    text.Append("\r\n").Append(BatchText(WideToPathForm(commandLine), environment));
    text.Append("\r\ndel \"").Append(BatchText(batch, environment)).Append("\"\r\n");
    if (WriteWholeFile(batch, text.Text(), text.Length()) != 0) return;
    const BatchEnvironment inherited(environment);
    LaunchProgram(InterpreterCommandLine(batch), LaunchHidden);
}

void MustUninstallFirst() {
    State.AutomaticMode = false;
    const String command = ReadProductKey(State.UninstallKeyName).UninstallCommandForUpgrade();
    if (command.IsEmpty()) {
        ErrorBox(Message(Msg::MustUninstallText));
        Refuse();
    }
    if (MustUninstallPage() == kPageOk) StartUninstallThenInstall(command);
    Refuse();
}

void AskAboutEarlierInstallation() {
    if (State.AutomaticMode || State.Has(ProductFlag::NoPreviousInstallQuestion)) return;
    int text = Msg::EarlierInstall;
    if (State.Has(ProductFlag::CompareVersions) && !State.InstalledVersion.IsEmpty() &&
        !State.ProductVersion.IsEmpty()) {
        int order = CompareVersions(State.InstalledVersion.Text(), State.ProductVersion.Text());
        if (order == 0) {
            text = Msg::SameVersionInstalled;
            State.SameVersion = true;
        } else if (order < 0) {
            text = Msg::OlderVersionInstalled;
            State.IsUpgrade = true;
        } else {
            text = Msg::NewerVersionInstalled;
            State.IsDowngrade = true;
        }
    }
    String question = Message(text);
    question.Append("\r\n").Append(State.EarlierInstallDir).Append("\r\n\r\n");
    question.Append(Message(Msg::InstallOverQuestion));
    if (!AskYesNo(question, Message(Msg::EarlierInstallCaption))) CancelInstallation();
    if (State.Has(ProductFlag::ConfirmUpgrade) && !State.InstalledVersion.IsEmpty() &&
        (State.UpgradeConfirmVersion.IsEmpty() ||
         CompareVersions(State.InstalledVersion.Text(), State.UpgradeConfirmVersion.Text()) < 0)) {
        if (!AskOkCancel(Message(Msg::ReplaceQuestion), Message(Msg::ConfirmCaption))) Refuse();
    }
}

// The folders the folder page's checks created (the deepest first): a cancelled installation removes them
// again while they are empty.
Array<String>& FoldersMadeByTheWizard() {
    static Array<String> folders;
    return folders;
}

void RememberFoldersToCreate(const String& folder) {
    for (const String& f : MissingFolders(folder)) FoldersMadeByTheWizard().Append(f);
}

// The folder tests' questions, answered by the system.
class SystemFolderFacts final : public FolderFacts {
public:
    DriveKind KindOfDrive(char drive) override { return static_cast<DriveKind>(DriveType(drive)); }
    bool IsReadOnlyVolume(char drive) override {
        const char root[4] = {drive, ':', '\\', '\0'};
        DWORD flags = 0;
        return GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
               (flags & FILE_READ_ONLY_VOLUME) != 0;
    }
    String ProgramFilesFolder() override { return ::ProgramFilesFolder(); }
};
static_assert(static_cast<uint32_t>(DriveKind::Missing) == DRIVE_NO_ROOT_DIR &&
              static_cast<uint32_t>(DriveKind::Removable) == DRIVE_REMOVABLE &&
              static_cast<uint32_t>(DriveKind::Remote) == DRIVE_REMOTE &&
              static_cast<uint32_t>(DriveKind::CdRom) == DRIVE_CDROM);

// One pass of the folder tests; false when the page must be shown again.
bool AcceptChosenFolder() {
    String& folder = State.InstallDir;
    folder.Trim();
    FolderPageOptions options;
    options.automaticMode = State.AutomaticMode;
    options.noNetworkFolder = State.Has(ProductFlag::NoNetworkInstallDir);
    options.noRemovableDrive = State.Has(ProductFlag::NoRemovableInstallDir);
    options.confirmFolder = State.Has(ProductFlag::ConfirmInstallDir);
    options.earlierInstallation = State.EarlierInstallation;
    SystemFolderFacts facts;
    const FolderVerdict verdict = TestChosenFolder(folder, options, facts);
    if (verdict.refusal != FolderRefusal::None) {
        const FolderRefusalNotice notice = RefusalNotice(verdict, folder, State.AutomaticMode, Message);
        if (notice.inBox) ErrorBox(notice.text);
        else if (!notice.text.IsEmpty()) LogLine(notice.text);
        return false;
    }
    const char drive = verdict.drive;
    ComputeRequiredSpace();
    if (AsksAboutFreeSpace(options, drive)) {
        uint64_t available = 0, total = 0;
        if (FreeDiskSpace(drive, available, total) && available < State.RequiredSpace) {
            String text = FormatInterfaceText(Message(Msg::LowSpaceQuestion).Text(), ByteSizeText(State.RequiredSpace),
                                              drive, ByteSizeText(available));
            if (!AskYesNo(text, Message(Msg::ConfirmCaption))) return false;
        }
    }
    const bool exists = FolderExists(folder);
    const int question = FolderConfirmation(options, exists);
    if (question != 0 && !AskYesNo(FormatInterfaceText(Message(question).Text(), folder), Message(Msg::FolderTitle)))
        return false;
    if (!exists) RememberFoldersToCreate(folder);
    if (!exists && !CreateInstallFolder(folder)) {
        String error = LastErrorText();
        String box = Message(Msg::FolderNotCreated);
        box.Append("\r\n").Append(folder).Append("\r\n\r\n").Append(error);
        ErrorBox(box);
        return false;
    }
    String probe = TempFileName(folder);
    if (probe.IsEmpty()) {
        ErrorBox(FormatInterfaceText(Message(Msg::FolderNotWritable).Text(), folder));
        return false;
    }
    DeleteFileWithOptions(probe, 0);
    return true;
}

void ChooseInstallFolder() {
    const String& registryDefault = State.DefaultInstallDir;
    if (registryDefault.StartsWith("HKLM\\", true) || registryDefault.StartsWith("HKCU\\", true)) {
        String folder = RegistryKey::ReadTextAtPath(registryDefault, 0, RegistryPathText);
        if (folder.IsEmpty()) {
            ErrorBox(String::Format("Failed to obtain installation directory from \"%s\"", registryDefault));
            Refuse();
        }
        if (!FolderExists(folder)) {
            ErrorBox(String::Format("Installation directory \"%s\" obtained from \"%s\" does not exist.", folder,
                                    registryDefault));
            Refuse();
        }
        State.InstallDir = folder;
        State.InstallDirFixed = true;
        return;
    }
    if (State.Has(ProductFlag::Uninstallable) && State.EarlierInstallation) {
        // A /d: that names another folder than the earlier installation's never moves the product silently:
        // an unattended run ends, an interactive one asks whether to install into the earlier folder.
        if (NamesAnotherFolder(State.InstallDir, State.EarlierInstallDir)) {
            String text = FormatInterfaceText("%s is already installed in \"%s\": /d:\"%s\" names another folder.",
                                              State.ProductName, State.EarlierInstallDir, State.InstallDir);
            LogLine(text);
            if (State.AutomaticMode) Refuse();
            text = FormatInterfaceText("%s\r\n\r\nInstall into \"%s\"?", text, State.EarlierInstallDir);
            if (!AskYesNo(text, Message(Msg::EarlierInstallCaption))) CancelInstallation();
        }
        if (State.Has(ProductFlag::MustUninstallFirst) &&
            (State.MustUninstallVersion.IsEmpty() ||
             CompareVersions(State.InstalledVersion.Text(), State.MustUninstallVersion.Text()) < 0))
            MustUninstallFirst();
        AskAboutEarlierInstallation();
        State.InstallDir = State.EarlierInstallDir;
        State.InstallDirFixed = true;
        return;
    }
    State.InstallDirFixed = false;
    if (State.InstallDir.IsEmpty()) State.InstallDir = State.DefaultInstallDir;
    if (!State.AutomaticMode && State.Has(ProductFlag::AskInstallDir)) {
        for (;;) {
            if (ChooseFolderPage() != kPageOk) CancelInstallation();
            if (AcceptChosenFolder()) break;
        }
        return;
    }
    // An unattended run meets the same folder tests once: a folder that cannot be used ends it.
    if (State.AutomaticMode) {
        if (!AcceptChosenFolder()) Refuse();
        return;
    }
    // Without the page the folder is only created; a cancelled run removes what that made.
    RememberFoldersToCreate(State.InstallDir);
    CreateInstallFolder(State.InstallDir);
}

void ChooseStartMenuFolder() {
    if (State.EarlierInstallation && !State.EarlierStartMenu.IsEmpty()) {
        State.ProductStartMenu = State.EarlierStartMenu;
        return;
    }
    if (!State.AutomaticMode && State.Has(ProductFlag::AskStartMenu) && StartMenuPage() != kPageOk)
        CancelInstallation();
}

// A cancelled installation removes the folders the folder page made, those that are still empty. A process
// that a batch started in the install folder may still be ending and hold the folder for a moment.
void RemoveFoldersMadeByTheWizard() {
    for (const String& folder : FoldersMadeByTheWizard())
        for (int attempt = 0; !RemoveFolder(folder) && GetLastError() == ERROR_SHARING_VIOLATION && attempt < 30; ++attempt)
            Sleep(100);
}

}  // namespace

void RunWizard() {
    ShowFinishDialog = ShowSummaryPage;
    CleanUpAfterCancel = RemoveFoldersMadeByTheWizard;
    if (State.LanguageCount() > 1 && !State.AutomaticMode) {
        if (LanguagePage() == kPageCancel) Refuse();
        RefreshBackgroundTitle();
    }
    CheckSixtyFourBit();
    CheckSystem();
    CheckAdministrator();
    CheckMasterProduct();
    CheckSingleInstance();
    FindEarlierInstallation();
    RefuseDowngrade();
    if (!State.AutomaticMode && !State.Has(ProductFlag::NoGreeting) &&
        GreetingPage(Message(Msg::Greeting)) == kPageCancel)
        Refuse();
    AskPassword();
    ShowDocuments();
    CloseRunningApplications();
    ChooseInstallFolder();
    ChooseStartMenuFolder();
    OpenProgressPage();
    OpenInstallLog();
    State.CreateRestorePoint = (State.InstallOptions & (1u << InstallOption::CreateRestorePoint)) != 0;
    if (State.CreateRestorePoint) BeginRestorePoint();
}
