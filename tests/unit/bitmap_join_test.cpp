// BitmapImage::AppendRight: joining pictures side by side under the size limit.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

struct Piece {
    int depth, width, height, seed;
};

uint32_t PieceValue(const Piece& p, int x, int r) {
    uint32_t v = Pattern(x, r, p.seed);
    return p.depth < 32 ? v % (1u << p.depth) : v;
}

// Loads the piece into image from a file of its own.
void LoadPiece(BitmapImage& image, const Piece& p) {
    Bytes bytes = MakeBmp(p.depth, p.width, p.height, [&](int x, int r) { return PieceValue(p, x, r); });
    std::string name = WriteFile("piece_" + std::to_string(p.seed) + ".bmp", bytes);
    ASSERT_EQ(image.Load(name.c_str()), 0);
}

// Appends each piece in turn, releasing it at once, as the strips do.
void Join(BitmapImage& result, const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
        BitmapImage piece;
        LoadPiece(piece, p);
        result.AppendRight(piece);
        piece.Release();
    }
}

// The 24-bit colour a piece shows at its pixel x of row r.
Colour PieceColour(const Piece& p, int x, int r) {
    uint32_t v = PieceValue(p, x, r);
    if (p.depth == 32) {
        v &= 0xFFFFFF;
    }
    return ExpectedColour(p.depth, v);
}

void ExpectUnchanged(const BitmapImage& result, const Bytes& before) {
    EXPECT_EQ(WrittenBytes(result), before);
}

}  // namespace

TEST(BitmapJoin, HeaderFieldsGrowWithEachPiece) {
    struct Step {
        int32_t width, rowSize, rowPadding;
        uint32_t sizeImage, fileSize;
    };
    const Step steps[] = {{5, 16, 1, 112, 166}, {10, 32, 2, 224, 278}, {15, 48, 3, 336, 390}};
    BitmapImage result;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Join(result, {{8, 5, 7, i + 1}});
        EXPECT_EQ(result.biWidth, steps[i].width);
        EXPECT_EQ(result.rowSize, steps[i].rowSize);
        EXPECT_EQ(result.rowPadding, steps[i].rowPadding);
        EXPECT_EQ(result.rowDataBytes, 3 * steps[i].width);
        EXPECT_EQ(result.biSizeImage, steps[i].sizeImage);
        EXPECT_EQ(result.pixelDataSize, steps[i].sizeImage);
        EXPECT_EQ(result.bfSize, steps[i].fileSize);
        EXPECT_EQ(result.biHeight, 7);
        EXPECT_EQ(result.biBitCount, 24);
        EXPECT_EQ(result.bfOffBits, 54u);
        EXPECT_EQ(result.pixelOffset, 54u);
        EXPECT_EQ(result.biSize, 40u);
        EXPECT_EQ(result.paletteCount, 0);
        EXPECT_EQ(result.loaded, 0);
        EXPECT_EQ(result.file, nullptr);
        EXPECT_EQ(result.bfType, 0x4D42);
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
        const int depth = strip[0].depth <= 8 ? 24 : strip[0].depth;
        const int bytesPerPixel = depth / 8;
        int width = 0;
        for (const Piece& p : strip) {
            width += p.width;
        }
        ASSERT_EQ(result.biWidth, width);
        ASSERT_EQ(result.biBitCount, depth);
        const int line = (bytesPerPixel * width + 3) / 4 * 4;
        ASSERT_EQ(result.rowSize, line);
        ASSERT_EQ(result.biSizeImage, static_cast<uint32_t>(line * strip[0].height));
        for (int r = 0; r < strip[0].height; ++r) {
            const uint8_t* row = result.pixels + r * line;
            int x0 = 0;
            for (const Piece& p : strip) {
                for (int x = 0; x < p.width; ++x) {
                    const uint8_t* px = row + bytesPerPixel * (x0 + x);
                    if (depth == 16) {
                        ASSERT_EQ(px[0] | px[1] << 8, static_cast<int>(PieceValue(p, x, r)));
                    } else {
                        ASSERT_EQ((Colour{px[0], px[1], px[2]}), PieceColour(p, x, r)) << "piece " << p.seed << " x " << x;
                    }
                }
                x0 += p.width;
            }
            for (int i = bytesPerPixel * width; i < line; ++i) {
                ASSERT_EQ(row[i], 0) << "pad of row " << r;
            }
        }
    }
}

