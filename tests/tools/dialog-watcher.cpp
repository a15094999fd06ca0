// bw-dialog-watcher: runs beside a program under test, records every dialog that program shows and presses
// the button the test asks for.
//
//   bw-dialog-watcher.exe --out FILE [--run COMMANDLINE [--app PATH]] [--image NAME] [--press SPEC]...
//                         [--count N] [--timeout SECONDS] [--ready FILE] [--class NAME]... [--settle MS]
//
//   --out FILE       the record file (UTF-8, format below); written line by line and flushed as it goes
//   --run CMDLINE    start this exact command line at once (CreateProcess, no quoting added), and watch only
//                    the dialogs of that process and of the processes it starts; the watcher then ends when
//                    COUNT dialogs are handled and the process has ended, and records its exit code
//   --app PATH       with --run: the program file to start (CreateProcess's application name), for a command
//                    line whose first word names another file
//   --image NAME     watch only dialogs of processes whose image file name (without folder) is NAME
//   --press SPEC     what to press in the next dialog: the first --press applies to the first dialog, the second
//                    to the second, and so on; the last one also applies to every later dialog. SPEC is a
//                    button's text without "&" (letter case ignored), a name IDOK IDCANCEL IDABORT IDRETRY
//                    IDIGNORE IDYES IDNO IDCLOSE IDHELP IDTRYAGAIN IDCONTINUE, "#NUMBER" for any control id,
//                    or "none" (record only). Without --press nothing is pressed. A SPEC may first act on
//                    the dialog as a user would, with actions separated by ";" before the button (the button
//                    may be left out when the last action ends the dialog):
//                      type:ID=TEXT     the edit ID gets TEXT (as typed: the dialog hears of the change)
//                      select:ID=TEXT   the list box ID selects the entry TEXT (the dialog hears of it)
//                      check:ID, uncheck:ID   the check box ID is ticked or cleared
//                      key:NAME         the key ESCAPE, RETURN or TAB goes to the dialog's focused control;
//                                       ALT+X (a letter or digit) is the mnemonic key Alt with X
//                      close            the window's Close command
//                      wait:ID=TEXT     nothing is done until the control ID's text contains TEXT (a progress
//                                       page's status naming a file, say); a dialog whose SPEC begins with it
//                                       is recorded at once, without waiting for its texts to settle
//   --count N        end after N dialogs have been recorded and handled (default 1; 0 with --run: record
//                    whatever appears until the process ends). With --run, dialogs beyond N that appear
//                    before the process ends are recorded and answered too, so a test sees them.
//   --timeout S      give up after S seconds (default 60); a process started by --run is then ended
//   --ready FILE     created once the first scan of the windows is done: start the program under test after it
//   --class NAME     also treat top-level windows of this class as dialogs (besides "#32770")
//   --settle MS      a new dialog is recorded once its contents stop changing for MS milliseconds (default 100)
//   --snap FOLDER    saves a picture of each recorded dialog as it is on the screen: FOLDER\dialog-N.bmp
//   --measure        measures each recorded dialog's controls inside its program (bw-measure-hook.dll beside
//                    the watcher, see measure-hook.cpp): "page" and "measure" lines follow its "control" lines
//
// The watcher is aware of each monitor's DPI, so rectangles and pictures are the screen's own pixels.
//
// Windows that already exist at the first scan count as new, so a dialog that appears before polling starts
// is not missed. A dialog is recorded once every text of it could be read: its program may not answer WM_GETTEXT
// in time (busy, or slow on a loaded machine), and such a dialog is read again at the next scan instead of being
// recorded with empty texts; one still unread at the timeout gets an "error" line. A dialog is recorded once; after a press that leaves it open (a wizard page), it is recorded
// again as a new dialog as soon as its contents change, or once it is enabled again after a box of its own
// (a wrong password's error box, say) had disabled it.
//
// Record format: one event per line, fields separated by one TAB. Text fields are escaped: "\\" for a
// backslash, "\t", "\r", "\n", and "\xHH" for other control characters, so a line never holds a raw TAB,
// CR or LF. N is the dialog's number, counted from 1 in order of discovery.
//   dialog   N  HWND(hex)  CLASS  PROCESS(exe file name)
//   caption  N  TEXT
//   control  N  CLASS  ID  FLAGS  TEXT      every child window in EnumChildWindows order; ID is the 16-bit
//                                           control id in decimal (message-box texts: 65535); FLAGS is "v"
//                                           (visible) and/or "e" (enabled), or "-"
//   pressed  N  ID  TEXT                   the button that was pressed in dialog N
//   closed   N                             dialog N went away before its button could be pressed
//   started  PID                           the --run process was started
//   exit     CODE                          the --run process ended with this exit code (decimal, 32-bit unsigned)
//   page     N  DPI  WINDOW  CLIENT  WORKAREA           with --measure: the dialog's DPI, its window and client
//                                           rectangles and the screen's work area (screen pixels, l t r b)
//   measure  N  ID  CLASS  FLAGS  RECT  AVAILABLE  NEEDED  LINES
//                                           with --measure, per control: see measure-hook.cpp
//   error    TEXT                          a fault (unknown control, failed press); the watcher then ends
//   timeout                                the time ran out (COUNT dialogs not handled, or the --run process
//                                           still running)
//   done                                   COUNT dialogs were handled
// Lines starting with "#" are comments. Exit code: 0 done, 1 usage or file error (or the --run command could
// not be started: "error" line), 2 timeout, 3 press failed.
#include "core/win/win32.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
    std::wstring out;
    std::wstring ready;
    std::wstring run;
    std::wstring app;
    std::wstring image;
    std::vector<std::wstring> press;
    std::vector<std::wstring> classes{L"#32770"};
    int count = 1;
    int timeoutSeconds = 60;
    int settleMs = 100;
    std::wstring snap;
    bool measure = false;
};

