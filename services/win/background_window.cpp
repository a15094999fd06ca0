/*
 * Paints and manages the backdrop behind the installer's pages: a solid colour or a vertical
 * gradient, an optional picture over it, and two texts on top. CreateBackgroundWindow registers
 * the window class, then creates and shows the window; from there on window messages drive the
 * painting, with the erase message drawing colours and picture and the paint message drawing the
 * texts. What is shown is read from State at each paint, so a changed setting needs only an
 * invalidation. The prepared picture, the font answers and the looked-up system functions stay in
 * function-level statics that have no lock, so painting has to stay on one thread.
 */
#include "services/win/background_window.h"

#include "core/text_encoding.h"
#include "core/win/optional_functions.h"
#include "core/win/system_info.h"
#include "core/win/wide_text.h"
#include "services/background_layout.h"
#include "services/fatal_exit.h"
#include "services/state.h"

namespace {

// The same name in both encodings: registration and creation each try the wide function first and
// may fall back to the 8-bit one independently, so the two spellings must stay equal.
const char kClassName[] = "DAD Window Class";
const wchar_t kClassNameWide[] = L"DAD Window Class";
// The two placeholders take an int and a text, in the order CreationFailed passes them.
const char kCreateFailed[] =
    "Failed to create the installer's window.  Please reboot your machine and try again.\r\n\r\nError code %d: %s";

// Base sizes in points, multiplied by the size factors in State: a TitleSize of 2 asks for 52
// points before the text is fitted to the window.
constexpr double kTitlePoints = 26.0;
constexpr double kSecondTextPoints = 16.0;
constexpr int kHeavyWeight = 900;

// ---- Texts in code page 1252 ----

// The text as UTF-16 (with its NUL) when every byte converts from code page 1252; false for the bytes that
// code page leaves undefined, and the caller then uses the 8-bit function.
bool Widen1252(const String& text, String& wide) {
    // The length passed includes the terminating NUL, so even an empty text yields one unit and a
    // result of 0 or less always means failure.
    const int units = MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, text.Text(), text.Length() + 1, nullptr, 0);
    if (units <= 0) return false;
    // SetLength counts bytes, two for each UTF-16 unit: "abc" needs 4 units with its NUL, hence 8
    // bytes.
    wide.SetLength(units * 2);
    return MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, text.Text(), text.Length() + 1,
                               AsWideBuffer(wide), units) == units;
}

// ---- The gradient function of msimg32, loaded once from the system folder ----

using GradientFillFunction = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

// Null when the function cannot be had. The flag is separate from the pointer so that a failed
// lookup is remembered too and not repeated at every paint.
GradientFillFunction GradientFillOrNull() {
    static bool looked = false;
    static GradientFillFunction function = nullptr;
    if (!looked) {
        looked = true;
        // Kept loaded for the rest of the run: the window paints until the end.
        function = SystemFunction<GradientFillFunction>("msimg32.dll", "GradientFill");
    }
    return function;
}

bool FillSolid(HDC dc, const RECT& area, uint32_t color) {
    // The top byte of a COLORREF selects palette modes, so it is masked off to make the value a
    // plain RGB colour.
    HBRUSH brush = CreateSolidBrush(color & 0xFFFFFF);
    if (brush == nullptr) return false;
    const bool done = FillRect(dc, &area, brush) != 0;
    DeleteObject(brush);
    return done;
}

// The gradient without msimg32: a stack of solid strips from top to bottom. It stops at the first
// strip that cannot be filled, and the caller then covers whatever was drawn with one colour.
bool PaintBands(HDC dc, const RECT& area, uint32_t top, uint32_t bottom) {
    const int height = area.bottom - area.top;
    const int bandHeight = GradientBandHeight(height);
    const int bands = GradientBandCount(height);
    for (int band = 0; band < bands; ++band) {
        RECT r = area;
        r.top = area.top + band * bandHeight;
        // The last strip is cut at the area's edge: with strips of 4 in a height of 10, the third
        // runs from 8 to 10 and not to 12.
        r.bottom = r.top + bandHeight < area.bottom ? r.top + bandHeight : area.bottom;
        if (!FillSolid(dc, r, GradientBandColor(top, bottom, band, bands))) return false;
    }
    return true;
}

// ---- The picture: parsed once per bitmap, with its transparency prepared ----

