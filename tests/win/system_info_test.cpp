// System information and the process launcher on Windows itself (wine set to Windows 10, 64-bit).
#include <gtest/gtest.h>

#include <cstdio>

#include "core/text_encoding.h"
#include "core/win/disk_file.h"
#include "core/win/launcher.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"

namespace {

class SystemInfo : public testing::Test {
protected:
    void SetUp() override { InitWindowsLayer(); }
};

TEST_F(SystemInfo, VersionRecordOfA64BitWindows10) {
    const WindowsVersion& v = CurrentWindowsVersion();
    EXPECT_EQ(v.platform, PlatformNt);
    EXPECT_EQ(v.major, 10u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_GT(v.build, 10000u);
    EXPECT_EQ(v.productType, ProductWorkstation);
    EXPECT_TRUE(v.is64Bit);
    EXPECT_EQ(CurrentWindowsFamilyBit(), FamilyWindows10);
    EXPECT_STREQ(BitsText(v), "64");
    EXPECT_STREQ(CurrentWindowsName(WindowsNameNoServicePack | WindowsNameNoEdition).Text(), "Windows 10");
    String full = CurrentWindowsName(0);
    EXPECT_TRUE(full.StartsWith("Windows 10")) << full.Text();
    EXPECT_TRUE(full.Contains(" x64")) << full.Text();
    EXPECT_NE(full.LastChar(), ' ');
    EXPECT_EQ(&CurrentWindowsVersion(), &v);  // filled once
}

TEST_F(SystemInfo, Wow64AndRedirectionInA64BitProcess) {
    // A 64-bit process is not a WOW64 process; the redirection calls exist and answer without failing the
    // process either way, and a disable is undone by its revert.
    EXPECT_FALSE(IsWow64());
    EXPECT_FALSE(IsWow64(GetCurrentProcess()));
    void* token = nullptr;
    if (DisableFsRedirection(token)) {
        EXPECT_TRUE(RevertFsRedirection(token));
    } else {
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    }
    // The system folder is the real one either way for a 64-bit process.
    String system = JoinPath(WindowsFolder(), "system32\\cmd.exe");
    EXPECT_TRUE(FileExists(system)) << system.Text();
}

TEST_F(SystemInfo, RedirectionGuardRestoresOnceAndAtTheEndOfItsScope) {
    {
        FsRedirectionGuard guard;
        EXPECT_FALSE(guard.IsOff());
        guard.Restore();  // nothing switched off: nothing to do
        const bool off = guard.SwitchOff();
        EXPECT_EQ(guard.IsOff(), off);
        EXPECT_TRUE(guard.SwitchOff() || !off);  // a second switch keeps the first token
        guard.Restore();
        EXPECT_FALSE(guard.IsOff());
        guard.Restore();
        guard.SwitchOff();
    }  // switched back on here when it was off
    String system = JoinPath(WindowsFolder(), "system32\\cmd.exe");
    EXPECT_TRUE(FileExists(system)) << system.Text();
}

TEST_F(SystemInfo, ErrorTexts) {
    EXPECT_STREQ(ErrorText(0).Text(), "");
    EXPECT_STREQ(ErrorText(1124).Text(), "Unknown");
    EXPECT_STREQ(ErrorText(86).Text(), "Incorrect password.");
    String denied = ErrorText(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(denied.IsEmpty());
    EXPECT_FALSE(denied.EndsWith("\n") || denied.EndsWith(" ") || denied.EndsWith("\r"));
    EXPECT_TRUE(HresultText(0x80070005u).Equals(denied));
    SetLastErrorCode(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(LastErrorText().Equals(ErrorText(ERROR_FILE_NOT_FOUND)));
    EXPECT_STREQ(ErrorText(0x20001234u).Text(), "");  // no such message
}

TEST_F(SystemInfo, FoldersPathsAndEnvironment) {
    String temp = TempFolder();
    EXPECT_FALSE(temp.IsEmpty());
    EXPECT_NE(temp.LastChar(), '\\');
    EXPECT_TRUE(IsAbsolutePath(temp));
    EXPECT_TRUE(IsAbsolutePath(WindowsFolder()));
    EXPECT_EQ(TempFolderWide().WideLength(), PathToWide(temp).WideLength());

    String self;
    ASSERT_TRUE(ModulePath(self));
    EXPECT_TRUE(self.EndsWith("bw_win_tests.exe", true)) << self.Text();
    EXPECT_TRUE(ParentFolder(self).EqualsNoCase(ProgramFolder()));

    SetEnvironmentVariableW(L"BW_EXPAND", L"value");
    String text = "[%BW_EXPAND%] %BW_NOT_SET%";
    ASSERT_TRUE(ExpandEnvironment(text));
    EXPECT_STREQ(text.Text(), "[value] %BW_NOT_SET%");
    String utf8 = "|%BW_EXPAND%\\\xe6\x97\xa5";
    ASSERT_TRUE(ExpandEnvironment(utf8));
    EXPECT_STREQ(utf8.Text(), "|value\\\xe6\x97\xa5");
}

TEST_F(SystemInfo, ProcessTimesDevicesAndLocale) {
    ProcessTimes times;
    ASSERT_TRUE(GetProcessTimesOf(times));
    EXPECT_TRUE(times.creation.IsDateValid());
    EXPECT_GE(times.creation.year, 2020);
    EXPECT_FALSE(times.exit.IsDateValid());  // still running
    uint32_t tick = GetTickCount();
    Sleep(60);
    EXPECT_GE(MillisecondsSince(tick), 40u);  // the tick count moves in steps of a few milliseconds
    uint32_t since = MillisecondsSince(static_cast<uint32_t>(GetTickCount()) - 100u);  // wraps near 0 too
    EXPECT_GE(since, 100u);
    EXPECT_LT(since, 1000u);

    SetLastError(0);
    EXPECT_FALSE(OpenDevice("").IsValid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    uint32_t returned = 7;
    EXPECT_FALSE(DeviceControl(nullptr, 0, nullptr, 0, nullptr, 0, returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(returned, 0u);

    EXPECT_FALSE(UserLanguageName().IsEmpty());
    EXPECT_FALSE(NativeLanguageName().IsEmpty());
}

TEST_F(SystemInfo, CodePageConversions) {
    String wide;
    wide.AssignWide(u"A\u00e9\u20ac\u65e5");
    String text;
    ASSERT_TRUE(WideToCodePage(wide, 65001, text));
    EXPECT_STREQ(text.Text(), "A\xc3\xa9\xe2\x82\xac\xe6\x97\xa5");
    String back;
    ASSERT_TRUE(CodePageToWide(text, 65001, back));
    EXPECT_TRUE(back.Equals(wide));

    ASSERT_TRUE(WideToCodePage(wide, 1252, text));
    EXPECT_STREQ(text.Text(), "A\xe9\x80?");  // the CJK character has no 1252 form
    ASSERT_TRUE(CodePageToWide(String("\xe9\x80"), 1252, back));
    EXPECT_EQ(back.WideCharAt(0), u'\u00e9');
    EXPECT_EQ(back.WideCharAt(1), u'\u20ac');

    ASSERT_TRUE(WideToCodePage(wide, CodePageUtf16, text));
    EXPECT_TRUE(text.Equals(wide));
    ASSERT_TRUE(WideToCodePage(String(), 1252, text));
    EXPECT_TRUE(text.IsEmpty());

    // The installed ANSI converter is the system's: the round trip of a path through it is exact for 7-bit
    // text and falls back to the "|" form for a CJK name.
    EXPECT_STREQ(WideToPathForm(PathToWide("C:\\plain")).Text(), "C:\\plain");
    String cjk;
    cjk.AssignWide(u"C:\\\u65e5");
    EXPECT_STREQ(WideToPathForm(cjk).Text(), "|C:\\\xe6\x97\xa5");
}

// ---- The launcher ----
String Cmd() { return String("\"").Append(JoinPath(WindowsFolder(), "system32\\cmd.exe")).Append("\""); }

// A launch that must start. Wine has been seen, once in a long run, to fail CreateProcess for a command that
// starts every other time: such a launch is tried once more, and its error is printed with the test's output.
uint32_t LaunchStarted(const String& command, uint32_t flags, const String& working = String()) {
    uint32_t code = LaunchProgram(command, flags, working);
    if (code != LaunchNotStarted) return code;
    std::printf("did not start (error %lu), trying once more: %s\n", static_cast<unsigned long>(GetLastError()),
                command.Text());
    Sleep(200);
    return LaunchProgram(command, flags, working);
}

TEST_F(SystemInfo, LauncherWaitsForAHiddenCommandAndReturnsItsExitCode) {
    String command = Cmd().Append(" /c exit 7");
    EXPECT_EQ(LaunchStarted(command, LaunchWait | LaunchHidden), 7u);
    // Waiting with message pumping ends the same way.
    EXPECT_EQ(LaunchStarted(Cmd().Append(" /c exit 3"), LaunchWait | LaunchHidden | LaunchPumpMessages), 3u);
    EXPECT_EQ(LaunchStarted(Cmd().Append(" /c exit 0"), LaunchHidden | LaunchMinimized | LaunchIdlePriority),
              LaunchNotWaited);
}

TEST_F(SystemInfo, LauncherFailures) {
    SetLastError(0);
    EXPECT_EQ(LaunchProgram("   ", LaunchWait), LaunchNotStarted);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(LaunchProgram("C:\\no\\such\\program.exe", LaunchWait | LaunchHidden), LaunchNotStarted);
    EXPECT_NE(GetLastError(), 0u);
}

TEST_F(SystemInfo, LauncherWorkingFolders) {
    String dir = JoinPath(TempFolder(), String::Format("bw-launch-%u", static_cast<uint32_t>(GetCurrentProcessId())));
    ASSERT_TRUE(CreateFolder(dir));
    String out = JoinPath(dir, "cwd.txt");
    auto folderOf = [&](const String& command, uint32_t flags, const String& working) {
        String content;
        EXPECT_EQ(LaunchStarted(String(command).Append(" /c cd > \"").Append(out).Append("\""),
                                flags | LaunchWait | LaunchHidden, working),
                  0u);
        EXPECT_EQ(ReadWholeFile(out, content), FileSuccess);
        content.Trim();
        return content;
    };
    // 0x800 without a working folder: the folder of the program.
    String system = JoinPath(WindowsFolder(), "system32");
    EXPECT_TRUE(folderOf(Cmd(), LaunchFolderFromCommandLine, "").EqualsNoCase(system));
    EXPECT_TRUE(folderOf(Cmd(), LaunchFolderFromCommandLine, " \t").EqualsNoCase(system));
    // A given folder wins, and without 0x800 the caller's folder is used.
    EXPECT_TRUE(folderOf(Cmd(), LaunchFolderFromCommandLine, dir).EqualsNoCase(dir));
    String saved = CurrentFolder();
    ASSERT_TRUE(SetCurrentFolder(dir));
    EXPECT_TRUE(folderOf(Cmd(), 0, "").EqualsNoCase(dir));
    EXPECT_TRUE(CurrentFolder().EqualsNoCase(dir));  // the test of 0x800 restores the current folder
    EXPECT_TRUE(folderOf(Cmd(), LaunchFolderFromCommandLine, "").EqualsNoCase(system));
    EXPECT_TRUE(CurrentFolder().EqualsNoCase(dir));
    SetCurrentFolder(saved);
    DeleteFolderTree(dir);
}

}  // namespace

namespace {

// Counts the timer messages that reach a window of this thread: they arrive only while someone dispatches
// this thread's messages.
int timerTicks = 0;
LRESULT CALLBACK CountingWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TIMER) ++timerTicks;
    return DefWindowProcW(window, message, w, l);
}

// Records the texts of the message boxes of this process and presses OK on each.
struct BoxWatcher {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int boxes = 0;
    String caption;
    String text;
    static DWORD WINAPI Run(void* self) {
        auto* w = static_cast<BoxWatcher*>(self);
        while (WaitForSingleObject(w->stop, 20) == WAIT_TIMEOUT) {
            HWND box = nullptr;
            while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(box, &pid);
                if (pid != GetCurrentProcessId() || !IsWindowVisible(box)) continue;
                wchar_t buffer[512];
                GetWindowTextW(box, buffer, 512);
                w->caption = WideToAnsi(String::FromWide(reinterpret_cast<const char16_t*>(buffer)));
                GetDlgItemTextW(box, 0xFFFF, buffer, 512);  // a message box's text is the static with id 65535
                w->text = WideToAnsi(String::FromWide(reinterpret_cast<const char16_t*>(buffer)));
                ++w->boxes;
                SendMessageW(box, WM_COMMAND, IDOK, 0);
                Sleep(100);
            }
        }
        return 0;
    }
};

}  // namespace

TEST_F(SystemInfo, LauncherPumpsMessagesWhileWaitingOnlyWhenAsked) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CountingWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BwLaunchPumpTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"BwLaunchPumpTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(SetTimer(window, 1, 10, nullptr), 0u);
    // A child that takes a while: this test program again, running no test.
    String self;
    ASSERT_TRUE(ModulePath(self));
    String child = String("\"").Append(self).Append("\" --gtest_filter=NoSuchTest");

    timerTicks = 0;
    EXPECT_EQ(LaunchStarted(child, LaunchWait | LaunchHidden), 0u);
    EXPECT_EQ(timerTicks, 0);
    EXPECT_EQ(LaunchStarted(child, LaunchWait | LaunchHidden | LaunchPumpMessages), 0u);
    EXPECT_GT(timerTicks, 0);
    KillTimer(window, 1);
    DestroyWindow(window);
}

TEST_F(SystemInfo, LauncherShowsTheErrorBoxOnceWhenAProgramCannotStart) {
    BoxWatcher watcher;
    HANDLE thread = CreateThread(nullptr, 0, BoxWatcher::Run, &watcher, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(LaunchProgram("C:\\no\\such\\program.exe /x", LaunchWait | LaunchErrorBox), LaunchNotStarted);
    DWORD error = GetLastError();  // CreateProcess's error survives the box
    EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << error;
    SetEvent(watcher.stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(watcher.stop);
    EXPECT_EQ(watcher.boxes, 1);
    EXPECT_STREQ(watcher.caption.Text(), "Error");
    EXPECT_STREQ(watcher.text.Text(), "Unable to create process:\r\nC:\\no\\such\\program.exe /x");
}
