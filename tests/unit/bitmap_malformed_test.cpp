// BitmapImage with broken and truncated picture files: every header a file
// can carry must leave memory alone and bounded. The sanitizer build runs
// these under AddressSanitizer and UndefinedBehaviorSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

Bytes Good8() {
    return MakeBmp(8, 5, 7, [](int x, int r) { return Pattern(x, r, 3) % 256; });
}

Bytes Good24() {
    return MakeBmp(24, 5, 7, [](int x, int r) { return Pattern(x, r, 4) % 0x1000000; });
}

Bytes With(Bytes b, size_t field, uint32_t value) {
    Put32(b, field, value);
    return b;
}

Bytes With16(Bytes b, size_t field, uint16_t value) {
    Put16(b, field, value);
    return b;
}

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// A 60-byte file whose header claims whatever the case says.
Bytes Tiny(int depth, int32_t width, int32_t height, uint32_t fileSize) {
    Bytes b(60, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, BF_SIZE, fileSize);
    Put32(b, BF_OFF_BITS, 54);
    Put32(b, BI_SIZE, 40);
    Put32(b, BI_WIDTH, static_cast<uint32_t>(width));
    Put32(b, BI_HEIGHT, static_cast<uint32_t>(height));
    Put16(b, BI_PLANES, 1);
    Put16(b, BI_BIT_COUNT, static_cast<uint16_t>(depth));
    return b;
}

// An OS/2 picture: 12-byte information header with 16-bit sizes and 3-byte
// colour-table entries, which this engine does not read.
Bytes Os2() {
    Bytes b(26 + 3 * 256 + 8 * 7, 0x11);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, BF_SIZE, static_cast<uint32_t>(b.size()));
    Put32(b, 6, 0);
    Put32(b, BF_OFF_BITS, 26 + 3 * 256);
    Put32(b, BI_SIZE, 12);
    Put16(b, 18, 5);
    Put16(b, 20, 7);
    Put16(b, 22, 1);
    Put16(b, 24, 8);
    return b;
}

// An 8-bit picture whose colour table holds only the two entries it uses.
Bytes ShortTable() {
    Bytes full = MakeBmp(8, 5, 7, [](int x, int r) { return (x + r) % 2; });
    const size_t rows = full.size() - 1078;
    Bytes b(62 + rows);
    std::copy(full.begin(), full.begin() + 62, b.begin());
    std::copy(full.begin() + 1078, full.end(), b.begin() + 62);
    Put32(b, BF_SIZE, static_cast<uint32_t>(b.size()));
    Put32(b, BF_OFF_BITS, 62);
    Put32(b, BI_CLR_USED, 2);
    return b;
}

struct Case {
    const char* label;
    Bytes bytes;
    BitmapStatus loadResult;
    bool joins;
};