struct PreparedPicture {
    String source;  // the bitmap file it was made from
    int32_t transparentIndex = -1;
    // Set as soon as an attempt was made, while usable is set only when it succeeded; a bitmap
    // that cannot be parsed is therefore not parsed again at every paint.
    bool prepared = false;
    bool usable = false;
    bool transparent = false;
    BitmapFileView view;
    String info;      // the picture's BITMAPINFO; with transparency, the transparent entry made black
    String pixels;    // the pixel data, copied so it is aligned
    String maskInfo;  // the mask's BITMAPINFO: the picture's header for one bit per pixel, black and white
    String mask;      // set bits (white) where the picture is transparent
};

// Returns the cached picture, rebuilt when the bitmap or the transparent index in State differs
// from what it was made from. The reference is to the one static object, so a later call after
// such a change alters what an earlier caller still holds.
const PreparedPicture& Picture() {
    static PreparedPicture picture;
    const String& bytes = State.BackgroundBitmap;
    if (picture.prepared && picture.source.Equals(bytes) && picture.transparentIndex == State.BitmapTPI)
        return picture;
    // Resets every field first, so that no mask or transparency of the previous picture survives
    // into the new one.
    picture = PreparedPicture();
    picture.prepared = true;
    picture.source = bytes;
    picture.transparentIndex = State.BitmapTPI;
    const char* problem = nullptr;
    if (bytes.IsEmpty() || !ParseBitmapFile(bytes.Bytes(), bytes.Length(), picture.view, &problem)) return picture;
    const BitmapFileView& v = picture.view;
    picture.info.Assign(bytes.Text() + v.infoOffset, v.infoLength);
    picture.pixels.Assign(bytes.Text() + v.pixelOffset, v.pixelLength);
    if (State.BitmapTPI != -1 && SupportsTransparentIndex(v, State.BitmapTPI)) {
        // The mask is made from the untouched file bytes; the palette entry is blackened only in
        // the copy held in info.
        picture.mask = TransparencyMask(bytes.Bytes(), v, State.BitmapTPI);
        // Palette entries are 4 bytes each, and the offset is taken relative to the copied header:
        // with the palette 40 bytes after the header's start, index 3 lies at 40 + 12 = 52.
        char* entry = picture.info.PointerAt(v.paletteOffset - v.infoOffset + 4 * State.BitmapTPI);
        for (int i = 0; i < 4; ++i) entry[i] = 0;
        // Room for the header and exactly two palette entries, which is all a picture of one bit
        // per pixel refers to.
        char* header = picture.maskInfo.SetLength(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
        BITMAPINFOHEADER mh{};
        mh.biSize = sizeof(BITMAPINFOHEADER);
        mh.biWidth = v.width;
        // A negative height marks rows stored from the top down. The mask must declare the same
        // row order as the picture, or it would be applied upside down.
        mh.biHeight = v.topDown ? -v.height : v.height;
        mh.biPlanes = 1;
        mh.biBitCount = 1;
        mh.biCompression = BI_RGB;
        mh.biClrUsed = 2;
        // Entry 0 is black and entry 1 white, so a set mask bit leaves the background unchanged
        // under AND and a clear one blackens it.
        const RGBQUAD colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        CopyMemory(header, &mh, sizeof mh);
        CopyMemory(header + sizeof mh, colors, sizeof colors);
        picture.transparent = true;
    }
    picture.usable = true;
    return picture;
}

// Draws the whole picture scaled into the given rectangle. A transparent one needs two passes over
// the same rectangle, so both calls must use identical coordinates and the stretch mode set by
// PaintPicture.
void DrawPictureAt(HDC dc, const PreparedPicture& p, int x, int y, int width, int height) {
    const BitmapFileView& v = p.view;
    if (p.transparent) {
        // The transparent pixels keep the background (AND with white); the others are cleared to black, and
        // the picture, black where it is transparent, is then ORed in.
        StretchDIBits(dc, x, y, width, height, 0, 0, v.width, v.height, p.mask.Text(),
                      reinterpret_cast<const BITMAPINFO*>(p.maskInfo.Text()), DIB_RGB_COLORS, SRCAND);
        // This must come second: if the picture were ORed in first, the mask pass would wipe its
        // opaque pixels to black.
        StretchDIBits(dc, x, y, width, height, 0, 0, v.width, v.height, p.pixels.Text(),
                      reinterpret_cast<const BITMAPINFO*>(p.info.Text()), DIB_RGB_COLORS, SRCPAINT);
    } else {
        StretchDIBits(dc, x, y, width, height, 0, 0, v.width, v.height, p.pixels.Text(),
                      reinterpret_cast<const BITMAPINFO*>(p.info.Text()), DIB_RGB_COLORS, SRCCOPY);
    }
}

void PaintPicture(HDC dc, const RECT& client) {
    // A BitmapSize of 0 or less switches the picture off even when the flag is set.
    if (!State.Has(ProductFlag::UseBitmap) || State.BitmapSize <= 0) return;
    const PreparedPicture& p = Picture();
    if (!p.usable || p.view.width <= 0) return;
    const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    // Whole pixels, never blended: a whole-number enlargement stays sharp and the mask stays exact.
    const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    // Tiles are drawn at the picture's own size, so BitmapSize plays no part in their scale; with
    // a width of 100, column 2 starts 200 pixels from the left.
    if (State.StretchMode == StretchModeValue::Tile) {
        const TileGrid grid = PictureTiles(clientWidth, clientHeight, p.view.width, p.view.height);
        for (int row = 0; row < grid.rows; ++row)
            for (int column = 0; column < grid.columns; ++column)
                DrawPictureAt(dc, p, client.left + column * p.view.width, client.top + row * p.view.height,
                              p.view.width, p.view.height);
    } else {
        const LayoutRect target = PictureTarget(clientWidth, clientHeight, p.view.width, p.view.height,
                                                State.BitmapSize, State.StretchMode);
        if (target.Width() > 0 && target.Height() > 0)
            DrawPictureAt(dc, p, client.left + target.left, client.top + target.top, target.Width(),
                          target.Height());
    }
    // SetStretchBltMode returns 0 on failure, in which case there is no former mode to put back.
    if (oldMode != 0) SetStretchBltMode(dc, oldMode);
}

// ---- Fonts ----

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;  // one is enough
}