struct Control {
    std::wstring className;
    unsigned id = 0;
    bool visible = false;
    bool enabled = false;
    std::wstring text;
    HWND hwnd = nullptr;

    bool operator==(const Control& o) const {
        return className == o.className && id == o.id && visible == o.visible && enabled == o.enabled &&
               text == o.text && hwnd == o.hwnd;
    }
};

struct Snapshot {
    std::wstring className;
    std::wstring caption;
    std::vector<Control> controls;
    bool complete = true;  // every text was read (see ReadWindowText)

    bool operator==(const Snapshot& o) const {
        return className == o.className && caption == o.caption && controls == o.controls &&
               complete == o.complete;
    }
};

struct Tracked {
    int number = 0;          // record number of the latest recording
    Snapshot recorded;       // contents at that recording
    bool pendingPress = false;
    std::wstring pressSpec;  // what to press in it
    bool pressedOnce = false;
    bool sawDisabled = false;  // disabled since its last press (a box of its own was open)
    bool actionsDone = false;  // the SPEC's actions ran; its button is still to be pressed
};

FILE* g_out = nullptr;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string result(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n, nullptr,
                            nullptr);
    return result;
}

std::string Escape(const std::wstring& text) {
    std::string raw = Utf8(text);
    std::string result;
    result.reserve(raw.size());
    for (unsigned char c : raw) {
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '\t': result += "\\t"; break;
            case '\r': result += "\\r"; break;
            case '\n': result += "\\n"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    result += hex;
                } else {
                    result += static_cast<char>(c);
                }
        }
    }
    return result;
}

void Emit(const std::string& line) {
    std::fputs(line.c_str(), g_out);
    std::fputc('\n', g_out);
    std::fflush(g_out);
}

// A window's text as its program answers WM_GETTEXT; false when the program did not answer (busy past the
// time limit, or not pumping messages for a while: on a loaded machine a box can be on the screen before its
// thread gets to its message loop). An unread text is not an empty one: the caller asks again.
bool ReadWindowText(HWND hwnd, std::wstring& text) {
    // WM_GETTEXT through SendMessageTimeout: GetWindowText does not read another process's controls'
    // text, and a plain SendMessage would hang on a program that is not answering.
    text.clear();
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return false;
    text.assign(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &copied)) {
        text.clear();
        return false;
    }
    text.resize(copied <= length ? copied : length);
    return true;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[256] = {};
    int n = GetClassNameW(hwnd, name, 256);
    return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