TEST(BitmapJoin, RefusedPiecesLeaveTheResultAsItWas) {
    BitmapImage result;
    Join(result, {{8, 5, 7, 1}, {24, 4, 7, 2}});
    const Bytes before = WrittenBytes(result);
    ASSERT_FALSE(before.empty());

    {
        SCOPED_TRACE("failed load");
        BitmapImage piece;
        EXPECT_EQ(piece.Load(WriteFile("refused_mb.bmp", Bytes(100, 'M')).c_str()), 4);
        result.AppendRight(piece);
        ExpectUnchanged(result, before);
    }
    {
        SCOPED_TRACE("never loaded");
        BitmapImage piece;
        result.AppendRight(piece);
        ExpectUnchanged(result, before);
    }
    {
        SCOPED_TRACE("other height: not even converted");
        BitmapImage piece;
        LoadPiece(piece, {8, 5, 5, 3});
        result.AppendRight(piece);
        ExpectUnchanged(result, before);
        EXPECT_EQ(piece.pixels, nullptr);
        EXPECT_EQ(piece.biBitCount, 8);
        EXPECT_EQ(piece.paletteCount, 256);
    }
    {
        SCOPED_TRACE("other depth");
        BitmapImage piece;
        LoadPiece(piece, {16, 5, 7, 4});
        result.AppendRight(piece);
        ExpectUnchanged(result, before);
    }
    {
        SCOPED_TRACE("itself");
        result.AppendRight(result);
        ExpectUnchanged(result, before);
    }
}

TEST(BitmapJoin, DeeperPicturesJoinUnconvertedAndKeepTheirDepth) {
    BitmapImage result;
    Join(result, {{16, 3, 4, 1}, {16, 5, 4, 2}});
    EXPECT_EQ(result.biBitCount, 16);
    EXPECT_EQ(result.biWidth, 8);
    const Bytes before = WrittenBytes(result);
    Join(result, {{24, 3, 4, 3}});
    ExpectUnchanged(result, before);
    Join(result, {{8, 3, 4, 4}});
    ExpectUnchanged(result, before);
}

TEST(BitmapJoin, SourceIsConvertedInPlaceAndStaysOpen) {
    BitmapImage result;
    BitmapImage piece;
    LoadPiece(piece, {4, 6, 3, 1});
    result.AppendRight(piece);
    EXPECT_EQ(piece.biBitCount, 24);
    EXPECT_NE(piece.pixels, nullptr);
    EXPECT_NE(piece.file, nullptr);
    EXPECT_EQ(piece.loaded, 1);
    EXPECT_EQ(result.biWidth, 6);
}

TEST(BitmapJoin, FirstPictureIsTakenWhateverItsSize) {
    BitmapImage result;
    Join(result, {{24, 2000, 16, 1}});
    EXPECT_EQ(result.biSizeImage, 96000u);
    EXPECT_EQ(result.biWidth, 2000);
}

TEST(BitmapJoin, ExactlyTheLimitPasses) {
    // Rows of 4096 bytes (1365 pixels and one pad byte) at a height of 16.
    BitmapImage result;
    Join(result, {{24, 1000, 16, 1}, {24, 365, 16, 2}});
    EXPECT_EQ(result.rowSize, 4096);
    EXPECT_EQ(result.biSizeImage, 65536u);
    EXPECT_EQ(result.biWidth, 1365);
}

// Appends piece to result where the join is expected to end the process:
// the exit status (-1 when it did not end) and what was written meanwhile.
static std::pair<int, std::string> AppendExpectingExit(BitmapImage& result, BitmapImage& piece) {
    ExitHookScope hook;
    int code = -1;
    ::testing::internal::CaptureStdout();
    try {
        result.AppendRight(piece);
    } catch (const ProcessEnded& ended) {
        code = ended.code;
    }
    return {code, ::testing::internal::GetCapturedStdout()};
}

TEST(BitmapJoin, OverTheLimitAnswersWithTheErrorPageAndStatus255) {
    // Rows of 4100 bytes at a height of 16: 65600 bytes.
    BitmapImage result;
    Join(result, {{24, 1000, 16, 1}});
    BitmapImage piece;
    LoadPiece(piece, {24, 366, 16, 2});
    auto [code, out] = AppendExpectingExit(result, piece);
    EXPECT_EQ(code, 255);
    EXPECT_EQ(out,
              "Content-type: text/html\r\n\r\n"
              "Graphics processing error: Resulting image size of 65600 > MAX_IMAGE_SIZE (65536)<br>\r\n");
    // Both images were released before the end.
    EXPECT_EQ(result.HeldBytes(), 0u);
    EXPECT_EQ(result.pixels, nullptr);
    EXPECT_EQ(piece.file, nullptr);
    EXPECT_EQ(piece.HeldBytes(), 0u);
}

TEST(BitmapJoin, FirstPictureOverTheLimitEndsTheProcessAtTheNextJoin) {
    BitmapImage result;
    Join(result, {{24, 20000, 2, 1}});
    BitmapImage piece;
    LoadPiece(piece, {24, 1, 2, 2});
    auto [code, out] = AppendExpectingExit(result, piece);
    EXPECT_EQ(code, 255);
    EXPECT_NE(out.find("Resulting image size of 120008 > MAX_IMAGE_SIZE (65536)"), std::string::npos) << out;
}
