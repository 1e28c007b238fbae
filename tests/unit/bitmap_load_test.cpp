// BitmapImage: the initial state, Load's results and the sizes it derives.
#include <gtest/gtest.h>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

// Makes n zero bytes and copies the leading characters of start over them, stopping at its
// terminator or after n; Zeros(54, "BM") gives 'B', 'M' and 52 zeros, which is a picture signature
// with every header field zero.
Bytes Zeros(size_t n, const char* start) {
    Bytes b(n, 0);
    for (size_t i = 0; start[i] != '\0' && i < n; ++i) {
        b[i] = static_cast<uint8_t>(start[i]);
    }
    return b;
}

// Checks every accessor against the values of an image that holds nothing, so a fresh image and a
// released one must agree field by field. BfType reads 0x4D42 (the bytes 'B' then 'M' read as a
// little-endian 16-bit number) even though nothing is loaded, and all 256 palette slots read
// black.
void ExpectInitial(const BitmapImage& image) {
    EXPECT_EQ(image.BfType(), 0x4D42);
    EXPECT_EQ(image.BfSize(), 0u);
    EXPECT_EQ(image.BiWidth(), 0);
    EXPECT_EQ(image.BiHeight(), 0);
    EXPECT_EQ(image.BiBitCount(), 0);
    EXPECT_EQ(image.PaletteCount(), 0);
    EXPECT_EQ(image.RowSize(), 0);
    EXPECT_EQ(image.PixelOffset(), 0u);
    EXPECT_EQ(image.PixelDataSize(), 0u);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_FALSE(image.HoldsFile());
    EXPECT_EQ(image.Pixels(), nullptr);
    EXPECT_EQ(image.FileData(), nullptr);
    EXPECT_EQ(image.FileBytes(), 0u);
    EXPECT_EQ(image.ColourTable(), nullptr);
    EXPECT_EQ(image.HeldBytes(), 0u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(PaletteEntry(image, i), (Colour{0, 0, 0})) << i;
    }
}

}  // namespace

// Release must bring a loaded image back to exactly the constructed state, and a second Release on
// an already empty image must change nothing.
TEST(BitmapLoad, FreshAndReleasedImagesAreInTheInitialState) {
    BitmapImage image;
    ExpectInitial(image);
    std::string name = WriteFile("initial.bmp", MakeBmp(8, 5, 7, [](int x, int r) { return x + r; }));
    ASSERT_TRUE(image.Load(name.c_str()).Ok());
    image.Release();
    ExpectInitial(image);
    image.Release();
    ExpectInitial(image);
}

