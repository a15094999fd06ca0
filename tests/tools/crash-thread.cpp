// bw-crash-thread: makes a running program fault, the way a defect in it would: a thread is started inside it
// whose first instruction faults. The program's own crash handling then runs as for any crash.
//
//   bw-crash-thread.exe --image NAME [--kind write|breakpoint] [--again-after-window TITLE]
//                       [--until-window TITLE [--then-set ID=TEXT]] [--wait S]
//
// --image      the program's image name (the newest running process of that name)
// --kind       write: an access violation writing address 0x10 inside a system function (the default; a
//              32-bit program's thread starts at address 0x10 instead); breakpoint: a breakpoint exception
//              (64-bit programs only)
// --again-after-window  once a top-level window of the program with this title is visible, a second faulting
//              thread follows (a crash while the first is being reported)
// --until-window  the tool ends once a top-level window of the program with this title is visible (the crash
//              dialog), instead of when the program ends: whatever started it (a batch the program waits for)
//              ends while the crash is being reported, and the program's main thread is free to go on
// --then-set   with --until-window: once the process that started the tool (the batch's interpreter) has
//              ended too, the control ID of that window gets TEXT, so a dialog watcher can wait for the moment
//              the program was set free ("wait:ID=TEXT"). A detached copy of the tool does it
//              ("--after-process PID", its own internal option), as the batch ends only after the tool.
// --wait       how long to wait for the program to end, or for the window (default 120 s): the tool keeps
//              whatever started it busy while the crash is handled
// Exit code 0 when the thread was started and the program ended (or showed the window), 1 usage, 2 no such
// process (or window), 3 injection (or starting the copy, or setting the text) failed, 4 the program did not
// end (or show the window) in time.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The last process of the system's list for which `match` is true, through `pick` (0 when none matches).
template <class Match, class Pick>
DWORD FindInProcessList(Match match, Pick pick) {
    DWORD found = 0;
    HANDLE shot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (shot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(shot, &entry); more; more = Process32Next(shot, &entry))
        if (match(entry)) found = pick(entry);
    CloseHandle(shot);
    return found;
}

DWORD FindProcess(const char* image) {
    return FindInProcessList([image](const PROCESSENTRY32& e) { return _stricmp(e.szExeFile, image) == 0; },
                             [](const PROCESSENTRY32& e) { return e.th32ProcessID; });
}

// The process that started this one.
DWORD ParentProcess() {
    return FindInProcessList([](const PROCESSENTRY32& e) { return e.th32ProcessID == GetCurrentProcessId(); },
                             [](const PROCESSENTRY32& e) { return e.th32ParentProcessID; });
}

struct WindowSearch {
    DWORD pid;
    const char* title;
    bool found;
    HWND window;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (pid == search->pid && IsWindowVisible(window) && std::strcmp(title, search->title) == 0) {
        search->found = true;
        search->window = window;
    }
    return TRUE;
}

// Polls until the program shows a visible top-level window with this title; false when it ends first or the
// time runs out.
bool WaitForWindow(HANDLE process, DWORD pid, const char* title, int waitSeconds) {
    WindowSearch search{pid, title, false, nullptr};
    for (int i = 0; i < waitSeconds * 10 && !search.found; ++i) {
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) break;
        EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

// Starts a detached copy of this tool that waits for this tool's parent to end and then sets the text.
bool StartTextSetter(const char* image, const char* title, const char* set, int waitSeconds) {
    const DWORD parent = ParentProcess();
    char self[MAX_PATH] = {};
    if (parent == 0 || GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return false;
    char command[2048];
    std::snprintf(command, sizeof command,
                  "\"%s\" --image \"%s\" --until-window \"%s\" --then-set \"%s\" --after-process %lu --wait %d", self,
                  image, title, set, static_cast<unsigned long>(parent), waitSeconds);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// The detached copy: once `after` has ended, the control of the program's window gets the text.
int SetTextAfter(DWORD after, const char* image, const char* title, const char* set, int waitSeconds) {
    const char* equals = std::strchr(set, '=');
    if (equals == nullptr) return 1;
    // A process already gone cannot be opened: then there is nothing to wait for.
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, after)) {
        WaitForSingleObject(process, static_cast<DWORD>(waitSeconds) * 1000);
        CloseHandle(process);
    }
    WindowSearch search{FindProcess(image), title, false, nullptr};
    EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 2;
    HWND control = GetDlgItem(search.window, std::atoi(set));
    DWORD_PTR ignored = 0;
    return control != nullptr && SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(equals + 1),
                                                     SMTO_ABORTIFHUNG, 10000, &ignored)
               ? 0
               : 3;
}

bool Inject(HANDLE process, bool breakpoint) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // System DLLs lie at the same address in every 64-bit process of the session.
    FARPROC start = GetProcAddress(kernel, breakpoint ? "DebugBreak" : "GetSystemInfo");
    // A 32-bit program has its own system DLLs: its thread starts at an address where nothing is mapped, so
    // its first instruction faults.
    BOOL wow64 = FALSE;
    if (IsWow64Process(process, &wow64) && wow64) {
        if (breakpoint) return false;
        start = reinterpret_cast<FARPROC>(static_cast<uintptr_t>(0x10));
    }
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(start)),
                                       reinterpret_cast<void*>(0x10), 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* image = nullptr;
    const char* again = nullptr;
    const char* until = nullptr;
    const char* set = nullptr;
    const char* after = nullptr;
    bool breakpoint = false;
    int waitSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--image") == 0) image = argv[i + 1];
        else if (std::strcmp(argv[i], "--kind") == 0) breakpoint = std::strcmp(argv[i + 1], "breakpoint") == 0;
        else if (std::strcmp(argv[i], "--again-after-window") == 0) again = argv[i + 1];
        else if (std::strcmp(argv[i], "--until-window") == 0) until = argv[i + 1];
        else if (std::strcmp(argv[i], "--then-set") == 0) set = argv[i + 1];
        else if (std::strcmp(argv[i], "--after-process") == 0) after = argv[i + 1];
        else if (std::strcmp(argv[i], "--wait") == 0) waitSeconds = std::atoi(argv[i + 1]);
        else return 1;
    }
    if (image == nullptr || (set != nullptr && until == nullptr)) return 1;
    if (after != nullptr) {
        if (set == nullptr) return 1;
        return SetTextAfter(std::strtoul(after, nullptr, 10), image, until, set, waitSeconds);
    }
    DWORD pid = FindProcess(image);
    if (pid == 0) return 2;
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    if (process == nullptr || !Inject(process, breakpoint)) return 3;
    if (again != nullptr) {
        if (WaitForWindow(process, pid, again, waitSeconds) && !Inject(process, false)) return 3;
    }
    if (until != nullptr) {
        const bool shown = WaitForWindow(process, pid, until, waitSeconds);
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        CloseHandle(process);
        if (shown && set != nullptr && !StartTextSetter(image, until, set, waitSeconds)) return 3;
        return shown || ended ? 0 : 4;
    }
    DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(waitSeconds) * 1000);
    CloseHandle(process);
    return waited == WAIT_OBJECT_0 ? 0 : 4;
}
