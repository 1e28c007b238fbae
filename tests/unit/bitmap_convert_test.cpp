// BitmapImage::ConvertTo24Bit: palette pictures become 24-bit rows in memory.
#include <gtest/gtest.h>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

// Loads a picture whose stored rows are given byte by byte.
void LoadRows(BitmapImage& image, int depth, int width, const Bytes& rows, int height = 1) {
    // Every call writes to the same file name, so each load reads the rows given to that call
    // only.
    std::string name = WriteFile("rows.bmp", MakeBmp(depth, width, height, rows));
    // An ASSERT inside a helper returns from the helper alone; the test goes on, and its own
    // ConvertTo24Bit check then fails as well.
    ASSERT_TRUE(image.Load(name.c_str()).Ok());
}

}  // namespace

// In the first case 0xC0 sets the top two bits, so pixels 0 and 1 show entry 1; 0x40 gives pixel 9
// entry 1 while pixel 8 reads its high bit 0. The remaining bits of that byte and the bytes after
// it are never read as pixels.
TEST(BitmapConvert, PartlyFilledBytesHoldTheLeftmostPixelInTheHighBits) {
    struct Case {
        int depth, width;
        // The whole stored row of four bytes, pad bytes included; entries lists the table index
        // each of the width pixels must show.
        Bytes row;
        std::vector<unsigned> entries;
    };
    // In the 1-bit width 9 case, 0x55 alternates 0 and 1 over pixels 0 to 7, the high bit of 0x80
    // is pixel 8, and the 0xFF bytes lie past the pixel bits; in the 8-bit case 7 is the pad byte.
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
        ASSERT_TRUE(image.ConvertTo24Bit().Ok());
        ASSERT_NE(image.Pixels(), nullptr);
        for (int x = 0; x < c.width; ++x) {
            EXPECT_EQ(HeldPixel(image, x, 0), EntryColour(c.entries[x])) << "pixel " << x;
        }
    }
}

