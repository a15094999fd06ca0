// bw-crash-thread: makes a running program fault, the way a defect in it would: a thread is started inside it
// whose first instruction faults. The program's own crash handling then runs as for any crash.
//
//   bw-crash-thread.exe --image NAME [--kind write|breakpoint] [--again-after-window TITLE] [--wait S]
//
// --image      the program's image name (the newest running process of that name)
// --kind       write: an access violation writing address 0x10 inside a system function (the default; a
//              32-bit program's thread starts at address 0x10 instead); breakpoint: a breakpoint exception
//              (64-bit programs only)
// --again-after-window  once a top-level window of the program with this title is visible, a second faulting
//              thread follows (a crash while the first is being reported)
// --wait       how long to wait for the program to end (default 120 s): the tool keeps whatever started it
//              (a batch the program waits for) busy while the crash is handled
// Exit code 0 when the thread was started and the program ended, 1 usage, 2 no such process, 3 injection
// failed, 4 the program did not end in time.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

DWORD FindProcess(const char* image) {
    DWORD found = 0;
    HANDLE shot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (shot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(shot, &entry); more; more = Process32Next(shot, &entry))
        if (_stricmp(entry.szExeFile, image) == 0) found = entry.th32ProcessID;
    CloseHandle(shot);
    return found;
}

struct WindowSearch {
    DWORD pid;
    const char* title;
    bool found;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (pid == search->pid && IsWindowVisible(window) && std::strcmp(title, search->title) == 0) search->found = true;
    return TRUE;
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
    bool breakpoint = false;
    int waitSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--image") == 0) image = argv[i + 1];
        else if (std::strcmp(argv[i], "--kind") == 0) breakpoint = std::strcmp(argv[i + 1], "breakpoint") == 0;
        else if (std::strcmp(argv[i], "--again-after-window") == 0) again = argv[i + 1];
        else if (std::strcmp(argv[i], "--wait") == 0) waitSeconds = std::atoi(argv[i + 1]);
        else return 1;
    }
    if (image == nullptr) return 1;
    DWORD pid = FindProcess(image);
    if (pid == 0) return 2;
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    if (process == nullptr || !Inject(process, breakpoint)) return 3;
    if (again != nullptr) {
        WindowSearch search{pid, again, false};
        for (int i = 0; i < waitSeconds * 10 && !search.found; ++i) {
            if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) break;
            EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
        }
        if (search.found && !Inject(process, false)) return 3;
    }
    DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(waitSeconds) * 1000);
    CloseHandle(process);
    return waited == WAIT_OBJECT_0 ? 0 : 4;
}