std::vector<Case> Cases() {
    const Bytes good8 = Good8();
    const Bytes good24 = Good24();
    Bytes trailing = good24;
    trailing.push_back(0);
    trailing.push_back(0);
    Put32(trailing, BF_SIZE, static_cast<uint32_t>(trailing.size()));
    return {
        {"well-formed 8-bit", good8, BitmapStatus::Ok, true},
        {"well-formed 24-bit", good24, BitmapStatus::Ok, true},
        {"two bytes after the rows", trailing, BitmapStatus::Ok, true},
        {"only the entries it uses in the colour table", ShortTable(), BitmapStatus::Ok, true},
        {"data offset past the end", With(good8, BF_OFF_BITS, 0xFFFFFFFF), BitmapStatus::Ok, true},
        {"data offset 0", With(good8, BF_OFF_BITS, 0), BitmapStatus::Ok, true},
        {"data offset inside the colour table", With(good8, BF_OFF_BITS, 60), BitmapStatus::Ok, true},
        {"image size 0xFFFFFFFF", With(good8, BI_SIZE_IMAGE, 0xFFFFFFFF), BitmapStatus::Ok, true},
        {"information header size 0xFFFFFFFF", With(good24, BI_SIZE, 0xFFFFFFFF), BitmapStatus::Ok, true},
        {"colour count 0xFFFFFFFF", With(good8, BI_CLR_USED, 0xFFFFFFFF), BitmapStatus::Ok, true},

        {"height 0", With(good8, BI_HEIGHT, 0), BitmapStatus::Ok, false},
        {"negative height", With(good8, BI_HEIGHT, static_cast<uint32_t>(-7)), BitmapStatus::Ok, false},
        {"height INT32_MIN", With(good24, BI_HEIGHT, 0x80000000), BitmapStatus::Ok, false},
        {"width 0", With(good8, BI_WIDTH, 0), BitmapStatus::Ok, false},
        {"negative width", With(good8, BI_WIDTH, static_cast<uint32_t>(-5)), BitmapStatus::Ok, false},
        {"width INT32_MAX at 24 bits", With(good24, BI_WIDTH, 0x7FFFFFFF), BitmapStatus::Ok, false},
        {"width INT32_MAX at 32 bits", With(With16(good24, BI_BIT_COUNT, 32), BI_WIDTH, 0x7FFFFFFF), BitmapStatus::Ok,
         false},
        {"width INT32_MIN", With(good24, BI_WIDTH, 0x80000000), BitmapStatus::Ok, false},
        {"depth 0", With16(good8, BI_BIT_COUNT, 0), BitmapStatus::Ok, false},
        {"depth 2", With16(good8, BI_BIT_COUNT, 2), BitmapStatus::Ok, false},
        {"depth 7", With16(good8, BI_BIT_COUNT, 7), BitmapStatus::Ok, false},
        {"depth 64", With16(good24, BI_BIT_COUNT, 64), BitmapStatus::Ok, false},
        {"depth 65535", With16(good24, BI_BIT_COUNT, 65535), BitmapStatus::Ok, false},
        {"run-length compressed", With(good8, BI_COMPRESSION, 1), BitmapStatus::Ok, false},
        {"bit fields", With(good24, BI_COMPRESSION, 3), BitmapStatus::Ok, false},
        {"file size 0", With(good8, BF_SIZE, 0), BitmapStatus::Ok, false},
        {"file size inside the header", With(good24, BF_SIZE, 20), BitmapStatus::Ok, false},
        {"file size 0xFFFFFFFF", With(good24, BF_SIZE, 0xFFFFFFFF), BitmapStatus::Ok, false},
        {"rows of 15 bytes by the file size", With(good24, BF_SIZE, 54 + 102), BitmapStatus::Ok, false},
        {"rows of 17 bytes by the file size", With(good24, BF_SIZE, 54 + 7 * 17), BitmapStatus::Ok, false},
        {"OS/2 header", Os2(), BitmapStatus::Ok, false},
        {"cut to 55 bytes", Cut(good8, 55), BitmapStatus::Ok, false},
        {"cut inside the colour table", Cut(good8, 600), BitmapStatus::Ok, false},
        {"cut before the rows", Cut(good8, 1077), BitmapStatus::Ok, false},
        {"cut inside the rows", Cut(good8, 1100), BitmapStatus::Ok, false},
        {"cut by one pad byte", Cut(good24, good24.size() - 1), BitmapStatus::Ok, false},
        {"60 bytes claiming 65535 x 65535", Tiny(24, 65535, 65535, 0xFFFFFFFF), BitmapStatus::Ok, false},
        {"60 bytes claiming a 4 GiB row", Tiny(24, 1, 1, 0xFFFFFFFF), BitmapStatus::Ok, false},
        {"60 bytes with matching sizes of 1 GiB", Tiny(24, 0x10000000, 1, 54u + 0x30000000u), BitmapStatus::Ok, false},
        {"60 bytes claiming 2^31 pixels of 1 bit", Tiny(1, 0x7FFFFFFF, 1, 62u + 0x10000000u), BitmapStatus::Ok, false},
        {"60 bytes at 8 bits, 16384 square", Tiny(8, 16384, 16384, 0x7FFFFFFF), BitmapStatus::Ok, false},
        {"60 bytes at 16 bits", Tiny(16, 3, 1000000, 54 + 8 * 1000000), BitmapStatus::Ok, false},
        {"54 bytes", Cut(good24, 54), BitmapStatus::Missing, false},
        {"not BM", With16(good8, 0, 0x4142), BitmapStatus::NotBitmap, false},
    };
}

