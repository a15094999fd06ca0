/*
 * Writes the self-removal batch into the temporary folder and starts it hidden. The rules choose
 * the program file and the text; this function supplies the paths, the environment and the
 * process. It does not wait for the batch, which repeats its deletion until the calling process
 * has ended and the file can go.
 */
#include "uninstall/win/self_removal.h"

#include "core/win/win32.h"

#include <shellapi.h>

#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/system_info.h"
#include "core/win/unique_handle.h"
#include "core/win/wide_text.h"
#include "operations/win/batch.h"
#include "uninstall/self_removal_rules.h"

bool StartSelfRemoval(const String& installDir, const String& uninstallSubdir, const Array<String>& foldersAbove,
                      const String& uninstallCommand) {
    String running;
    if (!ModulePath(running)) return false;
    const String program = SelfRemovalProgram(uninstallCommand, running, JoinPath(installDir, uninstallSubdir));
    const String batch = JoinPath(TempFolder(), kSelfRemovalBatchName);
    Array<BatchVariable> environment;
    const String text = SelfRemovalBatchText(program, installDir, uninstallSubdir, batch, foldersAbove, environment);
    if (WriteWholeFile(batch, text.Text(), text.Length()) != FileSuccess) return false;
    // Must exist before the start: both ways of starting hand this process's environment on, and
    // the batch finds its "|" paths there.
    const BatchEnvironment inherited(environment);

    String commandLine = PathToWide(InterpreterCommandLine(batch));

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command-line buffer: it must be writable.
    if (CreateProcessW(nullptr, AsWideBuffer(commandLine), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                       nullptr, &startup, &process)) {
        // Closes the process and thread handles at the end of the scope; the batch runs on without
        // them.
        const UniqueProcessInformation started(process);
        return true;
    }
    // ShellExecute returns a value above 32 on success.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", AsWide(PathToWide(batch)), nullptr, nullptr,
                                                   SW_HIDE)) > 32;
}
