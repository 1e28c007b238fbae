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

// Pixel values are reduced to fit the depth: below 256 for palette indices here, and below
// 0x1000000 for the 24-bit colours of Good24.
Bytes Good8() {
    return MakeBmp(8, 5, 7, [](int x, int r) { return Pattern(x, r, 3) % 256; });
}

Bytes Good24() {
    return MakeBmp(24, 5, 7, [](int x, int r) { return Pattern(x, r, 4) % 0x1000000; });
}

// With, With16 and Cut take the bytes by value and return the altered copy, so one good picture
// can seed many cases without being changed.
Bytes With(Bytes b, size_t field, uint32_t value) {
    Put32(b, field, value);
    return b;
}

Bytes With16(Bytes b, size_t field, uint16_t value) {
    Put16(b, field, value);
    return b;
}

Bytes Cut(Bytes b, size_t size) {
    // resize shortens the file to size, or lengthens it with zero bytes.
    b.resize(size);
    return b;
}

// A 60-byte file whose header claims whatever the case says.
Bytes Tiny(int depth, int32_t width, int32_t height, uint32_t fileSize) {
    // Only 6 bytes follow the 54 header bytes, so any picture size the case claims has no rows
    // behind it. The compression, image size and colour count fields stay zero.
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

// An OS/2 1.x picture: 12-byte information header with 16-bit sizes and
// 3-byte colour-table entries.
Bytes Os2() {
    // The file holds 26 header bytes (14 + 12), 256 entries of 3 bytes, and 7 rows of 5 pixels
    // padded to 8. The 0x11 fill gives every entry and pixel a non-zero value.
    Bytes b(26 + 3 * 256 + 8 * 7, 0x11);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, BF_SIZE, static_cast<uint32_t>(b.size()));
    // Clears the four bytes after bfSize, which the fill would otherwise leave at 0x11.
    Put32(b, 6, 0);
    Put32(b, BF_OFF_BITS, 26 + 3 * 256);
    Put32(b, BI_SIZE, 12);
    // These are the 12-byte header's 16-bit fields: width 5, height 7, 1 plane and 8 bits.
    Put16(b, 18, 5);
    Put16(b, 20, 7);
    Put16(b, 22, 1);
    Put16(b, 24, 8);
    return b;
}

