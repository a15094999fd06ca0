#include "startup/installation_data.h"

#include "core/path_rules.h"
#include "core/win/system_info.h"
#include "services/fatal_exit.h"
#include "services/folder_variables.h"
#include "services/fs_redirection.h"
#include "services/payload.h"
#include "services/state.h"
#include "services/win/background_window.h"
#include "startup/install_defaults.h"

namespace {

// The background window is created here, between the looks (fields 4 to 7) and the checksum test, unless
// NoBackground is set; minimised when the command line said MIN. It paints from the state when the system
// asks, which is after the whole stream is read, so its later settings (colours, picture, texts) count too.
void CreateBackgroundWindowBeforeChecksum() {
    if (!State.Has(ProductFlag::NoBackground)) CreateBackgroundWindow(State.Instance, State.MinimizedBackground);
}

// Fields 1 to 3.
void ApplyOptions() {
    if (!IsServer2003ClassOrLater(CurrentWindowsVersion()))
        State.InstallOptions &= ~(uint32_t{1} << InstallOption::ButtonPictures);
    if (State.AutomaticModeSetting == AutomaticModeValue::On) State.AutomaticMode = true;
    if (State.AutomaticModeSetting == AutomaticModeValue::Off) State.AutomaticMode = false;
}

// Fields 8 to 13: the product's identity, then redirection for a 64-bit installation.
void ApplyIdentity() {
    // "/n:" wins; the data's own name is kept only without it. Both members carry the name in force from here.
    if (State.ProductName.IsEmpty()) State.ProductName = State.InstallationData::ProductName;
    State.InstallationData::ProductName = State.ProductName;
    if (State.ProductDescription.IsEmpty()) State.ProductDescription = State.ProductName;
    // Only a 32-bit process on 64-bit Windows is redirected; a 64-bit process sees the native folders already.
    if (State.Has(ProductFlag::Install64Bit) && IsWow64()) {
        State.RedirectionOffFailed = !SwitchFsRedirectionOff();
    }
}

// Fields 14 and 15: the shared folder, only for a product with an uninstaller.
void ApplySharedPath() {
    const bool uninstallable = State.Has(ProductFlag::Uninstallable);
    String base;
    if (uninstallable)
        base = State.SharedBase == SharedBaseValue::CommonAppData ? CommonAppDataFolder() : CommonFilesFolder();
    DeriveSharedPath(State.SharedPath, uninstallable, State.Has(ProductFlag::Install64Bit), base, State.Publisher,
                     InterfaceTextAsPath(State.ProductName));
}

// Field 18: the default install folder.
void ApplyDefaultInstallDir() {
    String& dir = State.DefaultInstallDir;
    PrepareDefaultInstallDir(dir, InterfaceTextAsPath(State.ProductName), WindowsFolderPath());
    ExpandFolderVariables(dir);
    FinishDefaultInstallDir(dir, ProgramFilesFolder(), State.Has(ProductFlag::Install64Bit));
}

// The hook's field number once `field` is read: it is called before each field.
constexpr int After(int field) { return field + 1; }

// Called before each field: the side effects of the fields read so far, in stream order.
void BeforeField(int field, void*) {
    switch (field) {
        case After(DataField::AutomaticModeSetting):
            ApplyOptions();
            State.FullScreenBackground = State.Has(ProductFlag::FullScreenBackground);
            break;
        case After(DataField::ProgressPosition):
            CreateBackgroundWindowBeforeChecksum();
            CheckInstallationData();  // code 25
            break;
        case After(DataField::ProductDescription): ApplyIdentity(); break;
        case After(DataField::SharedPath): ApplySharedPath(); break;
        case After(DataField::ProductStartMenu):
            DefaultStartMenu(State.ProductStartMenu, State.Publisher, InterfaceTextAsPath(State.ProductName));
            break;
        case After(DataField::DefaultInstallDir): ApplyDefaultInstallDir(); break;
        case After(DataField::UninstallKeyName):
            // The key is named after the product: a name beyond the code page in the "|" form, as every key path.
            if (State.UninstallKeyName.IsEmpty()) State.UninstallKeyName = InterfaceTextAsPath(State.ProductName);
            break;
        case After(DataField::BottomColor): State.MonoColor = State.TopColor == State.BottomColor; break;
        case After(DataField::MasterKeyName):
            if (State.Has(ProductFlag::MasterProduct)) {
                if (State.MasterKeyName.IsEmpty()) State.MasterKeyName = InterfaceTextAsPath(State.ProductName);
                if (State.MasterProductName.IsEmpty()) State.MasterProductName = State.ProductName;
            }
            break;
        // Every text is read: from here a corrupt-installer message (the end marker) is the project's own.
        case After(DataField::MessageTexts): State.Messages.Reset(State); break;
        default: break;
    }
}

}  // namespace

void LoadInstallationData() {
    InstallDataReadHook hook;
    hook.beforeField = BeforeField;
    // The checksum is compared by the hook, after the background window is made: no expected checksum here.
    InstallDataReadResult result = ReadInstallationData(Payload.InstallationData, Payload.InstallationDataLength,
                                                        static_cast<InstallationData&>(State), nullptr, hook);
    ReleaseInstallationData();
    if (result.code != 0) CorruptInstaller(result.code);
    ExpandProductPlaceholders(State.HeaderText);
}
