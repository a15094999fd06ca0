#include "core/fatal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <regex>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

int g_callbackRuns = 0;

// Writes what the fatal stop reports to stderr, where the death tests look for it.
void PrintingCallback(const char* text) {
    ++g_callbackRuns;
    std::fprintf(stderr, "callback %d: [%s] length %zu\n", g_callbackRuns, text, std::strlen(text));
}

void NestingCallback(const char* text) {
    PrintingCallback(text);
    // A second stop while the first is being reported: it must skip the callback.
    FatalStop("second %d", 2);
}

TEST(FatalDeathTest, StopRunsCallbackAndExitsWithOne) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            FatalStop("broken %s at %d", "thing", 7);
        },
        testing::ExitedWithCode(1), "callback 1: \\[broken thing at 7\\]");
}

TEST(FatalDeathTest, SecondStopSkipsCallback) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(NestingCallback);
            FatalStopText("first");
        },
        testing::ExitedWithCode(1), "callback 1: \\[first\\] length 5\n$");
}

TEST(FatalDeathTest, StopAfterFatalEnteredSkipsCallback) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            bool first = EnterFatalOnce();
            bool second = EnterFatalOnce();
            std::fprintf(stderr, "first %d second %d\n", first, second);
            FatalStopText("late");
        },
        testing::ExitedWithCode(1), "^first 1 second 0\n$");
}

TEST(FatalDeathTest, TextIsCutAt4095Bytes) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            std::string longText(5000, 'x');
            FatalStopText(longText.c_str());
        },
        testing::ExitedWithCode(1), "length 4095\n");
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            std::string longText(5000, 'y');
            FatalStop("%s%s", longText.c_str(), "tail");
        },
        testing::ExitedWithCode(1), "y\\] length 4095\n");
}

TEST(FatalDeathTest, StopWithoutCallback) {
    EXPECT_EXIT(FatalStopText("nobody listens"), testing::ExitedWithCode(1), "");
}

TEST(FatalDeathTest, InternalError) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            FatalInternalError("Dad", 1234);
        },
        testing::ExitedWithCode(1), "\\[Internal Fatal Error\r\nModule: Dad\r\nLine: 1234\\]");
}

TEST(OutOfMemoryTextTest, Layout) {
    const char* savedAdvice = OutOfMemoryAdvice;
    OutOfMemoryAdvice = "Free some memory.";
    char text[2048];
    std::memset(text, 'Z', sizeof text);
    BuildOutOfMemoryText(text, sizeof text, 300);
    OutOfMemoryAdvice = savedAdvice;

    const std::string header =
        "Out Of Memory.\r\nAdvice: Free some memory.\r\nRequested size = 300 (0x0000012C)\r\n\r\nStack contents:";
    std::string s = text;
    ASSERT_EQ(s.compare(0, header.size(), header), 0) << s;
    std::string words = s.substr(header.size());
    // 80 words of 8 hexadecimal digits; CR before the 1st, 9th, 17th ..., a space before the others.
    ASSERT_EQ(words.size(), 80u * 9) << words;
    for (int i = 0; i < 80; ++i) {
        char separator = words[static_cast<size_t>(i) * 9];
        EXPECT_EQ(separator, i % 8 == 0 ? '\r' : ' ') << "word " << i;
        std::string digits = words.substr(static_cast<size_t>(i) * 9 + 1, 8);
        EXPECT_TRUE(std::regex_match(digits, std::regex("[0-9A-F]{8}"))) << "word " << i << ": " << digits;
    }
    EXPECT_EQ(words.substr(0, 18), "\r11223344 55667788");
}

TEST(OutOfMemoryTextTest, SmallAreaIsCutCleanly) {
    char text[100];
    BuildOutOfMemoryText(text, sizeof text, 1);
    EXPECT_LT(std::strlen(text), sizeof text);
    EXPECT_EQ(std::string(text).rfind("Out Of Memory.", 0), 0u);
}

TEST(OutOfMemoryTest, InitSetsAdvice) {
    InitCoreLibrary();
    EXPECT_STREQ(OutOfMemoryAdvice, "Make sure the hard drive is not full.");
    EXPECT_FALSE(OutOfMemoryFlag());
    void* p = CheckedAlloc(100);
    p = CheckedRealloc(p, 10000);
    std::memset(p, 1, 10000);
    FreeBlock(p);
    FreeBlock(nullptr);
    EXPECT_NE(CheckedAlloc(0), nullptr);  // a zero-byte request still gives a block (leaked: one byte)
}

