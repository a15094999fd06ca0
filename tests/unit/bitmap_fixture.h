// Bitmap files made byte by byte for the tests: a file header, a 40-byte information header, an optional
// palette and bottom-up (or, with a negative height, top-down) rows padded to 4 bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace bwtest {

class Bitmap {
public:
    // `paletteEntries` 0 writes a header that says 0 (the full palette of the depth) and that many entries.
    Bitmap(int width, int height, int bitCount, int paletteEntries) : width_(width), height_(height), bits_(bitCount) {
        const int rows = height < 0 ? -height : height;
        const int written = bitCount <= 8 ? (paletteEntries != 0 ? paletteEntries : 1 << bitCount) : 0;
        stride_ = ((width * bitCount + 31) / 32) * 4;
        pixelOffset_ = 14 + 40 + 4 * written;
        bytes_.assign(pixelOffset_ + stride_ * rows, 0);
        bytes_[0] = 'B';
        bytes_[1] = 'M';
        Put32(2, static_cast<uint32_t>(bytes_.size()));
        Put32(10, pixelOffset_);
        Put32(14, 40);
        Put32(18, static_cast<uint32_t>(width));
        Put32(22, static_cast<uint32_t>(height));
        Put16(26, 1);
        Put16(28, static_cast<uint16_t>(bitCount));
        Put32(46, static_cast<uint32_t>(paletteEntries));
        // A grey ramp, so every entry is a different colour.
        for (int i = 0; i < written; ++i) SetPaletteEntry(i, static_cast<uint8_t>(i * 255 / (written > 1 ? written - 1 : 1)),
                                                          static_cast<uint8_t>(i * 255 / (written > 1 ? written - 1 : 1)),
                                                          static_cast<uint8_t>(i * 255 / (written > 1 ? written - 1 : 1)));
    }

    void SetPaletteEntry(int index, uint8_t red, uint8_t green, uint8_t blue) {
        const int at = 54 + 4 * index;
        bytes_[at] = blue;
        bytes_[at + 1] = green;
        bytes_[at + 2] = red;
        bytes_[at + 3] = 0;
    }

    // Paletted pictures: the palette index of pixel (x, y) in file row order (row 0 is the first stored row).
    void SetIndex(int x, int y, int index) {
        uint8_t* row = &bytes_[pixelOffset_ + y * stride_];
        const int perByte = 8 / bits_;
        const int shift = (perByte - 1 - x % perByte) * bits_;
        const int mask = ((1 << bits_) - 1) << shift;
        row[x / perByte] = static_cast<uint8_t>((row[x / perByte] & ~mask) | ((index << shift) & mask));
    }

    // 24-bit pictures: the colour of pixel (x, y) in file row order.
    void SetRgb(int x, int y, uint8_t red, uint8_t green, uint8_t blue) {
        uint8_t* p = &bytes_[pixelOffset_ + y * stride_ + 3 * x];
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }

    const unsigned char* Data() const { return bytes_.data(); }
    int Size() const { return static_cast<int>(bytes_.size()); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void Put16(int at, uint16_t v) {
        bytes_[at] = static_cast<uint8_t>(v);
        bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    int width_, height_, bits_;
    int stride_ = 0;
    int pixelOffset_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace bwtest