std::wstring ProcessName(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return L"?";
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    std::wstring result = L"?";
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        result.assign(path, size);
        size_t slash = result.find_last_of(L"\\/");
        if (slash != std::wstring::npos) result.erase(0, slash + 1);
    }
    CloseHandle(process);
    return result;
}

// When a process was created (FILETIME units), or 0 when it cannot be asked (it has ended).
ULONGLONG CreationTime(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    ULONGLONG result = 0;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        result = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    CloseHandle(process);
    return result;
}

// Which processes' dialogs are watched: all, those of one image name, or one process tree.
//
// Process ids are reused once their process has ended (wine hands them out again after a few hundred
// processes), and a process keeps naming its parent's id after the parent has ended. So an id alone does not
// make a process part of the tree: a process belongs to it when its parent is a member and it was created after
// that member. A process of an earlier run whose ended parent had the id a member has now was created before
// that member, and stays outside.
class ProcessFilter {
public:
    explicit ProcessFilter(const Options& options) : image_(options.image) {}

    void SetRoot(DWORD pid, ULONGLONG created) {
        rooted_ = true;
        tree_[pid] = created;
    }

    bool Accepts(HWND hwnd) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (!image_.empty() && !EqualIgnoringCase(ProcessName(hwnd), image_)) return false;
        if (!rooted_) return true;
        const ULONGLONG created = CreationTime(pid);
        if (created == 0) return false;  // ended: its windows are going too
        // Both caches are kept per process (its id and creation time), not per id.
        if (auto member = tree_.find(pid); member != tree_.end() && member->second == created) return true;
        if (auto other = outside_.find(pid); other != outside_.end() && other->second == created) return false;
        if (InTree(pid, created)) {
            tree_[pid] = created;
            outside_.erase(pid);
            return true;
        }
        outside_[pid] = created;
        return false;
    }

private:
    static bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_EQUAL;
    }

    // Walks the parent chain of pid in a process snapshot; a parent that has already ended still appears
    // as its children's th32ParentProcessID. Each step must go to an older process: a "parent" created after
    // its child is another process that got the ended parent's id.
    bool InTree(DWORD pid, ULONGLONG created) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        std::map<DWORD, DWORD> parentOf;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            parentOf[entry.th32ProcessID] = entry.th32ParentProcessID;
        CloseHandle(snapshot);
        for (int depth = 0; depth < 64; ++depth) {
            auto it = parentOf.find(pid);
            if (it == parentOf.end()) return false;
            pid = it->second;
            const ULONGLONG parentCreated = CreationTime(pid);
            // A member, still running or ended (an id whose process ended cannot be told apart further).
            if (auto member = tree_.find(pid);
                member != tree_.end() && (parentCreated == 0 || parentCreated == member->second))
                return member->second <= created;
            if (parentCreated == 0 || parentCreated > created) return false;
            created = parentCreated;
        }
        return false;
    }

    std::wstring image_;
    bool rooted_ = false;
    std::map<DWORD, ULONGLONG> tree_;     // members: id → creation time
    std::map<DWORD, ULONGLONG> outside_;  // known outsiders: id → creation time
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
    auto* snapshot = reinterpret_cast<Snapshot*>(param);
    Control c;
    c.hwnd = child;
    c.className = ClassOf(child);
    // Dialog-template ids are 16-bit; a template's -1 reads back as 0xFFFF or as -1 depending on the template
    // kind, so both show as 65535.
    c.id = static_cast<unsigned>(GetDlgCtrlID(child)) & 0xFFFFu;
    c.visible = IsWindowVisible(child) != FALSE;
    c.enabled = IsWindowEnabled(child) != FALSE;
    if (!ReadWindowText(child, c.text)) snapshot->complete = false;
    snapshot->controls.push_back(std::move(c));
    return TRUE;
}

Snapshot Take(HWND dialog) {
    Snapshot s;
    s.className = ClassOf(dialog);
    if (!ReadWindowText(dialog, s.caption)) s.complete = false;
    EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&s));
    return s;
}

