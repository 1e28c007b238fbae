// BitmapImage::ConvertTo24Bit: palette pictures become 24-bit rows in memory.
#include <gtest/gtest.h>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

// Loads a picture whose stored rows are given byte by byte.
void LoadRows(BitmapImage& image, int depth, int width, const Bytes& rows, int height = 1) {
    std::string name = WriteFile("rows.bmp", MakeBmp(depth, width, height, rows));
    ASSERT_EQ(image.Load(name.c_str()), 0);
}

}  // namespace

TEST(BitmapConvert, PartlyFilledBytesHoldTheLeftmostPixelInTheHighBits) {
    struct Case {
        int depth, width;
        Bytes row;
        std::vector<unsigned> entries;
    };
    const Case cases[] = {
        {1, 10, {0xC0, 0x40, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {4, 3, {0x12, 0x30, 0, 0}, {1, 2, 3}},
        {1, 1, {0x80, 0, 0, 0}, {1}},
        {4, 1, {0xF0, 0, 0, 0}, {15}},
        {1, 9, {0x55, 0x80, 0xFF, 0xFF}, {0, 1, 0, 1, 0, 1, 0, 1, 1}},
        {8, 3, {200, 0, 255, 7}, {200, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << "-bit width " << c.width);
        BitmapImage image;
        LoadRows(image, c.depth, c.width, c.row);
        image.ConvertTo24Bit();
        ASSERT_NE(image.pixels, nullptr);
        for (int x = 0; x < c.width; ++x) {
            EXPECT_EQ(HeldPixel(image, x, 0), EntryColour(c.entries[x])) << "pixel " << x;
        }
    }
}

TEST(BitmapConvert, EveryPixelAndPadByteOfOddWidths) {
    for (int depth : {1, 4, 8}) {
        for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 13, 31, 32, 33}) {
            for (int height : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << depth << "-bit " << width << "x" << height);
                auto index = [&](int x, int r) { return Pattern(x, r, depth) % (1u << depth); };
                Bytes file = MakeBmp(depth, width, height, index);
                // Unused bits and pad bytes of the file are set: nothing of them may show.
                const uint32_t stride = StoredRowBytes(width, depth);
                const size_t rowsAt = file.size() - static_cast<size_t>(stride) * height;
                for (int r = 0; r < height; ++r) {
                    for (uint32_t bit = width * depth; bit < stride * 8; ++bit) {
                        file[rowsAt + r * stride + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                    }
                }
                BitmapImage image;
                ASSERT_EQ(image.Load(WriteFile("odd.bmp", file).c_str()), 0);
                image.ConvertTo24Bit();
                ASSERT_NE(image.pixels, nullptr);

                const uint32_t pad = (4 - (3 * width) % 4) % 4;
                const uint32_t line = 3 * width + pad;
                EXPECT_EQ(image.rowSize, static_cast<int32_t>(line));
                EXPECT_EQ(image.rowPadding, static_cast<int32_t>(pad));
                EXPECT_EQ(image.rowDataBytes, 3 * width);
                EXPECT_EQ(image.biSizeImage, line * height);
                EXPECT_EQ(image.pixelDataSize, line * height);
                EXPECT_EQ(image.HeldBytes(), line * height + stride);
                for (int r = 0; r < height; ++r) {
                    for (int x = 0; x < width; ++x) {
                        ASSERT_EQ(HeldPixel(image, x, r), EntryColour(index(x, r))) << x << "," << r;
                    }
                    for (uint32_t p = 0; p < pad; ++p) {
                        ASSERT_EQ(image.pixels[r * line + 3 * width + p], 0) << "pad of row " << r;
                    }
                }
            }
        }
    }
}

TEST(BitmapConvert, HeaderDescribesThe24BitPicture) {
    Bytes file = MakeBmp(8, 5, 7, [](int x, int r) { return x * r; });
    Put32(file, BI_CLR_USED, 256);
    Put32(file, 50, 12);  // biClrImportant
    BitmapImage image;
    ASSERT_EQ(image.Load(WriteFile("header.bmp", file).c_str()), 0);
    image.ConvertTo24Bit();
    EXPECT_EQ(image.biBitCount, 24);
    EXPECT_EQ(image.biPlanes, 1);
    EXPECT_EQ(image.biClrUsed, 0u);
    EXPECT_EQ(image.biClrImportant, 12u);
    EXPECT_EQ(image.biSizeImage, 112u);
    EXPECT_EQ(image.pixelDataSize, 112u);
    EXPECT_EQ(image.biSize, 40u);
    EXPECT_EQ(image.pixelOffset, 54u);
    EXPECT_EQ(image.bfOffBits, 54u);
    EXPECT_EQ(image.bfSize, 166u);
    EXPECT_EQ(image.paletteCount, 0);
    EXPECT_EQ(image.paletteEntries, nullptr);
    EXPECT_EQ(image.biWidth, 5);
    EXPECT_EQ(image.biHeight, 7);
    EXPECT_EQ(image.biXPelsPerMeter, 2835);
    // Still loaded, its file still open, until the owner releases it.
    EXPECT_EQ(image.loaded, 1);
    EXPECT_NE(image.file, nullptr);
    // The planes keep the colours.
    EXPECT_EQ((Colour{image.paletteBlue[9], image.paletteGreen[9], image.paletteRed[9]}), EntryColour(9));
}

TEST(BitmapConvert, LeavesPicturesWithoutColourTableOrAlreadyConverted) {
    BitmapImage deep;
    ASSERT_EQ(deep.Load(WriteFile("deep.bmp", MakeBmp(24, 3, 3, [](int, int) { return 5u; })).c_str()), 0);
    deep.ConvertTo24Bit();
    EXPECT_EQ(deep.pixels, nullptr);
    EXPECT_EQ(deep.rowSize, 12);

    BitmapImage twice;
    ASSERT_EQ(twice.Load(WriteFile("twice.bmp", MakeBmp(4, 3, 3, [](int x, int) { return x; })).c_str()), 0);
    twice.ConvertTo24Bit();
    const uint8_t* first = twice.pixels;
    Bytes before(first, first + twice.biSizeImage);
    twice.ConvertTo24Bit();
    EXPECT_EQ(twice.pixels, first);
    EXPECT_EQ(Bytes(twice.pixels, twice.pixels + twice.biSizeImage), before);

    BitmapImage never;
    never.ConvertTo24Bit();
    EXPECT_EQ(never.pixels, nullptr);
}
