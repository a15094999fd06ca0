#include "services/own_file.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void ModulePath(char* path) {
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA fills the buffer without a NUL when the name is cut.
    path[n < MAX_PATH ? n : MAX_PATH] = '\0';
}

void OwnPathFromCommandLine(char* path) {
    const char* line = GetCommandLineA();
    const char* end = line + std::strlen(line);
    while (line < end && IsBlank(*line)) ++line;
    while (end > line && IsBlank(end[-1])) --end;
    if (line == end) {
        ModulePath(path);
        return;
    }
    const char* stop;
    if (*line == '"') {
        ++line;
        stop = static_cast<const char*>(std::memchr(line, '"', static_cast<size_t>(end - line)));
    } else {
        stop = static_cast<const char*>(std::memchr(line, ' ', static_cast<size_t>(end - line)));
    }
    if (stop == nullptr) stop = end;
    // A path too long for the buffer is cut: opening it fails and the module file name is tried instead.
    size_t n = static_cast<size_t>(stop - line);
    if (n > MAX_PATH - 1) n = MAX_PATH - 1;
    std::memcpy(path, line, n);
    path[n] = '\0';
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    if (std::strchr(name, '.') == nullptr) std::memcpy(path + n, ".EXE", 5);
}

HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, uint64_t count) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    auto* p = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        // ReadFile takes a 32-bit count and may return fewer bytes than asked; 0 bytes means the end of the file.
        DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD got = 0;
        if (!ReadFile(file, p, chunk, &got, nullptr) || got == 0) return false;
        p += got;
        count -= got;
    }
    return true;
}