// One remembered answer of FontInstalled, keyed by the lower-cased name so that "Arial" and
// "ARIAL" share an entry.
struct FontAnswer {
    String lowerName;
    bool installed = false;
};

// Whether the system has a font family of this name, in any character set; asked once per name.
bool FontInstalled(HDC dc, const String& name) {
    // Kept for the whole run, so a font added to the system after its name was asked is still
    // reported as it was then.
    static Array<FontAnswer> answers;
    String lower = name;
    lower.ToLower();
    for (const FontAnswer& a : answers)
        if (a.lowerName.Equals(lower)) return a.installed;
    // Stays false for a name that does not convert or is too long for LOGFONT; the system is not
    // asked about those, but the answer is stored all the same.
    bool found = false;
    String wide;
    // LOGFONT's face name holds 31 characters and the NUL.
    if (Widen1252(name, wide) && wide.WideLength() <= LF_FACESIZE) {
        LOGFONTW query{};
        query.lfCharSet = DEFAULT_CHARSET;
        // Copies bytes, NUL included: the longest accepted name, 31 characters, fills the 64 bytes
        // of the field exactly.
        CopyMemory(query.lfFaceName, wide.WideText(), wide.Length());
        EnumFontFamiliesExW(dc, &query, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
    }
    FontAnswer& answer = answers.AppendNew();
    answer.lowerName = lower;
    answer.installed = found;
    return found;
}

// The first installed name of the list wins, so its order is the order of preference. Arial is the
// last resort and is returned without asking whether it exists.
String ChooseFace(HDC dc, const String& list) {
    for (const String& name : SplitFontList(list))
        if (FontInstalled(dc, name)) return name;
    return "Arial";
}

// The caller owns the font and must delete it, after selecting it out of the device context. A
// face that does not fit the wide call's limits goes to the 8-bit function under its original
// bytes.
HFONT MakeFont(const String& face, int dpi, double points) {
    const int height = FontHeightPixels(dpi, points);
    String wide;
    if (Widen1252(face, wide) && wide.WideLength() <= LF_FACESIZE)
        return CreateFontW(height, 0, 0, 0, kHeavyWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, AsWide(wide));
    return CreateFontA(height, 0, 0, 0, kHeavyWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.Text());
}

// ---- Texts ----

struct TextLine {
    String text;
    String wide;  // with its NUL; empty when the line does not convert and is drawn with the 8-bit function
};

// Must choose between the wide and the 8-bit form by the same test as DrawLine, or the measured
// width would not be that of the drawn text. The wide count leaves out the NUL.
SIZE MeasureLine(HDC dc, const TextLine& line) {
    SIZE size{};
    if (!line.wide.IsEmpty())
        GetTextExtentPoint32W(dc, AsWide(line.wide), line.wide.WideLength() - 1, &size);
    else
        GetTextExtentPoint32A(dc, line.text.Text(), line.text.Length(), &size);
    return size;
}

// DT_NOPREFIX keeps an "&" in a product name visible instead of turning it into an underline, and
// DT_NOCLIP lets a line wider than its rectangle show in full.
void DrawLine(HDC dc, const TextLine& line, RECT r, UINT alignment) {
    const UINT format = alignment | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP;
    if (!line.wide.IsEmpty())
        DrawTextW(dc, AsWide(line.wide), line.wide.WideLength() - 1, &r, format);
    else
        DrawTextA(dc, line.text.Text(), line.text.Length(), &r, format);
}

// Draws one text block: splits it into lines, finds a point size at which the widest line fits,
// places the block and draws it line by line. The client area must start at 0,0, as GetClientRect
// delivers it, because right and bottom are used as width and height.
void DrawBackgroundText(HDC dc, const RECT& client, int dpi, const String& text, const String& fonts, double points,
              uint32_t color, int position, int shadow) {
    if (text.IsEmpty() || position == TextPositionValue::None) return;
    Array<TextLine> lines;
    // A text in the UTF-8 form (the product's name beyond the code page in "<product> Setup") is split after its
    // byte-order mark and each line read as UTF-8.
    const bool utf8 = IsUtf8InterfaceText(text);
    for (const String& s : SplitTextLines(utf8 ? text.Substring(3) : text)) {
        TextLine& line = lines.AppendNew();
        line.text = s;
        if (utf8) line.wide = Utf8ToWide(s);
        else if (!Widen1252(s, line.wide)) line.wide.Clear();
    }
    const TextMargins margins = TextMarginsFor(client.right - client.left, client.bottom - client.top);
    const String face = ChooseFace(dc, fonts);
    // The widest line's width in pixels at a given point size, measured with a real font of that
    // size. The font is selected out before it is deleted, since a font still selected into a
    // device context must not be deleted.
    auto widest = [&](double size) {
        HFONT font = MakeFont(face, dpi, size);
        HGDIOBJ old = SelectObject(dc, font);
        int width = 0;
        for (const TextLine& line : lines) {
            const SIZE s = MeasureLine(dc, line);
            if (s.cx > width) width = s.cx;
        }
        SelectObject(dc, old);
        DeleteObject(font);
        return width;
    };
    // From here on points is the fitted size; the font for drawing must be made from it, not from
    // the size asked for.
    points = FitTextPoints(points, client.right, margins.x, shadow, widest);

    HFONT font = MakeFont(face, dpi, points);
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Taken from the font actually selected, since the system may substitute another face; three
    // lines of height 40 make a block of 120.
    const int lineHeight = metrics.tmHeight;
    const LayoutRect block =
        TextBlock(position, client.right, client.bottom, margins, shadow, lineHeight * lines.Count());
    const TextAlignment alignment = TextAlignmentFor(position);
    const UINT align = alignment == TextAlignment::Center ? DT_CENTER
                       : alignment == TextAlignment::Right ? DT_RIGHT
                                                           : DT_LEFT;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = GetTextColor(dc);
    // The shadow follows the title's setting for both texts; the second text's own offset is 0, so its black
    // copy lies right under it.
    const bool withShadow = State.TitleShadow != 0;
    // Pass 0 draws the black shadow and pass 1 the coloured text over it. Without a shadow the
    // loop starts at 1 and draws once.
    for (int pass = withShadow ? 0 : 1; pass < 2; ++pass) {
        SetTextColor(dc, pass == 0 ? RGB(0, 0, 0) : (color & 0xFFFFFF));
        const int offset = pass == 0 ? shadow : 0;
        for (int i = 0; i < lines.Count(); ++i) {
            // Lines stack by their height and the whole rectangle shifts by the offset: with a
            // block top of 100, height 40 and shadow 3, the second line spans 143 to 183 as shadow
            // and 140 to 180 as text.
            RECT r{block.left + offset, block.top + i * lineHeight + offset, block.right + offset,
                   block.top + (i + 1) * lineHeight + offset};
            DrawLine(dc, lines[i], r, align);
        }
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    // The old font goes back first, which frees the new one for deletion.
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// ---- The window ----

// GetDpiForWindow (Windows 10 1607 and later) gives the DPI of the window's own display, as a per-monitor
// aware program needs it; before that, the device context's vertical pixels per inch.
int WindowDpi(HWND window, HDC dc) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up once, on the first call; where the system lacks the function the pointer stays
    // null and the device context is asked instead.
    static GetDpiForWindowFunction function = [] {
        GetDpiForWindowFunction found = nullptr;
        FindFunction(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow", found);
        return found;
    }();
    if (function != nullptr && window != nullptr)
        if (UINT dpi = function(window)) return static_cast<int>(dpi);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    // 96 is the standard DPI of Windows and keeps the font heights usable when the device reports
    // nothing.
    return dpi > 0 ? dpi : 96;
}

LRESULT CALLBACK BackgroundProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            PaintBackground(reinterpret_cast<HDC>(wParam), client);
            // A nonzero result tells the system that the background is done, so it does not erase
            // again with a class brush.
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint sends the erase message first when erasing is pending, so colours and
            // picture are in place before the texts are drawn on them.
            HDC dc = BeginPaint(window, &ps);
            if (dc != nullptr) {
                RECT client;
                GetClientRect(window, &client);
                PaintBackgroundTexts(dc, client, WindowDpi(window, dc));
                EndPaint(window, &ps);
            }
            return 0;
        }
        case WM_DPICHANGED:  // 0x02E0: the texts take the new display's size
            // TRUE requests erasing as well; otherwise the texts at the new size would be drawn
            // over the old ones.
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        default: break;
    }
    // The window may come from either the wide or the 8-bit class, and the default procedure has
    // to match, since messages such as those setting the caption carry text in that form.
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                   : DefWindowProcA(window, message, wParam, lParam);
}

