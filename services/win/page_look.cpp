/*
 * Gives the wizard's pages their common look, answers the messages they share and keeps them
 * within the screen. PreparePage sets texts, icon, bold title and button pictures once while a
 * page initialises; later HandlePageMessage paints the pictures and colours the texts. PlaceInside
 * positions a page and calls Shrink when it does not fit. Fonts created here are attached to the
 * dialog as window properties, which is how WM_DESTROY finds and deletes them.
 */
#include "services/win/page_look.h"

#include <algorithm>

#include "core/text_encoding.h"
#include "services/state.h"
#include "services/win/window_text.h"

namespace {

// Picture resources: 2 the side picture, 3 the header picture, 4 to 6 the OK, Cancel and Browse buttons.
constexpr int kSideBitmap = 2;
constexpr int kHeaderBitmap = 3;
// Pairs of a button's control identifier and the resource number of its picture.
constexpr int kButtonBitmaps[3][2] = {{page::kOk, 4}, {page::kCancel, 5}, {page::kBrowse, 6}};
// In dialog units, so that the pictures grow with the dialog's font.
constexpr int kButtonPictureUnits = 9;
const wchar_t* const kBoldFontProperty = L"Brackwater.BoldFont";

bool ButtonPictures() { return HasFlag(State.InstallOptions, InstallOption::ButtonPictures); }

// A picture resource as stored: its header, colour table and pixels, which may be run-length encoded.
struct StoredPicture {
    // Both pointers lead into the mapped resource and are not to be freed; they stay null when the
    // picture is missing or unusable.
    const BITMAPINFO* info = nullptr;
    const void* bits = nullptr;
};

// Pictures are found once and kept for the run (resources stay mapped while the program runs).
const StoredPicture& Picture(int id) {
    static StoredPicture pictures[2];
    static bool looked[2] = {};
    const int slot = id == kSideBitmap ? 0 : 1;
    StoredPicture& p = pictures[slot];
    if (looked[slot]) return p;
    // Set before the search, so a failed search is not repeated either and callers keep getting
    // the empty picture.
    looked[slot] = true;
    HRSRC found = FindResourceW(State.Instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));  // RT_BITMAP
    HGLOBAL loaded = found != nullptr ? LoadResource(State.Instance, found) : nullptr;
    const auto* bytes = static_cast<const uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    const DWORD size = found != nullptr ? SizeofResource(State.Instance, found) : 0;
    if (bytes == nullptr || size < sizeof(BITMAPINFOHEADER)) return p;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
    DWORD colors = header->biClrUsed;
    // A zero count stands for the full table of a palette picture: 8 bits per pixel give 256
    // colours, 4 bits give 16.
    if (colors == 0 && header->biBitCount <= 8) colors = 1u << header->biBitCount;
    // The pixels follow the header and the colour table: with a 40-byte header and 256 colours of
    // 4 bytes they begin at 1064.
    DWORD offset = header->biSize + colors * sizeof(RGBQUAD);
    // With the plain 40-byte header, three 4-byte colour masks stand between header and pixels;
    // larger headers hold the masks themselves.
    if (header->biCompression == BI_BITFIELDS && header->biSize == sizeof(BITMAPINFOHEADER)) offset += 12;
    // A negative height is valid, as it marks a picture stored from the top row down; zero is not.
    if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth <= 0 || header->biHeight == 0 || offset >= size)
        return p;
    p.info = reinterpret_cast<const BITMAPINFO*>(bytes);
    p.bits = bytes + offset;
    return p;
}

// The picture stretched over the control with the smoothing mode, so that it stays clean at every scale.
void DrawPicture(const DRAWITEMSTRUCT& item) {
    const int id = static_cast<int>(item.CtlID);
    const StoredPicture& picture = Picture(id == page::kSidePicture ? kSideBitmap : kHeaderBitmap);
    RECT r = item.rcItem;
    if (picture.info == nullptr) {
        FillRect(item.hDC, &r, GetSysColorBrush(COLOR_WINDOW));
    } else {
        const BITMAPINFOHEADER& h = picture.info->bmiHeader;
        const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        SetStretchBltMode(item.hDC, HALFTONE);
        // Windows requires the brush origin to be set again after HALFTONE is chosen, or brushes
        // come out misaligned.
        SetBrushOrgEx(item.hDC, 0, 0, nullptr);
        StretchDIBits(item.hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, h.biWidth, height,
                      picture.bits, picture.info, DIB_RGB_COLORS, SRCCOPY);
    }
    // Only the side picture has a border: 1 draws a sunken edge, 2 a thin frame, any other value
    // none.
    if (id == page::kSidePicture) {
        if (State.DialogBitmapBorder == 1) DrawEdge(item.hDC, &r, EDGE_SUNKEN, BF_RECT);
        if (State.DialogBitmapBorder == 2) FrameRect(item.hDC, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    }
}

void SetBoldTitleFont(HWND dialog) {
    HWND title = GetDlgItem(dialog, page::kHeaderTitle);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW face = {};
    if (title == nullptr || font == nullptr || GetObjectW(font, sizeof face, &face) == 0) return;
    face.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&face);
    if (bold == nullptr) return;
    // WM_SETFONT does not hand the font over to the control, so the property keeps the handle
    // until the page is destroyed.
    SetPropW(dialog, kBoldFontProperty, bold);
    SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
}

