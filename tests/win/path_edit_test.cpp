// The PATH edit against the real registry and file system: the value keeps REG_EXPAND_SZ and comes back exactly
// after an addition and a removal; the AUTOEXEC.BAT form on a file of its own. The tests work on a key below
// HKCU and a temporary file, never on the machine's PATH.
#include <gtest/gtest.h>

#include <string>

#include "core/win/disk_file.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "core/win/win32.h"
#include "operations/win/path_edit.h"

namespace {

constexpr const char* kKey = "Software\\BrackwaterTests\\PathEdit";

struct RawValue {
    DWORD type = 0;
    std::wstring text;
};

RawValue ReadPath() {
    RawValue v;
    wchar_t buffer[2048] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    if (RegQueryValueExW(key, L"Path", nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS)
        v.text = buffer;
    RegCloseKey(key);
    return v;
}

void WritePath(const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TEST(PathEdit, RegistryValueRoundTrip) {
    InitWindowsLayer();
    struct Case {
        const wchar_t* before;
        const char* folder;
    } cases[] = {
        {L"%SystemRoot%\\system32;%SystemRoot%", "C:\\Program Files\\Brack App"},
        {L"%SystemRoot%\\system32;C:\\Tools;", "C:\\Brack"},
    };
    for (const Case& c : cases) {
        WritePath(c.before);
        EXPECT_TRUE(EditPathValue(HKEY_CURRENT_USER, kKey, c.folder, true, false));
        RawValue added = ReadPath();
        EXPECT_EQ(added.type, static_cast<DWORD>(REG_EXPAND_SZ));
        EXPECT_NE(added.text.find(std::wstring(c.folder, c.folder + strlen(c.folder))), std::wstring::npos);
        // A second addition changes nothing.
        EXPECT_FALSE(EditPathValue(HKEY_CURRENT_USER, kKey, c.folder, true, false));
        EXPECT_TRUE(EditPathValue(HKEY_CURRENT_USER, kKey, c.folder, false, false));
        RawValue removed = ReadPath();
        EXPECT_EQ(removed.type, static_cast<DWORD>(REG_EXPAND_SZ));
        EXPECT_EQ(removed.text, c.before);
    }
    // Present in another letter case: the addition leaves it alone; a removal in any case takes it out.
    WritePath(L"c:\\brack;C:\\Tools");
    EXPECT_FALSE(EditPathValue(HKEY_CURRENT_USER, kKey, "C:\\Brack", true, false));
    EXPECT_TRUE(EditPathValue(HKEY_CURRENT_USER, kKey, "C:\\BRACK", false, false));
    EXPECT_EQ(ReadPath().text, L"C:\\Tools");
    // A missing key or an empty value: nothing happens.
    WritePath(L"");
    EXPECT_FALSE(EditPathValue(HKEY_CURRENT_USER, kKey, "C:\\Brack", true, false));
    EXPECT_EQ(ReadPath().text, L"");
    EXPECT_FALSE(EditPathValue(HKEY_CURRENT_USER, "Software\\BrackwaterTests\\NoSuchKey", "C:\\Brack", true, false));
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\BrackwaterTests\\PathEdit");
}

TEST(PathEdit, AutoexecFileRoundTrip) {
    InitWindowsLayer();
    const String file = JoinPath(TempFolder(), "bw-autoexec.bat");
    const char kBefore[] = "@ECHO OFF\r\nSET X=1";
    ASSERT_EQ(WriteWholeFile(file, kBefore, sizeof kBefore - 1), 0);
    const String folder = TempFolder();
    EXPECT_TRUE(EditAutoexecFile(file, folder, true).IsEmpty());
    String text;
    ASSERT_EQ(ReadWholeFile(file, text), 0);
    EXPECT_EQ(std::string(text.Text()), std::string(kBefore) + "\r\nPATH=%PATH%;" + ShortPath(folder).Text() + "\r\n");
    EXPECT_TRUE(EditAutoexecFile(file, folder, false).IsEmpty());
    ASSERT_EQ(ReadWholeFile(file, text), 0);
    EXPECT_EQ(std::string(text.Text()), std::string(kBefore) + "\r\n");
    DeleteFileWithOptions(file, DeleteClearReadOnly);
    // Removing needs the file: its absence is reported with the manual instruction.
    const String message = EditAutoexecFile(file, "C:\\Brack", false);
    EXPECT_NE(std::string(message.Text()).find("manually remove C:\\Brack from the PATH"), std::string::npos);
}

}  // namespace
