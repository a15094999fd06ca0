// bw-read-link.exe OUT LINK... | bw-read-link.exe OUT @LIST: reads each shell link (LIST: a UTF-8 file with one
// path per line, for names the command line's code page cannot carry) through the shell link object and
// writes, per link, UTF-8 lines "field<TAB>value" to OUT: link, target, arguments, workdir, icon, iconindex,
// show, then "end"; a link that cannot be loaded gives "link" and "error<TAB>hresult". Exit code 0 when every
// link loaded.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const GUID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kShellLinkWide = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::string Utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

// The lines of a UTF-8 file, without their line ends; empty lines skipped.
std::vector<std::wstring> ListFile(const wchar_t* path) {
    std::vector<std::wstring> paths;
    FILE* in = _wfopen(path, L"rb");
    if (!in) return paths;
    std::string line;
    for (int c = std::fgetc(in);; c = std::fgetc(in)) {
        if (c == EOF || c == '\n') {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) paths.push_back(Wide(line));
            line.clear();
            if (c == EOF) break;
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(in);
    return paths;
}

void Line(FILE* out, const char* field, const std::string& value) { std::fprintf(out, "%s\t%s\n", field, value.c_str()); }

bool ReadLink(FILE* out, const wchar_t* path) {
    Line(out, "link", Utf8(path));
    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkWide,
                                  reinterpret_cast<void**>(&link));
    IPersistFile* file = nullptr;
    if (SUCCEEDED(hr)) hr = link->QueryInterface(kPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) hr = file->Load(path, STGM_READ);
    if (FAILED(hr)) {
        Line(out, "error", std::to_string(static_cast<unsigned long>(hr)));
    } else {
        wchar_t text[4096];
        text[0] = 0;
        link->GetPath(text, 4096, nullptr, SLGP_RAWPATH);
        Line(out, "target", Utf8(text));
        text[0] = 0;
        link->GetArguments(text, 4096);
        Line(out, "arguments", Utf8(text));
        text[0] = 0;
        link->GetWorkingDirectory(text, 4096);
        Line(out, "workdir", Utf8(text));
        int index = -1;
        text[0] = 0;
        link->GetIconLocation(text, 4096, &index);
        Line(out, "icon", Utf8(text));
        Line(out, "iconindex", std::to_string(index));
        int show = 0;
        link->GetShowCmd(&show);
        Line(out, "show", std::to_string(show));
    }
    Line(out, "end", "");
    if (file) file->Release();
    if (link) link->Release();
    return SUCCEEDED(hr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    FILE* out = _wfopen(argv[1], L"wb");
    if (!out) return 3;
    CoInitialize(nullptr);
    std::vector<std::wstring> paths;
    for (int i = 2; i < argc; ++i) {
        if (argv[i][0] == L'@') {
            for (const std::wstring& p : ListFile(argv[i] + 1)) paths.push_back(p);
        } else {
            paths.push_back(argv[i]);
        }
    }
    bool all = true;
    for (const std::wstring& p : paths) all = ReadLink(out, p.c_str()) && all;
    std::fclose(out);
    CoUninitialize();
    return all ? 0 : 1;
}
