// The background window's rules without the system: the gradient's fallback bands, where the picture goes
// for each stretch mode, the bitmap file's layout and its transparency mask, and where the texts stand. The
// window (wizard/win/background_window.cpp) asks these and does the drawing.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// A rectangle in client coordinates; right and bottom are exclusive, as in the system's RECT.
struct LayoutRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const LayoutRect&) const = default;
};

// ---- Colours: 32-bit values in the system's layout, red in the lowest byte, then green, then blue ----

inline uint32_t ColorRed(uint32_t c) { return c & 0xFF; }
inline uint32_t ColorGreen(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t ColorBlue(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t MakeColor(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// ---- The gradient drawn as bands, where the system's gradient function is missing or fails ----

// Band height: a 224th of the client height, at least 1 and at most 3 pixels.
int GradientBandHeight(int clientHeight);
// Bands needed to cover the client height (the last one may be cut).
int GradientBandCount(int clientHeight);
// The colour of band `band` of `bandCount`: red, green and blue stepped evenly from `top` (first band) to
// `bottom` (last band). Only the low 24 bits of the colours count.
uint32_t GradientBandColor(uint32_t top, uint32_t bottom, int band, int bandCount);

// ---- The picture ----

namespace StretchModeValue {
enum : int32_t { Stretch = 0, Fit = 1, WholeMultiple = 2, Tile = 3 };
}

// The rectangle the picture is stretched into, for every mode but tiling: the client area scaled by
// bitmapSize / 100 and centred; mode 1 keeps the picture's proportions inside it, mode 2 takes the largest
// whole multiple of the picture's size that fits (as mode 1 when not even the picture's own size fits), every
// other mode the scaled rectangle itself. Empty for a picture without pixels or a bitmapSize of 0.
LayoutRect PictureTarget(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight, int bitmapSize,
                         int32_t stretchMode);

// Tiling (mode 3) from the top-left corner: columns and rows needed to cover the client area.
struct TileGrid {
    int columns = 0;
    int rows = 0;
};
TileGrid PictureTiles(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight);

// A bitmap file (.bmp) as the builder stores it and the window draws it: where its parts lie. Only what the
// system draws from memory is accepted: an information header of 40 bytes or more (not the old 12-byte core
// header), one plane, 1, 4, 8, 16, 24 or 32 bits per pixel, and pixel data that lies wholly inside the file.
struct BitmapFileView {
    int width = 0;
    int height = 0;        // always positive; topDown tells the row order
    bool topDown = false;  // a negative height in the file: the first row is the top one
    int bitCount = 0;
    uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    int infoOffset = 0;    // the information header (14)
    int infoLength = 0;    // header, colour masks and palette: what the drawing functions take as BITMAPINFO
    int paletteOffset = 0; // file offset of the first palette entry (4 bytes each: blue, green, red, 0)
    int paletteCount = 0;  // 0 for pictures without a palette
    int pixelOffset = 0;
    int pixelLength = 0;
    int rowStride = 0;     // bytes per row, rounded up to 4 (plain and bit-field pictures)
};

// Reads the layout of a bitmap file; false with `problem` set to a short reason ("not a bitmap file",
// "the pixel data does not lie within the file", ...) for anything else.
bool ParseBitmapFile(const unsigned char* bytes, int length, BitmapFileView& view, const char** problem);

// Whether a transparent palette index can be honoured: a plain (uncompressed) picture with a palette whose
// index exists. Pictures without a palette, or compressed ones, are drawn without transparency.
bool SupportsTransparentIndex(const BitmapFileView& view, int32_t index);

// The one-bit mask of the picture's pixels whose palette index is `index`: a set bit where the pixel is
// transparent. Rows are padded to 4 bytes and stand in the picture's own row order, so the mask is drawn
// with the picture's header (height and all) and a two-entry palette. Empty when !SupportsTransparentIndex.
String TransparencyMask(const unsigned char* bytes, const BitmapFileView& view, int32_t index);

// ---- Texts ----

// Positions of the title and the second text.
namespace TextPositionValue {
enum : int { None = 0, TopLeft = 1, TopCenter = 2, TopRight = 3, BottomLeft = 4, BottomCenter = 5, BottomRight = 6 };
}
enum class TextAlignment { Left, Center, Right };

// Positions above 6 are treated as top left.
int EffectiveTextPosition(int position);
TextAlignment TextAlignmentFor(int position);
bool IsBottomPosition(int position);

// Margins: a 200th of the client width, a 400th of its height.
struct TextMargins {
    int x = 0;
    int y = 0;
};
TextMargins TextMarginsFor(int clientWidth, int clientHeight);

// A font's height in pixels for `points` at `dpi` pixels per inch.
int FontHeightPixels(int dpi, double points);

// The point sizes tried while fitting a text: from `points` down by one point while the measured width
// (plus margin and shadow) is not smaller than the client's right edge and the size is above 6 points. The
// last size is used even when the text does not fit. `measure(points)` gives the widest line's width.
template <class Measure>
double FitTextPoints(double points, int clientRight, int marginX, int shadow, Measure measure) {
    int width = measure(points);
    while (width + marginX + shadow >= clientRight && points > 6.0) {
        points -= 1.0;
        width = measure(points);
    }
    return points;
}

// The rectangle in which the text's lines are aligned (each line on its own, one font height apart): the width
// is the client's right edge less twice (shadow + margin), starting at shadow + margin; the top is the margin
// for the top positions, and the client's bottom less the text's height, the margin and the shadow for the
// bottom positions.
LayoutRect TextBlock(int position, int clientRight, int clientBottom, TextMargins margins, int shadow,
                     int textHeight);

// The font list split at commas, each name trimmed; empty names dropped.
Array<String> SplitFontList(const String& list);

// The text's lines, separated by CR LF, LF or CR (a final break adds no empty line).
Array<String> SplitTextLines(const String& text);
