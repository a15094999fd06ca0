// bw-measure-hook.dll: measures a dialog's controls inside the program that owns the dialog, with the fonts
// the controls really use (a font handle means nothing in another process).
//
// The dialog watcher installs `MeasureHook` as a WH_CALLWNDPROC hook on the dialog's thread (the system loads
// this library into that program for it) and sends the dialog the registered message "Brackwater.Measure"
// with a global atom naming the output file in wParam. The hook then writes one line per child window, and
// one for the dialog, to that file (UTF-8, TAB-separated, text not included):
//
//   page     DPI  WINDOW(l t r b, screen)  CLIENT(l t r b, screen)  WORKAREA(l t r b)
//   measure  ID  CLASS  FLAGS  RECT(l t r b, dialog client)  AVAILABLE(w h)  NEEDED(w h)  LINES
//
// FLAGS: "v" visible, "t" the control shows a label (its text must fit: NEEDED within AVAILABLE), "p" the
// text's "&" marks a mnemonic, "u" its mnemonic letter is shown underlined (the label draws it as one).
// AVAILABLE is the room the control gives its text, NEEDED the text's extent in the control's own font:
//   - static text: DrawText with DT_CALCRECT | DT_WORDBREAK at the control's width (single-line styles and
//     ellipsis styles: one line); a word wider than the control widens the result;
//   - push button: the text on one line, plus the frame and focus margins on each side (and the picture
//     when it has one);
//   - check box and radio button: the box and its gap, then the text on one line;
//   - single-line edit: one line of the font inside the edit's client area (its text may scroll);
//   - list box: the widest entry and the entry height against the client area;
//   other controls (pictures, lines, progress bars, multi-line edits that scroll) have nothing to fit.
#include "core/win/win32.h"

#include <cstdio>
#include <string>

namespace {

UINT MeasureMessage() {
    static const UINT message = RegisterWindowMessageW(L"Brackwater.Measure");
    return message;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string result(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n, nullptr,
                            nullptr);
    return result;
}

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    const int n = GetClassNameW(window, name, 64);
    return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

bool Is(const std::wstring& a, const wchar_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

// A text's "&" marks a mnemonic when it is not doubled.
bool HasMnemonic(const std::wstring& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&') continue;
        if (text[i + 1] != L'&') return true;
        ++i;
    }
    return false;
}

struct Measure {
    bool label = false;
    SIZE available = {};
    SIZE needed = {};
    int lines = 0;
};

// Text extent through DrawText in the control's font: `width` > 0 breaks lines at that width.
SIZE TextExtent(HDC dc, const std::wstring& text, int width, UINT format, int& lines) {
    RECT r = {0, 0, width > 0 ? width : 0, 0};
    const int height = DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    lines = metrics.tmHeight > 0 ? height / metrics.tmHeight : 0;
    return {r.right - r.left, height};
}

Measure MeasureControl(HWND control, HDC dc, const std::wstring& className, const std::wstring& text, UINT dpi) {
    Measure m;
    RECT client;
    GetClientRect(control, &client);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    if (Is(className, L"Static")) {
        const LONG type = style & SS_TYPEMASK;
        if (text.empty() || (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
                             type != SS_SIMPLE))
            return m;
        UINT format = DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        const bool oneLine = type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE || (style & SS_ELLIPSISMASK) != 0;
        // A status line that shortens its path with an ellipsis is meant to cut: only its height counts.
        if ((style & SS_ELLIPSISMASK) != 0) {
            m.label = true;
            m.available = {client.right, client.bottom};
            m.needed = {0, static_cast<LONG>(metrics.tmHeight)};
            m.lines = 1;
            return m;
        }
        m.label = true;
        m.available = {client.right, client.bottom};
        m.needed = oneLine ? TextExtent(dc, text, 0, format | DT_SINGLELINE, m.lines)
                           : TextExtent(dc, text, client.right, format | DT_WORDBREAK, m.lines);
        return m;
    }
    if (Is(className, L"Button")) {
        const LONG type = style & BS_TYPEMASK;
        if (text.empty() || type == BS_GROUPBOX || type == BS_OWNERDRAW) return m;
        m.label = true;
        m.available = {client.right, client.bottom};
        int lines = 0;
        SIZE extent = TextExtent(dc, text, 0, DT_SINGLELINE, lines);
        m.lines = lines;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
            // The frame (2 pixels), the focus rectangle's inset and a pixel of air on each side.
            const int margin = scaled(4);
            extent.cx += 2 * margin;
            extent.cy += 2 * scaled(2);
            BITMAP picture = {};
            HANDLE image = reinterpret_cast<HANDLE>(SendMessageW(control, BM_GETIMAGE, IMAGE_BITMAP, 0));
            if (image != nullptr && GetObjectW(image, sizeof picture, &picture) != 0) {
                extent.cx += picture.bmWidth;
                if (picture.bmHeight + 2 * scaled(2) > extent.cy) extent.cy = picture.bmHeight + 2 * scaled(2);
            }
        } else {
            // Check box and radio button: the box (13 pixels at 96 DPI) and the gap before the text.
            extent.cx += scaled(13) + scaled(4);
            if (extent.cy < scaled(13)) extent.cy = scaled(13);
        }
        m.needed = extent;
        return m;
    }
    if (Is(className, L"Edit")) {
        if ((style & ES_MULTILINE) != 0) return m;
        m.label = true;
        m.available = {client.right, client.bottom};
        m.needed = {0, static_cast<LONG>(metrics.tmHeight)};
        m.lines = 1;
        return m;
    }
    if (Is(className, L"ListBox")) {
        const LRESULT count = SendMessageW(control, LB_GETCOUNT, 0, 0);
        if (count <= 0) return m;
        m.label = true;
        m.available = {client.right, static_cast<LONG>(SendMessageW(control, LB_GETITEMHEIGHT, 0, 0))};
        m.needed = {0, static_cast<LONG>(metrics.tmHeight)};
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length = SendMessageW(control, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            if (length <= 0) continue;
            std::wstring entry(static_cast<size_t>(length) + 1, L'\0');
            SendMessageW(control, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data()));
            entry.resize(static_cast<size_t>(length));
            SIZE size = {};
            GetTextExtentPoint32W(dc, entry.c_str(), static_cast<int>(entry.size()), &size);
            // The entry is drawn two pixels in from the left.
            if (size.cx + scaled(2) > m.needed.cx) m.needed.cx = size.cx + scaled(2);
        }
        m.lines = static_cast<int>(count);
        return m;
    }
    return m;
}

