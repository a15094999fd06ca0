// The background window's rules: fallback gradient bands, picture placement for each stretch mode, the bitmap
// file's layout and transparency mask, and text placement and fitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/background_layout.h"
#include "tests/unit/bitmap_fixture.h"

namespace {

// The band height is 1 even for height 0, where there are no bands at all. The count rounds up, so
// a last band that is only partly inside still covers the remaining rows: 449 / 2 gives 225 bands,
// not 224, and 800 / 3 gives 267.
TEST(BackgroundGradient, BandsAreOneToThreePixelsAndCoverTheHeight) {
    struct Case {
        int height, bandHeight, bands;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {223, 1, 223}, {448, 2, 224}, {449, 2, 225}, {800, 3, 267}, {5000, 3, 1667}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(GradientBandHeight(c.height), c.bandHeight);
        EXPECT_EQ(GradientBandCount(c.height), c.bands);
    }
}

// Band 0 has exactly the top colour and band bands - 1 exactly the bottom one, so the colours are
// spread over bands - 1 steps. With 101 bands there are 100 steps and band 50 lies halfway: red
// 0x10 + 224 * 50 / 100 = 0x80, green 0xF0 - 112 = 0x80.
TEST(BackgroundGradient, BandColoursStepEvenlyFromTopToBottom) {
    const uint32_t top = MakeColor(0x10, 0xF0, 0x80), bottom = MakeColor(0xF0, 0x10, 0x80);
    const int bands = 101;
    EXPECT_EQ(GradientBandColor(top, bottom, 0, bands), top);
    EXPECT_EQ(GradientBandColor(top, bottom, bands - 1, bands), bottom);
    EXPECT_EQ(GradientBandColor(top, bottom, 50, bands), MakeColor(0x80, 0x80, 0x80));
    // Comparing neighbours shows any step backwards. Red rises while green falls, so positive and
    // negative differences are both covered, and blue, equal at both ends, must not drift.
    for (int band = 1; band < bands; ++band) {
        const uint32_t before = GradientBandColor(top, bottom, band - 1, bands);
        const uint32_t now = GradientBandColor(top, bottom, band, bands);
        EXPECT_GE(ColorRed(now), ColorRed(before));
        EXPECT_LE(ColorGreen(now), ColorGreen(before));
        EXPECT_EQ(ColorBlue(now), 0x80u);
    }
    // The "none" colour (all bits set) counts by its low 24 bits only.
    EXPECT_EQ(GradientBandColor(0xFFFFFFFF, 0, 0, 10), 0xFFFFFFu);
    EXPECT_EQ(GradientBandColor(0xFFFFFFFF, 0xFFFFFFFF, 4, 10), 0xFFFFFFu);
    // A single band leaves no step to divide by: it takes the top colour and the bottom one goes
    // unused.
    EXPECT_EQ(GradientBandColor(top, bottom, 0, 1), top);
}

// The size is a percentage of the client area that the picture may fill, and the result is
// centred. Mode 2 takes the largest whole multiple that fits both ways: 1024 / 300 and 768 / 200
// both give 3, so 900 x 600 starts at (1024 - 900) / 2 = 62 and (768 - 600) / 2 = 84. If not even
// the single size fits, as 2000 pixels in 512, it falls back to mode 1, which keeps the
// proportions: 512 x 128.
TEST(BackgroundPicture, TargetForEachStretchMode) {
    struct Case {
        const char* name;
        int clientW, clientH, picW, picH, size;
        int32_t mode;
        LayoutRect expected;
    } cases[] = {
        {"whole multiple 3x, centred", 1024, 768, 300, 200, 100, 2, {62, 84, 962, 684}},
        {"whole multiple at half size", 1280, 800, 100, 60, 50, 2, {340, 220, 940, 580}},
        {"whole multiple too large: as fit", 1024, 768, 2000, 500, 50, 2, {256, 320, 768, 448}},
        {"fit: width limits", 1000, 1000, 200, 100, 100, 1, {0, 250, 1000, 750}},
        {"fit: height limits", 1000, 500, 100, 100, 100, 1, {250, 0, 750, 500}},
        {"stretch", 1000, 800, 10, 10, 50, 0, {250, 200, 750, 600}},
        {"unknown mode stretches", 1000, 800, 10, 10, 100, 7, {0, 0, 1000, 800}},
        {"negative mode stretches", 1000, 800, 10, 10, 100, -1, {0, 0, 1000, 800}},
        {"size 0 hides", 1000, 800, 10, 10, 0, 0, {}},
        {"no picture", 1000, 800, 0, 10, 100, 2, {}},
    };
    // The edges are compared one by one so that a failure names the edge as well as the case.
    // Hidden and missing pictures expect the value-initialised rectangle, with all edges 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutRect r = PictureTarget(c.clientW, c.clientH, c.picW, c.picH, c.size, c.mode);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// A tile cut off by the edge still counts, so 1024 / 100 gives 11 columns, while an exact fit of
// 1000 / 100 adds none. A picture of zero width gives 0 columns instead of a division by zero.
TEST(BackgroundPicture, TilesCoverTheClientArea) {
    TileGrid g = PictureTiles(1024, 768, 100, 100);
    EXPECT_EQ(g.columns, 11);
    EXPECT_EQ(g.rows, 8);
    g = PictureTiles(1000, 800, 100, 100);
    EXPECT_EQ(g.columns, 10);
    EXPECT_EQ(g.rows, 8);
    g = PictureTiles(1000, 800, 0, 100);
    EXPECT_EQ(g.columns, 0);
}

// The expected offsets add up from the file's parts: 14 bytes of file header and 40 of info header
// put the palette at 54, and 4 entries of 4 bytes put the pixels at 70. A row of 5 one-byte pixels
// is padded to a multiple of 4, so 8 bytes, and 3 rows take 24.
TEST(BitmapFile, LayoutOfPalettedAndTrueColourPictures) {
    bwtest::Bitmap eight(5, 3, 8, 4);
    BitmapFileView v;
    const char* problem = nullptr;
    ASSERT_TRUE(ParseBitmapFile(eight.Data(), eight.Size(), v, &problem)) << problem;
    EXPECT_EQ(v.width, 5);
    EXPECT_EQ(v.height, 3);
    EXPECT_FALSE(v.topDown);
    EXPECT_EQ(v.paletteCount, 4);
    EXPECT_EQ(v.paletteOffset, 54);
    EXPECT_EQ(v.infoLength, 40 + 16);
    EXPECT_EQ(v.rowStride, 8);
    EXPECT_EQ(v.pixelOffset, 70);
    EXPECT_EQ(v.pixelLength, 24);

    // A negative height in the header means that the top row comes first. The view reports that in
    // topDown and keeps the height itself positive. Three pixels of 3 bytes make 9, padded to 12.
    bwtest::Bitmap top(3, -2, 24, 0);
    ASSERT_TRUE(ParseBitmapFile(top.Data(), top.Size(), v, &problem)) << problem;
    EXPECT_TRUE(v.topDown);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(v.paletteCount, 0);
    EXPECT_EQ(v.rowStride, 12);
    EXPECT_FALSE(SupportsTransparentIndex(v, 0));

    // A palette of 0 entries in the header means the full palette of the bit depth.
    bwtest::Bitmap four(9, 1, 4, 0);
    ASSERT_TRUE(ParseBitmapFile(four.Data(), four.Size(), v, &problem)) << problem;
    EXPECT_EQ(v.paletteCount, 16);
    // The transparent index must name an existing palette entry: with 16 entries 0 to 15 are
    // valid. Above, a true-colour picture has no palette, so even index 0 is refused.
    EXPECT_TRUE(SupportsTransparentIndex(v, 15));
    EXPECT_FALSE(SupportsTransparentIndex(v, 16));
    EXPECT_FALSE(SupportsTransparentIndex(v, -1));
}

// Each case changes fields of a valid 8-bit picture at their fixed little-endian offsets: width at
// 18, height at 22, planes at 26, bits at 28, compression at 30, palette count at 46. Setting byte
// 47 to 1 turns 4 entries into 260, more than the 256 that 8 bits can address.
TEST(BitmapFile, DamagedFilesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        void (*damage)(std::vector<unsigned char>&);
        const char* problem;
    } cases[] = {
        {"not BM", [](std::vector<unsigned char>& b) { b[0] = 'X'; }, "not a bitmap file"},
        {"cut in the header", [](std::vector<unsigned char>& b) { b.resize(30); }, "the file ends inside its headers"},
        {"core header", [](std::vector<unsigned char>& b) { b[14] = 12; }, "old 12-byte"},
        {"zero width", [](std::vector<unsigned char>& b) { b[18] = 0; }, "width or height"},
        {"zero height", [](std::vector<unsigned char>& b) { b[22] = 0; }, "width or height"},
        {"two planes", [](std::vector<unsigned char>& b) { b[26] = 2; }, "one plane"},
        {"7 bits", [](std::vector<unsigned char>& b) { b[28] = 7; }, "bits per pixel"},
        {"JPEG inside", [](std::vector<unsigned char>& b) { b[30] = 4; }, "compression"},
        {"RLE8 top-down", [](std::vector<unsigned char>& b) {
             b[30] = 1;
             b[25] = 0xFF, b[24] = 0xFF, b[23] = 0xFF, b[22] = 0xFD;  // height -3
         }, "top-down"},
        {"palette too large", [](std::vector<unsigned char>& b) { b[47] = 1; }, "palette is too large"},
        {"pixels cut", [](std::vector<unsigned char>& b) { b.pop_back(); }, "within the file"},
        {"pixel offset inside the palette", [](std::vector<unsigned char>& b) { b[10] = 60; }, "within the file"},
        {"pixel offset huge", [](std::vector<unsigned char>& b) { b[13] = 0x7F; }, "within the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bwtest::Bitmap good(5, 3, 8, 4);
        // The damage goes into a fresh copy for each case, so one case cannot spoil the next. The
        // undamaged file has 94 bytes (70 + 24): dropping one cuts the pixels, and a pixel offset
        // of 60 would point into the palette, which ends at 70.
        std::vector<unsigned char> bytes(good.Data(), good.Data() + good.Size());
        c.damage(bytes);
        BitmapFileView v;
        const char* problem = nullptr;
        EXPECT_FALSE(ParseBitmapFile(bytes.data(), static_cast<int>(bytes.size()), v, &problem));
        // This has to stop the test, because building a std::string from a null pointer below is
        // undefined.
        ASSERT_NE(problem, nullptr);
        EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
    }
    BitmapFileView v;
    // The problem argument is optional: a refusal must also work when there is nowhere to put the
    // reason.
    EXPECT_FALSE(ParseBitmapFile(nullptr, 0, v, nullptr));
}

// The mask has a set bit exactly where the pixel's palette index is the transparent one, in the picture's own
// row order, rows padded to 4 bytes.
TEST(BitmapFile, TransparencyMaskMarksThePixelsOfTheIndex) {
    // The three depths pack 8, 2 and 1 pixels into a byte, but the mask has 1 bit per pixel for
    // each of them. A width of 37 ends inside a byte and inside a 4-byte unit, so both the last
    // partial byte and the padding are exercised.
    for (int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        const int width = 37, height = 3, index = 1;
        bwtest::Bitmap bmp(width, height, bits, 0);
        // The marked pixels form diagonals that shift by one from row to row, so a mask with
        // swapped rows or a wrong stride would not match.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bmp.SetIndex(x, y, (x + y) % 3 == 0 ? index : 0);
        BitmapFileView v;
        ASSERT_TRUE(ParseBitmapFile(bmp.Data(), bmp.Size(), v, nullptr));
        const String mask = TransparencyMask(bmp.Data(), v, index);
        const int stride = 8;  // 37 bits in 4-byte units
        ASSERT_EQ(mask.Length(), stride * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 9 is bit 0x40 of byte 1.
                // Masking with at most 0x80 gives the same answer whether the character is signed
                // or not.
                const bool set = (mask.CharAt(y * stride + x / 8) & (0x80 >> (x % 8))) != 0;
                EXPECT_EQ(set, (x + y) % 3 == 0) << x << "," << y;
            }
        // Padding bits stay clear.
        EXPECT_EQ(mask.CharAt(stride - 1), 0);
    }
    // True-colour pixels hold no palette index, so there is nothing to compare and the mask is
    // empty.
    bwtest::Bitmap rgb(4, 4, 24, 0);
    BitmapFileView v;
    ASSERT_TRUE(ParseBitmapFile(rgb.Data(), rgb.Size(), v, nullptr));
    EXPECT_TRUE(TransparencyMask(rgb.Data(), v, 0).IsEmpty());
}

// Positions 1 to 3 are left, centre and right at the top, 4 to 6 the same at the bottom. Values
// outside 1 to 6 fall back to top left.
TEST(BackgroundText, PositionsAlignAndPlace) {
    struct Case {
        int position;
        TextAlignment alignment;
        bool bottom;
    } cases[] = {{1, TextAlignment::Left, false},  {2, TextAlignment::Center, false}, {3, TextAlignment::Right, false},
                 {4, TextAlignment::Left, true},   {5, TextAlignment::Center, true},  {6, TextAlignment::Right, true},
                 {7, TextAlignment::Left, false},  {255, TextAlignment::Left, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(TextAlignmentFor(c.position), c.alignment);
        EXPECT_EQ(IsBottomPosition(c.position), c.bottom);
    }
    const TextMargins m = TextMarginsFor(1280, 800);
    EXPECT_EQ(m.x, 6);
    EXPECT_EQ(m.y, 2);
    // Top: at the margin; bottom: the text's height, the margin and the shadow above the bottom edge. The
    // width leaves shadow and margin free on both sides.
    LayoutRect top = TextBlock(2, 1280, 800, m, 2, 40);
    // Left is margin 6 plus shadow 2, and right is 1280 - 8. In the bottom case the shadow is 0,
    // so the block ends at 800 - 2 = 798 and starts 60 pixels higher.
    EXPECT_EQ(top, (LayoutRect{8, 2, 1272, 42}));
    LayoutRect bottom = TextBlock(6, 1280, 800, m, 0, 60);
    EXPECT_EQ(bottom, (LayoutRect{6, 738, 1274, 798}));
}

// Points become pixels as points * dpi / 72 with the fraction cut off: 26 * 96 / 72 = 34.67 gives
// 34.
TEST(BackgroundText, FontHeightFollowsTheDisplaysDpi) {
    EXPECT_EQ(FontHeightPixels(96, 26), 34);
    EXPECT_EQ(FontHeightPixels(144, 26), 52);
    EXPECT_EQ(FontHeightPixels(192, 16), 42);
    EXPECT_EQ(FontHeightPixels(96, 6), 8);
}

TEST(BackgroundText, ATooWideTextShrinksPointByPointDownToSix) {
    std::vector<double> tried;
    // 20 pixels per point: at 26 points 520 pixels, too wide for a client edge of 300 until 14 points.
    auto measure = [&](double points) {
        // Recording the sizes shows how many were measured and in which order, not just the
        // result.
        tried.push_back(points);
        return static_cast<int>(points * 20);
    };
    // The margin and shadow, 4 and 2, count with the text: 15 points give 300 + 6, too wide for
    // 300, and 14 give 286. From 26 down to 14 that is 13 measurements.
    EXPECT_EQ(FitTextPoints(26.0, 300, 4, 2, measure), 14.0);
    EXPECT_EQ(tried.size(), 13u);
    EXPECT_EQ(tried.back(), 14.0);
    // Never below 6 points, even when it still does not fit.
    tried.clear();
    EXPECT_EQ(FitTextPoints(26.0, 50, 4, 2, measure), 6.0);
    EXPECT_EQ(tried.back(), 6.0);
    // A width exactly at the edge does not fit; one pixel less does.
    EXPECT_EQ(FitTextPoints(10.0, 206, 4, 2, measure), 9.0);
    EXPECT_EQ(FitTextPoints(10.0, 207, 4, 2, measure), 10.0);
    // A fractional size steps by whole points and stops at the first size not above 6.
    EXPECT_EQ(FitTextPoints(7.5, 10, 0, 0, measure), 5.5);
}

// Font names are trimmed and empty entries between commas dropped, while spaces inside a name
// stay.
TEST(BackgroundText, FontListsAndLines) {
    Array<String> fonts = SplitFontList(" Cambria Bold Italic ,, Times New Roman Bold Italic,");
    ASSERT_EQ(fonts.Count(), 2);
    EXPECT_STREQ(fonts[0].Text(), "Cambria Bold Italic");
    EXPECT_STREQ(fonts[1].Text(), "Times New Roman Bold Italic");
    EXPECT_EQ(SplitFontList("").Count(), 0);

    // CR LF, LF and CR each end a line, and CR LF counts once. The final break adds no empty fifth
    // line, but empty lines before text are kept, as the next case shows.
    Array<String> lines = SplitTextLines("one\r\ntwo\nthree\rfour\n");
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_STREQ(lines[0].Text(), "one");
    EXPECT_STREQ(lines[3].Text(), "four");
    lines = SplitTextLines("\n\nx");
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_TRUE(lines[0].IsEmpty());
    EXPECT_STREQ(lines[2].Text(), "x");
    EXPECT_EQ(SplitTextLines("").Count(), 0);
}

}  // namespace
