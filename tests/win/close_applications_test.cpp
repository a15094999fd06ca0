// The application-closing pass against real windows of another process: this test program starts itself again
// as the "application" (the case CloseApplicationsWindow.Serve below, which only acts when started so) and
// reads from its exit code how its window ended.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "operations/close_rules.h"
#include "operations/win/close_applications.h"
#include "services/state.h"

namespace {

// How the application's window ended (its exit code).
constexpr DWORD kEndedByClose = 10;    // WM_CLOSE reached the window
constexpr DWORD kEndedByQuit = 11;     // WM_QUIT ended the message loop without WM_CLOSE
constexpr DWORD kEndedByTimeout = 12;  // nothing reached it
constexpr const char* kWindowVariable = "BW_TEST_CLOSE_WINDOW";  // "class|title" for the served window

bool SawClose = false;

LRESULT CALLBACK ServedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        SawClose = true;
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_TIMER) {
        ExitProcess(kEndedByTimeout);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateTestWindow(const char* windowClass, const char* title) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ServedWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = windowClass;
    RegisterClassA(&wc);  // a second registration in the same process fails harmlessly
    return CreateWindowExA(0, windowClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// The served application: a window of the class and title named in the environment, until something ends it.
TEST(CloseApplicationsWindow, Serve) {
    const char* spec = getenv(kWindowVariable);
    if (spec == nullptr || *spec == 0) GTEST_SKIP() << "only runs as the window of the closing tests";
    std::string text = spec;
    size_t bar = text.find('|');
    std::string windowClass = text.substr(0, bar), title = bar == std::string::npos ? "" : text.substr(bar + 1);
    HWND window = CreateTestWindow(windowClass.c_str(), title.c_str());
    if (window == nullptr) ExitProcess(1);
    SetTimer(window, 1, 30000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    ExitProcess(SawClose ? kEndedByClose : kEndedByQuit);
}

// One started application with its window.
class Application {
public:
    Application(const std::string& windowClass, const std::string& title) : class_(windowClass), title_(title) {
        char program[MAX_PATH];
        GetModuleFileNameA(nullptr, program, MAX_PATH);
        std::string command = std::string("\"") + program + "\" --gtest_filter=CloseApplicationsWindow.Serve";
        SetEnvironmentVariableA(kWindowVariable, (windowClass + "|" + title).c_str());
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &info_) != FALSE;
        SetEnvironmentVariableA(kWindowVariable, nullptr);
        for (int i = 0; started_ && i < 400 && window_ == nullptr; ++i) {
            // By title too: a window of the same class may exist in this process.
            window_ = FindWindowA(class_.c_str(), title_.c_str());
            if (window_ == nullptr) Sleep(50);
        }
    }
    ~Application() {
        if (!started_) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    bool Ready() const { return window_ != nullptr; }
    HWND Window() const { return window_; }
    // The exit code once it ended within the time, else STILL_ACTIVE.
    DWORD WaitForEnd(DWORD ms) {
        if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    std::string class_;
    std::string title_;
    bool started_ = false;
    PROCESS_INFORMATION info_ = {};
    HWND window_ = nullptr;
};

AutoCloseEntry Entry(const std::string& windowClass, const std::string& title, int32_t action, uint8_t mask) {
    AutoCloseEntry e;
    e.windowClass = windowClass.c_str();
    e.windowTitle = title.c_str();
    e.applicationName = "Test Application";
    e.action = action;
    e.phaseMask = mask;
    return e;
}

std::string UniqueClass(const char* what) {
    return "BwCloseTest" + std::to_string(GetCurrentProcessId()) + what;
}

// A visible message box of this process, or null.
HWND OwnDialog() {
    struct Search {
        DWORD process;
        HWND found;
    } search{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            char name[32] = {};
            GetClassNameA(w, name, sizeof name);
            if (process != s->process || std::string(name) != "#32770" || !IsWindowVisible(w)) return TRUE;
            s->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class CloseApplicationsPass : public testing::Test {
protected:
    void SetUp() override { InitWindowsLayer(); }
    void TearDown() override { State = InstallationState(); }
};

TEST_F(CloseApplicationsPass, CloseQuitAndEntriesThatDoNothing) {
    struct Case {
        const char* name;
        int32_t firstAction;  // -1: no first entry
        uint8_t firstMask;
        int32_t action;
        uint8_t mask;
        uint8_t phase;
        DWORD expected;  // STILL_ACTIVE: the window is left alone
    } cases[] = {
        {"Close", -1, 0, kCloseActionClose, 1, kClosePhaseInstall, kEndedByClose},
        {"Quit", -1, 0, kCloseActionQuit, 2, kClosePhaseBeforeConfirm, kEndedByQuit},
        {"OtherPhase", -1, 0, kCloseActionClose, 1 | 4, kClosePhaseBeforeConfirm, STILL_ACTIVE},
        {"ActionWithoutMeaning", -1, 0, 5, 7, kClosePhaseInstall, STILL_ACTIVE},
        {"FirstEntryDecides", 5, 1, kCloseActionClose, 1, kClosePhaseInstall, STILL_ACTIVE},
        {"FirstEntryOfThePhase", kCloseActionClose, 2, kCloseActionQuit, 1, kClosePhaseInstall, kEndedByQuit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string windowClass = UniqueClass(c.name);
        std::string title = std::string("Document - ") + c.name;
        Application app(windowClass, title);
        ASSERT_TRUE(app.Ready());
        Array<AutoCloseEntry> list;
        list.Append(Entry("NoSuchClass", "", kCloseActionClose, 7));
        if (c.firstAction >= 0) list.Append(Entry("", "*" + title, c.firstAction, c.firstMask));
        list.Append(Entry(windowClass, "*- " + std::string(c.name), c.action, c.mask));
        CloseApplications(list, c.phase);
        EXPECT_EQ(app.WaitForEnd(c.expected == STILL_ACTIVE ? 500 : 10000), c.expected);
    }
}

TEST_F(CloseApplicationsPass, OwnWindowsAreNeverClosed) {
    std::string windowClass = UniqueClass("Own");
    HWND own = CreateTestWindow(windowClass.c_str(), "Own window");
    ASSERT_NE(own, nullptr);
    Application app(windowClass, "Other window");
    ASSERT_TRUE(app.Ready());
    SawClose = false;
    Array<AutoCloseEntry> list;
    list.Append(Entry(windowClass, "", kCloseActionClose, 1));
    CloseApplications(list, kClosePhaseInstall);
    EXPECT_EQ(app.WaitForEnd(10000), kEndedByClose);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_FALSE(SawClose);
    EXPECT_TRUE(IsWindow(own));
    DestroyWindow(own);
}

// The question of the "ask" action, answered by a thread of this test: Retry while the application still runs
// asks again; the second time the application's window is closed while the question is open, and after Retry
// the pass goes on without asking a third time.
TEST_F(CloseApplicationsPass, AskUntilTheWindowIsGone) {
    State.ProductName = "Hello";
    State.LanguageNames = {"English"};
    State.MessageCount = 100;
    for (int i = 0; i < 100; ++i) State.MessageTexts.Append(String());
    State.MessageTexts[99] = "Please close %s (<product>).";
    State.MessageTexts[65] = "<product> Setup";
    State.Messages.Reset(State);

    std::string windowClass = UniqueClass("Ask");
    Application app(windowClass, "Ask me");
    ASSERT_TRUE(app.Ready());

    std::atomic<int> questions{0};
    std::atomic<bool> done{false};
    std::string text, caption;
    // Answers every question with Retry until the pass is over; the second one after closing the application.
    std::thread answer([&] {
        HWND answered = nullptr;
        while (!done) {
            Sleep(50);
            HWND box = OwnDialog();
            if (box == nullptr || box == answered) continue;
            answered = box;
            if (++questions == 1) {
                char buffer[256] = {};
                GetWindowTextA(box, buffer, sizeof buffer);
                caption = buffer;
                GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);  // the text control of a message box
                text = buffer;
            } else if (questions == 2) {
                PostMessageA(app.Window(), WM_CLOSE, 0, 0);
                app.WaitForEnd(10000);
            }
            SendMessageA(GetDlgItem(box, IDRETRY), BM_CLICK, 0, 0);
        }
    });
    Array<AutoCloseEntry> list;
    list.Append(Entry(windowClass, "Ask me", kCloseActionAsk, 1));
    CloseApplications(list, kClosePhaseInstall);
    done = true;
    answer.join();
    EXPECT_EQ(questions.load(), 2);
    EXPECT_EQ(text, "Please close Test Application (Hello).");
    EXPECT_EQ(caption, "Hello Setup");
    EXPECT_EQ(app.WaitForEnd(0), kEndedByClose);
}

TEST_F(CloseApplicationsPass, InstallationPassKeepsTheUninstallersEntries) {
    State.AutoCloseList.Append(Entry("BwNoSuchWindowA", "", kCloseActionClose, 1));
    State.AutoCloseList.Append(Entry("BwNoSuchWindowB", "", kCloseActionAsk, 3));
    State.AutoCloseList.Append(Entry("BwNoSuchWindowC", "", kCloseActionQuit, 4));
    CloseApplicationsForInstallation();
    ASSERT_EQ(State.AutoCloseList.Count(), 1);
    EXPECT_EQ(State.AutoCloseList[0].windowClass, "BwNoSuchWindowB");
}

}  // namespace
