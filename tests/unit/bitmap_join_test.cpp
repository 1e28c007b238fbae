// BitmapImage::AppendRight: joining pictures side by side under the size limit.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

// seed chooses the pixel pattern and, through LoadPiece, the file name.
struct Piece {
    int depth, width, height, seed;
};

uint32_t PieceValue(const Piece& p, int x, int r) {
    uint32_t v = Pattern(x, r, p.seed);
    // 1u << 32 is undefined for a 32-bit unsigned, so depth 32 keeps the whole value; at 4 bits
    // the value is taken modulo 16.
    return p.depth < 32 ? v % (1u << p.depth) : v;
}

// Loads the piece into image from a file of its own.
void LoadPiece(BitmapImage& image, const Piece& p) {
    Bytes bytes = MakeBmp(p.depth, p.width, p.height, [&](int x, int r) { return PieceValue(p, x, r); });
    // Each seed gets its own file, so two pieces of one strip with the same seed would share it.
    std::string name = WriteFile("piece_" + std::to_string(p.seed) + ".bmp", bytes);
    ASSERT_TRUE(image.Load(name.c_str()).Ok());
}

// Appends each piece in turn, releasing it at once, as the strips do.
void Join(BitmapImage& result, const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
        BitmapImage piece;
        LoadPiece(piece, p);
        // The result is not checked here; tests read the result's header and rows afterwards, so
        // they must outlive the piece released here and destroyed at the end of the loop body.
        result.AppendRight(piece);
        piece.Release();
    }
}

// The 24-bit colour a piece shows at its pixel x of row r.
Colour PieceColour(const Piece& p, int x, int r) {
    uint32_t v = PieceValue(p, x, r);
    if (p.depth == 32) {
        // Only the low 24 bits of a 32-bit pixel are compared as colour.
        v &= 0xFFFFFF;
    }
    return ExpectedColour(p.depth, v);
}

void ExpectRefused(const BitmapResult& joined, const char* reason) {
    EXPECT_EQ(joined.status, BitmapStatus::Unusable);
    EXPECT_STREQ(joined.reason, reason);
    EXPECT_EQ(joined.size, 0u);
}

void ExpectUnchanged(const BitmapImage& result, const Bytes& before) {
    // Compares the whole written file, header and rows.
    EXPECT_EQ(WrittenBytes(result), before);
}

}  // namespace

TEST(BitmapJoin, HeaderFieldsGrowWithEachPiece) {
    struct Step {
        int32_t width, rowSize, rowPadding;
        uint32_t sizeImage, fileSize;
    };
    // Each 8-bit 5 x 7 piece joins at 24 bits: width 10 gives 30 row bytes plus 2 pad, 32, times 7
    // = 224, plus the 54 header bytes = 278.
    const Step steps[] = {{5, 16, 1, 112, 166}, {10, 32, 2, 224, 278}, {15, 48, 3, 336, 390}};
    BitmapImage result;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Join(result, {{8, 5, 7, i + 1}});
        EXPECT_EQ(result.BiWidth(), steps[i].width);
        EXPECT_EQ(result.RowSize(), steps[i].rowSize);
        EXPECT_EQ(result.RowPadding(), steps[i].rowPadding);
        EXPECT_EQ(result.RowDataBytes(), 3 * steps[i].width);
        EXPECT_EQ(result.BiSizeImage(), steps[i].sizeImage);
        EXPECT_EQ(result.PixelDataSize(), steps[i].sizeImage);
        EXPECT_EQ(result.BfSize(), steps[i].fileSize);
        EXPECT_EQ(result.BiHeight(), 7);
        EXPECT_EQ(result.BiBitCount(), 24);
        EXPECT_EQ(result.BfOffBits(), 54u);
        EXPECT_EQ(result.PixelOffset(), 54u);
        EXPECT_EQ(result.BiSize(), 40u);
        EXPECT_EQ(result.PaletteCount(), 0);
        // The result was built by joins, never loaded, and holds only its rows.
        EXPECT_FALSE(result.IsLoaded());
        EXPECT_FALSE(result.HoldsFile());
        EXPECT_EQ(result.BfType(), 0x4D42);
        EXPECT_EQ(result.HeldBytes(), steps[i].sizeImage);
    }
}