std::string Rect(const RECT& r) {
    char text[80];
    std::snprintf(text, sizeof text, "%ld\t%ld\t%ld\t%ld", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right), static_cast<long>(r.bottom));
    return text;
}

struct Walk {
    HWND dialog;
    UINT dpi;
    std::string lines;
};

BOOL CALLBACK MeasureChild(HWND control, LPARAM parameter) {
    Walk& walk = *reinterpret_cast<Walk*>(parameter);
    if (GetParent(control) != walk.dialog) return TRUE;  // a control's own parts (a combo box's edit, say)
    const std::wstring className = ClassOf(control);
    const std::wstring text = TextOf(control);
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    const Measure m = MeasureControl(control, dc, className, text, walk.dpi);
    SelectObject(dc, old);
    ReleaseDC(control, dc);

    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, walk.dialog, reinterpret_cast<POINT*>(&r), 2);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const bool prefixed = m.label && HasMnemonic(text) &&
                          !(Is(className, L"Static") && (style & SS_NOPREFIX) != 0) && !Is(className, L"Edit") &&
                          !Is(className, L"ListBox");
    char flags[8] = {};
    size_t f = 0;
    if (IsWindowVisible(control)) flags[f++] = 'v';
    if (m.label) flags[f++] = 't';
    if (prefixed) flags[f++] = 'p';
    // Underlines show once the keyboard has been used (or always, as the system is set); either way the
    // control draws them as a mnemonic.
    if (prefixed && (SendMessageW(walk.dialog, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) == 0) flags[f++] = 'u';
    if (f == 0) flags[f++] = '-';
    char sizes[96];
    std::snprintf(sizes, sizeof sizes, "%ld\t%ld\t%ld\t%ld\t%d", static_cast<long>(m.available.cx),
                  static_cast<long>(m.available.cy), static_cast<long>(m.needed.cx), static_cast<long>(m.needed.cy),
                  m.lines);
    char id[16];
    std::snprintf(id, sizeof id, "%d", GetDlgCtrlID(control) & 0xFFFF);
    walk.lines.append("measure\t").append(id).append("\t").append(Utf8(className)).append("\t").append(flags);
    walk.lines.append("\t").append(Rect(r)).append("\t").append(sizes).append("\n");
    return TRUE;
}

UINT DpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi != nullptr) return getDpi(window);
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return static_cast<UINT>(dpi);
}

void MeasureDialog(HWND dialog, ATOM pathAtom) {
    wchar_t path[MAX_PATH] = {};
    if (GlobalGetAtomNameW(pathAtom, path, MAX_PATH) == 0) return;
    Walk walk = {dialog, DpiOf(dialog), {}};
    RECT window, client, area;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) SetRectEmpty(&area);
    walk.lines = "page\t" + std::to_string(walk.dpi) + "\t" + Rect(window) + "\t" + Rect(client) + "\t" + Rect(area) +
                 "\n";
    EnumChildWindows(dialog, MeasureChild, reinterpret_cast<LPARAM>(&walk));
    if (FILE* f = _wfopen(path, L"wb")) {
        std::fwrite(walk.lines.data(), 1, walk.lines.size(), f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK MeasureHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == MeasureMessage()) MeasureDialog(message->hwnd, static_cast<ATOM>(message->wParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