// The most memory a picture file of size bytes may make the engine hold.
size_t Bound(size_t size) {
    return 1024 + 24 * size;
}

}  // namespace

TEST(BitmapMalformed, EveryHeaderLoadsOrFailsAndJoinsOnlyWhenItsRowsAreReal) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        std::string name = WriteFile("malformed.bmp", c.bytes);
        const size_t size = c.bytes.size();

        BitmapImage piece;
        ASSERT_EQ(piece.Load(name.c_str()).status, c.loadResult);
        EXPECT_LE(piece.HeldBytes(), size + 1024);

        // Into an empty result.
        BitmapImage result;
        EXPECT_EQ(result.AppendRight(piece).Ok(), c.joins);
        EXPECT_LE(piece.HeldBytes(), Bound(size));
        EXPECT_LE(result.HeldBytes(), Bound(size));
        EXPECT_EQ(result.Pixels() != nullptr, c.joins);
        if (c.joins) {
            EXPECT_EQ(result.BiWidth(), 5);
            EXPECT_EQ(result.BiHeight(), 7);
            EXPECT_EQ(result.BiBitCount(), 24);
            EXPECT_EQ(result.BiSizeImage(), 112u);
            const Bytes written = WrittenBytes(result);
            EXPECT_EQ(written.size(), 166u);
            EXPECT_EQ(Get32(written, BF_SIZE), 166u);
        } else {
            EXPECT_EQ(result.BiWidth(), 0);
            EXPECT_TRUE(WrittenBytes(result).empty());
        }

        // Onto a result that already holds a well-formed picture of the same height.
        BitmapImage second;
        ASSERT_EQ(second.Load(name.c_str()).status, c.loadResult);
        BitmapImage joined;
        BitmapImage first;
        const int32_t height = c.loadResult == BitmapStatus::Ok && second.BiHeight() > 0 && second.BiHeight() <= 64
                                   ? second.BiHeight()
                                   : 7;
        ASSERT_TRUE(first.Load(WriteFile("malformed_first.bmp",
                                       MakeBmp(24, 3, height, [](int x, int) { return 0x010203u * x; }))
                                 .c_str()).Ok());
        ASSERT_TRUE(joined.AppendRight(first).Ok());
        first.Release();
        const Bytes before = WrittenBytes(joined);
        EXPECT_EQ(joined.AppendRight(second).Ok(), c.joins);
        EXPECT_LE(second.HeldBytes(), Bound(size));
        if (c.joins) {
            EXPECT_EQ(joined.BiWidth(), 8);
        } else {
            EXPECT_EQ(WrittenBytes(joined), before);
        }
    }
}

TEST(BitmapMalformed, ShortColourTableGivesTheColoursOfItsEntries) {
    BitmapImage piece;
    ASSERT_TRUE(piece.Load(WriteFile("short_table.bmp", ShortTable()).c_str()).Ok());
    EXPECT_EQ(piece.PaletteCount(), 2);
    EXPECT_EQ(piece.PixelOffset(), 62u);
    BitmapImage result;
    result.AppendRight(piece);
    ASSERT_NE(result.Pixels(), nullptr);
    for (int r = 0; r < 7; ++r) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(HeldPixel(result, x, r), EntryColour((x + r) % 2));
        }
    }
}

TEST(BitmapMalformed, ResultWithChangedSizeFieldsRefusesFurtherPieces) {
    // A result whose fields no longer match its block (put out of step
    // through the test hook) is left alone rather than read past its end.
    BitmapImage result;
    BitmapImage piece;
    ASSERT_TRUE(piece.Load(WriteFile("tamper.bmp", Good24()).c_str()).Ok());
    result.AppendRight(piece);
    piece.Release();
    BitmapImageTestHook::SetRowSize(result, 1000);
    ASSERT_TRUE(piece.Load(WriteFile("tamper.bmp", Good24()).c_str()).Ok());
    EXPECT_EQ(result.AppendRight(piece).status, BitmapStatus::Unusable);
    EXPECT_EQ(result.BiWidth(), 5);
    BitmapImageTestHook::SetBiSizeImage(result, 1u << 30);
    EXPECT_EQ(WrittenBytes(result).size(), 54u + 112u);
}