struct FindContext {
    const std::vector<std::wstring>* classes;
    ProcessFilter* filter;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTop(HWND hwnd, LPARAM param) {
    auto* ctx = reinterpret_cast<FindContext*>(param);
    if (!IsWindowVisible(hwnd)) return TRUE;
    std::wstring cls = ClassOf(hwnd);
    for (const auto& wanted : *ctx->classes) {
        if (cls == wanted) {
            if (ctx->filter->Accepts(hwnd)) ctx->found.push_back(hwnd);
            break;
        }
    }
    return TRUE;
}

std::vector<HWND> VisibleDialogs(const Options& options, ProcessFilter& filter) {
    FindContext ctx{&options.classes, &filter, {}};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&ctx));
    // EnumWindows lists the topmost first; the bottom one is usually the oldest, so record in that order.
    return {ctx.found.rbegin(), ctx.found.rend()};
}

// Button text as the user reads it: "&" marks the mnemonic, "&&" is a literal "&".
std::wstring WithoutMnemonic(const std::wstring& text) {
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            if (i + 1 < text.size() && text[i + 1] == L'&') {
                result += L'&';
                ++i;
            }
            continue;
        }
        result += text[i];
    }
    return result;
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The control id a spec names, or -1 when the spec is a button text.
int SpecId(const std::wstring& spec) {
    static const struct {
        const wchar_t* name;
        int id;
    } kNames[] = {{L"IDOK", IDOK},         {L"IDCANCEL", IDCANCEL},     {L"IDABORT", IDABORT},
                  {L"IDRETRY", IDRETRY},   {L"IDIGNORE", IDIGNORE},     {L"IDYES", IDYES},
                  {L"IDNO", IDNO},         {L"IDCLOSE", IDCLOSE},       {L"IDHELP", IDHELP},
                  {L"IDTRYAGAIN", IDTRYAGAIN}, {L"IDCONTINUE", IDCONTINUE}};
    for (const auto& n : kNames)
        if (spec == n.name) return n.id;
    if (spec.size() > 1 && spec[0] == L'#') {
        wchar_t* end = nullptr;
        long v = std::wcstol(spec.c_str() + 1, &end, 0);
        if (end != nullptr && *end == L'\0' && v >= 0 && v <= 0xFFFF) return static_cast<int>(v);
    }
    return -1;
}

// The button to press: visible and enabled, matched by id or by text.
const Control* FindButton(const Snapshot& s, const std::wstring& spec) {
    int id = SpecId(spec);
    for (const auto& c : s.controls) {
        if (!c.visible || !c.enabled) continue;
        if (id >= 0) {
            if (static_cast<int>(c.id) == id) return &c;
        } else if (EqualIgnoringCase(c.className, L"Button") && EqualIgnoringCase(WithoutMnemonic(c.text), spec)) {
            return &c;
        }
    }
    return nullptr;
}

// ---- Acting on a dialog as a user would ----

std::vector<std::wstring> SplitSpec(const std::wstring& spec) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (true) {
        size_t end = spec.find(L';', start);
        parts.push_back(spec.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return parts;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsAction(const std::wstring& part) {
    return StartsWith(part, L"type:") || StartsWith(part, L"select:") || StartsWith(part, L"check:") ||
           StartsWith(part, L"uncheck:") || StartsWith(part, L"key:") || StartsWith(part, L"wait:") || part == L"close";
}

// "type:1015=C:\x" → id 1015 and the text after "="; false when malformed.
bool ActionTarget(const std::wstring& action, int& id, std::wstring& argument) {
    size_t colon = action.find(L':');
    if (colon == std::wstring::npos) return false;
    std::wstring rest = action.substr(colon + 1);
    size_t equals = rest.find(L'=');
    std::wstring number = rest.substr(0, equals);
    argument = equals == std::wstring::npos ? std::wstring() : rest.substr(equals + 1);
    wchar_t* end = nullptr;
    long v = std::wcstol(number.c_str(), &end, 10);
    if (number.empty() || end == nullptr || *end != L'\0' || v < 0 || v > 0xFFFF) return false;
    id = static_cast<int>(v);
    return true;
}

bool ActionTargetExists(HWND dialog, const std::wstring& action) {
    if (StartsWith(action, L"key:") || action == L"close") return true;
    int id = 0;
    std::wstring argument;
    if (!ActionTarget(action, id, argument)) return true;  // reported when it runs
    HWND control = GetDlgItem(dialog, id);
    if (StartsWith(action, L"wait:")) {
        wchar_t text[1024] = L"";
        DWORD_PTR ignored = 0;
        if (control == nullptr || !SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                                                       SMTO_ABORTIFHUNG, 1000, &ignored))
            return false;
        return std::wstring(text).find(argument) != std::wstring::npos;
    }
    return control != nullptr && IsWindowEnabled(control);
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000,
                               result != nullptr ? result : &ignored) != 0;
}