TEST(BitmapJoin, JoinedPixelsMatchEveryPiece) {
    const std::vector<std::vector<Piece>> strips = {
        {{8, 5, 7, 1}, {8, 5, 7, 2}, {8, 5, 7, 3}},
        {{8, 3, 4, 4}, {24, 5, 4, 5}, {1, 9, 4, 6}, {4, 3, 4, 7}},
        {{1, 1, 2, 8}, {1, 33, 2, 9}, {4, 7, 2, 10}, {8, 1, 2, 11}, {24, 2, 2, 12}},
        {{24, 7, 3, 13}, {24, 1, 3, 14}},
        {{16, 3, 5, 15}, {16, 2, 5, 16}},
        {{32, 3, 2, 17}, {32, 5, 2, 18}},
    };
    for (const auto& strip : strips) {
        SCOPED_TRACE(::testing::Message() << "strip of " << strip.size() << " from seed " << strip[0].seed);
        BitmapImage result;
        Join(result, strip);
        // Strips starting at 8 bits or less join as 24-bit; deeper strips keep the first piece's
        // depth.
        const int depth = strip[0].depth <= 8 ? 24 : strip[0].depth;
        const int bytesPerPixel = depth / 8;
        int width = 0;
        for (const Piece& p : strip) {
            width += p.width;
        }
        ASSERT_EQ(result.BiWidth(), width);
        ASSERT_EQ(result.BiBitCount(), depth);
        // Rounds up to four bytes: 15 pixels at 3 bytes give 45, stored in 48.
        const int line = (bytesPerPixel * width + 3) / 4 * 4;
        ASSERT_EQ(result.RowSize(), line);
        ASSERT_EQ(result.BiSizeImage(), static_cast<uint32_t>(line * strip[0].height));
        for (int r = 0; r < strip[0].height; ++r) {
            const uint8_t* row = result.Pixels() + r * line;
            int x0 = 0;
            for (const Piece& p : strip) {
                for (int x = 0; x < p.width; ++x) {
                    const uint8_t* px = row + bytesPerPixel * (x0 + x);
                    if (depth == 16) {
                        // 16-bit pixels are checked as their two little-endian stored bytes, not
                        // as colours.
                        ASSERT_EQ(px[0] | px[1] << 8, static_cast<int>(PieceValue(p, x, r)));
                    } else {
                        ASSERT_EQ((Colour{px[0], px[1], px[2]}), PieceColour(p, x, r)) << "piece " << p.seed << " x " << x;
                    }
                }
                x0 += p.width;
            }
            // Pad bytes after the last piece must be zero.
            for (int i = bytesPerPixel * width; i < line; ++i) {
                ASSERT_EQ(row[i], 0) << "pad of row " << r;
            }
        }
    }
}

TEST(BitmapJoin, RefusedPiecesLeaveTheResultAsItWas) {
    BitmapImage result;
    // After these joins the result is 24-bit, 9 pixels wide and 7 high; every piece below is tried
    // against it.
    Join(result, {{8, 5, 7, 1}, {24, 4, 7, 2}});
    const Bytes before = WrittenBytes(result);
    ASSERT_FALSE(before.empty());

    {
        SCOPED_TRACE("failed load");
        BitmapImage piece;
        // 100 bytes of one letter fail to load as a bitmap, and such a piece is refused as not
        // loaded.
        EXPECT_EQ(piece.Load(WriteFile("refused_mb.bmp", Bytes(100, 'M')).c_str()).status, BitmapStatus::NotBitmap);
        ExpectRefused(result.AppendRight(piece), "not loaded");
        ExpectUnchanged(result, before);
    }
    {
        SCOPED_TRACE("never loaded");
        BitmapImage piece;
        ExpectRefused(result.AppendRight(piece), "not loaded");
        ExpectUnchanged(result, before);
    }
    {
        SCOPED_TRACE("other height: not even converted");
        BitmapImage piece;
        LoadPiece(piece, {8, 5, 5, 3});
        // The height check comes before any conversion: the piece keeps 8 bits and its 256-entry
        // table.
        ExpectRefused(result.AppendRight(piece), "height differs");
        ExpectUnchanged(result, before);
        EXPECT_EQ(piece.Pixels(), nullptr);
        EXPECT_EQ(piece.BiBitCount(), 8);
        EXPECT_EQ(piece.PaletteCount(), 256);
    }
    {
        SCOPED_TRACE("other depth");
        BitmapImage piece;
        LoadPiece(piece, {16, 5, 7, 4});
        // A 16-bit piece stays unconverted, so it does not match the 24-bit result.
        ExpectRefused(result.AppendRight(piece), "depth differs");
        ExpectUnchanged(result, before);
    }
    {
        SCOPED_TRACE("itself");
        ExpectRefused(result.AppendRight(result), "the result itself");
        ExpectUnchanged(result, before);
    }
}

TEST(BitmapJoin, DeeperPicturesJoinUnconvertedAndKeepTheirDepth) {
    BitmapImage result;
    // 16-bit pieces join unconverted, 3 + 5 = 8 pixels wide.
    Join(result, {{16, 3, 4, 1}, {16, 5, 4, 2}});
    EXPECT_EQ(result.BiBitCount(), 16);
    EXPECT_EQ(result.BiWidth(), 8);
    const Bytes before = WrittenBytes(result);
    // Join ignores the refusals of the 24-bit and 8-bit pieces; only the unchanged file shows
    // them.
    Join(result, {{24, 3, 4, 3}});
    ExpectUnchanged(result, before);
    Join(result, {{8, 3, 4, 4}});
    ExpectUnchanged(result, before);
}

