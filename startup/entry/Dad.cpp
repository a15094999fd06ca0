// The stub's entry point: process-wide start-up, the command line, and the dispatch to the uninstaller or
// to the installation.
#include <ole2.h>

#include "core/fatal.h"
#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/optional_functions.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "engine/installation.h"
#include "services/command_line.h"
#include "services/crash_dialog.h"
#include "services/fatal_exit.h"
#include "services/install_log.h"
#include "services/own_file.h"
#include "services/payload.h"
#include "services/state.h"
#include "startup/installation_data.h"
#include "uninstall/win/uninstaller.h"
#include "wizard/wizard.h"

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

    // The command line is read as UTF-16: paths on it may hold what the ANSI code page lacks.
    const String line = CommandLineUtf8();
    const std::string_view tail = CommandLineTail(std::string_view(line.Text(), static_cast<size_t>(line.Length())));
    // Known before anything can fail: an unattended run reports to its log, never in a box.
    CommandLineResult early;
    early.options = EarlyCommandLineOptions(tail);
    CommandLineFromUtf8(early);
    State.AutomaticMode = early.options.AutomaticMode;
    if (!early.options.LogFile.IsEmpty() && !OpenStartupLog(early.options.LogFile))
        FatalMessage("The log file %s cannot be created.\r\n%s", PathAsAnsi(early.options.LogFile),
                     LastErrorText());
    CommandLineResult parsed = ParseCommandLine(tail);
    CommandLineFromUtf8(parsed);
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
    // The files' first block is decoded while the pages are shown.
    StartArchiveDecoding(State.ArchiveInFile != 0, State.Has(ProductFlag::CompressedArchive),
                         State.Has(ProductFlag::VerifyChecksums));
    RunWizard();
    RunInstallation();
}
