#include "builder/platform.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "core/win/win32.h"
#else
#include <unistd.h>
#endif
#include <cstdio>

namespace fs = std::filesystem;

std::string ExecutableFolder() {
#ifdef _WIN32
    // GetModuleFileNameW returns the length written; a result equal to the buffer size means it was cut.
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(sizeof path / sizeof path[0]));
    if (n == 0 || n >= sizeof path / sizeof path[0]) return std::string();
    return fs::path(std::wstring(path, n)).parent_path().string();
#else
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    return self.parent_path().string();
#endif
}

bool ReplaceFileWith(const std::string& from, const std::string& to, std::string& error) {
#ifdef _WIN32
    // MoveFileExW with MOVEFILE_REPLACE_EXISTING replaces the target in one step; plain rename would fail when
    // it exists.
    if (MoveFileExW(fs::path(from).wstring().c_str(), fs::path(to).wstring().c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = "cannot move the new installer into place (system error " + std::to_string(GetLastError()) + ")";
    return false;
#else
    std::error_code ec;
    fs::rename(from, to, ec);  // rename(2) replaces the target atomically
    if (!ec) return true;
    error = "cannot move the new installer into place: " + ec.message();
    return false;
#endif
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    // A console handle answers GetConsoleMode; a file or a pipe does not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return isatty(fileno(stderr)) == 1;
#endif
}
