// Every folder variable expands to the folder that wine itself reports, through other calls than the ones
// the expansion uses (SHGetFolderPathA, the Windows and system directories, the environment).
#include <gtest/gtest.h>

#include "core/path_rules.h"
#include "core/win/win32.h"
#include "services/folder_variables.h"
#include "services/state.h"

namespace {

// SHGetFolderPathA without creating the folder; empty when wine has no such folder.
String ShellFolderOf(int csidl) {
    using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    // Resolved on the first call and kept for later ones. The library is never freed, so the
    // pointer stays valid, and the step through void* lets the FARPROC be cast to an unrelated
    // function type.
    static auto function = reinterpret_cast<GetFolderPathFn>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shell32.dll"), "SHGetFolderPathA")));
    char path[MAX_PATH] = {};
    // Only S_OK counts: S_FALSE, the answer for a valid folder that does not exist, is a success
    // code too, but must give the empty string here.
    if (!function || function(nullptr, csidl, nullptr, 0, path) != S_OK) return String();
    return String(path);
}

// Works on its own copy because the expansion rewrites its argument in place. The check is not
// fatal, so after a failure the caller still compares whatever text is left.
String Expanded(const char* text) {
    String s(text);
    EXPECT_TRUE(ExpandFolderVariables(s));
    return s;
}

TEST(FolderVariables, SystemFoldersMatchWhatWineReports) {
    struct Case {
        const char* variable;
        int csidl;
    };
    const Case cases[] = {
        {"%AppDataAllDir%", 35},   {"%AppDataDir%", 26},       {"%CommonDir%", 43},      {"%DesktopAllDir%", 25},
        {"%DesktopDir%", 16},      {"%DocumentAllDir%", 46},   {"%DocumentDir%", 5},     {"%FavoritesAllDir%", 31},
        {"%FavoritesDir%", 6},     {"%FontDir%", 20},          {"%ProgramsDir%", 38},    {"%SMProgramsAllDir%", 23},
        {"%SMProgramsDir%", 2},    {"%StartMenuAllDir%", 22},  {"%StartMenuDir%", 11},   {"%StartupAllDir%", 24},
        {"%StartupDir%", 7},       {"%SystemDir%", 37},        {"%WinDir%", 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        String expected = ShellFolderOf(c.csidl);
        String got = Expanded(c.variable);
        // These two checks hold even where wine reports no folder: the variable must still give an
        // absolute path, and only the comparison below is skipped.
        EXPECT_FALSE(got.IsEmpty());
        EXPECT_TRUE(IsAbsolutePath(got)) << got.Text();
        if (!expected.IsEmpty()) {
            EXPECT_TRUE(got.EqualsNoCase(expected)) << got.Text() << " / " << expected.Text();
        }
    }
    char windows[MAX_PATH], system[MAX_PATH], temp[MAX_PATH], module[MAX_PATH];
    // Fatal checks, because the buffers start uninitialised and hold no usable text if a call
    // fails.
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    ASSERT_GT(GetModuleFileNameA(nullptr, module, MAX_PATH), 0u);
    String tempFolder(temp);
    // GetTempPathA ends its path with a backslash and the variable does not: "C:\Temp\" has to
    // become "C:\Temp" before the two can be equal.
    tempFolder.TrimRightRun('\\');
    EXPECT_EQ(Expanded("%WinDir%"), windows);
    EXPECT_EQ(Expanded("%SystemDir%"), system);
    EXPECT_EQ(Expanded("%Temp%"), tempFolder);
    EXPECT_EQ(Expanded("%InstallerFilepath%"), module);
    EXPECT_EQ(Expanded("%InstallerDir%"), ParentFolder(module));
    // Tied to the name of the test executable, so renaming that target breaks this line.
    EXPECT_EQ(Expanded("%InstallerFilename%"), "bw_win_tests.exe");
    // Just the letter, without a colon, unlike %InstallDrive% and %BootDrive%: a module under
    // "c:\" gives "C".
    EXPECT_EQ(Expanded("%InstallerDrive%"), String(module).Left(1).ToUpper());
    EXPECT_EQ(Expanded("%Bits%"), "64");
    EXPECT_EQ(Expanded("%BootDrive%"), "C:");
    EXPECT_TRUE(Expanded("%DeviceDir%").EqualsNoCase(String(windows) + "\\inf"));  // from DevicePath
    EXPECT_TRUE(Expanded("%MediaDir%").EqualsNoCase(String(windows) + "\\Media"));
    EXPECT_EQ(Expanded("%Inetpub%"), "c:\\Inetpub\\wwwroot");
}

TEST(FolderVariables, InstallationValuesCaseAndTheEnvironment) {
    const InstallationState saved = State;
    State = InstallationState();
    // A reference, not a copy: each assignment below changes the State that the next expansion
    // reads.
    InstallationState& values = State;
    // The brackets tell a variable replaced by nothing from one left standing as text.
    EXPECT_EQ(Expanded("[%InstallDir%][%InstallDrive%][%UninstallDir%]"), "[][][]");  // not known yet
    values.InstallDir = "e:\\Apps\\Brackwater";
    values.UninstallSubdir = "uninstall";
    values.ProductName = "Brackwater";
    values.ProductVersion = "2.1";
    values.SharedPath = "C:\\Shared";
    values.InstalledVersion = "1.0";
    EXPECT_EQ(Expanded("%installdir%\\bin"), "e:\\Apps\\Brackwater\\bin");
    // Derived from InstallDir, with the letter raised to upper case: "e:\Apps\Brackwater" gives
    // "E:".
    EXPECT_EQ(Expanded("%INSTALLDRIVE%"), "E:");
    EXPECT_EQ(Expanded("%UninstallDir%"), "e:\\Apps\\Brackwater\\uninstall");
    EXPECT_EQ(Expanded("%ProductName% %Version% (was %OldVersion%) in %SharedDir%"),
              "Brackwater 2.1 (was 1.0) in C:\\Shared");
    EXPECT_EQ(Expanded("%programsdir%"), Expanded("%ProgramsDir%"));
    // The final step expands the environment; unknown names stay as they are.
    ASSERT_TRUE(SetEnvironmentVariableA("BW_FOLDER_TEST", "from the environment"));
    EXPECT_EQ(Expanded("%BW_FOLDER_TEST%/%NoSuchVariableAnywhere%"), "from the environment/%NoSuchVariableAnywhere%");
    // A value is not searched again for the variables before it, but later rows see it.
    values.ProductName = "%InstallDir%-%WinDir%";
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    // The row for %InstallDir% has already run when %ProductName% brings that text in, so it
    // stays; the row for %WinDir% comes later and replaces its part.
    EXPECT_EQ(Expanded("%ProductName%"), String("%InstallDir%-") + windows);
    // A program path on a network share has no drive letter.
    values.InstallDir = "\\\\server\\share\\app";
    EXPECT_EQ(Expanded("[%InstallDrive%]"), "[]");
    // State is shared by the whole process, so the values set here must not reach other tests.
    State = saved;
}

}  // namespace