TEST(BitmapConvert, EveryPixelAndPadByteOfOddWidths) {
    for (int depth : {1, 4, 8}) {
        // Widths on both sides of byte and four-byte boundaries (7, 8, 9, 31, 32, 33), so partly
        // filled bytes and pad bytes both occur.
        for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 13, 31, 32, 33}) {
            for (int height : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << depth << "-bit " << width << "x" << height);
                // Keeps every pixel a valid index for its depth: at 4 bits the pattern is taken
                // modulo 16.
                auto index = [&](int x, int r) { return Pattern(x, r, depth) % (1u << depth); };
                Bytes file = MakeBmp(depth, width, height, index);
                // Unused bits and pad bytes of the file are set: nothing of them may show.
                const uint32_t stride = StoredRowBytes(width, depth);
                // The stored rows are taken to be the last stride * height bytes of the file.
                const size_t rowsAt = file.size() - static_cast<size_t>(stride) * height;
                for (int r = 0; r < height; ++r) {
                    // Bits count from the high bit of the row's first byte, the order pixels use:
                    // at 1 bit and width 9, bit 9 is 0x40 of the second byte, and every bit up to
                    // stride * 8 - 1 is set.
                    for (uint32_t bit = width * depth; bit < stride * 8; ++bit) {
                        file[rowsAt + r * stride + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                    }
                }
                BitmapImage image;
                ASSERT_TRUE(image.Load(WriteFile("odd.bmp", file).c_str()).Ok());
                ASSERT_TRUE(image.ConvertTo24Bit().Ok());
                ASSERT_NE(image.Pixels(), nullptr);

                // Converted rows hold 3 bytes per pixel padded to four: width 5 gives 15 bytes and
                // a pad of 1, width 4 gives 12 and (4 - 0) % 4 = 0.
                const uint32_t pad = (4 - (3 * width) % 4) % 4;
                const uint32_t line = 3 * width + pad;
                EXPECT_EQ(image.RowSize(), static_cast<int32_t>(line));
                EXPECT_EQ(image.RowPadding(), static_cast<int32_t>(pad));
                EXPECT_EQ(image.RowDataBytes(), 3 * width);
                EXPECT_EQ(image.BiSizeImage(), line * height);
                EXPECT_EQ(image.PixelDataSize(), line * height);
                // The converted rows alone: the file's bytes were given back.
                EXPECT_EQ(image.HeldBytes(), line * height);
                EXPECT_FALSE(image.HoldsFile());
                for (int r = 0; r < height; ++r) {
                    for (int x = 0; x < width; ++x) {
                        ASSERT_EQ(HeldPixel(image, x, r), EntryColour(index(x, r))) << x << "," << r;
                    }
                    for (uint32_t p = 0; p < pad; ++p) {
                        // The source's pad bits were all set, so zeros here show the pad is
                        // written, not copied.
                        ASSERT_EQ(image.Pixels()[r * line + 3 * width + p], 0) << "pad of row " << r;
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
    ASSERT_TRUE(image.Load(WriteFile("header.bmp", file).c_str()).Ok());
    ASSERT_TRUE(image.ConvertTo24Bit().Ok());
    EXPECT_EQ(image.BiBitCount(), 24);
    EXPECT_EQ(image.BiPlanes(), 1);
    // With no table left the colour count falls to 0, while the important-colour count set above
    // is kept.
    EXPECT_EQ(image.BiClrUsed(), 0u);
    EXPECT_EQ(image.BiClrImportant(), 12u);
    // 5 pixels take 15 bytes plus 1 pad, 16 per row, times 7 rows: 112.
    EXPECT_EQ(image.BiSizeImage(), 112u);
    EXPECT_EQ(image.PixelDataSize(), 112u);
    EXPECT_EQ(image.BiSize(), 40u);
    // Only the 14-byte file header and the 40-byte info header precede the rows: 54, and 54 + 112
    // gives the file size 166.
    EXPECT_EQ(image.PixelOffset(), 54u);
    EXPECT_EQ(image.BfOffBits(), 54u);
    EXPECT_EQ(image.BfSize(), 166u);
    EXPECT_EQ(image.PaletteCount(), 0);
    EXPECT_EQ(image.ColourTable(), nullptr);
    EXPECT_EQ(image.BiWidth(), 5);
    EXPECT_EQ(image.BiHeight(), 7);
    EXPECT_EQ(image.BiXPelsPerMeter(), 2835);
    // Still loaded until the owner releases it; the file's bytes are given back.
    EXPECT_TRUE(image.IsLoaded());
    EXPECT_FALSE(image.HoldsFile());
    // The planes keep the colours.
    EXPECT_EQ(PaletteEntry(image, 9), EntryColour(9));
}

TEST(BitmapConvert, LeavesPicturesWithoutColourTableOrAlreadyConverted) {
    BitmapImage deep;
    ASSERT_TRUE(deep.Load(WriteFile("deep.bmp", MakeBmp(24, 3, 3, [](int, int) { return 5u; })).c_str()).Ok());
    EXPECT_TRUE(deep.ConvertTo24Bit().Ok());
    // A 24-bit picture has no table to apply: conversion reports Ok without rows of its own, and
    // its rows stay 9 bytes padded to 12.
    EXPECT_EQ(deep.Pixels(), nullptr);
    EXPECT_EQ(deep.RowSize(), 12);

    BitmapImage twice;
    ASSERT_TRUE(twice.Load(WriteFile("twice.bmp", MakeBmp(4, 3, 3, [](int x, int) { return x; })).c_str()).Ok());
    EXPECT_TRUE(twice.ConvertTo24Bit().Ok());
    const uint8_t* first = twice.Pixels();
    // Copied before the second call, so the comparison would catch any rewrite made in place.
    Bytes before(first, first + twice.BiSizeImage());
    EXPECT_TRUE(twice.ConvertTo24Bit().Ok());
    EXPECT_EQ(twice.Pixels(), first);
    EXPECT_EQ(Bytes(twice.Pixels(), twice.Pixels() + twice.BiSizeImage()), before);

    // An image that never loaded converts as Ok with nothing made.
    BitmapImage never;
    EXPECT_TRUE(never.ConvertTo24Bit().Ok());
    EXPECT_EQ(never.Pixels(), nullptr);
}

TEST(BitmapConvert, UnusableHeadersAreRefusedAndNothingChanges) {
    struct Case {
        const char* label;
        size_t field;
        uint32_t value;
        const char* reason;
    };
    // 1078 is 54 header bytes plus 256 table entries of 4 bytes, so the file size leaves 63 bytes,
    // 9 for each of 7 rows, while a classic 8-bit row of width 5 is stored in 8. INT32_MIN has no
    // positive int32 counterpart, and the compression cases pair a method with a depth it does not
    // fit.
    const Case cases[] = {
        {"embedded JPEG", BI_COMPRESSION, 4, "an embedded JPEG picture"},
        {"embedded PNG", BI_COMPRESSION, 5, "an embedded PNG picture"},
        {"run-length rows of 4 bits at 8", BI_COMPRESSION, 2, "run-length rows of the wrong depth"},
        {"bit fields at 8 bits", BI_COMPRESSION, 3, "colour masks at a depth other than 16 or 32 bits"},
        {"width 0", BI_WIDTH, 0, "unusable header"},
        {"top-down, width 0", BI_WIDTH, 0, "no width or height"},
        {"height INT32_MIN", BI_HEIGHT, 0x80000000, "no width or height"},
        {"rows of 9 bytes by the file size", BF_SIZE, 1078 + 7 * 9, "unusable header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes file = MakeBmp(8, 5, 7, [](int x, int r) { return x + r; });
        // rfind from position 0 matches only the prefix.
        if (std::string(c.label).rfind("top-down", 0) == 0) {
            // A negative height marks top-down rows; -7 keeps the 7 rows.
            Put32(file, BI_HEIGHT, static_cast<uint32_t>(-7));
        }
        Put32(file, c.field, c.value);
        BitmapImage image;
        ASSERT_TRUE(image.Load(WriteFile("unusable.bmp", file).c_str()).Ok());
        // Recorded so the refusal can be shown to leave the loaded bytes as they were.
        const size_t held = image.HeldBytes();
        const BitmapResult converted = image.ConvertTo24Bit();
        EXPECT_EQ(converted.status, BitmapStatus::Unusable);
        EXPECT_STREQ(converted.reason, c.reason);
        EXPECT_EQ(image.Pixels(), nullptr);
        EXPECT_EQ(image.BiBitCount(), 8);
        EXPECT_EQ(image.PaletteCount(), 256);
        EXPECT_EQ(image.HeldBytes(), held);
    }
}