bool Act(HWND dialog, const std::wstring& action) {
    if (action == L"close") return PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
    if (StartsWith(action, L"key:")) {
        const std::wstring name = action.substr(4);
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        HWND target = dialog;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus != nullptr)
            target = info.hwndFocus;
        if (StartsWith(name, L"ALT+") && name.size() == 5 && iswalnum(name[4])) {
            // Alt with a letter arrives as the character with Alt held (context bit 29); the dialog's message
            // loop finds the control whose mnemonic it is.
            const wchar_t letter = static_cast<wchar_t>(towlower(name[4]));
            return PostMessageW(target, WM_SYSCHAR, letter, 0x20000001) != FALSE;
        }
        const UINT key = name == L"ESCAPE" ? VK_ESCAPE : name == L"RETURN" ? VK_RETURN : name == L"TAB" ? VK_TAB : 0;
        if (key == 0) return false;
        return PostMessageW(target, WM_KEYDOWN, key, 1) && PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    }
    int id = 0;
    std::wstring argument;
    if (!ActionTarget(action, id, argument)) return false;
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return false;
    if (StartsWith(action, L"type:")) {
        // Edits tell their dialog of the change themselves (EN_CHANGE).
        return Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argument.c_str()));
    }
    if (StartsWith(action, L"select:")) {
        DWORD_PTR index = 0;
        if (!Send(control, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(argument.c_str()), &index) ||
            static_cast<LRESULT>(index) == LB_ERR)
            return false;
        return Send(control, LB_SETCURSEL, index, 0) &&
               Send(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    }
    if (StartsWith(action, L"wait:")) return true;  // its condition held: see ActionTargetExists
    if (StartsWith(action, L"check:")) return Send(control, BM_SETCHECK, BST_CHECKED, 0);
    if (StartsWith(action, L"uncheck:")) return Send(control, BM_SETCHECK, BST_UNCHECKED, 0);
    return false;
}

// The dialog as the screen shows it, saved as a 24-bit bitmap file.
void Snap(const std::wstring& folder, int number, HWND dialog) {
    RECT r;
    if (!GetWindowRect(dialog, &r)) return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (picture != nullptr) {
        HGDIOBJ old = SelectObject(memory, picture);
        BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        SelectObject(memory, old);
        GdiFlush();
        const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(h);
        const std::wstring path = folder + L"\\dialog-" + std::to_wstring(number) + L".bmp";
        if (FILE* f = _wfopen(path.c_str(), L"wb")) {
            std::fwrite(&file, sizeof file, 1, f);
            std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f);
            std::fwrite(bits, stride, static_cast<size_t>(h), f);
            std::fclose(f);
        }
        DeleteObject(picture);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The dialog's controls measured inside its own program: the hook library is loaded there for the dialog's
// thread, and the registered message makes it write its lines into a file beside the record.
void MeasureDialog(const Options& options, int number, HWND dialog) {
    static HMODULE library = LoadLibraryW(L"bw-measure-hook.dll");
    static const auto hookProc =
        library != nullptr ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library, "MeasureHook")))
                           : nullptr;
    if (hookProc == nullptr) {
        Emit("error	bw-measure-hook.dll cannot be loaded");
        return;
    }
    const std::wstring path = options.out + L".measure";
    DeleteFileW(path.c_str());
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, hookProc, library, GetWindowThreadProcessId(dialog, nullptr));
    const ATOM atom = GlobalAddAtomW(path.c_str());
    DWORD_PTR ignored = 0;
    if (hook != nullptr && atom != 0)
        SendMessageTimeoutW(dialog, RegisterWindowMessageW(L"Brackwater.Measure"), atom, 0, SMTO_ABORTIFHUNG, 10000,
                            &ignored);
    if (atom != 0) GlobalDeleteAtom(atom);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    std::string lines;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) lines.append(buffer, n);
        std::fclose(f);
        DeleteFileW(path.c_str());
    }
    if (lines.empty()) {
        Emit("error	dialog " + std::to_string(number) + " could not be measured");
        return;
    }
    // Each line of the hook gets the dialog's number after its kind.
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        Emit(line.substr(0, tab) + "\t" + std::to_string(number) + line.substr(tab));
    }
}

