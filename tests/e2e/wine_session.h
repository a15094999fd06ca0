// The host side of the wine test harness: runs Windows programs in the session that
// tests/harness/wine-session.sh prepared, pairs them with the dialog watcher, reads files from the prefix's
// drive C and reads registry keys through "reg export".
//
// The session directory comes from BW_WINE_SESSION (else the build's default), the Windows-built programs from
// BW_BIN_DIR (else the build's default). Wine's output always goes to files: its helper processes inherit
// stdout and stderr and would keep a pipe open forever.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bwtest {

// ---- dialog watcher records -------------------------------------------------------------------------------

struct DialogControl {
    std::string className;
    unsigned id = 0;  // 16-bit control id (a message box's text static is 65535)
    bool visible = false;
    bool enabled = false;
    std::string text;  // UTF-8, unescaped
};

struct PixelRect {
    long left = 0, top = 0, right = 0, bottom = 0;
    long Width() const { return right - left; }
    long Height() const { return bottom - top; }
    bool Contains(const PixelRect& r) const {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
    // They share pixels (touching edges do not).
    bool Overlaps(const PixelRect& r) const {
        return std::max(left, r.left) < std::min(right, r.right) && std::max(top, r.top) < std::min(bottom, r.bottom);
    }
};

// A control as the watcher's --measure saw it inside the program (see tests/tools/measure-hook.cpp).
struct ControlMeasure {
    unsigned id = 0;
    std::string className;
    bool visible = false;
    bool label = false;       // shows a text that must fit: needed within available
    bool mnemonic = false;    // its text's "&" marks a mnemonic that the control honours
    bool underlined = false;  // and the mnemonic letter is drawn underlined
    PixelRect rect;           // in the dialog's client area
    long availableWidth = 0, availableHeight = 0;
    long neededWidth = 0, neededHeight = 0;
    int lines = 0;
};

struct DialogRecord {
    int number = 0;
    std::string hwnd;
    std::string className;
    std::string process;  // image file name of the owning process
    std::string caption;
    std::vector<DialogControl> controls;
    bool pressed = false;
    unsigned pressedId = 0;
    std::string pressedText;
    bool closedBeforePress = false;
    // With --measure: the DPI, the window and client rectangles and the work area (screen pixels), each
    // control's measures.
    int dpi = 0;
    PixelRect window, client, workArea;
    std::vector<ControlMeasure> measures;

    // Texts of the Static controls that have text, in control order.
    std::vector<std::string> StaticTexts() const;
    // Texts of the Button controls, with the "&" mnemonic markers as the program set them.
    std::vector<std::string> Buttons() const;
    // A message box's text: the Static with id 65535 (empty when there is none).
    std::string MessageText() const;
};

struct WatcherLog {
    std::vector<DialogRecord> dialogs;
    std::optional<uint32_t> exitCode;  // from "exit" (the --run mode)
    bool done = false;
    bool timedOut = false;
    std::vector<std::string> errors;
    std::vector<std::string> malformed;  // lines that do not follow the format
};

// Parses the watcher's record file (see tests/tools/dialog-watcher.cpp for the format).
WatcherLog ParseWatcherLog(std::string_view text);
// Undoes the watcher's text escaping (\\ \t \r \n \xHH).
std::string UnescapeField(std::string_view field);

// ---- registry export ------------------------------------------------------------------------------------

enum class RegType : uint32_t { None = 0, Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11 };

struct RegValue {
    uint32_t type = 0;                // a RegType or any other number written as hex(N)
    std::string text;                 // Sz and ExpandSz: UTF-8 without the terminating NUL
    std::vector<std::string> texts;   // MultiSz: the strings
    uint64_t number = 0;              // Dword and Qword
    std::vector<uint8_t> data;        // the raw bytes of every hex form (and of Dword/Qword, little-endian)
};

struct RegKey {
    std::string path;  // as exported: "HKEY_LOCAL_MACHINE\Software\..."
    std::vector<std::pair<std::string, RegValue>> values;  // name "" is the default value
    // Value names compare without regard to letter case, as in the registry.
    const RegValue* Find(std::string_view name) const;
};

struct RegExport {
    std::vector<RegKey> keys;
    std::vector<std::string> malformed;
    const RegKey* Find(std::string_view path) const;  // letter case ignored
};

// Parses the text of a .reg file ("Windows Registry Editor Version 5.00" or "REGEDIT4"), already in UTF-8.
RegExport ParseRegText(std::string_view text);
// UTF-16LE bytes (with or without a BOM) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
// UTF-16LE bytes after the byte-order mark FF FE (a document or .reg file as Windows programs write them).
std::string Utf16Le(const std::u16string& text);

// ---- the session ----------------------------------------------------------------------------------------

struct RunResult {
    int exitCode = -1;       // the low 8 bits of the Windows exit code; -1 if killed or it did not end
    bool timedOut = false;
    double seconds = 0;
    std::string outputPath;  // host path of the file that got stdout and stderr (a 32-bit run: the watcher's record)
};

struct DialogRun {
    WatcherLog log;
    std::optional<uint32_t> exitCode;  // the program's full Windows exit code (absent when it did not end)
    int watcherStatus = -1;            // the watcher's own exit code: 0 done, 2 timeout, ...
    bool timedOut = false;
    double seconds = 0;
    std::string recordPath;            // host path of the record file
    std::string outputPath;            // host path of the watcher's stdout/stderr
};

struct DialogOptions {
    std::vector<std::string> press;  // per dialog, the last one repeats: button text, IDOK, "#12", "none"
    int count = 1;                   // dialogs to handle; 0: whatever appears until the program ends
    int timeoutSeconds = 60;
    std::string application;         // RunWithDialogs: the program file to start, when the command line's
                                     // first word names another file (empty: the command line decides)
    bool measure = false;            // measure each dialog's controls inside the program (--measure)
    std::string snap;                // a Windows folder that gets a picture of each dialog (--snap)
};

// How many times slower than on an idle machine programs run now: the load average (the larger of the last
// one and five minutes) per processor, at least 1. A program under the processor emulator is bound by the
// processor, so its time grows with the number of programs that share it.
double LoadFactor();
// A time limit measured on an idle machine, scaled by LoadFactor(): a loaded machine gets the time it needs (the
// 32-bit programs under the emulator above all), and a program that hangs still fails at the limit.
int LoadScaledSeconds(int idleSeconds);

// A Windows command line for a program and its arguments, each quoted as the C runtime and
// CommandLineToArgvW read it back (only where it holds blanks or quotes, or is empty).
std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args);