[[noreturn]] void CreationFailed() {
    // Read before anything else, because a later system call could overwrite the error of the one
    // that failed.
    const DWORD error = GetLastError();
    FatalMessage(kCreateFailed, static_cast<int>(error), ErrorText(error));
}

// Registers once per run, as a second registration under the same name would fail. Ends the
// program if neither form of the class can be registered.
void RegisterBackgroundClass(HINSTANCE instance) {
    static bool registered = false;
    if (registered) return;
    WNDCLASSW wide{};
    // Both styles repaint the whole window on a size change, which is needed because gradient,
    // picture and texts are all laid out from the client size.
    wide.style = CS_HREDRAW | CS_VREDRAW;
    wide.lpfnWndProc = BackgroundProc;
    wide.hInstance = instance;
    wide.lpszClassName = kClassNameWide;
    if (RegisterClassW(&wide) == 0) {
        WNDCLASSA narrow{};
        narrow.style = CS_HREDRAW | CS_VREDRAW;
        narrow.lpfnWndProc = BackgroundProc;
        narrow.hInstance = instance;
        narrow.lpszClassName = kClassName;
        if (RegisterClassA(&narrow) == 0) CreationFailed();
    }
    registered = true;
}

}  // namespace

// Tries the system's gradient when allowed and falls back to strips when it is missing or reports
// failure; the strips cover the full area again. False means that the strips failed too.
bool PaintGradient(HDC dc, const RECT& area, uint32_t top, uint32_t bottom, bool useGradientFunction) {
    if (useGradientFunction) {
        if (GradientFillFunction function = GradientFillOrNull()) {
            // TRIVERTEX colours are 16 bits per channel: the 8-bit value in the high byte.
            TRIVERTEX corners[2] = {};
            // The first corner is the upper left with the top colour, the second the lower right
            // with the bottom colour; a channel of 0x80 becomes 0x8000.
            corners[0].x = area.left;
            corners[0].y = area.top;
            corners[0].Red = static_cast<COLOR16>(ColorRed(top) << 8);
            corners[0].Green = static_cast<COLOR16>(ColorGreen(top) << 8);
            corners[0].Blue = static_cast<COLOR16>(ColorBlue(top) << 8);
            corners[1].x = area.right;
            corners[1].y = area.bottom;
            corners[1].Red = static_cast<COLOR16>(ColorRed(bottom) << 8);
            corners[1].Green = static_cast<COLOR16>(ColorGreen(bottom) << 8);
            corners[1].Blue = static_cast<COLOR16>(ColorBlue(bottom) << 8);
            // The two numbers are indexes into corners, upper left first.
            GRADIENT_RECT rect = {0, 1};
            if (function(dc, corners, 2, &rect, 1, GRADIENT_FILL_RECT_V)) return true;
        }
    }
    return PaintBands(dc, area, top, bottom);
}

