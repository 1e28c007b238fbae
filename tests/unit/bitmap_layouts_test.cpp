// BitmapImage on the layouts it converts to 24 bits before joining: top-down
// rows, RLE8 and RLE4, bit fields at 16 and 32 bits, OS/2 headers. Each file
// is made here, and the pixels it must give follow from how it was made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

// Loads bytes and converts them; the converted image must be a classic
// 24-bit picture of width x height.
void LoadConverted(BitmapImage& image, const Bytes& bytes, int width, int height) {
    // Every call rewrites the same file name.
    ASSERT_TRUE(image.Load(WriteFile("layout.bmp", bytes).c_str()).Ok());
    // Every layout tried here is stored in some form other than the joined one until it is
    // converted.
    EXPECT_FALSE(image.StoredAsJoined());
    const BitmapResult converted = image.ConvertTo24Bit();
    ASSERT_TRUE(converted.Ok()) << converted.reason;
    ASSERT_NE(image.Pixels(), nullptr);
    EXPECT_TRUE(image.StoredAsJoined());
    EXPECT_FALSE(image.HoldsFile());
    EXPECT_EQ(image.BiWidth(), width);
    EXPECT_EQ(image.BiHeight(), height);
    EXPECT_EQ(image.BiBitCount(), 24);
    EXPECT_EQ(image.BiCompression(), 0u);
    EXPECT_EQ(image.BiSize(), 40u);
    // Converted rows rounded up to four bytes: width 13 gives 39, stored in 40.
    const uint32_t line = (3 * width + 3) / 4 * 4;
    EXPECT_EQ(image.RowSize(), static_cast<int32_t>(line));
    EXPECT_EQ(image.BiSizeImage(), line * height);
    EXPECT_EQ(image.HeldBytes(), line * height);
    for (int r = 0; r < height; ++r) {
        for (uint32_t p = 3 * width; p < line; ++p) {
            ASSERT_EQ(image.Pixels()[r * line + p], 0) << "pad of row " << r;
        }
    }
}

// The colour of a stored 16- or 32-bit pixel through masks (red, green, blue).
Colour MaskedColour(uint32_t pixel, const std::vector<uint32_t>& masks) {
    // Every mask given must be non-zero: the search for its lowest set bit ends only at a set bit.
    uint8_t levels[3];
    for (int c = 0; c < 3; ++c) {
        uint32_t mask = masks[c];
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        int bits = 0;
        // The bound keeps the shift below 32 for masks reaching bit 31: 0xFFFF0000 gives shift 16
        // and 16 bits.
        while (bits + shift < 32 && ((mask >> (shift + bits)) & 1) != 0) {
            ++bits;
        }
        // For green 0x07E0 and pixel 0xFFFF, shift 5 and 6 bits give 63, which Scaled turns into
        // 255.
        levels[c] = Scaled((pixel & mask) >> shift, bits);
    }
    // Colour takes blue first, the stored byte order: in the strip test below the all-blue 5-6-5
    // pixel 0x001F is Colour{255, 0, 0}.
    return Colour{levels[2], levels[1], levels[0]};
}

// Index rows of a run-length picture, bottom row first.
using IndexRows = std::vector<std::vector<unsigned>>;

}  // namespace