class WineSession {
public:
    // The session of this test run; check ok() (the constructor does not throw).
    static WineSession& Get();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& dir() const { return dir_; }
    const std::string& binDir() const { return binDir_; }
    std::string env(const std::string& name) const;

    // Host path of a Windows path on drive C ("C:\x\y" or "c:/x/y" → <prefix>/drive_c/x/y); empty for any
    // other drive or form.
    std::string HostPath(std::string_view windowsPath) const;
    std::optional<std::string> ReadFile(std::string_view windowsPath) const;
    bool WriteFile(std::string_view windowsPath, std::string_view bytes) const;

    // Copies a host file into the prefix (atomically: several tests may install the same program at once)
    // and returns its Windows path, e.g. Install(BinDir()+"/brackwater-stub64.exe") → "C:\bw\brackwater-stub64.exe".
    std::string Install(const std::string& hostFile, std::string_view windowsDir = "C:\\bw");
    // A fresh, unused Windows file name for outputs (under C:\bw-runs), with the given stem and extension.
    std::string NewRunFile(std::string_view stem, std::string_view extension);
    // Has tests/bw-hold-file.exe open the file without any sharing for `seconds` seconds, so that no other
    // program can write, rename or delete it meanwhile; true once the file is held.
    bool HoldFile(const std::string& windowsPath, int seconds);

    // Runs a program under wine64 (or the 32-bit loader), the arguments given one by one (quoted where they
    // hold blanks or quotes), the working folder C:\. Output goes to a file under the session's logs.
    //
    // A 32-bit program is started by the dialog watcher (a 64-bit program), which reads its exit code from the
    // system: the loader's own exit status cannot be trusted there. The 32-bit loader runs under the processor
    // emulator, and once a Windows process has ended, wineserver gives its Unix process half a second to go
    // and then sends it SIGKILL; an emulated process on a loaded machine can take longer than that to exit,
    // and its loader then reports "killed" for a program that ended with 0. Its output is the watcher's.
    RunResult Run(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds = 60,
                  bool use32BitLoader = false);

    // Runs the exact command line through the dialog watcher (x86_64), which starts it, records and answers
    // the dialogs of its process tree and reports its exit code.
    DialogRun RunWithDialogs(const std::string& commandLine, const DialogOptions& options);

    // Starts the watcher first, waits until it has scanned the windows, then runs the program beside it
    // through Run (under wine64, or the 32-bit loader); the watcher sees only dialogs of processes whose image
    // name is that of the program. The exit code is Run's (its low 8 bits).
    DialogRun RunBesideWatcher(const std::string& program, const std::vector<std::string>& args,
                               const DialogOptions& options, bool use32BitLoader = false);

    // Waits until the uninstaller's self-removal is over: `program` (its Windows path; empty: any) is gone and
    // no self-removal batch ("delunins.bat" in a temporary folder of the prefix) is left, which the batch's
    // own last line deletes. False after `seconds`.
    bool WaitForSelfRemoval(const std::string& program, int seconds = 60) const;

    // Waits until no program of this session runs under the processor emulator (the 32-bit loader), so that
    // what a 32-bit test leaves running (a batch that outlives its program, a tool it started) is over before
    // the next test. False after `seconds`.
    bool WaitForEmulatedProcesses(int seconds) const;

    // "reg export KEY FILE /y" under wine64 and the parsed result; nullopt when the key does not exist or
    // the export fails.
    std::optional<RegExport> ExportRegistry(const std::string& key);

    // A picture of the whole Xvfb display (imagemagick "import", about 0.2 s), for what a person would see.
    bool Screenshot(const std::string& hostPngPath);

private:
    WineSession();
    std::string LogPath(std::string_view stem);

    std::string dir_;
    std::string binDir_;
    std::string driveC_;
    std::string error_;
    std::map<std::string, std::string> env_;
    std::string watcher_;  // Windows path of the installed watcher
};

}  // namespace bwtest
