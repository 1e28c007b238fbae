// BitmapImage::WriteTo and AppendBmpTo, and SendPicture: the bytes of the picture answer.
#include <gtest/gtest.h>

#include "app/strips.h"
#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

// The header lines SendPicture prints before the file; sizeof IMAGE_HEADER - 1 leaves out the
// terminating null, so the comparisons below cover just the 28 visible characters.
const char IMAGE_HEADER[] = "Content-type: image/bmp \r\n\r\n";

// Three 8-bit 5 x 7 digits joined into a 15 x 7 strip.
void JoinThreeDigits(BitmapImage& result, const Bytes& digit) {
    // All three pieces load from the same written file, so the strip repeats the digit every 5
    // columns; each AppendRight adds a piece's columns to the right of result.
    std::string name = WriteFile("digit.bmp", digit);
    for (int i = 0; i < 3; ++i) {
        BitmapImage piece;
        ASSERT_TRUE(piece.Load(name.c_str()).Ok());
        result.AppendRight(piece);
    }
}

// Captures standard output while SendPicture runs and returns all of it, header lines and file
// bytes together.
std::string Response(const BitmapImage& image) {
    ::testing::internal::CaptureStdout();
    SendPicture(image);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

// Size check: 15 pixels at 3 bytes make 45 bytes, padded to a 48-byte stored row; 7 rows give
// BI_SIZE_IMAGE 336, and with 54 header bytes and no colour table the file is 390 bytes, with data
// at offset 54.
TEST(BitmapWrite, JoinedStripOfThreeDigitsIsA390ByteFile) {
    BitmapImage result;
    JoinThreeDigits(result, MakeBmp(8, 5, 7, [](int x, int r) { return (x * 7 + r) % 256; }));
    const Bytes bytes = WrittenBytes(result);
    ASSERT_EQ(bytes.size(), 390u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Get32(bytes, BF_SIZE), 390u);
    // The two reserved words at offset 6 must be zero.
    EXPECT_EQ(Get32(bytes, 6), 0u);
    EXPECT_EQ(Get32(bytes, BF_OFF_BITS), 54u);
    EXPECT_EQ(Get32(bytes, BI_SIZE), 40u);
    EXPECT_EQ(Get32(bytes, BI_WIDTH), 15u);
    EXPECT_EQ(Get32(bytes, BI_HEIGHT), 7u);
    EXPECT_EQ(Get16(bytes, BI_PLANES), 1);
    EXPECT_EQ(Get16(bytes, BI_BIT_COUNT), 24);
    EXPECT_EQ(Get32(bytes, BI_COMPRESSION), 0u);
    EXPECT_EQ(Get32(bytes, BI_SIZE_IMAGE), 336u);
    EXPECT_EQ(Get32(bytes, 38), 2835u);
    EXPECT_EQ(Get32(bytes, 42), 2835u);
    EXPECT_EQ(Get32(bytes, BI_CLR_USED), 0u);
    for (int r = 0; r < 7; ++r) {
        // Rows keep the digit's stored order, so row r of the strip shows row r of each digit; x %
        // 5 maps a strip column back to its digit column, whose palette index gives the colour.
        const uint8_t* row = bytes.data() + 54 + 48 * r;
        for (int x = 0; x < 15; ++x) {
            Colour expected = EntryColour(((x % 5) * 7 + r) % 256);
            EXPECT_EQ((Colour{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), expected) << x << "," << r;
        }
        // Bytes 45 to 47 are the row's pad and must all be zero.
        EXPECT_EQ(row[45] | row[46] | row[47], 0) << "pad of row " << r;
    }
}

// Three cases that write nothing: a fresh image, a loaded 24-bit file, and a joined strip whose
// BI_SIZE_IMAGE the hook has set to 0.
TEST(BitmapWrite, ImagesWithoutPixelsWriteNothing) {
    BitmapImage fresh;
    EXPECT_TRUE(WrittenBytes(fresh).empty());

    BitmapImage deep;
    ASSERT_TRUE(deep.Load(WriteFile("deep.bmp", MakeBmp(24, 5, 7, [](int, int) { return 1u; })).c_str()).Ok());
    EXPECT_TRUE(WrittenBytes(deep).empty());

    BitmapImage result;
    JoinThreeDigits(result, MakeBmp(8, 5, 7, [](int, int) { return 1u; }));
    // Given no file, WriteTo must return without writing or crashing.
    result.WriteTo(nullptr);
    BitmapImageTestHook::SetBiSizeImage(result, 0);
    EXPECT_TRUE(WrittenBytes(result).empty());
}

// A 4-bit 3 x 2 picture becomes 9-byte rows padded to 12, so 24 pixel bytes and a 78-byte file;
// offset 54 + 12 + 6 is the blue byte of pixel x 2 in stored row 1, value 2 + 4 * 1 = 6.
TEST(BitmapWrite, ConvertedPictureWritesAsAFileOfItsOwn) {
    BitmapImage piece;
    const Bytes alone = MakeBmp(4, 3, 2, [](int x, int r) { return x + 4 * r; });
    ASSERT_TRUE(piece.Load(WriteFile("alone.bmp", alone).c_str()).Ok());
    piece.ConvertTo24Bit();
    const Bytes bytes = WrittenBytes(piece);
    ASSERT_EQ(bytes.size(), 54u + 24u);
    EXPECT_EQ(Get32(bytes, BF_SIZE), 78u);
    EXPECT_EQ(Get16(bytes, BI_BIT_COUNT), 24);
    EXPECT_EQ(bytes[54 + 12 + 6], EntryColour(6).blue);
}

TEST(BitmapWrite, ResponseIsTheHeaderLinesThenTheFileUntranslated) {
    // Entry 10 is all 0x0A (a line feed) and entry 13 all 0x0D: both must
    // pass as single bytes.
    Bytes digit = MakeBmp(8, 5, 7, [](int x, int r) { return (x + r) % 2 == 0 ? 10u : 13u; });
    // MakeBmp's table starts at offset 54 with 4 bytes per entry; the blue, green and red bytes of
    // entries 10 and 13 all take the entry's own number.
    for (size_t i : {10u, 13u}) {
        for (size_t c = 0; c < 3; ++c) {
            digit[54 + 4 * i + c] = static_cast<uint8_t>(i);
        }
    }
    BitmapImage result;
    JoinThreeDigits(result, digit);
    const Bytes file = WrittenBytes(result);
    ASSERT_EQ(file.size(), 390u);
    const std::string out = Response(result);
    // The response must be exactly the header plus the 390 file bytes; turning any 0x0A into 0x0D
    // 0x0A would make it longer.
    ASSERT_EQ(out.size(), sizeof IMAGE_HEADER - 1 + 390u);
    EXPECT_EQ(out.substr(0, sizeof IMAGE_HEADER - 1), IMAGE_HEADER);
    EXPECT_EQ(Bytes(out.begin() + (sizeof IMAGE_HEADER - 1), out.end()), file);
}

// With no pixels, SendPicture still prints the header lines, followed by nothing.
TEST(BitmapWrite, ResponseOfAnEmptyResultIsTheHeaderAlone) {
    BitmapImage result;
    EXPECT_EQ(Response(result), IMAGE_HEADER);
}

// AppendBmpTo keeps what out already holds and adds the same 390 bytes WriteTo writes; for a fresh
// image it reports success and adds nothing.
TEST(BitmapWrite, AppendBmpToAddsTheFileAfterWhatOutHolds) {
    BitmapImage result;
    JoinThreeDigits(result, MakeBmp(8, 5, 7, [](int x, int r) { return x + r; }));
    std::string out = "before";
    ASSERT_TRUE(result.AppendBmpTo(out));
    ASSERT_EQ(out.size(), 6u + 390u);
    EXPECT_EQ(out.substr(0, 6), "before");
    EXPECT_EQ(Bytes(out.begin() + 6, out.end()), WrittenBytes(result));

    BitmapImage fresh;
    std::string empty;
    EXPECT_TRUE(fresh.AppendBmpTo(empty));
    EXPECT_EQ(empty, "");
}
