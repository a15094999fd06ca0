// The stub's entry point: process-wide start-up, the command line, and the dispatch to the uninstaller or
// to the installation.
#include <ole2.h>

#include "core/fatal.h"
#include "core/win/security.h"
#include "core/win/system_info.h"
#include "core/win/optional_functions.h"
#include "core/win/win32.h"
#include "startup/command_line.h"
#include "startup/fatal_exit.h"
#include "startup/installation_data.h"
#include "startup/payload.h"
#include "startup/state.h"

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

// The uninstaller is not part of this program yet: every /u run with a name ends as a failed uninstallation.
bool RunUninstaller(const String& /*name*/) { return false; }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RestrictDllSearchPath();  // before anything loads a DLL by name: nothing planted beside the installer
    State.ProductFamilyName = "Brackwater Setup";
    State.Instance = instance;
    InitCoreLibrary();
    InitWindowsLayer();
    State.OleInitialized = SUCCEEDED(OleInitialize(nullptr));
    EnablePrivilege("SeTakeOwnershipPrivilege");  // a failure only limits what can be taken over later
    SetFatalStopCallback(PresentFatalMessage);
    State.SmallIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                    LR_DEFAULTCOLOR));

    CommandLineResult parsed = ParseCommandLine(CommandLineTail());
    if (!parsed.usageError.IsEmpty()) ShowUsage(parsed.usageError.Text());
    static_cast<CommandLine&>(State) = parsed.options;

    if (State.UninstallMode) {
        if (State.UninstallName.IsEmpty()) ShowUsage("Product name required");
        // A deployment tool must be able to tell a completed uninstallation from a failed one.
        Shutdown(RunUninstaller(State.UninstallName) ? 0 : 1);
    }
    OpenPayload();
    LoadInstallationData();
    // The wizard is not part of this program yet: the run ends once the installation data is read.
    Shutdown(1);
}