TEST(BitmapLayouts, TopDownRowsGiveThePicturesOfTheirBottomUpFiles) {
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        for (int width : {1, 3, 5, 8, 13}) {
            SCOPED_TRACE(::testing::Message() << depth << "-bit, width " << width);
            const int height = 4;
            auto value = [&](int x, int r) {
                // Seeding with depth + width gives each combination its own pattern.
                const uint32_t v = Pattern(x, r, depth + width);
                // Depth 32 keeps the whole value, since 1u << 32 is undefined.
                return depth < 32 ? v % (1u << depth) : v;
            };
            const Bytes rows = PackRows(depth, width, height, value);
            const Bytes bottomUp = MakeBmp(depth, width, height, rows);
            // The top-down file stores the rows in reverse order, so with the negative height
            // below it describes the same picture as the bottom-up one.
            Bytes topDown = MakeBmp(depth, width, height, FlipRows(rows, height));
            Put32(topDown, BI_HEIGHT, static_cast<uint32_t>(-height));

            BitmapImage image;
            LoadConverted(image, topDown, width, height);
            for (int r = 0; r < height; ++r) {
                for (int x = 0; x < width; ++x) {
                    // A 32-bit pixel shows its low 24 bits.
                    Colour expected = ExpectedColour(depth, value(x, r) & 0xFFFFFF);
                    if (depth == 16) {
                        // An uncompressed 16-bit pixel is read as 5-5-5, red in bits 10 to 14.
                        expected = MaskedColour(value(x, r), {0x7C00, 0x03E0, 0x001F});
                    }
                    ASSERT_EQ(HeldPixel(image, x, r), expected) << x << "," << r;
                }
            }
            // Classic 16- and 32-bit files join unconverted at their own depth, as a test below
            // shows, so only at these depths would both joins write the same bytes.
            if (depth <= 8 || depth == 24) {
                // Joined alone, the same picture as the bottom-up file's.
                BitmapImage classic;
                ASSERT_TRUE(classic.Load(WriteFile("classic.bmp", bottomUp).c_str()).Ok());
                BitmapImage fromClassic;
                BitmapImage fromTopDown;
                ASSERT_TRUE(fromClassic.AppendRight(classic).Ok());
                ASSERT_TRUE(fromTopDown.AppendRight(image).Ok());
                EXPECT_EQ(WrittenBytes(fromTopDown), WrittenBytes(fromClassic));
            }
        }
    }
}

