#include "operations/win/path_edit.h"

#include "core/path_rules.h"
#include "core/win/disk_file.h"
#include "core/win/registry.h"
#include "core/win/system_info.h"
#include "operations/path_variable_rules.h"
#include "services/install_log.h"
#include "services/state.h"

namespace {

constexpr const char* kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// RegQueryValueExW of a string value into a String holding UTF-16 text (without terminating NULs). The size
// is asked first; the value may grow between the two calls, so a second round is allowed.
bool ReadWideValue(HKEY key, const wchar_t* name, String& value) {
    for (int round = 0; round < 2; ++round) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
        String buffer;
        char* data = buffer.TrySetLength(static_cast<int>(size + 2));
        if (data == nullptr) return false;
        DWORD got = size;
        LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &got);
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) return false;
        value = String::FromWide(reinterpret_cast<const char16_t*>(data), static_cast<int>(got / 2));
        // Stored strings normally carry their NUL; anything after the first NUL is not part of the text.
        const int nul = [&] {
            for (int i = 0; i < value.WideLength(); ++i)
                if (value.WideText()[i] == 0) return i;
            return -1;
        }();
        if (nul >= 0) value = value.WideSubstring(0, nul);
        return true;
    }
    return false;
}

void BroadcastEnvironmentChange() {
    // SMTO_ABORTIFHUNG with a timeout: a hung top-level window must not hold up the uninstallation.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &result);
}

bool IsWindows9x() {
    const WindowsVersion& version = CurrentWindowsVersion();
    return version.platform == VER_PLATFORM_WIN32_WINDOWS && version.major == 4;
}

}  // namespace

bool EditPathValue(HKEY root, const char* subkey, const String& folder, bool add, bool broadcast) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, subkey, 0, RegistryAccessReadWrite, &opened) != ERROR_SUCCESS) return false;
    RegistryHandle key(opened);
    String path;
    if (!ReadWideValue(key.Get(), L"Path", path) || path.WideLength() == 0) return false;
    if (!EditPathValueText(path, PathToWide(folder), add)) return false;
    // The value keeps its type for references such as %SystemRoot%: always REG_EXPAND_SZ, NUL included.
    const DWORD bytes = static_cast<DWORD>(path.Length() + 2);
    const bool written = RegSetValueExW(key.Get(), L"Path", 0, REG_EXPAND_SZ,
                                        reinterpret_cast<const BYTE*>(path.WideText()), bytes) == ERROR_SUCCESS;
    key.Reset();
    if (written && broadcast) BroadcastEnvironmentChange();
    return written;
}

String EditAutoexecFile(const String& autoexecPath, const String& folder, bool add) {
    DiskFile file;
    const uint32_t options = add ? OpenAlways : OpenExisting;
    if (file.Open(autoexecPath, options) != FileSuccess) return AutoexecFailureText(autoexecPath, folder, add);
    String text;
    const int64_t size = file.Size();
    if (size > 0 && size < (1 << 24)) {
        char* data = text.TrySetLength(static_cast<int>(size));
        if (data == nullptr || !file.ReadExact(data, static_cast<int>(size))) text.Clear();
    }
    const String line = AutoexecPathLine(ShortPath(folder));
    if (!EditAutoexecText(text, line, add)) return String();
    file.SeekTo(0);
    file.WriteText(text);
    file.Truncate();
    return String();
}

String EditSystemPath(const String& folder, bool add) {
    if (IsWindows9x()) {
        String bootDir = RegistryKey::ReadTextAtPath("\\HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Setup\\BootDir");
        return EditAutoexecFile(AutoexecPath(bootDir), folder, add);
    }
    EditPathValue(HKEY_LOCAL_MACHINE, kEnvironmentKey, folder, add, true);
    return String();
}

void AddInstallDirToPath() {
    if (!State.Has(ProductFlag::AddInstallDirToPath)) return;
    // A folder that PATH lists already (in any letter case) stays as the user had it: the flag is cleared before
    // the Uninstall key records the product flags, so the uninstaller leaves that entry alone too.
    if (!IsWindows9x()) {
        HKEY opened = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_READ, &opened) == ERROR_SUCCESS) {
            RegistryHandle key(opened);
            String path;
            if (ReadWideValue(key.Get(), L"Path", path) && PathValueListsFolder(path, PathToWide(State.InstallDir))) {
                State.ProductFlags &= ~FlagMask(ProductFlag::AddInstallDirToPath);
                return;
            }
        }
    }
    const String message = EditSystemPath(State.InstallDir, true);
    if (!message.IsEmpty()) Summary(message);
}
