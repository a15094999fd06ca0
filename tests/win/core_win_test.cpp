// Core units on Windows itself: the text value handed to and filled by wide Windows functions, the
// privilege switch, and the fatal stop ending the process through its callback.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/fatal.h"
#include "core/string.h"
#include "core/win/security.h"
#include "core/win/wide_text.h"
#include "core/win/win32.h"

namespace {

// The two zero bytes after the text make WideText() a NUL-terminated wide string that Windows can take as is,
// and a buffer sized with SetLength can be filled by Windows and read back.
TEST(WideString, RoundTripsThroughTheEnvironment) {
    String name;
    name.AssignWide(u"BW_WIN_TEST_\u00c9T\u00c9");
    String value;
    value.AssignWide(u"C:\\Program Files\\Br\u00e4ckwater \u20ac");
    EXPECT_EQ(lstrlenW(AsWide(value)), value.WideLength());
    ASSERT_TRUE(SetEnvironmentVariableW(AsWide(name), AsWide(value)));

    DWORD units = GetEnvironmentVariableW(AsWide(name), nullptr, 0);  // includes the NUL when too small
    ASSERT_EQ(units, static_cast<DWORD>(value.WideLength() + 1));
    String read;
    read.SetLength(static_cast<int>(units) * 2);
    DWORD copied = GetEnvironmentVariableW(AsWide(name), reinterpret_cast<wchar_t*>(read.WideData()), units);
    ASSERT_EQ(copied, units - 1);  // excludes the NUL on success
    read.SetLength(static_cast<int>(copied) * 2);
    EXPECT_EQ(read.WideLength(), value.WideLength());
    EXPECT_EQ(CompareStringOrdinal(AsWide(read), -1, AsWide(value), -1, FALSE), CSTR_EQUAL);
    EXPECT_EQ(read.Integrity(), String::Sound);
}

TEST(Privilege, EnablesAHeldPrivilegeAndReportsAnUnknownOne) {
    // Wine runs every program as an administrator, who holds this privilege.
    EXPECT_TRUE(EnablePrivilege("SeTakeOwnershipPrivilege"));
    SetLastError(0);
    EXPECT_FALSE(EnablePrivilege("SeNoSuchPrivilege"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

void ReportToStderr(const char* text) {
    std::fprintf(stderr, "callback: %s\n", text);
    std::fflush(stderr);
}

// Only the first stop is reported; the process ends with exit code 1 either way.
TEST(FatalStopDeathTest, RunsTheCallbackOnceAndExitsWithOne) {
    EXPECT_EXIT(
        {
            SetFatalStopCallback(ReportToStderr);
            FatalStop("code %d in %s", 7, "test");
        },
        testing::ExitedWithCode(1), "callback: code 7 in test");
    EXPECT_EXIT(
        {
            SetFatalStopCallback([](const char* text) {
                ReportToStderr(text);
                FatalStop("second %d", 2);
            });
            FatalStop("first");
        },
        testing::ExitedWithCode(1), "callback: first\n$");
}

}  // namespace