void Record(int number, HWND dialog, const Snapshot& s) {
    char hwnd[32];
    std::snprintf(hwnd, sizeof hwnd, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(dialog)));
    Emit("dialog\t" + std::to_string(number) + "\t" + hwnd + "\t" + Escape(s.className) + "\t" +
         Escape(ProcessName(dialog)));
    Emit("caption\t" + std::to_string(number) + "\t" + Escape(s.caption));
    for (const auto& c : s.controls) {
        const char* flags = c.visible ? (c.enabled ? "ve" : "v") : (c.enabled ? "e" : "-");
        Emit("control\t" + std::to_string(number) + "\t" + Escape(c.className) + "\t" + std::to_string(c.id) +
             "\t" + std::string(flags) + "\t" + Escape(c.text));
    }
}

// Waits until two complete snapshots `settleMs` apart agree (at most 2 s), so texts set after the dialog is
// shown are part of the record. The result may still be incomplete (texts its program did not answer for):
// such a dialog is not recorded yet but read again at the next scan.
Snapshot Settled(HWND dialog, int settleMs) {
    Snapshot last = Take(dialog);
    for (int waited = 0; waited < 2000; waited += settleMs) {
        Sleep(static_cast<DWORD>(settleMs));
        if (!IsWindow(dialog)) break;
        Snapshot next = Take(dialog);
        if (next == last && next.complete) break;
        last = std::move(next);
    }
    return last;
}

bool ParseInt(const wchar_t* text, int& value) {
    wchar_t* end = nullptr;
    long v = std::wcstol(text, &end, 10);
    if (end == text || *end != L'\0' || v < 0 || v > 1000000) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--measure") {
            options.measure = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fwprintf(stderr, L"bw-dialog-watcher: %ls needs a value\n", arg.c_str());
            return false;
        }
        const wchar_t* value = argv[++i];
        bool ok = true;
        if (arg == L"--out") options.out = value;
        else if (arg == L"--ready") options.ready = value;
        else if (arg == L"--run") options.run = value;
        else if (arg == L"--app") options.app = value;
        else if (arg == L"--image") options.image = value;
        else if (arg == L"--press") options.press.push_back(value);
        else if (arg == L"--class") options.classes.push_back(value);
        else if (arg == L"--snap") options.snap = value;
        else if (arg == L"--count") ok = ParseInt(value, options.count);
        else if (arg == L"--timeout") ok = ParseInt(value, options.timeoutSeconds);
        else if (arg == L"--settle") ok = ParseInt(value, options.settleMs) && options.settleMs > 0;
        else {
            std::fwprintf(stderr, L"bw-dialog-watcher: unknown option %ls\n", arg.c_str());
            return false;
        }
        if (!ok) {
            std::fwprintf(stderr, L"bw-dialog-watcher: bad value for %ls: %ls\n", arg.c_str(), value);
            return false;
        }
    }
    if (options.out.empty()) {
        std::fwprintf(stderr, L"bw-dialog-watcher: --out FILE is required\n");
        return false;
    }
    if (options.count == 0 && options.run.empty()) {
        std::fwprintf(stderr, L"bw-dialog-watcher: --count 0 needs --run\n");
        return false;
    }
    return true;
}