void SetButtonPictures(HWND dialog) {
    RECT size = {0, 0, kButtonPictureUnits, kButtonPictureUnits};
    // Turns the dialog units into pixels for this dialog's font.
    MapDialogRect(dialog, &size);
    for (const auto& [button, bitmap] : kButtonBitmaps) {
        HWND control = GetDlgItem(dialog, button);
        if (control == nullptr) continue;
        HANDLE picture = LoadImageW(State.Instance, MAKEINTRESOURCEW(bitmap), IMAGE_BITMAP, size.right,
                                    size.bottom, LR_CREATEDIBSECTION | LR_LOADMAP3DCOLORS);
        if (picture != nullptr) SendMessageW(control, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
        // The template's own caption gets its blank too.
        String caption = WideTextOf(control);
        String spaced;
        spaced.AppendWide(u' ').AppendWide(caption.WideText(), caption.WideLength());
        SetWideText(control, spaced);
    }
}

// EnumChildWindows passes on a single value, so what ShrinkChild needs travels behind one pointer.
struct ShrinkContext {
    HWND dialog;
    double scale;
    HFONT font;
};

BOOL CALLBACK ShrinkChild(HWND child, LPARAM parameter) {
    const ShrinkContext& c = *reinterpret_cast<const ShrinkContext*>(parameter);
    RECT r;
    GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates, but MoveWindow expects those of the parent's
    // client area. The rectangle is converted as two points.
    MapWindowPoints(nullptr, c.dialog, reinterpret_cast<POINT*>(&r), 2);
    auto s = [&](LONG v) { return static_cast<int>(v * c.scale); };
    // The edges are scaled, not the width, so that neighbours still meet. At scale 0.5 a control
    // from 3 to 6 becomes 1 to 3, and one starting at 6 starts at 3; halving the width of 3 would
    // give 1 and leave a gap.
    MoveWindow(child, s(r.left), s(r.top), s(r.right) - s(r.left), s(r.bottom) - s(r.top), FALSE);
    // The header title keeps the font it has, or its bold face would be lost.
    if (GetDlgCtrlID(child) != page::kHeaderTitle)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), FALSE);
    return TRUE;
}

// Scales the page's client area, its controls and its font down by `scale`.
void Shrink(HWND dialog, double scale) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW face = {};
    if (font == nullptr || GetObjectW(font, sizeof face, &face) == 0) return;
    face.lfHeight = static_cast<LONG>(face.lfHeight * scale);
    // Zero lets Windows choose the character width that suits the new height.
    face.lfWidth = 0;
    HFONT smaller = CreateFontIndirectW(&face);
    // Nothing on the page has been changed up to here, so without the font it keeps its full size.
    if (smaller == nullptr) return;
    // The smaller font lives as long as the page.
    SetPropW(dialog, L"Brackwater.SmallFont", smaller);
    ShrinkContext context = {dialog, scale, smaller};
    EnumChildWindows(dialog, ShrinkChild, reinterpret_cast<LPARAM>(&context));
    RECT client, window;
    GetClientRect(dialog, &client);
    GetWindowRect(dialog, &window);
    // The frame and title bar keep their size whatever the scale, so their share is measured apart
    // and added to the scaled client area.
    const int frameX = (window.right - window.left) - client.right, frameY = (window.bottom - window.top) - client.bottom;
    SetWindowPos(dialog, nullptr, 0, 0, static_cast<int>(client.right * scale) + frameX,
                 static_cast<int>(client.bottom * scale) + frameY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(dialog, nullptr, TRUE);
}

}  // namespace

