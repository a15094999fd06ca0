// The stub's entry point: process-wide start-up, the command line, and the dispatch to the uninstaller or
// to the installation.
#include <ole2.h>

#include "core/fatal.h"
#include "core/win/optional_functions.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "engine/installation.h"
#include "services/command_line.h"
#include "services/crash_dialog.h"
#include "services/fatal_exit.h"
#include "services/install_log.h"
#include "services/payload.h"
#include "services/state.h"
#include "startup/installation_data.h"
#include "uninstall/win/uninstaller.h"
#include "wizard/wizard.h"

namespace {

// The command-line tail: the command line without the program path (quoted or not) and the blanks after it.
const char* CommandLineTail() {
    const char* p = GetCommandLineA();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p) {
        }
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    InstallCrashHandler(InstallerCrashHandler);  // first: a fault anywhere after this is reported
    RestrictDllSearchPath();  // before anything loads a DLL by name: nothing planted beside the installer
    State.ProductFamilyName = "Brackwater Setup";
    State.Instance = instance;
    InitCoreLibrary();
    InitWindowsLayer();
    State.OleInitialized = SUCCEEDED(OleInitialize(nullptr));
    EnablePrivilege("SeTakeOwnershipPrivilege");  // a failure only limits what can be taken over later
    SetFatalStopCallback(PresentFatalStop);
    State.SmallIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                    LR_DEFAULTCOLOR));

    const char* tail = CommandLineTail();
    // Known before anything can fail: an unattended run reports to its log, never in a box.
    const CommandLine early = EarlyCommandLineOptions(tail);
    State.AutomaticMode = early.AutomaticMode;
    if (!early.LogFile.IsEmpty() && !OpenStartupLog(early.LogFile))
        FatalMessage("The log file %s cannot be created.\r\n%s", early.LogFile, LastErrorText());
    CommandLineResult parsed = ParseCommandLine(tail);
    if (!parsed.usageError.IsEmpty()) ShowUsage(parsed.usageError.Text());
    static_cast<CommandLine&>(State) = parsed.options;
    if (State.UsageRequested) ShowRequestedUsage();

    if (State.UninstallMode) {
        if (State.UninstallName.IsEmpty()) ShowUsage("Product name required");
        // A deployment tool must be able to tell a completed uninstallation from a failed one: 0, 3010 when a
        // required restart was declined, 1 otherwise.
        FinishUninstallation(RunUninstaller(State.UninstallName));
    }
    OpenPayload();
    LoadInstallationData();
    // The own file's program part is checked, and the uninstaller image made, once the data says how.
    CheckProgram(State.Has(ProductFlag::VerifyChecksums),
                 HasFlag(State.InstallOptions, InstallOption::BuildUninstallerImage));
    RunWizard();
    RunInstallation();
}