// An 8-bit picture whose colour table holds only the two entries it uses.
Bytes ShortTable() {
    // Keeps the 54 header bytes and the first two 4-byte entries (62 bytes in all), drops the
    // other 254 entries, and moves the 56 row bytes up behind them. The pixels use only indices 0
    // and 1, so an offset of 62 and a colour count of 2 are enough.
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

// Run-length data of a 5 x 7 picture at depth 8 (RLE8) or 4 (RLE4).
Bytes Runs(const Bytes& data, int depth = 8, int32_t width = 5, int32_t height = 7) {
    // Compression is 1 at depth 8 and 2 at depth 4, with a full table of 1 << depth entries.
    return Assemble(WindowsInfo(40, width, height, depth, depth == 8 ? 1 : 2, static_cast<uint32_t>(data.size())),
                    data, EntryTable(1 << depth));
}

// Every row of 5 pixels as a run of one index, then the end of the picture.
Bytes WholeRuns() {
    // Each row is {5, r + 1, 0, 0}: a run of 5 pixels of index r + 1, then end of line. The last
    // 0, 0 becomes 0, 1 (end of picture), giving 28 bytes in all.
    Bytes data;
    for (int r = 0; r < 7; ++r) {
        data.insert(data.end(), {5, static_cast<uint8_t>(r + 1), 0, 0});
    }
    data[data.size() - 1] = 1;
    return data;
}

// A 5 x 7 picture of 16- or 32-bit pixels through masks, after a 40-byte
// header (compression 3 or 6) or inside a longer one.
Bytes Masked(std::vector<uint32_t> masks, int depth = 16, uint32_t compression = 3, uint32_t header = 40) {
    // With a 40-byte header, the masks are written as separate 4-byte fields between the header
    // and the rows. With a longer header they go to WindowsInfo and nothing is placed between. No
    // colour table is added.
    const Bytes rows = PackRows(depth, 5, 7, [](int x, int r) { return Pattern(x, r, 6); });
    Bytes between;
    if (header == 40) {
        for (uint32_t mask : masks) {
            Bytes m = Fields({{4, mask}});
            between.insert(between.end(), m.begin(), m.end());
        }
    }
    return Assemble(WindowsInfo(header, 5, 7, depth, compression, static_cast<uint32_t>(rows.size()), masks), rows,
                    {}, between);
}

Bytes TopDown24() {
    // Uses height -7 with the rows flipped, so the top row comes first, which is the order a
    // negative height declares.
    const Bytes rows = PackRows(24, 5, 7, [](int x, int r) { return Pattern(x, r, 4) % 0x1000000; });
    return Assemble(WindowsInfo(40, 5, -7, 24, 0, static_cast<uint32_t>(rows.size())), FlipRows(rows, 7));
}

Bytes Os2Core4() {
    return Assemble(Os2CoreInfo(5, 7, 4), PackRows(4, 5, 7, [](int x, int r) { return (x + r) % 16; }),
                    EntryTable(16, 3));
}

// loadResult is what Load must return; joins is whether AppendRight into an empty result must
// succeed.
struct Case {
    const char* label;
    Bytes bytes;
    BitmapStatus loadResult;
    bool joins;
    // A refusal into an empty result: Unusable, or TooLarge for run-length
    // rows larger than their file allows.
    BitmapStatus refusal = BitmapStatus::Unusable;
};

std::vector<Case> Cases() {
    const Bytes good8 = Good8();
    const Bytes good24 = Good24();
    // A copy with two trailing bytes and bfSize raised to match; bytes after the rows must not
    // stop the join.
    Bytes trailing = good24;
    trailing.push_back(0);
    trailing.push_back(0);
    Put32(trailing, BF_SIZE, static_cast<uint32_t>(trailing.size()));
    // Cases before "height 0" load and join into a 5 x 7 picture; every later one is refused by
    // AppendRight, and three fail in Load itself. Worked example: bfSize 54 + 102 makes the rows
    // 102 bytes, and 102 / 7 rounds to a RowSize of 15, short of the 16 a 5-pixel 24-bit row
    // needs; 54 + 7 * 17 gives 17 instead. For "RLE4 just over its budget", 65536 / 21 / 3 + 1 =
    // 1041, and 1041 * 21 * 3 = 65583, just past 65536.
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
        {"negative height: rows stored top row first", With(good8, BI_HEIGHT, static_cast<uint32_t>(-7)),
         BitmapStatus::Ok, true},
        {"top-down 24-bit rows", TopDown24(), BitmapStatus::Ok, true},
        {"OS/2 1.x header", Os2(), BitmapStatus::Ok, true},
        {"OS/2 1.x header, 4 bits", Os2Core4(), BitmapStatus::Ok, true},
        {"a 40-byte header that says 16 (OS/2 2.x)", With(good24, BI_SIZE, 16), BitmapStatus::Ok, true},
        {"RLE8", Runs(WholeRuns()), BitmapStatus::Ok, true},
        {"RLE8 without the end of the picture", Runs(Cut(WholeRuns(), WholeRuns().size() - 2)),
         BitmapStatus::Ok, true},
        {"RLE8 run past the end of a row", Runs({200, 3, 0, 1}), BitmapStatus::Ok, true},
        {"RLE8 delta past the end of the picture", Runs({3, 3, 0, 2, 255, 255, 9, 9}), BitmapStatus::Ok, true},
        {"RLE8 delta past the end of a row", Runs({0, 2, 250, 1, 3, 3, 0, 1}), BitmapStatus::Ok, true},
        {"RLE8 absolute run past the end of a row", Runs({0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1}),
         BitmapStatus::Ok, true},
        {"RLE8 with no runs: every pixel entry 0", Runs({0, 1}), BitmapStatus::Ok, true},
        {"RLE4", Runs({5, 0x12, 0, 0, 0, 5, 0x34, 0x50, 0, 0, 0, 1}, 4), BitmapStatus::Ok, true},
        {"RLE8 with a short colour table", With(Runs({5, 1, 0, 1}), BI_CLR_USED, 2), BitmapStatus::Ok, true},
        {"5-6-5 after a 40-byte header", Masked({0xF800, 0x07E0, 0x001F}), BitmapStatus::Ok, true},
        {"5-5-5 with alpha, BI_ALPHABITFIELDS", Masked({0x7C00, 0x03E0, 0x001F, 0x8000}, 16, 6), BitmapStatus::Ok,
         true},
        {"10-10-10-2 in a V5 header", Masked({0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 32, 3, 124),
         BitmapStatus::Ok, true},
        {"masks in a V2 header", Masked({0xFF0000, 0xFF00, 0xFF}, 32, 3, 52), BitmapStatus::Ok, true},

        {"height 0", With(good8, BI_HEIGHT, 0), BitmapStatus::Ok, false},
        {"height INT32_MIN", With(good24, BI_HEIGHT, 0x80000000), BitmapStatus::Ok, false},
        {"top-down rows cut short", Cut(TopDown24(), TopDown24().size() - 1), BitmapStatus::Ok, false},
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
        {"bit fields at 24 bits", With(good24, BI_COMPRESSION, 3), BitmapStatus::Ok, false},
        {"embedded JPEG", With(good24, BI_COMPRESSION, 4), BitmapStatus::Ok, false},
        {"embedded PNG", With(good24, BI_COMPRESSION, 5), BitmapStatus::Ok, false},
        {"compression 0xFFFFFFFF", With(good24, BI_COMPRESSION, 0xFFFFFFFF), BitmapStatus::Ok, false},
        {"RLE8 cut inside a run", Runs(Cut(WholeRuns(), 5)), BitmapStatus::Ok,
         false},
        {"RLE8 cut inside an absolute run", Runs({0, 5, 1, 2, 3}), BitmapStatus::Ok, false},
        {"RLE8 cut inside a delta", Runs({5, 1, 0, 2, 1}), BitmapStatus::Ok, false},
        {"RLE8 ending rows before the top", Runs({5, 1, 0, 0, 5, 1}), BitmapStatus::Ok, false},
        {"RLE8 stored top-down", With(Runs(WholeRuns()), BI_HEIGHT, static_cast<uint32_t>(-7)), BitmapStatus::Ok,
         false},
        {"RLE8 at 4 bits", With(Runs(WholeRuns(), 4), BI_COMPRESSION, 1), BitmapStatus::Ok, false},
        {"RLE4 at 8 bits", With(Runs(WholeRuns()), BI_COMPRESSION, 2), BitmapStatus::Ok, false},
        {"RLE4 cut inside an absolute run", Runs({0, 7, 0x12, 0x34}, 4), BitmapStatus::Ok, false},
        {"RLE8 data offset at the end of the file", With(Cut(Runs(WholeRuns()), 1078), BF_OFF_BITS, 1078),
         BitmapStatus::Ok, false},
        {"RLE8 of 65535 x 65535 in 1100 bytes", Runs(WholeRuns(), 8, 65535, 65535), BitmapStatus::Ok, false,
         BitmapStatus::TooLarge},
        {"RLE4 just over its budget", Runs({0, 1}, 4, 65536 / 21 / 3 + 1, 21), BitmapStatus::Ok, false,
         BitmapStatus::TooLarge},
        {"masks of zero", Masked({0, 0, 0}), BitmapStatus::Ok, false},
        {"a green mask of zero", Masked({0xF800, 0, 0x1F}), BitmapStatus::Ok, false},
        {"overlapping masks", Masked({0xF800, 0x0FE0, 0x1F}), BitmapStatus::Ok, false},
        {"alpha over a colour", Masked({0x7C00, 0x03E0, 0x001F, 0x0001}, 16, 6), BitmapStatus::Ok, false},
        {"a mask of two runs", Masked({0xF800, 0x07E0, 0x0011}), BitmapStatus::Ok, false},
        {"a mask past the 16-bit pixel", Masked({0xF8000, 0x07E0, 0x001F}), BitmapStatus::Ok, false},
        {"masks cut by the end of the file", Cut(Masked({0xF800, 0x07E0, 0x001F}), 60), BitmapStatus::Ok, false},
        {"OS/2 2.x Huffman", Assemble(Os2Info(64, 5, 7, 1, 3), Bytes(28, 0), EntryTable(2)), BitmapStatus::Ok,
         false},
        {"OS/2 2.x RLE24", Assemble(Os2Info(64, 5, 7, 24, 4), Bytes(120, 0)), BitmapStatus::Ok, false},
        {"OS/2 1.x cut inside the colour table", Cut(Os2Core4(), 50), BitmapStatus::Ok, false},
        {"OS/2 1.x headers alone", Cut(Os2Core4(), 26), BitmapStatus::Ok, false},
        {"OS/2 1.x shorter than its headers", Cut(Os2Core4(), 25), BitmapStatus::Missing, false},
        {"OS/2 1.x 65535 square in 80 bytes", Cut(Assemble(Os2CoreInfo(65535, 65535, 24), Bytes(60, 0)), 80),
         BitmapStatus::Ok, false},
        {"a 40-byte header that says 12", With(good24, BI_SIZE, 12), BitmapStatus::Ok, false},
        {"a 40-byte header that says 64", With(good24, BI_SIZE, 64), BitmapStatus::Ok, false},
        {"an OS/2 1.x header that says 40", With(Os2Core4(), BI_SIZE, 40), BitmapStatus::Ok, false},
        {"file size 0", With(good8, BF_SIZE, 0), BitmapStatus::Ok, false},
        {"file size inside the header", With(good24, BF_SIZE, 20), BitmapStatus::Ok, false},
        {"file size 0xFFFFFFFF", With(good24, BF_SIZE, 0xFFFFFFFF), BitmapStatus::Ok, false},
        {"rows of 15 bytes by the file size", With(good24, BF_SIZE, 54 + 102), BitmapStatus::Ok, false},
        {"rows of 17 bytes by the file size", With(good24, BF_SIZE, 54 + 7 * 17), BitmapStatus::Ok, false},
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

// The most memory a picture file of size bytes may make the engine hold:
// 24 times its size, and for run-length rows the larger DecodeBudget.
size_t Bound(const Bytes& file) {
    const size_t size = file.size();
    // Files with 12- or 16-byte information headers count as OS/2, and those headers end at or
    // before offset 30, so the compression word read there is not theirs and cannot select
    // run-length rows. Each read is guarded by length: BI_SIZE needs 18 bytes and BI_COMPRESSION
    // needs 34, and a shorter file counts as uncompressed. For example, a 166-byte file may hold
    // up to 1024 + 3984 bytes.
    const bool os2 = file.size() >= 18 && (Get32(file, BI_SIZE) == 12 || Get32(file, BI_SIZE) == 16);
    const uint32_t compression = file.size() >= 34 ? Get32(file, BI_COMPRESSION) : 0;
    if (!os2 && (compression == 1 || compression == 2)) {
        return 1024 + static_cast<size_t>(DecodeBudget(size));
    }
    return 1024 + 24 * size;
}

}  // namespace

// Each case is loaded twice: once appended to an empty result, and once appended to a result
// already holding a 3-wide 24-bit picture. Memory bounds and the written bytes are checked after
// each step.
TEST(BitmapMalformed, EveryHeaderLoadsOrFailsAndJoinsOnlyWhenItsRowsAreReal) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        std::string name = WriteFile("malformed.bmp", c.bytes);

        BitmapImage piece;
        ASSERT_EQ(piece.Load(name.c_str()).status, c.loadResult);
        // Load itself holds at most the file plus 1024 bytes, whatever the header claims.
        EXPECT_LE(piece.HeldBytes(), c.bytes.size() + 1024);

        // Into an empty result.
        BitmapImage result;
        const BitmapResult alone = result.AppendRight(piece);
        EXPECT_EQ(alone.Ok(), c.joins) << alone.reason;
        // The refusal status is checked only where Load succeeded; for an unloaded piece it is
        // left unchecked.
        if (!c.joins && c.loadResult == BitmapStatus::Ok) {
            EXPECT_EQ(alone.status, c.refusal) << alone.reason;
        }
        EXPECT_LE(piece.HeldBytes(), Bound(c.bytes));
        EXPECT_LE(result.HeldBytes(), Bound(c.bytes));
        EXPECT_EQ(result.Pixels() != nullptr, c.joins);
        // A joined result is always 24-bit 5 x 7: rows of 15 bytes padded to 16 give 112 bytes,
        // and the written file is 54 + 112 = 166 bytes, with bfSize to match.
        if (c.joins) {
            EXPECT_EQ(result.BiWidth(), 5);
            EXPECT_EQ(result.BiHeight(), 7);
            EXPECT_EQ(result.BiBitCount(), 24);
            EXPECT_EQ(result.BiSizeImage(), 112u);
            const Bytes written = WrittenBytes(result);
            EXPECT_EQ(written.size(), 166u);
            EXPECT_EQ(Get32(written, BF_SIZE), 166u);
        } else {
            // A refused piece leaves the result empty, with width 0 and nothing to write.
            EXPECT_EQ(result.BiWidth(), 0);
            EXPECT_TRUE(WrittenBytes(result).empty());
        }

        // Onto a result that already holds a well-formed picture of the same height.
        BitmapImage second;
        ASSERT_EQ(second.Load(name.c_str()).status, c.loadResult);
        BitmapImage joined;
        BitmapImage first;
        // The first picture takes the second's height when that height loaded as 1 to 64, and 7
        // otherwise, so for loadable pictures of a usable height the heights agree and the outcome
        // rests on the malformed piece. The limit of 64 keeps the first picture small.
        const int32_t height = c.loadResult == BitmapStatus::Ok && second.BiHeight() > 0 && second.BiHeight() <= 64
                                   ? second.BiHeight()
                                   : 7;
        ASSERT_TRUE(first.Load(WriteFile("malformed_first.bmp",
                                       MakeBmp(24, 3, height, [](int x, int) { return 0x010203u * x; }))
                                 .c_str()).Ok());
        ASSERT_TRUE(joined.AppendRight(first).Ok());
        // The joined result must not depend on the first piece once it is released; before is the
        // picture that a refused join is compared against.
        first.Release();
        const Bytes before = WrittenBytes(joined);
        const BitmapResult after = joined.AppendRight(second);
        EXPECT_EQ(after.Ok(), c.joins);
        EXPECT_LE(second.HeldBytes(), Bound(c.bytes));
        if (c.joins) {
            // That is 3 columns from the first picture plus 5 from the second.
            EXPECT_EQ(joined.BiWidth(), 8);
        } else if (after.status == BitmapStatus::TooLarge) {
            // Measured before it was decoded: the strip could not hold it.
            EXPECT_EQ(c.refusal, BitmapStatus::TooLarge);
            EXPECT_TRUE(WrittenBytes(joined).empty());
            EXPECT_EQ(second.HeldBytes(), 0u);
        } else {
            // Any other refusal leaves the joined picture's written bytes exactly as they were.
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
    // The rows hold only indices 0 and 1, so each converted pixel must take the colour of the
    // stored entry (x + r) % 2.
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
    // A RowSize of 1000 no longer fits the 112-byte block, so the next piece is refused as
    // Unusable and the width stays 5.
    BitmapImageTestHook::SetRowSize(result, 1000);
    ASSERT_TRUE(piece.Load(WriteFile("tamper.bmp", Good24()).c_str()).Ok());
    EXPECT_EQ(result.AppendRight(piece).status, BitmapStatus::Unusable);
    EXPECT_EQ(result.BiWidth(), 5);
    // With biSizeImage raised to 1 << 30, writing still gives 166 bytes, so the written size does
    // not follow the altered field.
    BitmapImageTestHook::SetBiSizeImage(result, 1u << 30);
    EXPECT_EQ(WrittenBytes(result).size(), 54u + 112u);
}