// Far beyond any address space: malloc fails at once, without touching memory.
volatile size_t g_hugeSize = std::numeric_limits<size_t>::max() / 4;

TEST(OutOfMemoryTest, TryFormsReturnNull) {
    EXPECT_EQ(TryAlloc(g_hugeSize), nullptr);
    void* p = TryAlloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TryRealloc(p, g_hugeSize), nullptr);
    FreeBlock(p);  // still owned after the failed realloc
    EXPECT_FALSE(OutOfMemoryFlag());
}

int g_hookCalls = 0;
void* g_reserve = nullptr;

// Claims to have freed memory on its first two calls, then has nothing left.
bool ReleaseReserveTwice() {
    ++g_hookCalls;
    std::fprintf(stderr, "hook %d\n", g_hookCalls);
    return g_hookCalls <= 2;
}
bool ReleaseNothing() {
    return false;
}

TEST(OutOfMemoryDeathTest, HooksAreRetriedThenStop) {
    EXPECT_EXIT(
        {
            InitCoreLibrary();
            SetFatalStopCallback(PrintingCallback);
            RegisterMemoryReleaseHook(ReleaseNothing);
            RegisterMemoryReleaseHook(ReleaseReserveTwice);
            CheckedAlloc(g_hugeSize);
        },
        testing::ExitedWithCode(1),
        "hook 1\nhook 2\nhook 3\ncallback 1: \\[Out Of Memory.\r\nAdvice: Make sure the hard drive is not full.\r\n"
        "Requested size = [0-9]+ \\(0x[0-9A-F]+\\)\r\n\r\nStack contents:\r11223344 55667788");
}

// Frees the reserve block: room for the retried allocation.
bool FreeTheReserve() {
    ++g_hookCalls;
    if (!g_reserve) return false;
    std::free(g_reserve);
    g_reserve = nullptr;
    return true;
}

long VirtualMemoryBytes() {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// A real shortage: the address space is capped just above what the process uses, a reserve fills most of
// the headroom, and an allocation that does not fit beside it succeeds once the hook has freed the reserve.
TEST(OutOfMemoryDeathTest, RetrySucceedsAfterHookFreedMemory) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(PrintingCallback);
            RegisterMemoryReleaseHook(FreeTheReserve);
            constexpr long kMiB = 1 << 20;
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(VirtualMemoryBytes() + 256 * kMiB);
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
            g_reserve = std::malloc(160 * kMiB);
            if (!g_reserve || TryAlloc(160 * kMiB) != nullptr) std::exit(3);  // the setup must bite
            void* p = CheckedAlloc(160 * kMiB);
            std::fprintf(stderr, "allocated %d after %d hook call(s), flag %d\n", p != nullptr, g_hookCalls,
                         OutOfMemoryFlag());
            std::exit(1);
        },
        testing::ExitedWithCode(1), "^allocated 1 after 1 hook call\\(s\\), flag 1\n$");
}

bool AlwaysClaimsSuccess() {
    ++g_hookCalls;
    return true;
}

void CountingCallback(const char* text) {
    std::fprintf(stderr, "hooks asked %d times: %.13s\n", g_hookCalls, text);
}

// A hook that always claims success cannot keep the process looping: from the 50001st event on the
// handler stops without asking the hooks.
TEST(OutOfMemoryDeathTest, HooksAreNotAskedAfter50000Events) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(CountingCallback);
            RegisterMemoryReleaseHook(AlwaysClaimsSuccess);
            CheckedAlloc(g_hugeSize);
        },
        testing::ExitedWithCode(1), "hooks asked 50000 times: Out Of Memory");
}

TEST(OutOfMemoryDeathTest, OperatorNewUsesTheHandler) {
    EXPECT_EXIT(
        {
            InitCoreLibrary();
            SetFatalStopCallback(PrintingCallback);
            std::fprintf(stderr, "flag %d\n", OutOfMemoryFlag());
            char* p = new char[g_hugeSize];
            p[0] = 1;
            delete[] p;
        },
        testing::ExitedWithCode(1), "flag 0\ncallback 1: \\[Out Of Memory.\r\nAdvice: Make sure");
}

}  // namespace