TEST(BitmapLayouts, RunLengthEscapesPlaceTheirPixels) {
    struct Case {
        const char* label;
        int depth, width, height;
        Bytes data;
        IndexRows expected;  // bottom row first; pixels no run reaches are 0
    };
    // First case: 4 x 7 fills the bottom row, 0 0 ends the line, 2 x 9 and 2 x 3 fill the next, 0
    // 1 ends the picture. An absolute run 0 n copies n indexes padded to an even byte count: 5, 6,
    // 7 then a 0. Delta 0 2 2 1 moves 2 right and 1 up from x = 1, so 6 lands at x = 3 of row 1.
    // RLE4 runs alternate the high and low nibble: 0x3A gives 3, 10, 3, 10, 3.
    const Case cases[] = {
        {"RLE8 runs and ends of line", 8, 4, 2, {4, 7, 0, 0, 2, 9, 2, 3, 0, 1}, {{7, 7, 7, 7}, {9, 9, 3, 3}}},
        {"RLE8 absolute run of odd length, padded", 8, 4, 2, {0, 3, 5, 6, 7, 0, 1, 8, 0, 0, 4, 2, 0, 1},
         {{5, 6, 7, 8}, {2, 2, 2, 2}}},
        {"RLE8 absolute run of even length", 8, 4, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {{1, 2, 3, 4}}},
        {"RLE8 delta skips pixels, left at 0", 8, 4, 3, {1, 5, 0, 2, 2, 1, 1, 6, 0, 1}, {{5, 0, 0, 0}, {0, 0, 0, 6}, {0, 0, 0, 0}}},
        {"RLE8 end of picture leaves the rest at 0", 8, 3, 2, {2, 4, 0, 1, 9, 9}, {{4, 4, 0}, {0, 0, 0}}},
        {"RLE8 run past the row's end stops there", 8, 3, 2, {9, 4, 0, 0, 1, 2, 0, 1}, {{4, 4, 4}, {2, 0, 0}}},
        {"RLE8 absolute run past the row's end", 8, 2, 2, {0, 3, 1, 2, 3, 0, 0, 0, 1, 4, 0, 1}, {{1, 2}, {4, 0}}},
        {"RLE8 run after the row's end is dropped", 8, 2, 2, {2, 1, 3, 2, 0, 0, 1, 3, 0, 1}, {{1, 1}, {3, 0}}},
        {"RLE8 delta past the top ends the picture", 8, 2, 2, {1, 1, 0, 2, 0, 9, 5, 5}, {{1, 0}, {0, 0}}},
        {"RLE8 without the end of the picture after the last row", 8, 2, 2, {2, 1, 0, 0, 2, 2}, {{1, 1}, {2, 2}}},
        {"RLE8 last row ended by an end of line", 8, 2, 2, {2, 1, 0, 0, 1, 2, 0, 0}, {{1, 1}, {2, 0}}},
        {"RLE4 runs alternate their two indexes", 4, 5, 1, {5, 0x3A, 0, 1}, {{3, 10, 3, 10, 3}}},
        {"RLE4 absolute run of odd length, padded", 4, 5, 2, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 5, 0x77, 0, 1},
         {{1, 2, 3, 4, 5}, {7, 7, 7, 7, 7}}},
        {"RLE4 absolute run of 4: two bytes, no pad", 4, 4, 2, {0, 4, 0x9A, 0xBC, 0, 0, 2, 0xF0, 0, 1},
         {{9, 10, 11, 12}, {15, 0, 0, 0}}},
        {"RLE4 absolute run of 3: two bytes, no pad", 4, 4, 1, {0, 3, 0xDE, 0xF0, 1, 0x10, 0, 1}, {{13, 14, 15, 1}}},
        {"RLE4 delta and an unset pixel", 4, 3, 2, {1, 0x20, 0, 2, 1, 1, 1, 0x50, 0, 1}, {{2, 0, 0}, {0, 0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Compression 1 for 8-bit runs and 2 for 4-bit; the size field is the run data's length
        // and the table has every entry of the depth.
        const Bytes file = Assemble(WindowsInfo(40, c.width, c.height, c.depth, c.depth == 8 ? 1 : 2,
                                                static_cast<uint32_t>(c.data.size())),
                                    c.data, EntryTable(1 << c.depth));
        BitmapImage image;
        LoadConverted(image, file, c.width, c.height);
        for (int r = 0; r < c.height; ++r) {
            for (int x = 0; x < c.width; ++x) {
                ASSERT_EQ(HeldPixel(image, x, r), EntryColour(c.expected[r][x])) << x << "," << r;
            }
        }
    }
}

TEST(BitmapLayouts, RunLengthRowsDoNotOutgrowTheirBudget) {
    // 1080 bytes of RLE8 may ask for 1 x 1 or 65535 x 65535 pixels: only what
    // DecodeBudget allows is ever decoded, and more is refused before any
    // memory is taken for it.
    struct Case {
        int32_t width, height;
        bool decoded;
    };
    // The 1080-byte file's budget equals MAX_IMAGE_SIZE, and DecodeBudget(UINT64_MAX) staying
    // UINT64_MAX shows the budget does not wrap.
    const uint64_t budget = DecodeBudget(1078 + 2);
    EXPECT_EQ(budget, static_cast<uint64_t>(MAX_IMAGE_SIZE));
    EXPECT_EQ(DecodeBudget(10000), 240000u);
    EXPECT_EQ(DecodeBudget(UINT64_MAX), UINT64_MAX);
    // 2000 x 10 needs 6000 x 10 = 60000 converted bytes and is decoded, 2000 x 11 needs 66000 and
    // is not, so the budget lies between.
    const Case cases[] = {{1, 1, true}, {2000, 10, true}, {2000, 11, false}, {30000, 2000, false}, {65535, 65535, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // Data 0 1 ends the picture at once, so every case is 1080 bytes whatever size its header
        // claims.
        const Bytes file = Assemble(WindowsInfo(40, c.width, c.height, 8, 1, 2), {0, 1}, EntryTable(256));
        ASSERT_EQ(file.size(), 1080u);
        // Converted 24-bit row bytes padded to four, times the height.
        const uint64_t rows = (3 * static_cast<uint64_t>(c.width) + 3) / 4 * 4 * c.height;
        ASSERT_EQ(rows <= budget, c.decoded);
        BitmapImage piece;
        ASSERT_TRUE(piece.Load(WriteFile("budget.bmp", file).c_str()).Ok());
        const BitmapResult converted = piece.ConvertTo24Bit();
        EXPECT_EQ(converted.Ok(), c.decoded);
        // Holds for refused pictures too: no buffer for the whole picture is taken.
        EXPECT_LE(piece.HeldBytes(), budget);
        BitmapImage result;
        const BitmapResult joined = result.AppendRight(piece);
        if (c.decoded) {
            EXPECT_TRUE(joined.Ok());
        } else {
            // A picture over its budget fails conversion as Unusable, yet the join reports
            // TooLarge with the converted size and leaves both images holding nothing.
            EXPECT_EQ(converted.status, BitmapStatus::Unusable);
            EXPECT_EQ(joined.status, BitmapStatus::TooLarge);
            EXPECT_EQ(joined.size, rows);
            EXPECT_EQ(piece.HeldBytes(), 0u);
            EXPECT_EQ(result.HeldBytes(), 0u);
        }
    }
}

TEST(BitmapLayouts, SecondPicturesAreMeasuredBeforeTheyAreDecoded) {
    // A strip of 1000 pixels at a height of 16, then run-length rows that
    // would take it past MAX_IMAGE_SIZE: refused as TooLarge with the joined
    // size, whatever the budget of the run-length file.
    BitmapImage result;
    BitmapImage first;
    // 1000 pixels at 24 bits, 3000 bytes a row, 16 rows high.
    ASSERT_TRUE(first.Load(WriteFile("first.bmp", MakeBmp(24, 1000, 16, [](int, int) { return 7u; })).c_str()).Ok());
    ASSERT_TRUE(result.AppendRight(first).Ok());
    Bytes runs;
    for (int r = 0; r < 16; ++r) {
        // Runs of 200 and 166 pixels, 366 in all, then an end of line; with the 1000 already
        // joined, 1366 pixels make rows of 4100 bytes, 65600 over 16 rows.
        runs.insert(runs.end(), {200, 1, 166, 2, 0, 0});
    }
    BitmapImage piece;
    ASSERT_TRUE(piece.Load(WriteFile("runs.bmp", Assemble(WindowsInfo(40, 366, 16, 8, 1, 0), runs,
                                                           EntryTable(256))).c_str()).Ok());
    const BitmapResult joined = result.AppendRight(piece);
    EXPECT_EQ(joined.status, BitmapStatus::TooLarge);
    EXPECT_EQ(joined.size, 65600u);
    // The piece is released without its runs being decoded.
    EXPECT_EQ(piece.HeldBytes(), 0u);
}

TEST(BitmapLayouts, BitFieldsScaleEachChannelTo8Bits) {
    struct Case {
        const char* label;
        int depth;
        std::vector<uint32_t> masks;  // red, green, blue, alpha
        uint32_t compression;
        uint32_t header;
    };
    // Compression 3 takes three masks and 6 a fourth for alpha; after a 40-byte header the masks
    // follow as separate fields, while the longer headers get them through WindowsInfo.
    const Case cases[] = {
        {"5-6-5 after a 40-byte header", 16, {0xF800, 0x07E0, 0x001F}, 3, 40},
        {"5-5-5 after a 40-byte header", 16, {0x7C00, 0x03E0, 0x001F}, 3, 40},
        {"1-5-5-5 with alpha after a 40-byte header", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 6, 40},
        {"4-4-4-4 in a V5 header", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 3, 124},
        {"5-6-5 in a V2 header", 16, {0xF800, 0x07E0, 0x001F}, 3, 52},
        {"3-3-2 in a V3 header", 16, {0x00E0, 0x001C, 0x0003}, 3, 56},
        {"blue in the high bits", 16, {0x001F, 0x07E0, 0xF800}, 3, 40},
        {"8-8-8 after a 40-byte header", 32, {0xFF0000, 0x00FF00, 0x0000FF}, 3, 40},
        {"8-8-8-8 in a V4 header", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 3, 108},
        {"8-8-8-8 with alpha first, BI_ALPHABITFIELDS", 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, 6, 40},
        {"10-10-10-2 in a V5 header", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 3, 124},
        {"16-bit channels", 32, {0xFFFF0000, 0x0000FF00, 0x000000FF}, 3, 40},
        {"channels of one bit", 32, {0x4, 0x2, 0x1}, 3, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int width = 7;
        const int height = 3;
        auto value = [&](int x, int r) {
            const uint32_t v = Pattern(x, r, 11);
            // 16-bit pixels keep only the low 16 bits of the pattern.
            return c.depth == 16 ? v & 0xFFFF : v;
        };
        const Bytes rows = PackRows(c.depth, width, height, value);
        Bytes between;
        if (c.header == 40) {
            // The alpha slot gets 0 when the case lists fewer masks.
            for (size_t i = 0; i < (c.compression == 6 ? 4u : 3u); ++i) {
                Bytes m = Fields({{4, i < c.masks.size() ? c.masks[i] : 0}});
                between.insert(between.end(), m.begin(), m.end());
            }
        }
        const Bytes file = Assemble(WindowsInfo(c.header, width, height, c.depth, c.compression,
                                                static_cast<uint32_t>(rows.size()), c.masks),
                                    rows, {}, between);
        BitmapImage image;
        LoadConverted(image, file, width, height);
        for (int r = 0; r < height; ++r) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(HeldPixel(image, x, r), MaskedColour(value(x, r), c.masks)) << x << "," << r;
            }
        }
    }
}

TEST(BitmapLayouts, FiveBitAndSixBitChannelsScaleAsPillowReadsThem) {
    // Pillow reads a 5-bit channel v as v * 255 / 31 rounded down (0, 8, 16,
    // 24, 32, 41, ...) and a 6-bit one as v * 255 / 63 (0, 4, 8, ..., 85, ...).
    const uint8_t five[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,  90,  98,  106, 115, 123,
                              131, 139, 148, 156, 164, 172, 180, 189, 197, 205, 213, 222, 230, 238, 246, 255};
    for (uint32_t v = 0; v < 32; ++v) {
        // Example: v = 5 gives 5 * 255 / 31 = 41.1, kept as 41.
        EXPECT_EQ(Scaled(v, 5), five[v]) << v;
    }
    // 21 * 255 / 63 is exactly 85, and 1 * 255 / 63 = 4.05 rounds down to 4.
    EXPECT_EQ(Scaled(21, 6), 85);
    EXPECT_EQ(Scaled(1, 6), 4);
    EXPECT_EQ(Scaled(63, 6), 255);
    // A 5-6-5 row of every 5-bit level.
    Bytes rows;
    for (uint32_t v = 0; v < 32; ++v) {
        // Red v, green 2v on its 6 bits, blue 31 - v: for v = 1, 2048 + 64 + 30 = 2142.
        const uint32_t pixel = v << 11 | (2 * v) << 5 | (31 - v);
        // Low byte first, as the file stores 16-bit pixels.
        rows.push_back(static_cast<uint8_t>(pixel));
        rows.push_back(static_cast<uint8_t>(pixel >> 8));
    }
    Bytes masks = Fields({{4, 0xF800}, {4, 0x07E0}, {4, 0x001F}});
    BitmapImage image;
    // 32 pixels of 2 bytes give the 64-byte size, already a multiple of four.
    LoadConverted(image, Assemble(WindowsInfo(40, 32, 1, 16, 3, 64), rows, {}, masks), 32, 1);
    for (int v = 0; v < 32; ++v) {
        // Blue first: five[31 - v] is the blue level and five[v] the red one.
        EXPECT_EQ(HeldPixel(image, v, 0), (Colour{five[31 - v], Scaled(2 * v, 6), five[v]})) << v;
    }
}

TEST(BitmapLayouts, Os2HeadersGiveThePicturesOfTheirWindowsFiles) {
    for (int depth : {1, 4, 8, 24}) {
        for (uint32_t header : {12u, 16u, 64u}) {
            SCOPED_TRACE(::testing::Message() << depth << "-bit, " << header << "-byte header");
            const int width = 9;
            const int height = 5;
            // At 24 bits the pattern is cut to 24 bits.
            auto value = [&](int x, int r) { return Pattern(x, r, depth) % (depth < 24 ? 1u << depth : 0x1000000u); };
            const Bytes rows = PackRows(depth, width, height, value);
            const Bytes info = header == 12 ? Os2CoreInfo(width, height, depth) : Os2Info(header, width, height, depth);
            // Table entries take 3 bytes after the 12-byte header and 4 after the others; 24-bit
            // pictures have no table.
            const Bytes table = depth <= 8 ? EntryTable(1 << depth, header == 12 ? 3 : 4) : Bytes{};
            BitmapImage image;
            LoadConverted(image, Assemble(info, rows, table), width, height);
            for (int r = 0; r < height; ++r) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(HeldPixel(image, x, r), ExpectedColour(depth, value(x, r))) << x << "," << r;
                }
            }
        }
    }
}