// Starts the --run command line: exactly as given, since the tests check how the program parses it.
bool StartProgram(const Options& options, PROCESS_INFORMATION& pi) {
    std::vector<wchar_t> commandLine(options.run.begin(), options.run.end());
    commandLine.push_back(L'\0');  // CreateProcessW may write into the command-line buffer
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const wchar_t* app = options.app.empty() ? nullptr : options.app.c_str();
    if (!CreateProcessW(app, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        Emit("error\tcannot start " + Escape(options.run) + ": error " + std::to_string(GetLastError()));
        return false;
    }
    CloseHandle(pi.hThread);
    Emit("started\t" + std::to_string(pi.dwProcessId));
    return true;
}

int Run(const Options& options) {
    g_out = _wfopen(options.out.c_str(), L"wb");
    if (g_out == nullptr) {
        std::fwprintf(stderr, L"bw-dialog-watcher: cannot write %ls\n", options.out.c_str());
        return 1;
    }
    Emit("# bw-dialog-watcher records: TAB-separated, UTF-8, escaped text fields");

    ProcessFilter filter(options);
    std::map<HWND, Tracked> tracked;
    std::set<HWND> unread;  // dialogs seen whose texts could not be read yet
    int recorded = 0;
    int handled = 0;
    bool firstScan = true;
    HANDLE program = nullptr;  // the --run process while it runs
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(options.timeoutSeconds) * 1000;
    if (!options.run.empty()) {
        // Only the new process tree is watched, so nothing can appear before the first scan.
        PROCESS_INFORMATION pi{};
        if (!StartProgram(options, pi)) return 1;
        program = pi.hProcess;
        FILETIME created{}, exited{}, kernel{}, user{};
        GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user);
        filter.SetRoot(pi.dwProcessId, (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    }

    auto specFor = [&](int number) -> std::wstring {
        if (options.press.empty()) return L"none";
        size_t index = static_cast<size_t>(number - 1);
        return index < options.press.size() ? options.press[index] : options.press.back();
    };

    while (true) {
        std::vector<HWND> dialogs = VisibleDialogs(options, filter);

        // Forget windows that are gone (a handle may be reused by a later window).
        for (auto it = tracked.begin(); it != tracked.end();) {
            if (!IsWindow(it->first)) {
                if (it->second.pendingPress) {
                    Emit("closed\t" + std::to_string(it->second.number));
                    ++handled;
                }
                it = tracked.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = unread.begin(); it != unread.end();) it = IsWindow(*it) ? std::next(it) : unread.erase(it);

        for (HWND dialog : dialogs) {
            auto it = tracked.find(dialog);
            bool isNew = it == tracked.end();
            if (!isNew && !it->second.pressedOnce) continue;
            if (!isNew && it->second.pendingPress) continue;
            if (!isNew && !IsWindowEnabled(dialog)) {
                it->second.sawDisabled = true;
                continue;
            }
            // A page whose press waits for a text of its own is recorded as it is: its texts keep changing.
            Snapshot now = StartsWith(specFor(recorded + 1), L"wait:") ? Take(dialog) : Settled(dialog, options.settleMs);
            if (!IsWindow(dialog)) continue;
            // Texts its program has not answered for yet: read again at the next scan, never recorded empty.
            if (!now.complete) {
                unread.insert(dialog);
                continue;
            }
            unread.erase(dialog);
            // A dialog left open by a press is recorded again once its contents change, or once it is enabled
            // again after a box of its own.
            if (!isNew && now == it->second.recorded && !it->second.sawDisabled) continue;
            Tracked& t = tracked[dialog];
            t.number = ++recorded;
            t.recorded = now;
            t.pressSpec = specFor(t.number);
            t.pendingPress = true;
            t.pressedOnce = false;
            t.sawDisabled = false;
            Record(t.number, dialog, now);
            if (options.measure) MeasureDialog(options, t.number, dialog);
            if (!options.snap.empty()) Snap(options.snap, t.number, dialog);
        }

        if (firstScan) {
            // Only now that the windows present at the start have been seen may a program started beside
            // the watcher start.
            firstScan = false;
            if (!options.ready.empty()) {
                HANDLE f = CreateFileW(options.ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
                if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
            }
        }

        for (auto& [dialog, t] : tracked) {
            if (!t.pendingPress) continue;
            if (EqualIgnoringCase(t.pressSpec, L"none")) {
                t.pendingPress = false;
                ++handled;
                continue;
            }
            // A dialog disabled by a modal child of its own cannot be clicked by a user either.
            if (!IsWindowEnabled(dialog)) continue;
            std::vector<std::wstring> actions = SplitSpec(t.pressSpec);
            std::wstring buttonSpec;
            if (!actions.empty() && !IsAction(actions.back())) {
                buttonSpec = actions.back();
                actions.pop_back();
            }
            if (!actions.empty()) {
                // Every control an action names must exist first.
                bool ready = true;
                for (const auto& action : actions) ready = ready && ActionTargetExists(dialog, action);
                if (!ready) continue;
                if (!t.actionsDone) {
                    for (const auto& action : actions) {
                        if (!Act(dialog, action)) {
                            Emit("error\taction " + Escape(action) + " in dialog " + std::to_string(t.number) +
                                 " failed");
                            return 3;
                        }
                    }
                    t.actionsDone = true;
                }
                if (buttonSpec.empty()) {
                    Emit("pressed\t" + std::to_string(t.number) + "\t0\t" + Escape(actions.back()));
                    t.pendingPress = false;
                    t.pressedOnce = true;
                    t.actionsDone = false;
                    ++handled;
                    continue;
                }
            }
            // Wait until the control exists: it may be created after the dialog is shown.
            Snapshot current = Take(dialog);
            const Control* button = FindButton(current, buttonSpec);
            if (button == nullptr) continue;
            DWORD_PTR ignored = 0;
            // BM_CLICK runs the button's own click path (WM_COMMAND BN_CLICKED to its parent); sent with a
            // timeout since the dialog's owner may be busy.
            // A click that opens a box of the dialog's own (a wrong password's error) returns only when that box
            // is closed: a click still running after a few seconds was delivered.
            LRESULT ok = SendMessageTimeoutW(button->hwnd, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 3000, &ignored);
            const DWORD error = GetLastError();
            if (ok == 0 && error != ERROR_SUCCESS && error != ERROR_TIMEOUT && IsWindow(button->hwnd)) {
                Emit("error\tpressing " + Escape(t.pressSpec) + " in dialog " + std::to_string(t.number) +
                     " failed");
                return 3;
            }
            Emit("pressed\t" + std::to_string(t.number) + "\t" + std::to_string(button->id) + "\t" +
                 Escape(button->text));
            t.pendingPress = false;
            t.pressedOnce = true;
            t.actionsDone = false;
            ++handled;
        }

        if (program != nullptr && WaitForSingleObject(program, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(program, &code);
            Emit("exit\t" + std::to_string(code));
            CloseHandle(program);
            program = nullptr;
            // With --count 0 the run ends with the process; a process that ended leaves its dialogs behind
            // only through processes it started, so a positive count keeps waiting for them.
            if (options.count == 0) {
                Emit("done");
                return 0;
            }
        }

        bool programRunning = program != nullptr;
        if (options.count > 0 && handled >= options.count && !programRunning) {
            Emit("done");
            return 0;
        }
        if (GetTickCount64() >= deadline) {
            for (HWND dialog : unread)
                if (IsWindow(dialog))
                    Emit("error\tthe texts of a dialog of " + Escape(ProcessName(dialog)) + " could not be read");
            for (auto& [dialog, t] : tracked)
                if (t.pendingPress)
                    Emit("error\tno enabled control " + Escape(t.pressSpec) + " in dialog " +
                         std::to_string(t.number));
            if (program != nullptr) {
                TerminateProcess(program, 259);
                CloseHandle(program);
            }
            Emit("timeout");
            return 2;
        }
        Sleep(programRunning ? 20 : 50);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Rectangles and pictures in the screen's own pixels, whatever the DPI (a program unaware of it would see
    // every other program's windows scaled back to 96 DPI).
    using SetAwarenessFunction = BOOL(WINAPI*)(HANDLE);
    const auto setAwareness = reinterpret_cast<SetAwarenessFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (setAwareness == nullptr || !setAwareness(reinterpret_cast<HANDLE>(-4)))  // per monitor, version 2
        SetProcessDPIAware();
    Options options;
    if (!ParseOptions(argc, argv, options)) return 1;
    int rc = Run(options);
    if (g_out != nullptr) std::fclose(g_out);
    return rc;
}
