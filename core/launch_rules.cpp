/*
 * Turns launch flags, command lines and error codes into plain values, without calling the system
 * itself. Flags become a plan of separate settings, with conflicts between them settled here. The
 * program's folder is found by cutting the first word off the command line, then dropping its
 * quotes and file name. The functions share no state and can be called in any order.
 */
#include "core/launch_rules.h"

#include "core/win_errors.h"

namespace {

constexpr uint32_t kNormalPriorityClass = 0x20;
constexpr uint32_t kCreateNewConsole = 0x10;
constexpr uint32_t kIdlePriorityClass = 0x40;
constexpr uint32_t kHighPriorityClass = 0x80;
constexpr uint16_t kSwHide = 0;
constexpr uint16_t kSwShowMaximized = 3;
constexpr uint16_t kSwMinimize = 6;

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

LaunchPlan PlanLaunch(uint32_t flags) {
    LaunchPlan plan;
    plan.creationFlags = kNormalPriorityClass;
    if (flags & LaunchNewConsole) plan.creationFlags |= kCreateNewConsole;
    if (flags & LaunchHighPriority) plan.creationFlags |= kHighPriorityClass;
    else if (flags & LaunchIdlePriority) plan.creationFlags |= kIdlePriorityClass;
    // Zero is also the value for hiding, so useShowWindow is what tells "hide" from "nothing
    // asked". Hidden is the case left over: 0x30 (hidden and maximized) gives 3, 0x10 alone gives
    // 0.
    if (flags & (LaunchMaximized | LaunchMinimized | LaunchHidden)) {
        plan.useShowWindow = true;
        plan.showWindow = (flags & LaunchMaximized)   ? kSwShowMaximized
                          : (flags & LaunchMinimized) ? kSwMinimize
                                                      : kSwHide;
    }
    plan.inheritHandles = flags & LaunchInheritHandles;
    plan.wait = flags & LaunchWait;
    plan.pumpMessages = (flags & LaunchWait) && (flags & LaunchPumpMessages);
    plan.errorBox = flags & LaunchErrorBox;
    plan.folderFromCommandLine = flags & LaunchFolderFromCommandLine;
    return plan;
}

String LaunchErrorText(const String& commandLine) {
    String text("Unable to create process:\r\n");
    text.Append(commandLine);
    return text;
}

String FirstWordOfCommandLine(const String& commandLine) {
    int i = 0, n = commandLine.Length();
    while (i < n && IsBlank(commandLine.CharAt(i))) ++i;
    int start = i;
    bool quoted = false;
    // Each quote flips the state, so "C:\My App\a.exe" /s is not cut at the space in My App. An
    // unclosed quote takes the rest of the line.
    for (; i < n; ++i) {
        unsigned char c = commandLine.CharAt(i);
        if (c == '"') quoted = !quoted;
        else if (!quoted && IsBlank(c)) break;
    }
    return commandLine.Substring(start, i - start);
}

String ProgramFolderOfCommandLine(const String& commandLine) {
    String program = FirstWordOfCommandLine(commandLine);
    program.Replace("\"", "");
    int slash = program.FindLastChar('\\');
    if (slash < 0) return String();
    // Without its backslash, "C:" would mean the current folder on that drive, not its root.
    if (slash == 2 && program.CharAt(1) == ':') return program.Left(3);
    return program.Left(slash);
}

bool IsWorkingFolderGiven(const String& folder) {
    for (int i = 0; i < folder.Length(); ++i)
        if (!IsBlank(folder.CharAt(i))) return true;
    return false;
}

uint32_t ErrorCodeFromHresult(uint32_t hresult) {
    // 0x80070005 gives 5, while 0x80004005 has another upper half and stays whole.
    return (hresult >> 16) == 0x8007 ? hresult & 0xFFFF : hresult;
}

const char* FixedErrorText(uint32_t code) {
    switch (code) {
    case WinError::Success:
        return "";
    case WinError::Unknown:
        return "Unknown";
    case WinError::InvalidPassword:
        return "Incorrect password.";
    default:
        // Null means "no fixed text", distinct from the empty text for success.
        return nullptr;
    }
}

void TrimErrorText(String& text) {
    text.TrimRight(" \r\n\t");
}
