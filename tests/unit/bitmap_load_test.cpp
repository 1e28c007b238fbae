// BitmapImage: the initial state, Load's results and the sizes it derives.
#include <gtest/gtest.h>

#include "bitmap/bitmap_image.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

Bytes Zeros(size_t n, const char* start) {
    Bytes b(n, 0);
    for (size_t i = 0; start[i] != '\0' && i < n; ++i) {
        b[i] = static_cast<uint8_t>(start[i]);
    }
    return b;
}

void ExpectInitial(const BitmapImage& image) {
    EXPECT_EQ(image.bfType, 0x4D42);
    EXPECT_EQ(image.bfSize, 0u);
    EXPECT_EQ(image.biWidth, 0);
    EXPECT_EQ(image.biHeight, 0);
    EXPECT_EQ(image.biBitCount, 0);
    EXPECT_EQ(image.paletteCount, 0);
    EXPECT_EQ(image.rowSize, 0);
    EXPECT_EQ(image.pixelOffset, 0u);
    EXPECT_EQ(image.pixelDataSize, 0u);
    EXPECT_EQ(image.loaded, 0);
    EXPECT_EQ(image.file, nullptr);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.rowBuffer, nullptr);
    EXPECT_EQ(image.paletteEntries, nullptr);
    EXPECT_EQ(image.HeldBytes(), 0u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(image.paletteBlue[i] | image.paletteGreen[i] | image.paletteRed[i], 0) << i;
    }
}

}  // namespace

TEST(BitmapLoad, FreshAndReleasedImagesAreInTheInitialState) {
    BitmapImage image;
    ExpectInitial(image);
    std::string name = WriteFile("initial.bmp", MakeBmp(8, 5, 7, [](int x, int r) { return x + r; }));
    ASSERT_EQ(image.Load(name.c_str()), 0);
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
        int expected;
    };
    const Case cases[] = {
        {"missing", false, {}, 1},
        {"empty", true, {}, 1},
        {"54 bytes", true, Zeros(54, "BM"), 1},
        {"55 bytes", true, Zeros(55, "BM"), 0},
        {"MB", true, Zeros(200, "MB"), 4},
        {"bm in lower case", true, Zeros(200, "bm"), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = TestFiles().PathFor("result_" + std::to_string(&c - cases));
        if (c.create) {
            name = WriteFile("result_" + std::to_string(&c - cases), c.bytes);
        }
        BitmapImage image;
        EXPECT_EQ(image.Load(name.c_str()), c.expected);
        EXPECT_EQ(image.loaded, c.expected == 0 ? 1 : 0);
        EXPECT_EQ(image.file != nullptr, c.expected == 0);
        image.Release();
        EXPECT_EQ(image.file, nullptr);
    }
    BitmapImage image;
    EXPECT_EQ(image.Load(nullptr), 1);
    EXPECT_EQ(image.Load(""), 1);
    // A folder has a size but no picture in it.
    EXPECT_NE(image.Load(::testing::TempDir().c_str()), 0);
    EXPECT_EQ(image.file, nullptr);
}

TEST(BitmapLoad, FileSizeReportsTheFileSystemsSize) {
    EXPECT_EQ(BitmapImage::FileSize(nullptr), 0);
    EXPECT_EQ(BitmapImage::FileSize(TestFiles().PathFor("no_such_file").c_str()), 0);
    EXPECT_EQ(BitmapImage::FileSize(WriteFile("size.bin", Bytes(1234, 7)).c_str()), 1234);
}