TEST(BitmapLayouts, Os2CoreTableCutShortByTheRowsOffset) {
    // Two 3-byte entries for a 4-bit picture: the rows begin right after them.
    const Bytes rows = PackRows(4, 3, 2, [](int x, int r) { return static_cast<uint32_t>((x + r) % 2); });
    const Bytes file = Assemble(Os2CoreInfo(3, 2, 4), rows, EntryTable(2, 3));
    BitmapImage image;
    ASSERT_TRUE(image.Load(WriteFile("os2_short.bmp", file).c_str()).Ok());
    // The table holds only the 2 entries before the rows, not the 16 a 4-bit picture could use.
    EXPECT_EQ(image.PaletteCount(), 2);
    // 14 + 12 header bytes, then two entries of 3 bytes.
    EXPECT_EQ(image.PixelOffset(), 26u + 6u);
    LoadConverted(image, file, 3, 2);
    // (1 + 0) % 2 = 1 in row 0 and (1 + 1) % 2 = 0 in row 1.
    EXPECT_EQ(HeldPixel(image, 1, 0), EntryColour(1));
    EXPECT_EQ(HeldPixel(image, 1, 1), EntryColour(0));
}

TEST(BitmapLayouts, ClassicPicturesStayAsTheyAreStored) {
    // BI_RGB rows, bottom-up, under any Windows header: joined at 16 and 32
    // bits as before, not converted.
    for (uint32_t header : {40u, 108u, 124u}) {
        for (int depth : {16, 32}) {
            SCOPED_TRACE(::testing::Message() << depth << "-bit, " << header << "-byte header");
            const Bytes rows = PackRows(depth, 3, 2, [](int x, int r) { return Pattern(x, r, 5); });
            BitmapImage piece;
            ASSERT_TRUE(piece.Load(WriteFile("classic.bmp", Assemble(WindowsInfo(header, 3, 2, depth, 0,
                                                                                 static_cast<uint32_t>(rows.size())),
                                                                     rows)).c_str()).Ok());
            // Classic rows are already in the joined form before any conversion.
            EXPECT_TRUE(piece.StoredAsJoined());
            BitmapImage result;
            ASSERT_TRUE(result.AppendRight(piece).Ok());
            EXPECT_EQ(result.BiBitCount(), depth);
            // The joined pixels equal the stored rows byte for byte, pad included.
            EXPECT_EQ(Bytes(result.Pixels(), result.Pixels() + result.PixelBytes()), rows);
        }
    }
}

