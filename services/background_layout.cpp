/*
 * Works out geometry, colours, bitmap offsets and text splitting as functions of their arguments,
 * with no shared state. For a picture, ParseBitmapFile comes first: it checks the file and fills a
 * view of offsets. TransparencyMask then reads pixels through that view without checking bounds
 * again, so it needs a view from a successful parse and the same bytes. The placement functions
 * take sizes alone and return an empty result when a size is not positive. The text functions
 * share EffectiveTextPosition, so alignment and vertical placement agree on out-of-range
 * positions.
 */
#include "services/background_layout.h"

#include "core/little_endian.h"

namespace {

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Halving cuts the fraction, so an odd spare pixel goes to the right or bottom: a width of 50 in a
// client of 101 gives left 25 and right 75, with 26 pixels after it.
LayoutRect Centered(int clientWidth, int clientHeight, int width, int height) {
    LayoutRect r;
    r.left = (clientWidth - width) / 2;
    r.top = (clientHeight - height) / 2;
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
}

// The largest rectangle of the picture's proportions inside width x height, centred in the client area.
LayoutRect Proportional(int clientWidth, int clientHeight, int width, int height, int pictureWidth,
                        int pictureHeight) {
    // Cross-multiplied in 64 bits: which side limits the picture.
    if (int64_t{width} * pictureHeight > int64_t{height} * pictureWidth)
        width = static_cast<int>(int64_t{height} * pictureWidth / pictureHeight);
    else
        height = static_cast<int>(int64_t{width} * pictureHeight / pictureWidth);
    // For a 400 x 300 picture in an 800 x 800 box, 800 * 300 is not above 800 * 400, so the width
    // stays 800 and the height becomes 800 * 300 / 400 = 600.
    return Centered(clientWidth, clientHeight, width, height);
}

// Neither reader checks bounds; ParseBitmapFile must have tested the length before it calls them.
uint32_t Read32(const unsigned char* p) { return LoadLe32(p); }
uint16_t Read16(const unsigned char* p) { return LoadLe16(p); }

}  // namespace

// The integer division gives bands of 1 pixel below a height of 448, 2 from 448 and 3 from 672 on.
int GradientBandHeight(int clientHeight) { return Clamp(clientHeight / 224, 1, 3); }

int GradientBandCount(int clientHeight) {
    if (clientHeight <= 0) return 0;
    const int band = GradientBandHeight(clientHeight);
    // Rounds up so that a cut last band is counted: a height of 701 has bands of 3 pixels and
    // needs (701 + 2) / 3 = 234 of them.
    return (clientHeight + band - 1) / band;
}

uint32_t GradientBandColor(uint32_t top, uint32_t bottom, int band, int bandCount) {
    // A single band takes the top colour, and leaving here also keeps the divisor bandCount - 1
    // below from being 0.
    if (bandCount <= 1 || band <= 0) return top & 0xFFFFFF;
    if (band >= bandCount - 1) return bottom & 0xFFFFFF;
    auto step = [&](uint32_t from, uint32_t to) {
        // The difference is signed because a channel may fall from top to bottom: from 200 to 100,
        // band 1 of 5 gives 200 - 100 * 1 / 4 = 175.
        const int delta = static_cast<int>(to) - static_cast<int>(from);
        return static_cast<uint32_t>(static_cast<int>(from) + delta * band / (bandCount - 1));
    };
    return MakeColor(step(ColorRed(top), ColorRed(bottom)), step(ColorGreen(top), ColorGreen(bottom)),
                     step(ColorBlue(top), ColorBlue(bottom)));
}

