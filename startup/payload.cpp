#include "startup/payload.h"

#include <cstdint>
#include <cstring>

#include "core/pe_image.h"
#include "core/win/win32.h"
#include "startup/fatal_exit.h"

namespace {

constexpr uint32_t kPayloadMagic = 0xA4F23DE5;
// Enough of the file to hold the PE header (at most 4096 bytes in) and a section table of 99 entries.
constexpr DWORD kHeadSize = 4096 + 24 + 0xFFFF + 99 * 40;

// The own path as the command line names it: up to the closing quote, or up to the first space; a path
// without an extension gets ".EXE". An empty command line falls back to the module file name.
void OwnPathFromCommandLine(char* path, int capacity) {
    const char* line = GetCommandLineA();
    while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n') ++line;
    int n = 0;
    if (*line == '"') {
        for (++line; *line != '\0' && *line != '"' && n < capacity - 5; ++line) path[n++] = *line;
    } else {
        for (; *line != '\0' && *line != ' ' && *line != '\t' && n < capacity - 5; ++line) path[n++] = *line;
    }
    while (n > 0 && (path[n - 1] == ' ' || path[n - 1] == '\t' || path[n - 1] == '\r' || path[n - 1] == '\n')) --n;
    path[n] = '\0';
    if (n == 0) {
        GetModuleFileNameA(nullptr, path, capacity);
        path[capacity - 1] = '\0';
        return;
    }
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    if (std::strchr(name, '.') == nullptr) std::memcpy(path + n, ".EXE", 5);
}

HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void OpenPayload() {
    char path[MAX_PATH + 8];
    OwnPathFromCommandLine(path, MAX_PATH);
    HANDLE file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        path[MAX_PATH - 1] = '\0';
        file = OpenForReading(path);
    }
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        char reason[512] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason,
                       sizeof reason - 1, nullptr);
        FatalMessage("Error code 1: The installer could not open itself.\r\nFilename: %s\r\nError #%d: %s", path,
                     static_cast<int>(error), reason);
    }

    static uint8_t head[kHeadSize];
    DWORD got = 0;
    if (!ReadFile(file, head, kHeadSize, &got, nullptr)) got = 0;
    PeSectionLookup lookup = FindPeSection(head, got, ".setup");
    switch (lookup.result) {
        case PeWalkResult::BadHeaderOffset: CorruptInstaller(43);
        case PeWalkResult::BadSectionCount: CorruptInstaller(44);
        case PeWalkResult::NotFound:
            FatalMessage(
                "This program performs installations and uninstallations.\r\nThere is no installation data "
                "present.\r\nNo uninstallation parameters were specified.\r\n\r\nYou should not delete this "
                "program or execute it directly.");
        case PeWalkResult::Found: break;
    }
    if (lookup.section.PointerToRawData == 0) CorruptInstaller(9);
    LARGE_INTEGER at;
    at.QuadPart = lookup.section.PointerToRawData;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) CorruptInstaller(10);

    // The header is read from the loaded image, not from the file.
    const uint8_t* section =
        reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr)) + lookup.section.VirtualAddress;
    uint32_t magic;
    std::memcpy(&magic, section, sizeof magic);
    if (magic != kPayloadMagic) CorruptInstaller(20);
    // The payload reader ends here for now: nothing installs yet.
    CloseHandle(file);
    Shutdown(1);
}