TEST(BitmapLayouts, EveryLayoutJoinsIntoOneStrip) {
    // One 24-bit strip from a classic 8-bit picture, RLE8, RLE4, top-down
    // rows, 5-6-5 bit fields and an OS/2 1.x picture, all 2 rows high.
    std::vector<Bytes> files;
    std::vector<std::vector<Colour>> expected;  // per file: bottom row, then top row
    // Bottom row entries 0 and 1, top row 2 and 3.
    files.push_back(MakeBmp(8, 2, 2, [](int x, int r) { return static_cast<uint32_t>(x + 2 * r); }));
    expected.push_back({EntryColour(0), EntryColour(1), EntryColour(2), EntryColour(3)});
    // RLE8, 3 wide: 3 x 9, end of line, 3 x 8, end of picture.
    files.push_back(Assemble(WindowsInfo(40, 3, 2, 8, 1, 0), {3, 9, 0, 0, 3, 8, 0, 1}, EntryTable(256)));
    expected.push_back({EntryColour(9), EntryColour(9), EntryColour(9), EntryColour(8), EntryColour(8),
                        EntryColour(8)});
    // One pixel of 5 from the high nibble of 0x50, then the end of picture leaves the top row at
    // 0.
    files.push_back(Assemble(WindowsInfo(40, 1, 2, 4, 2, 0), {1, 0x50, 0, 1}, EntryTable(16)));
    expected.push_back({EntryColour(5), EntryColour(0)});
    // Rows of one 24-bit pixel and a pad byte, flipped for the negative height below.
    Bytes topDown = MakeBmp(24, 1, 2, FlipRows({1, 2, 3, 0, 4, 5, 6, 0}, 2));
    Put32(topDown, BI_HEIGHT, static_cast<uint32_t>(-2));
    files.push_back(topDown);
    expected.push_back({Colour{1, 2, 3}, Colour{4, 5, 6}});
    // 0xFFFF (white) in the bottom row and 0x001F (blue) in the top one, each row 2 bytes and 2
    // pad.
    files.push_back(Assemble(WindowsInfo(40, 1, 2, 16, 3, 8), {0xFF, 0xFF, 0, 0, 0x1F, 0, 0, 0}, {},
                             Fields({{4, 0xF800}, {4, 0x07E0}, {4, 0x001F}})));
    expected.push_back({Colour{255, 255, 255}, Colour{255, 0, 0}});
    // The high bit of 0x80 gives the bottom pixel entry 1; the top row's zero bytes give entry 0.
    files.push_back(Assemble(Os2CoreInfo(1, 2, 1), {0x80, 0, 0, 0, 0, 0, 0, 0}, EntryTable(2, 3)));
    expected.push_back({EntryColour(1), EntryColour(0)});

    BitmapImage result;
    for (size_t i = 0; i < files.size(); ++i) {
        BitmapImage piece;
        ASSERT_TRUE(piece.Load(WriteFile("strip_" + std::to_string(i) + ".bmp", files[i]).c_str()).Ok());
        const BitmapResult joined = result.AppendRight(piece);
        ASSERT_TRUE(joined.Ok()) << i << ": " << joined.reason;
    }
    // 2 + 3 + 1 + 1 + 1 + 1 = 9 pixels.
    ASSERT_EQ(result.BiWidth(), 9);
    ASSERT_EQ(result.BiBitCount(), 24);
    int x0 = 0;
    for (const std::vector<Colour>& colours : expected) {
        // Two rows per file, so half the colours make one row.
        const int width = static_cast<int>(colours.size()) / 2;
        for (int r = 0; r < 2; ++r) {
            for (int x = 0; x < width; ++x) {
                EXPECT_EQ(HeldPixel(result, x0 + x, r), colours[r * width + x]) << "x " << x0 + x << " row " << r;
            }
        }
        x0 += width;
    }
}

