// The background window's painting, into a 32-bit memory bitmap: the gradient through msimg32 and as bands,
// the plain fill, the picture stretched, tiled and with a transparent palette index.
#include <gtest/gtest.h>

#include "core/win/win32.h"
#include "services/state.h"
#include "services/win/background_window.h"
#include "tests/unit/bitmap_fixture.h"

namespace {

// A top-down 32-bit DIB section selected into a memory device context; Pixel reads it back as 0x00BBGGRR.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    RECT rect() const { return RECT{0, 0, width_, height_}; }
    uint32_t Pixel(int x, int y) const {
        GdiFlush();
        const uint32_t bgrx = bits_[y * width_ + x];  // blue in the lowest byte
        return ((bgrx >> 16) & 0xFF) | (bgrx & 0xFF00) | ((bgrx & 0xFF) << 16);
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        worst = d < 0 ? -d > worst ? -d : worst : d > worst ? d : worst;
    }
    return worst;
}

// Each test starts from the looks it sets and leaves the global state as it found it.
class BackgroundPainting : public testing::Test {
protected:
    void SetUp() override { saved_ = State; }
    void TearDown() override { static_cast<InstallationData&>(State) = saved_; State.MonoColor = false; }
    void UsePicture(const bwtest::Bitmap& bmp, int32_t transparentIndex, int32_t mode, int size) {
        State.BackgroundBitmap.Assign(reinterpret_cast<const char*>(bmp.Data()), bmp.Size());
        State.BitmapTPI = transparentIndex;
        State.StretchMode = mode;
        State.BitmapSize = size;
        State.ProductFlags |= FlagMask(ProductFlag::UseBitmap);
    }
    InstallationData saved_;
};

TEST_F(BackgroundPainting, GradientRunsFromTheTopColourToTheBottomColourBothWays) {
    const uint32_t top = RGB(0x20, 0x40, 0xC0), bottom = RGB(0xE0, 0x90, 0x10);
    for (bool function : {true, false}) {
        SCOPED_TRACE(function ? "GradientFill" : "bands");
        Canvas canvas(64, 448);  // bands of 2 pixels
        ASSERT_TRUE(PaintGradient(canvas.dc(), canvas.rect(), top, bottom, function));
        EXPECT_LE(ChannelDistance(canvas.Pixel(10, 0), top), 1);
        EXPECT_LE(ChannelDistance(canvas.Pixel(10, 447), bottom), 2);
        EXPECT_LE(ChannelDistance(canvas.Pixel(63, 224), RGB(0x80, 0x68, 0x68)), 3);
        // Rows are plain: every column of a row has the same colour.
        EXPECT_EQ(canvas.Pixel(0, 100), canvas.Pixel(63, 100));
    }
    // The bands are whole: both rows of a band have its colour.
    Canvas bands(8, 448);
    ASSERT_TRUE(PaintGradient(bands.dc(), bands.rect(), top, bottom, false));
    EXPECT_EQ(bands.Pixel(0, 100), bands.Pixel(0, 101));
    EXPECT_NE(bands.Pixel(0, 101), bands.Pixel(0, 102));
}

TEST_F(BackgroundPainting, EqualColoursFillPlainly) {
    State.TopColor = State.BottomColor = RGB(0x12, 0x34, 0x56);
    State.MonoColor = true;
    Canvas canvas(30, 30);
    PaintBackground(canvas.dc(), canvas.rect());
    EXPECT_EQ(canvas.Pixel(0, 0), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(canvas.Pixel(29, 29), RGB(0x12, 0x34, 0x56));
}

// An 8-bit picture whose left half uses palette entry 0 and right half entry 1: with entry 0 transparent the
// background shows through on the left; without, the left is entry 0's colour.
TEST_F(BackgroundPainting, TransparentPaletteIndexShowsTheBackground) {
    bwtest::Bitmap bmp(4, 2, 8, 2);
    bmp.SetPaletteEntry(0, 0x00, 0xFF, 0x00);
    bmp.SetPaletteEntry(1, 0xFF, 0x00, 0x00);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) bmp.SetIndex(x, y, 1);
    State.TopColor = State.BottomColor = RGB(0x30, 0x30, 0x90);
    State.MonoColor = true;

    UsePicture(bmp, 0, 0, 100);
    Canvas transparent(40, 20);
    PaintBackground(transparent.dc(), transparent.rect());
    EXPECT_EQ(transparent.Pixel(5, 5), RGB(0x30, 0x30, 0x90));
    EXPECT_EQ(transparent.Pixel(15, 15), RGB(0x30, 0x30, 0x90));
    EXPECT_EQ(transparent.Pixel(25, 5), RGB(0xFF, 0x00, 0x00));
    EXPECT_EQ(transparent.Pixel(39, 19), RGB(0xFF, 0x00, 0x00));

    UsePicture(bmp, -1, 0, 100);
    Canvas opaque(40, 20);
    PaintBackground(opaque.dc(), opaque.rect());
    EXPECT_EQ(opaque.Pixel(5, 5), RGB(0x00, 0xFF, 0x00));
    EXPECT_EQ(opaque.Pixel(25, 5), RGB(0xFF, 0x00, 0x00));
}

// A 3 x 2 picture tiled over 10 x 5 pixels: every pixel is the picture's pixel at (x mod 3, y mod 2), the
// last column and row clipped. The picture is stored bottom-up: its file row 0 is the bottom row.
TEST_F(BackgroundPainting, TilesRepeatThePictureFromTheTopLeftCorner) {
    bwtest::Bitmap bmp(3, 2, 24, 0);
    auto colour = [](int x, int y) { return RGB(40 + 60 * x, 200 - 100 * y, 7); };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const COLORREF c = colour(x, y);
            bmp.SetRgb(x, 1 - y, GetRValue(c), GetGValue(c), GetBValue(c));
        }
    State.MonoColor = true;
    UsePicture(bmp, -1, 3, 10);
    Canvas canvas(10, 5);
    PaintBackground(canvas.dc(), canvas.rect());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(canvas.Pixel(x, y), colour(x % 3, y % 2)) << x << "," << y;
}

// Without the UseBitmap option, with a picture size of 0 or a damaged file, only the background is drawn.
TEST_F(BackgroundPainting, NoPictureWithoutItsSettingsOrWithADamagedFile) {
    bwtest::Bitmap bmp(2, 2, 24, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) bmp.SetRgb(x, y, 0xFF, 0xFF, 0xFF);
    State.TopColor = State.BottomColor = RGB(1, 2, 3);
    State.MonoColor = true;
    struct Case {
        const char* name;
        bool useBitmap;
        int size;
        int cut;
    } cases[] = {{"no UseBitmap", false, 100, 0}, {"size 0", true, 0, 0}, {"cut file", true, 100, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePicture(bmp, -1, 0, c.size);
        if (!c.useBitmap) State.ProductFlags &= ~FlagMask(ProductFlag::UseBitmap);
        State.BackgroundBitmap.DropRight(c.cut);
        Canvas canvas(8, 8);
        PaintBackground(canvas.dc(), canvas.rect());
        EXPECT_EQ(canvas.Pixel(4, 4), RGB(1, 2, 3));
    }
}

}  // namespace