TEST(BitmapLoad, NamesWithBackslashesAreFound) {
    std::string name = WriteFile("slashed.bmp", MakeBmp(24, 2, 2, [](int, int) { return 0x123456u; }));
    std::string slashed = name;
    for (char& c : slashed) {
        if (c == '/') {
            c = '\\';
        }
    }
    BitmapImage image;
    EXPECT_EQ(image.Load(slashed.c_str()), 0);
}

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
        ASSERT_EQ(image.Load(name.c_str()), 0);
        EXPECT_EQ(image.bfSize, bytes.size());
        EXPECT_EQ(image.biWidth, c.width);
        EXPECT_EQ(image.biHeight, c.height);
        EXPECT_EQ(image.biBitCount, c.depth);
        EXPECT_EQ(image.paletteCount, c.paletteCount);
        EXPECT_EQ(image.pixelOffset, c.pixelOffset);
        EXPECT_EQ(image.pixelDataSize, c.pixelDataSize);
        EXPECT_EQ(image.rowSize, c.rowSize);
        EXPECT_EQ(image.rowDataBytes, c.rowDataBytes);
        EXPECT_EQ(image.rowPadding, c.rowPadding);
        EXPECT_EQ(image.loaded, 1);
        EXPECT_NE(image.file, nullptr);
        EXPECT_NE(image.rowBuffer, nullptr);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.HeldBytes(), static_cast<size_t>(c.rowSize) + 4 * c.paletteCount);
        for (int i = 0; i < 256; ++i) {
            Colour expected = i < c.paletteCount ? EntryColour(i) : Colour{0, 0, 0};
            ASSERT_EQ((Colour{image.paletteBlue[i], image.paletteGreen[i], image.paletteRed[i]}), expected) << i;
        }
    }
}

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
        Put32(bytes, BF_SIZE, 54 + c.dataSize);
        BitmapImage image;
        ASSERT_EQ(image.Load(WriteFile("rounding.bmp", bytes).c_str()), 0);
        EXPECT_EQ(image.pixelDataSize, c.dataSize);
        EXPECT_EQ(image.rowSize, c.rowSize);
    }
}

TEST(BitmapLoad, ZeroImageSizeIsFilledFromTheFileHeader) {
    Bytes bytes = MakeBmp(24, 5, 7, [](int, int) { return 0u; });
    Put32(bytes, BI_SIZE_IMAGE, 0);
    BitmapImage image;
    ASSERT_EQ(image.Load(WriteFile("sizeimage.bmp", bytes).c_str()), 0);
    EXPECT_EQ(image.biSizeImage, 166u - 54u);

    // A data offset beyond bfSize gives 0 rather than a wrapped size.
    Put32(bytes, BF_OFF_BITS, 1000);
    ASSERT_EQ(image.Load(WriteFile("sizeimage.bmp", bytes).c_str()), 0);
    EXPECT_EQ(image.biSizeImage, 0u);
}

TEST(BitmapLoad, NewerInformationHeadersPlaceTheColourTableAfterThem) {
    // A 124-byte information header, as current image editors write it.
    Bytes classic = MakeBmp(8, 3, 2, [](int x, int r) { return 10 * r + x; });
    Bytes bytes(classic.begin(), classic.begin() + 54);
    bytes.resize(14 + 124, 0);
    bytes.insert(bytes.end(), classic.begin() + 54, classic.end());
    Put32(bytes, BI_SIZE, 124);
    Put32(bytes, BF_OFF_BITS, 14 + 124 + 1024);
    Put32(bytes, BF_SIZE, static_cast<uint32_t>(bytes.size()));
    BitmapImage image;
    ASSERT_EQ(image.Load(WriteFile("v5.bmp", bytes).c_str()), 0);
    EXPECT_EQ(image.pixelOffset, 14u + 124 + 1024);
    EXPECT_EQ(image.pixelDataSize, 8u);
    EXPECT_EQ(image.rowSize, 4);
    EXPECT_EQ((Colour{image.paletteBlue[255], image.paletteGreen[255], image.paletteRed[255]}), EntryColour(255));
}

TEST(BitmapLoad, LoadingAgainReleasesWhatWasHeld) {
    BitmapImage image;
    ASSERT_EQ(image.Load(WriteFile("first.bmp", MakeBmp(8, 9, 9, [](int, int) { return 1u; })).c_str()), 0);
    ASSERT_EQ(image.Load(WriteFile("second.bmp", MakeBmp(24, 2, 2, [](int, int) { return 1u; })).c_str()), 0);
    EXPECT_EQ(image.paletteCount, 0);
    EXPECT_EQ(image.paletteEntries, nullptr);
    EXPECT_EQ(image.HeldBytes(), 8u);
    EXPECT_EQ(image.paletteBlue[0], 0);
}

TEST(BitmapLoad, ForeignFileIsClosedAndReleaseClosesNothing) {
    BitmapImage image;
    ASSERT_EQ(image.Load(WriteFile("foreign.bmp", Zeros(100, "MB")).c_str()), 4);
    EXPECT_EQ(image.loaded, 0);
    EXPECT_EQ(image.file, nullptr);
    EXPECT_EQ(image.bfType, 0x424D);
    image.Release();
    image.Release();
    ExpectInitial(image);
}