void PaintBackground(HDC dc, const RECT& client) {
    if (State.MonoColor) {
        FillSolid(dc, client, State.TopColor);
    } else if (!PaintGradient(dc, client, State.TopColor, State.BottomColor, true)) {
        // Remembered in State, so later paints go straight to the solid fill instead of trying the
        // gradient again.
        State.MonoColor = true;
        FillSolid(dc, client, State.TopColor);
    }
    PaintPicture(dc, client);
}

void PaintBackgroundTexts(HDC dc, const RECT& client, int dpi) {
    // A title given in DisplayTitle wins over the message table's text.
    const String& title = State.DisplayTitle.IsEmpty() ? Message(Msg::BackgroundTitle) : State.DisplayTitle;
    DrawBackgroundText(dc, client, dpi, title, State.TitleFont, kTitlePoints * State.TitleSize, State.TitleColor,
             State.TitlePosition, State.TitleShadow);
    DrawBackgroundText(dc, client, dpi, State.CopyrightText, State.CopyrightFont, kSecondTextPoints * State.CopyrightSize,
             State.CopyrightColor, State.CopyrightPos, 0);
}

// Creates, shows and activates the window and records it in State. Does not return if no window
// can be created.
HWND CreateBackgroundWindow(HINSTANCE instance, bool minimized) {
    RECT area{0, 0, 1, 1};
    if (!State.FullScreenBackground && !SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        // Without a known work area the window falls back to covering the whole screen, and the
        // flag is changed to match because it decides below how the window is shown.
        State.FullScreenBackground = true;
        area = RECT{0, 0, 1, 1};
    }
    RegisterBackgroundClass(instance);
    const DWORD style = WS_POPUP | (minimized ? WS_MINIMIZE : 0);
    const int width = area.right - area.left + 1, height = area.bottom - area.top + 1;
    HWND window = nullptr;
    String caption;
    bool wide = true;
    // A caption that does not convert skips the wide call and goes to the 8-bit one, which also
    // serves as second try when the wide call fails.
    if (IsUtf8InterfaceText(State.TaskbarText)) caption = InterfaceTextToWide(State.TaskbarText);
    else wide = Widen1252(State.TaskbarText, caption);
    if (wide)
        window = CreateWindowExW(0, kClassNameWide, AsWide(caption), style, area.left, area.top, width, height,
                                 nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        window = CreateWindowExA(0, kClassName, State.TaskbarText.Text(), style, area.left, area.top, width, height,
                                 nullptr, nullptr, instance, nullptr);
    if (window == nullptr) CreationFailed();
    State.BackgroundWindow = window;

    ShowWindow(window, SW_HIDE);
    ShowWindow(window, State.FullScreenBackground ? SW_MAXIMIZE : SW_SHOWNORMAL);
    // Minimizing comes after the normal or maximized display, so that restoring the window brings
    // it back in that state.
    if (minimized) ShowWindow(window, SW_MINIMIZE);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    InvalidateRect(window, nullptr, TRUE);
    return window;
}

// Only marks the window as needing a repaint; the drawing happens when its messages are processed.
// Does nothing before the window exists.
void RedrawBackground() {
    if (State.BackgroundWindow != nullptr) InvalidateRect(State.BackgroundWindow, nullptr, TRUE);
}

// With the fixed-title flag set there is nothing to refresh, which spares a full repaint.
void RefreshBackgroundTitle() {
    if (!State.Has(ProductFlag::FixedBackgroundTitle)) RedrawBackground();
}