PageLook LookOf(int style) {
    return style == 0 ? PageLook::Plain : style == 1 ? PageLook::SidePicture : PageLook::Header;
}

void PreparePage(HWND dialog, PageLook look, const String& title, const String& windowTitle) {
    if (State.Has(ProductFlag::DialogIcon) && State.SmallIcon != nullptr)
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(State.SmallIcon));
    if (look == PageLook::Header) {
        SetInterfaceText(dialog, windowTitle);
        SetControlText(dialog, page::kHeaderTitle, title);
        SetControlText(dialog, page::kHeaderText, State.HeaderText);
        SetBoldTitleFont(dialog);
    } else {
        SetInterfaceText(dialog, title);
    }
    if (ButtonPictures()) SetButtonPictures(dialog);
}

void SetButtonText(HWND dialog, int button, const String& text) {
    if (!ButtonPictures()) {
        SetControlText(dialog, button, text);
        return;
    }
    SetControlText(dialog, button, PrependToInterfaceText(text, " "));
}

RECT WorkArea() {
    RECT area;
    // An empty or reversed rectangle counts as a failure too.
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) || area.right <= area.left || area.bottom <= area.top)
        SetRect(&area, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return area;
}

void PlaceInside(HWND dialog, const RECT& area, int x, int y) {
    RECT box;
    GetWindowRect(dialog, &box);
    int width = box.right - box.left, height = box.bottom - box.top;
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    if ((width > areaWidth || height > areaHeight) && areaWidth > 0 && areaHeight > 0) {
        // The tighter direction decides: a page of 1000 by 700 in an area of 800 by 600 gives 0.8
        // and 0.857, so 0.8 is taken.
        const double scale = std::min(static_cast<double>(areaWidth) / width, static_cast<double>(areaHeight) / height);
        // The 2 percent make up for the frame, which does not shrink. With a client width of 984
        // and a frame of 16, a scale of 0.8 would give 803 pixels for an area of 800; 0.784 gives
        // 787.
        Shrink(dialog, scale * 0.98);
        GetWindowRect(dialog, &box);
        width = box.right - box.left;
        height = box.bottom - box.top;
        // The position asked for was meant for the old size, so the page is centred instead.
        x = area.left + (areaWidth - width) / 2;
        y = area.top + (areaHeight - height) / 2;
    }
    if (x + width > area.right) x = area.right - width;
    if (y + height > area.bottom) y = area.bottom - height;
    // The left and top edges are checked last and therefore win: a page that is still too large
    // runs over at the right and bottom, and its title bar stays within reach.
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentrePage(HWND dialog) {
    const RECT area = WorkArea();
    RECT box;
    GetWindowRect(dialog, &box);
    // For a page larger than the area these differences are negative; PlaceInside then works out
    // the position anew.
    PlaceInside(dialog, area, area.left + (area.right - area.left - (box.right - box.left)) / 2,
                area.top + (area.bottom - area.top - (box.bottom - box.top)) / 2);
}

bool HandlePageMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // Other owner-drawn controls are left to the page's own dialog procedure.
            if (item->CtlID != page::kSidePicture && item->CtlID != page::kHeaderPicture) return false;
            DrawPicture(*item);
            result = TRUE;
            return true;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            if (id == page::kHeaderText || id == page::kHeaderTitle) {
                SetTextColor(dc, RGB(0, 0, 0));
                SetBkMode(dc, TRANSPARENT);
                // For the colour messages the dialog procedure's answer is the brush itself. The
                // null brush paints nothing, so what lies behind the text stays visible. Stock
                // brushes need no deletion.
                result = reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
                return true;
            }
            // A read-only edit control asks for its colours with this message, not with
            // WM_CTLCOLOREDIT, which is why the document is treated here.
            if (id == page::kDocument) {
                SetTextColor(dc, RGB(0, 0, 0));
                SetBkColor(dc, RGB(255, 255, 255));
                result = reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
                return true;
            }
            return false;
        }
        case WM_DESTROY:
            // The names must match those SetBoldTitleFont and Shrink use. A page that never got
            // one of the fonts has no such property, and RemovePropW then returns null.
            for (const wchar_t* property : {kBoldFontProperty, L"Brackwater.SmallFont"})
                if (HANDLE font = RemovePropW(dialog, property)) DeleteObject(font);
            // False although work was done, so that the page can still do its own cleaning up on
            // this message.
            return false;
        default: return false;
    }
}