TEST(BitmapLayouts, UnusableLayoutsLoadAndAreRefusedWithTheirReason) {
    struct Case {
        const char* label;
        Bytes bytes;
        const char* reason;
    };
    // 2 x 2 pictures at 16 bits with 8 bytes of rows; only compression 6 carries the fourth, alpha
    // mask.
    auto withMasks = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t compression) {
        return Assemble(WindowsInfo(40, 2, 2, 16, compression, 8), Bytes(8, 0), {},
                        compression == 6 ? Fields({{4, r}, {4, g}, {4, b}, {4, a}}) : Fields({{4, r}, {4, g}, {4, b}}));
    };
    // 0x0FE0 and 0xF800 both hold bit 11, alpha 0x0010 lies inside blue 0x001F, 0x0015 sets bits
    // 0, 2 and 4, and 0x1F0000 reaches past 16 bits. The cut RLE8 data ends on an escape byte
    // without its second byte; the last case needs 2 rows of 8 bytes, 6 plus 2 pad, but has 15.
    const Case cases[] = {
        {"embedded JPEG", Assemble(WindowsInfo(40, 2, 2, 24, 4, 16), Bytes(16, 0)), "an embedded JPEG picture"},
        {"embedded PNG", Assemble(WindowsInfo(40, 2, 2, 24, 5, 16), Bytes(16, 0)), "an embedded PNG picture"},
        {"compression 9", Assemble(WindowsInfo(40, 2, 2, 24, 9, 16), Bytes(16, 0)), "unknown compression"},
        {"OS/2 Huffman", Assemble(Os2Info(64, 2, 2, 1, 3), Bytes(8, 0), EntryTable(2)), "OS/2 Huffman-coded rows"},
        {"OS/2 RLE24", Assemble(Os2Info(64, 2, 2, 24, 4), Bytes(16, 0)), "OS/2 RLE24 rows"},
        {"masks of zero", withMasks(0, 0, 0, 0, 3), "a colour mask of 0"},
        {"overlapping masks", withMasks(0xF800, 0x0FE0, 0x001F, 0, 3), "colour masks that overlap"},
        {"alpha over blue", withMasks(0xF800, 0x07C0, 0x001F, 0x0010, 6), "colour masks that overlap"},
        {"a mask of two runs", withMasks(0xF800, 0x07E0, 0x0015, 0, 3), "a colour mask that is not one run of bits"},
        {"a mask past the pixel", withMasks(0x1F0000, 0x07E0, 0x001F, 0, 3), "a colour mask wider than the pixel"},
        {"bit fields at 24 bits",
         Assemble(WindowsInfo(40, 2, 2, 24, 3, 16), Bytes(16, 0), {}, Fields({{4, 0xFF0000}, {4, 0xFF00}, {4, 0xFF}})),
         "colour masks at a depth other than 16 or 32 bits"},
        {"RLE8 top-down", Assemble(WindowsInfo(40, 2, -2, 8, 1, 2), {0, 1}, EntryTable(256)),
         "run-length rows stored top-down"},
        {"RLE4 at 8 bits", Assemble(WindowsInfo(40, 2, 2, 8, 2, 2), {0, 1}, EntryTable(256)),
         "run-length rows of the wrong depth"},
        {"RLE8 cut", Assemble(WindowsInfo(40, 2, 2, 8, 1, 2), {2, 1, 0}, EntryTable(256)),
         "run-length data ends before the picture"},
        {"top-down rows past the end", Assemble(WindowsInfo(40, 2, -2, 24, 0, 16), Bytes(15, 0)),
         "rows beyond the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BitmapImage piece;
        ASSERT_TRUE(piece.Load(WriteFile("unusable.bmp", c.bytes).c_str()).Ok());
        const size_t held = piece.HeldBytes();
        BitmapImage result;
        const BitmapResult joined = result.AppendRight(piece);
        EXPECT_EQ(joined.status, BitmapStatus::Unusable);
        EXPECT_STREQ(joined.reason, c.reason);
        // The refused join leaves the result holding nothing.
        EXPECT_EQ(result.HeldBytes(), 0u);
        EXPECT_EQ(piece.HeldBytes(), held);
        // A refused layout stays as it was loaded, file bytes included.
        EXPECT_TRUE(piece.HoldsFile());
    }
}
