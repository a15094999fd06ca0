// Asks the system in the test's prefix what an installation made known to it, and writes the answer to a file:
//   bw-probe.exe font FACE OUTFILE    the face name that CreateFont(FACE) really selects
//   bw-probe.exe com CLSID OUTFILE    "created" when CoCreateInstance(CLSID) gives an object, else the HRESULT
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>

namespace {

bool WriteAnswer(const wchar_t* path, const char* text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

int Font(const wchar_t* face, const wchar_t* out) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t selected[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, selected);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    char utf8[LF_FACESIZE * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, selected, -1, utf8, sizeof utf8, nullptr, nullptr);
    return WriteAnswer(out, utf8) ? 0 : 1;
}

int Com(const wchar_t* clsidText, const wchar_t* out) {
    CLSID clsid;
    if (FAILED(CLSIDFromString(clsidText, &clsid))) return 1;
    CoInitialize(nullptr);
    IUnknown* object = nullptr;
    const HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void**>(&object));
    char text[32];
    if (SUCCEEDED(result) && object != nullptr) {
        object->Release();
        snprintf(text, sizeof text, "created");
    } else {
        snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    }
    CoUninitialize();
    return WriteAnswer(out, text) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && wcscmp(argv[1], L"font") == 0) return Font(argv[2], argv[3]);
    if (argc == 4 && wcscmp(argv[1], L"com") == 0) return Com(argv[2], argv[3]);
    fwprintf(stderr, L"usage: bw-probe.exe font FACE OUTFILE | com CLSID OUTFILE\n");
    return 2;
}
