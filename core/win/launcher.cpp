#include "core/win/launcher.h"

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/crash_filter.h"
#include "core/win/last_error.h"
#include "core/win/unique_handle.h"
#include "core/win/win32.h"
#include "core/win/wide_text.h"

namespace {

// The folder of the command line's program, when it can serve as the working folder: it can be made the
// current folder, or only access is denied. The caller's current folder is restored after the test.
String UsableProgramFolder(const String& commandLine) {
    // A "|" command line: the folder is found in its UTF-8 text and keeps the form.
    bool utf8 = IsUtf8PathForm(commandLine);
    String folder = ProgramFolderOfCommandLine(utf8 ? commandLine.Substring(1) : commandLine);
    if (folder.IsEmpty()) return folder;
    if (utf8) folder.PrependChar('|');
    String wide = PathToWide(folder);
    DWORD units = GetCurrentDirectoryW(0, nullptr);  // the size with the NUL
    String saved;
    if (units != 0) {
        saved.SetLength(static_cast<int>(units) * 2);
        DWORD got = GetCurrentDirectoryW(units, AsWideBuffer(saved));
        saved.SetLength(got < units ? static_cast<int>(got) * 2 : 0);
    }
    bool usable = SetCurrentDirectoryW(AsWide(wide)) != FALSE;
    if (!usable && GetLastError() == ERROR_ACCESS_DENIED) usable = true;
    if (saved.WideLength() > 0) SetCurrentDirectoryW(AsWide(saved));
    return usable ? folder : String();
}

// Waits for the process; with message pumping it wakes every 75 ms (and whenever a message arrives) to
// dispatch this thread's window messages, so the caller's windows keep painting. Once another thread's crash is
// being reported the main thread stops here, before it dispatches input or goes on after the program.
void WaitFor(HANDLE process, bool pump) {
    if (!pump) {
        WaitForSingleObject(process, INFINITE);
        return;
    }
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, LaunchPumpIntervalMs, QS_ALLINPUT);
        HoldForCrashReport();
        if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) return;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace

uint32_t LaunchProgram(const String& commandLine, uint32_t flags, const String& workingFolder) {
    HoldForCrashReport();  // a run whose other thread crashed starts nothing more
    SetLastError(ERROR_SUCCESS);
    String trimmed = commandLine;
    trimmed.Trim();
    if (trimmed.IsEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return LaunchNotStarted;
    }
    LaunchPlan plan = PlanLaunch(flags);

    String folder;
    if (IsWorkingFolderGiven(workingFolder)) {
        folder = workingFolder;
    } else if (plan.folderFromCommandLine) {
        folder = UsableProgramFolder(commandLine);
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (plan.useShowWindow) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = plan.showWindow;
    }
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into the command-line buffer: it gets a copy of its own.
    String command = PathToWide(commandLine);
    String folderWide = folder.IsEmpty() ? String() : PathToWide(folder);
    BOOL started = CreateProcessW(nullptr, AsWideBuffer(command), nullptr, nullptr,
                                  plan.inheritHandles, plan.creationFlags, nullptr,
                                  folderWide.WideLength() > 0 ? AsWide(folderWide) : nullptr, &startup, &info);
    if (!started) {
        LastErrorKeeper keep;
        if (plan.errorBox) {
            String text = AnsiToWide(LaunchErrorText(commandLine));
            String caption = AnsiToWide(LaunchErrorCaption);
            MessageBoxW(nullptr, AsWide(text), AsWide(caption), MB_OK | MB_ICONERROR);
            HoldForCrashReport();
        }
        return LaunchNotStarted;
    }
    const UniqueProcessInformation child(info);
    if (!plan.wait) return LaunchNotWaited;
    WaitFor(child.process.Get(), plan.pumpMessages);
    HoldForCrashReport();
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(child.process.Get(), &exitCode)) return LaunchNotWaited;
    return exitCode;
}
