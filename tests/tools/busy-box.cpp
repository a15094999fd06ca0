// bw-busy-box.exe SHOWN PRESSED CAPTION TEXT: a box like a message box (CAPTION, TEXT and OK) whose thread is
// busy, answering no message, for SHOWN seconds once the box is on the screen and for PRESSED seconds once OK is
// pressed before the box closes: what a program's thread does on a loaded machine, for the watcher's tests. Exits
// with 1 (IDOK) once the box is closed, 2 on a usage error.
#include <windows.h>

#include <cwchar>

namespace {

struct Texts {
    const wchar_t* caption;
    const wchar_t* text;
    DWORD pressedMs;
};

INT_PTR CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    static const Texts* texts = nullptr;
    switch (message) {
        case WM_INITDIALOG:
            texts = reinterpret_cast<const Texts*>(lParam);
            SetWindowTextW(box, texts->caption);
            SetDlgItemTextW(box, 65535, texts->text);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                Sleep(texts->pressedMs);
                DestroyWindow(box);
                PostQuitMessage(IDOK);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const DWORD shownMs = static_cast<DWORD>(std::wcstol(argv[1], nullptr, 10)) * 1000;
    Texts texts{argv[3], argv[4], static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)) * 1000};
    // The template is WS_VISIBLE: the box is on the screen, its texts set, when CreateDialogParam returns.
    HWND box = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), nullptr, BoxProc,
                                  reinterpret_cast<LPARAM>(&texts));
    if (box == nullptr) return 3;
    Sleep(shownMs);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}
