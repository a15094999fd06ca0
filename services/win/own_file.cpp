/*
 * Finds the path of the running program and reads from files at given offsets. The path comes from
 * the first part of the command line, with the module's own path as the substitute when that part
 * is empty.
 */
#include "services/own_file.h"

#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"
#include "services/command_line.h"

String CommandLineUtf8() { return WideToUtf8(reinterpret_cast<const char16_t*>(GetCommandLineW())); }

String OwnPathFromCommandLine() {
    const String line = CommandLineUtf8();
    const std::string_view program = CommandLineProgram(std::string_view(line.Text(), static_cast<size_t>(line.Length())));
    String path;
    if (program.empty()) {
        ModulePath(path);
        return path;
    }
    path = WideToPathForm(Utf8ToWide(program.data(), static_cast<int>(program.size())));
    // A program can be started without its extension: "setup" becomes "setup.EXE", while a name
    // with a dot stays as it is.
    if (FileNamePart(path).FindChar('.') < 0) path.Append(".EXE");
    return path;
}

HANDLE OpenForReading(const String& path) {
    const String wide = PathToWide(path);
    return CreateFileW(AsWide(wide), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True only when all `count` bytes were read. After a failure the buffer may be partly filled, and
// the file position has moved in either case.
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