TEST(BitmapLoad, ResultsForMissingShortAndForeignFiles) {
    struct Case {
        const char* label;
        bool create;
        Bytes bytes;
        BitmapStatus expected;
    };
    // Load judges length before content: with every header field zero, 54 bytes is still Missing
    // while 55 bytes loads Ok. The signature must be 'B' then 'M', in that order and in upper
    // case.
    const Case cases[] = {
        {"missing", false, {}, BitmapStatus::Missing},
        {"empty", true, {}, BitmapStatus::Missing},
        {"54 bytes", true, Zeros(54, "BM"), BitmapStatus::Missing},
        {"55 bytes", true, Zeros(55, "BM"), BitmapStatus::Ok},
        {"MB", true, Zeros(200, "MB"), BitmapStatus::NotBitmap},
        {"bm in lower case", true, Zeros(200, "bm"), BitmapStatus::NotBitmap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // &c - cases is the case's index, 0 to 5, so each case gets its own name. For created
        // cases, WriteFile's returned path replaces that name; the missing case keeps a path that
        // no file was written to.
        std::string name = TestFiles().PathFor("result_" + std::to_string(&c - cases));
        if (c.create) {
            name = WriteFile("result_" + std::to_string(&c - cases), c.bytes);
        }
        BitmapImage image;
        const BitmapResult loaded = image.Load(name.c_str());
        EXPECT_EQ(loaded.status, c.expected);
        // The reason text is empty exactly when the load succeeds, and none of these results
        // carries a size.
        EXPECT_EQ(loaded.reason[0] == '\0', c.expected == BitmapStatus::Ok) << loaded.reason;
        EXPECT_EQ(loaded.size, 0u);
        EXPECT_EQ(image.IsLoaded(), c.expected == BitmapStatus::Ok);
        EXPECT_EQ(image.HoldsFile(), c.expected == BitmapStatus::Ok);
        if (c.expected == BitmapStatus::Ok) {
            // The whole file, read in one block.
            EXPECT_EQ(image.FileBytes(), c.bytes.size());
            EXPECT_EQ(Bytes(image.FileData(), image.FileData() + image.FileBytes()), c.bytes);
        }
        // Release after a failed load must also leave nothing held.
        image.Release();
        EXPECT_FALSE(image.HoldsFile());
    }
    BitmapImage image;
    // A null or empty name counts as Missing rather than as a failure of its own kind.
    EXPECT_EQ(image.Load(nullptr).status, BitmapStatus::Missing);
    EXPECT_EQ(image.Load("").status, BitmapStatus::Missing);
    // A folder has a size but no picture in it.
    EXPECT_FALSE(image.Load(::testing::TempDir().c_str()).Ok());
    EXPECT_FALSE(image.HoldsFile());
}

// FileSize is static and needs no image. It returns 0 both for a null name and for a file that is
// not there, and otherwise the byte count on disk.
TEST(BitmapLoad, FileSizeReportsTheFileSystemsSize) {
    EXPECT_EQ(BitmapImage::FileSize(nullptr), 0);
    EXPECT_EQ(BitmapImage::FileSize(TestFiles().PathFor("no_such_file").c_str()), 0);
    EXPECT_EQ(BitmapImage::FileSize(WriteFile("size.bin", Bytes(1234, 7)).c_str()), 1234);
}

TEST(BitmapLoad, NamesWithBackslashesAreFound) {
    std::string name = WriteFile("slashed.bmp", MakeBmp(24, 2, 2, [](int, int) { return 0x123456u; }));
    std::string slashed = name;
    // On a system whose separator is '/', the rewritten name points nowhere unless Load reads each
    // backslash as a separator.
    for (char& c : slashed) {
        if (c == '/') {
            c = '\\';
        }
    }
    BitmapImage image;
    EXPECT_TRUE(image.Load(slashed.c_str()).Ok());
}

// Worked example, 24-bit 5 x 7: 5 pixels of 3 bytes make 15 data bytes, padded by 1 to 16, so 7
// rows hold 112 bytes after the 54 header bytes. At 8 bits, the 256 four-byte entries move the
// rows to 54 + 1024 = 1078, and 5 data bytes pad by 3 to 8. The 1-bit case has 2 entries, an
// offset of 62, and puts 10 bits in a 4-byte row.
TEST(BitmapLoad, DerivedSizesOfWellFormedPictures) {
    struct Case {
        int depth, width, height;
        int paletteCount;
        uint32_t pixelOffset, pixelDataSize;
        int rowSize, rowDataBytes, rowPadding;
    };
    // 1- and 4-bit pictures get rowDataBytes and rowPadding from the conversion.
    const Case cases[] = {
        {24, 5, 7, 0, 54, 112, 16, 15, 1},
        {8, 5, 7, 256, 1078, 56, 8, 5, 3},
        {8, 8, 2, 256, 1078, 16, 8, 8, 0},
        {16, 3, 4, 0, 54, 32, 8, 6, 2},
        {32, 3, 4, 0, 54, 48, 12, 12, 0},
        {1, 10, 3, 2, 62, 12, 4, 0, 0},
        {4, 9, 2, 16, 118, 16, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << "-bit " << c.width << "x" << c.height);
        Bytes bytes = MakeBmp(c.depth, c.width, c.height, [](int x, int r) { return Pattern(x, r, 1); });
        std::string name = WriteFile("derived.bmp", bytes);
        BitmapImage image;
        ASSERT_TRUE(image.Load(name.c_str()).Ok());
        EXPECT_EQ(image.BfSize(), bytes.size());
        EXPECT_EQ(image.BiWidth(), c.width);
        EXPECT_EQ(image.BiHeight(), c.height);
        EXPECT_EQ(image.BiBitCount(), c.depth);
        EXPECT_EQ(image.PaletteCount(), c.paletteCount);
        EXPECT_EQ(image.PixelOffset(), c.pixelOffset);
        EXPECT_EQ(image.PixelDataSize(), c.pixelDataSize);
        EXPECT_EQ(image.RowSize(), c.rowSize);
        EXPECT_EQ(image.RowDataBytes(), c.rowDataBytes);
        EXPECT_EQ(image.RowPadding(), c.rowPadding);
        EXPECT_TRUE(image.IsLoaded());
        EXPECT_TRUE(image.HoldsFile());
        EXPECT_NE(image.FileData(), nullptr);
        // Load only reads the file; the pixel block stays empty until something converts it.
        EXPECT_EQ(image.Pixels(), nullptr);
        // The file's bytes and nothing else: the colour table is part of the image.
        EXPECT_EQ(image.HeldBytes(), bytes.size());
        // A colour table exists exactly for paletted depths, and slots past PaletteCount read
        // black.
        EXPECT_EQ(image.ColourTable() != nullptr, c.paletteCount > 0);
        for (int i = 0; i < 256; ++i) {
            Colour expected = i < c.paletteCount ? EntryColour(i) : Colour{0, 0, 0};
            ASSERT_EQ(PaletteEntry(image, i), expected) << i;
        }
    }
}

// RowSize is PixelDataSize divided by the height, with halves rounding up. For example, 102 / 7 =
// 14.57 gives 15, 100 / 7 = 14.29 gives 14, 7 / 2 = 3.5 gives 4, and 0 / 3 gives 0.
TEST(BitmapLoad, RowSizeIsTheDataSizeOverTheHeightRoundedHalfUp) {
    struct Case {
        uint32_t dataSize;
        int height;
        int rowSize;
    };
    const Case cases[] = {{102, 7, 15}, {100, 7, 14}, {112, 7, 16}, {7, 2, 4}, {5, 2, 3}, {0, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dataSize << " / " << c.height);
        Bytes bytes = MakeBmp(24, 5, c.height, [](int, int) { return 0u; });
        // The file stays 166 bytes and only bfSize changes. PixelDataSize follows bfSize minus the
        // 54-byte offset, not the bytes actually present.
        Put32(bytes, BF_SIZE, 54 + c.dataSize);
        BitmapImage image;
        ASSERT_TRUE(image.Load(WriteFile("rounding.bmp", bytes).c_str()).Ok());
        EXPECT_EQ(image.PixelDataSize(), c.dataSize);
        EXPECT_EQ(image.RowSize(), c.rowSize);
    }
}

TEST(BitmapLoad, ZeroImageSizeIsFilledFromTheFileHeader) {
    Bytes bytes = MakeBmp(24, 5, 7, [](int, int) { return 0u; });
    // With biSizeImage zero, Load fills it in as bfSize minus bfOffBits: 166 - 54 = 112.
    Put32(bytes, BI_SIZE_IMAGE, 0);
    BitmapImage image;
    ASSERT_TRUE(image.Load(WriteFile("sizeimage.bmp", bytes).c_str()).Ok());
    EXPECT_EQ(image.BiSizeImage(), 166u - 54u);

    // A data offset beyond bfSize gives 0 rather than a wrapped size.
    Put32(bytes, BF_OFF_BITS, 1000);
    ASSERT_TRUE(image.Load(WriteFile("sizeimage.bmp", bytes).c_str()).Ok());
    EXPECT_EQ(image.BiSizeImage(), 0u);
}

TEST(BitmapLoad, NewerInformationHeadersPlaceTheColourTableAfterThem) {
    // A 124-byte information header, as current image editors write it.
    Bytes classic = MakeBmp(8, 3, 2, [](int x, int r) { return 10 * r + x; });
    // The first 54 bytes (file header and 40-byte information header) are kept, and zeros extend
    // the header to 14 + 124 = 138 bytes. The colour table and rows follow, so the table starts at
    // 138 and the rows at 138 + 1024 = 1162.
    Bytes bytes(classic.begin(), classic.begin() + 54);
    bytes.resize(14 + 124, 0);
    bytes.insert(bytes.end(), classic.begin() + 54, classic.end());
    Put32(bytes, BI_SIZE, 124);
    Put32(bytes, BF_OFF_BITS, 14 + 124 + 1024);
    Put32(bytes, BF_SIZE, static_cast<uint32_t>(bytes.size()));
    BitmapImage image;
    ASSERT_TRUE(image.Load(WriteFile("v5.bmp", bytes).c_str()).Ok());
    EXPECT_EQ(image.PixelOffset(), 14u + 124 + 1024);
    // There are two rows of 3 bytes, each padded to 4, giving 8 bytes of data and a RowSize of 4.
    // The last palette entry matching shows the table was read after the longer header.
    EXPECT_EQ(image.PixelDataSize(), 8u);
    EXPECT_EQ(image.RowSize(), 4);
    EXPECT_EQ(PaletteEntry(image, 255), EntryColour(255));
}

// The second load must drop the first picture's colour table and file. The held bytes are then
// only the 24-bit 2 x 2 file: 54 + 2 rows of 6 bytes padded to 8 = 70.
TEST(BitmapLoad, LoadingAgainReleasesWhatWasHeld) {
    BitmapImage image;
    ASSERT_TRUE(image.Load(WriteFile("first.bmp", MakeBmp(8, 9, 9, [](int, int) { return 1u; })).c_str()).Ok());
    ASSERT_TRUE(image.Load(WriteFile("second.bmp", MakeBmp(24, 2, 2, [](int, int) { return 1u; })).c_str()).Ok());
    EXPECT_EQ(image.PaletteCount(), 0);
    EXPECT_EQ(image.ColourTable(), nullptr);
    EXPECT_EQ(image.HeldBytes(), 54u + 2 * 8u);
    EXPECT_EQ(image.PaletteColour(0).blue, 0);
}

// A file with 'M' before 'B' is not kept, yet BfType reports what was read, 0x424D. Release then
// restores 0x4D42 along with everything else.
TEST(BitmapLoad, ForeignFileIsGivenBackAndReleaseFreesNothing) {
    BitmapImage image;
    ASSERT_EQ(image.Load(WriteFile("foreign.bmp", Zeros(100, "MB")).c_str()).status, BitmapStatus::NotBitmap);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_FALSE(image.HoldsFile());
    EXPECT_EQ(image.HeldBytes(), 0u);
    EXPECT_EQ(image.BfType(), 0x424D);
    image.Release();
    image.Release();
    ExpectInitial(image);
}