TEST(BitmapJoin, SourceIsConvertedInPlaceAndStaysLoaded) {
    BitmapImage result;
    BitmapImage piece;
    LoadPiece(piece, {4, 6, 3, 1});
    // Joining converts the piece itself to 24 bits; it gives back its file bytes but stays loaded.
    EXPECT_TRUE(result.AppendRight(piece).Ok());
    EXPECT_EQ(piece.BiBitCount(), 24);
    EXPECT_NE(piece.Pixels(), nullptr);
    EXPECT_FALSE(piece.HoldsFile());
    EXPECT_TRUE(piece.IsLoaded());
    EXPECT_EQ(result.BiWidth(), 6);
}

TEST(BitmapJoin, FirstPictureIsTakenWhateverItsSize) {
    BitmapImage result;
    Join(result, {{24, 2000, 16, 1}});
    // 2000 pixels at 3 bytes are 6000 bytes a row with no pad, times 16 = 96000, more than the
    // 65536 of the next test, yet the first picture is taken unchecked.
    EXPECT_EQ(result.BiSizeImage(), 96000u);
    EXPECT_EQ(result.BiWidth(), 2000);
}

TEST(BitmapJoin, ExactlyTheLimitPasses) {
    // Rows of 4096 bytes (1365 pixels and one pad byte) at a height of 16.
    BitmapImage result;
    // 1000 + 365 = 1365 pixels, 4095 bytes plus 1 pad = 4096, times 16 = 65536.
    Join(result, {{24, 1000, 16, 1}, {24, 365, 16, 2}});
    EXPECT_EQ(result.RowSize(), 4096);
    EXPECT_EQ(result.BiSizeImage(), 65536u);
    EXPECT_EQ(result.BiWidth(), 1365);
}

// Appends piece to result where the join is expected to go over the limit:
// what AppendRight returned, whether it tried to end the process, and what
// was written to standard output meanwhile (the engine writes nothing: the
// answer is its caller's).
struct OverTheLimit {
    BitmapResult joined;
    // Set only when ProcessEnded is thrown.
    bool ended;
    std::string out;
};

static OverTheLimit AppendOverTheLimit(BitmapImage& result, BitmapImage& piece) {
    // While hook lives, an attempt to end the process is expected to arrive as ProcessEnded,
    // caught below.
    ExitHookScope hook;
    // Starts as Ok with size 0, so a thrown ProcessEnded leaves joined without a refusal.
    OverTheLimit seen{{BitmapStatus::Ok, "", 0}, false, ""};
    ::testing::internal::CaptureStdout();
    try {
        seen.joined = result.AppendRight(piece);
    } catch (const ProcessEnded&) {
        seen.ended = true;
    }
    seen.out = ::testing::internal::GetCapturedStdout();
    return seen;
}

TEST(BitmapJoin, OverTheLimitIsTooLargeWithTheJoinedSize) {
    // Rows of 4100 bytes at a height of 16: 65600 bytes.
    BitmapImage result;
    Join(result, {{24, 1000, 16, 1}});
    BitmapImage piece;
    // 1000 + 366 = 1366 pixels at 3 bytes are 4098 bytes plus 2 pad.
    LoadPiece(piece, {24, 366, 16, 2});
    const OverTheLimit seen = AppendOverTheLimit(result, piece);
    EXPECT_FALSE(seen.ended);
    EXPECT_EQ(seen.out, "");
    EXPECT_EQ(seen.joined.status, BitmapStatus::TooLarge);
    // The size reported is that of the joined picture, not of the piece.
    EXPECT_EQ(seen.joined.size, 65600u);
    EXPECT_GT(seen.joined.size, static_cast<uint64_t>(MAX_IMAGE_SIZE));
    // Both images were released.
    EXPECT_EQ(result.HeldBytes(), 0u);
    EXPECT_EQ(result.Pixels(), nullptr);
    EXPECT_FALSE(piece.HoldsFile());
    EXPECT_EQ(piece.HeldBytes(), 0u);
}

TEST(BitmapJoin, FirstPictureOverTheLimitIsTooLargeAtTheNextJoin) {
    BitmapImage result;
    Join(result, {{24, 20000, 2, 1}});
    BitmapImage piece;
    LoadPiece(piece, {24, 1, 2, 2});
    const OverTheLimit seen = AppendOverTheLimit(result, piece);
    EXPECT_FALSE(seen.ended);
    EXPECT_EQ(seen.out, "");
    EXPECT_EQ(seen.joined.status, BitmapStatus::TooLarge);
    // The first picture has rows of 60000 bytes; one more pixel gives 60003 plus 1 pad = 60004,
    // times 2 rows = 120008, measured only when the second piece comes.
    EXPECT_EQ(seen.joined.size, 120008u);
}