LayoutRect PictureTarget(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight, int bitmapSize,
                         int32_t stretchMode) {
    // The picture's sizes are divisors further down, here and in Proportional, so zero must be
    // turned away first.
    if (pictureWidth <= 0 || pictureHeight <= 0 || bitmapSize <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return {};
    bitmapSize = bitmapSize > 100 ? 100 : bitmapSize;
    const int width = clientWidth * bitmapSize / 100;
    const int height = clientHeight * bitmapSize / 100;
    switch (stretchMode) {
        case StretchModeValue::Fit:
            return Proportional(clientWidth, clientHeight, width, height, pictureWidth, pictureHeight);
        case StretchModeValue::WholeMultiple: {
            // The smaller of the two factors keeps both sides inside: a 300 x 200 picture in 1000
            // x 500 fits 3 times across but 2 times down, so it is drawn at 600 x 400.
            const int across = width / pictureWidth, down = height / pictureHeight;
            const int factor = across < down ? across : down;
            if (factor < 1) return Proportional(clientWidth, clientHeight, width, height, pictureWidth, pictureHeight);
            return Centered(clientWidth, clientHeight, pictureWidth * factor, pictureHeight * factor);
        }
        // Tile and unknown modes land here too, so a caller that wants tiles must ask PictureTiles
        // instead.
        default:
            return Centered(clientWidth, clientHeight, width, height);
    }
}

TileGrid PictureTiles(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return {};
    // Both counts round up, so cut tiles cover the right and bottom edges: a client 1000 wide
    // needs 4 columns of a picture 300 wide.
    return {(clientWidth + pictureWidth - 1) / pictureWidth, (clientHeight + pictureHeight - 1) / pictureHeight};
}

// Each length test stands before the reads that rely on it, so the order of the checks matters.
// The view is reset first and filled only after the last check, so a failure leaves it empty. The
// reason is a string literal that the caller does not free, and it is written only on failure.
bool ParseBitmapFile(const unsigned char* bytes, int length, BitmapFileView& view, const char** problem) {
    view = BitmapFileView();
    auto fail = [&](const char* why) {
        if (problem != nullptr) *problem = why;
        return false;
    };
    constexpr int kFileHeader = 14, kInfoHeader = 40;
    if (bytes == nullptr || length < 2 || bytes[0] != 'B' || bytes[1] != 'M') return fail("not a bitmap file");
    if (length < kFileHeader + 4) return fail("the file ends inside its headers");
    // Sizes and offsets from the file can use all 32 bits; holding them in 64 keeps the sums and
    // comparisons below from wrapping.
    const int64_t headerSize = Read32(bytes + kFileHeader);
    if (headerSize == 12) return fail("the old 12-byte bitmap header is not supported; save it as a Windows bitmap");
    if (headerSize < kInfoHeader || headerSize > 1024) return fail("the bitmap header has an unknown size");
    if (kFileHeader + headerSize > length) return fail("the file ends inside its headers");
    const unsigned char* info = bytes + kFileHeader;
    const int32_t width = static_cast<int32_t>(Read32(info + 4));
    const int32_t height = static_cast<int32_t>(Read32(info + 8));
    const int planes = Read16(info + 12);
    const int bitCount = Read16(info + 14);
    const uint32_t compression = Read32(info + 16);
    const uint32_t sizeImage = Read32(info + 20);
    const uint32_t colorsUsed = Read32(info + 32);
    // 32767 each way: what the drawing functions take without trouble, and far beyond any screen.
    if (width <= 0 || width > 32767 || height == 0 || height < -32767 || height > 32767)
        return fail("the picture's width or height is out of range");
    if (planes != 1) return fail("the picture must have one plane");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return fail("the picture's bits per pixel must be 1, 4, 8, 16, 24 or 32");
    const bool rle = compression == 1 || compression == 2;
    if (compression > 3 || (compression == 1 && bitCount != 8) || (compression == 2 && bitCount != 4) ||
        (compression == 3 && bitCount != 16 && bitCount != 32))
        return fail("the picture's compression is not supported");
    if (rle && height < 0) return fail("a compressed picture cannot be stored top-down");

    int64_t infoLength = headerSize;
    // Bit-field masks follow a 40-byte header; larger headers hold them inside.
    if (compression == 3 && headerSize == kInfoHeader) infoLength += 12;
    // Up to 8 bits, a stored count of 0 means the full palette, such as 16 entries at 4 bits.
    // Above 8 bits the stored count is taken as it is, so 0 means no palette.
    int64_t paletteCount = bitCount <= 8 ? (colorsUsed != 0 ? colorsUsed : (int64_t{1} << bitCount)) : colorsUsed;
    if (bitCount <= 8 && paletteCount > (int64_t{1} << bitCount)) return fail("the palette is too large");
    if (paletteCount > 256) return fail("the palette is too large");
    // Taken before the palette's own bytes are added to infoLength, so it points just past the
    // header and any separate masks.
    const int64_t paletteOffset = kFileHeader + infoLength;
    infoLength += paletteCount * 4;
    if (kFileHeader + infoLength > length) return fail("the file ends inside its palette");

    const int64_t pixelOffset = Read32(bytes + 10);
    const int64_t rows = height < 0 ? -int64_t{height} : height;
    // Rows are rounded up to whole 32-bit units: 10 pixels of 24 bits make 240 bits, (240 + 31) /
    // 32 = 8 units, so 32 bytes.
    const int64_t stride = ((int64_t{width} * bitCount + 31) / 32) * 4;
    // The length of compressed rows cannot be worked out from the dimensions, so the stored size
    // is used for them alone.
    const int64_t pixelLength = rle ? int64_t{sizeImage} : stride * rows;
    if (rle && pixelLength == 0) return fail("a compressed picture needs its data size");
    // Once this test passes, the offsets and lengths are bounded by the int length, so the casts
    // to int below lose nothing.
    if (pixelOffset < kFileHeader + infoLength || pixelOffset > length || pixelLength > length - pixelOffset)
        return fail("the pixel data does not lie within the file");

    view.width = width;
    view.height = static_cast<int>(rows);
    view.topDown = height < 0;
    view.bitCount = bitCount;
    view.compression = compression;
    view.infoOffset = kFileHeader;
    view.infoLength = static_cast<int>(infoLength);
    view.paletteOffset = static_cast<int>(paletteOffset);
    view.paletteCount = static_cast<int>(paletteCount);
    view.pixelOffset = static_cast<int>(pixelOffset);
    view.pixelLength = static_cast<int>(pixelLength);
    view.rowStride = static_cast<int>(stride);
    return true;
}

// The bit count is tested as well as the palette, because a picture above 8 bits may carry a
// palette although its pixels are not indexes into it.
bool SupportsTransparentIndex(const BitmapFileView& view, int32_t index) {
    return view.compression == 0 && view.bitCount <= 8 && index >= 0 && index < view.paletteCount;
}

String TransparencyMask(const unsigned char* bytes, const BitmapFileView& view, int32_t index) {
    String mask;
    if (!SupportsTransparentIndex(view, index)) return mask;
    // One bit per pixel with rows padded to 4 bytes: a width of 33 needs 8 bytes per row.
    const int maskStride = ((view.width + 31) / 32) * 4;
    char* out = mask.SetLength(maskStride * view.height);
    // The loop below only sets bits, so the whole buffer, padding included, has to start at zero.
    for (int i = 0; i < maskStride * view.height; ++i) out[i] = 0;
    const int perByte = 8 / view.bitCount;
    const unsigned valueMask = (1u << view.bitCount) - 1;
    for (int row = 0; row < view.height; ++row) {
        const unsigned char* pixels = bytes + view.pixelOffset + row * view.rowStride;
        unsigned char* maskRow = reinterpret_cast<unsigned char*>(out) + row * maskStride;
        for (int x = 0; x < view.width; ++x) {
            // The leftmost pixel is in the byte's highest bits.
            const int shift = (perByte - 1 - x % perByte) * view.bitCount;
            // At 4 bits, pixel 5 lies in byte 5 / 2 = 2 with shift (2 - 1 - 1) * 4 = 0, the low
            // half; its mask bit is 0x80 >> 5 in byte 0.
            const unsigned value = (pixels[x / perByte] >> shift) & valueMask;
            if (value == static_cast<unsigned>(index)) maskRow[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return mask;
}

// Values below None become top left as well. None itself passes through, and the functions below
// then treat it as left-aligned and not at the bottom.
int EffectiveTextPosition(int position) {
    return position < TextPositionValue::None || position > TextPositionValue::BottomRight ? TextPositionValue::TopLeft
                                                                                            : position;
}

TextAlignment TextAlignmentFor(int position) {
    switch (EffectiveTextPosition(position)) {
        case TextPositionValue::TopCenter:
        case TextPositionValue::BottomCenter: return TextAlignment::Center;
        case TextPositionValue::TopRight:
        case TextPositionValue::BottomRight: return TextAlignment::Right;
        default: return TextAlignment::Left;
    }
}

// Relies on the three bottom positions having the highest values; an out-of-range position such as
// 9 is mapped to top left before the comparison.
bool IsBottomPosition(int position) { return EffectiveTextPosition(position) >= TextPositionValue::BottomLeft; }

TextMargins TextMarginsFor(int clientWidth, int clientHeight) { return {clientWidth / 200, clientHeight / 400}; }

// A point is 1/72 inch and the fraction is cut: 10 points at 96 dpi give 13 pixels.
int FontHeightPixels(int dpi, double points) { return static_cast<int>(dpi * points / 72.0); }

LayoutRect TextBlock(int position, int clientRight, int clientBottom, TextMargins margins, int shadow,
                     int textHeight) {
    LayoutRect r;
    r.left = shadow + margins.x;
    // Leaves the same space on both sides: with clientRight 800, margin 4 and shadow 2, left is 6
    // and right is 794.
    r.right = r.left + (clientRight - 2 * (shadow + margins.x));
    r.top = IsBottomPosition(position) ? clientBottom - textHeight - margins.y - shadow : margins.y;
    r.bottom = r.top + textHeight;
    return r;
}

Array<String> SplitFontList(const String& list) {
    Array<String> names;
    int start = 0;
    // The index runs one past the last character, so the end of the list closes the final name as
    // a comma would.
    for (int i = 0; i <= list.Length(); ++i) {
        if (i < list.Length() && list.CharAt(i) != ',') continue;
        String name = list.Substring(start, i - start);
        name.Trim();
        if (!name.IsEmpty()) names.Append(name);
        start = i + 1;
    }
    return names;
}

Array<String> SplitTextLines(const String& text) {
    Array<String> lines;
    int start = 0;
    const int n = text.Length();
    for (int i = 0; i < n; ++i) {
        const unsigned char c = text.CharAt(i);
        if (c != '\r' && c != '\n') continue;
        lines.Append(text.Substring(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line; two separate
        // breaks in a row do add one.
        if (c == '\r' && i + 1 < n && text.CharAt(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.Append(text.Substring(start));
    return lines;
}
