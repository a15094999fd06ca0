// The process launcher's rules as data: what its flags ask of CreateProcess, the first word and the program
// folder of a command line, and the fixed answers of the system error texts. The Windows layer carries them
// out; every rule here is tested on the host.
#pragma once

#include <cstdint>

#include "core/string.h"

// Launch flags.
constexpr uint32_t LaunchWait = 0x1;             // wait for the end and return the exit code
constexpr uint32_t LaunchNewConsole = 0x2;       // CREATE_NEW_CONSOLE
constexpr uint32_t LaunchIdlePriority = 0x4;     // IDLE_PRIORITY_CLASS
constexpr uint32_t LaunchHighPriority = 0x8;     // HIGH_PRIORITY_CLASS, before LaunchIdlePriority
constexpr uint32_t LaunchHidden = 0x10;
constexpr uint32_t LaunchMaximized = 0x20;       // before LaunchMinimized and LaunchHidden
constexpr uint32_t LaunchMinimized = 0x40;       // before LaunchHidden
constexpr uint32_t LaunchErrorBox = 0x80;        // "Unable to create process:" box when it cannot start
constexpr uint32_t LaunchPumpMessages = 0x100;   // while waiting, process this thread's window messages
constexpr uint32_t LaunchInheritHandles = 0x200;
constexpr uint32_t LaunchFolderFromCommandLine = 0x800;  // no working folder given: the program's own folder

// Results beside the exit code.
constexpr uint32_t LaunchNotStarted = 0x80000000;
constexpr uint32_t LaunchNotWaited = 0x80000001;  // started, not waited for (or no exit code available)
// The wait wakes this often to process window messages.
constexpr uint32_t LaunchPumpIntervalMs = 75;

// What CreateProcess gets for a set of launch flags.
struct LaunchPlan {
    uint32_t creationFlags = 0;  // always NORMAL_PRIORITY_CLASS (0x20), plus 0x10 / 0x40 / 0x80
    bool useShowWindow = false;  // STARTF_USESHOWWINDOW
    uint16_t showWindow = 0;     // SW_HIDE 0, SW_SHOWMAXIMIZED 3, SW_MINIMIZE 6
    bool inheritHandles = false;
    bool wait = false;
    bool pumpMessages = false;
    bool errorBox = false;
    bool folderFromCommandLine = false;
};
LaunchPlan PlanLaunch(uint32_t flags);

// The error box of LaunchErrorBox.
constexpr const char* LaunchErrorCaption = "Error";
String LaunchErrorText(const String& commandLine);

// After leading white space, the characters up to the first space, TAB, CR or LF outside double quotes; a
// quoted part is taken whole, quotes included.
String FirstWordOfCommandLine(const String& commandLine);
// The folder of the program that a command line starts: the first word without its quotes, up to its last
// backslash (a drive root keeps its backslash: "C:\setup.exe" gives "C:\"). Empty when it has no folder.
String ProgramFolderOfCommandLine(const String& commandLine);
// An empty working folder or one of white space only means "none given".
bool IsWorkingFolderGiven(const String& folder);

// ---- System error texts ----
// The Windows error inside an HRESULT of the Windows-error facility (0x8007xxxx); other values unchanged.
uint32_t ErrorCodeFromHresult(uint32_t hresult);
// The texts that do not come from the system: "" for 0, "Unknown" for 1124, "Incorrect password." for 86;
// null for every other code.
const char* FixedErrorText(uint32_t code);
// The system's message without its trailing spaces, CR, LF and TAB.
void TrimErrorText(String& text);
