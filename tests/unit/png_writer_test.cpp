// AppendPngTo and PngChunkCrc: the PNG file of a strip, read back here chunk
// by chunk (CRCs checked against a bitwise CRC-32, the zlib stream inflated,
// the rows unfiltered) and compared with the pixels of the source pictures.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/strips.h"
#include "bitmap/bitmap_image.h"
#include "bitmap/png_writer.h"
#include "bitmap_test_files.h"

using namespace bitmap_test;

namespace {

// SendPicture writes this CGI header line before the PNG bytes.
const char PNG_HEADER[] = "Content-type: image/png\r\n\r\n";

// CRC-32 one bit at a time, as the PNG format describes it: a reference that
// shares nothing with zlib's tables.
uint32_t BitwiseCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) {
            // When the low bit is set, the right shift is combined with the reflected CRC-32
            // polynomial. Eight steps consume one byte.
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// Reads four bytes from at, most significant first. Each byte is cast through uint8_t so values
// above 127 are not sign-extended. The caller must keep at + 4 within b.
uint32_t BigEndian(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 | static_cast<uint8_t>(b[at + 3]);
}

// One PNG chunk: the four-letter type and the data, without the length and CRC fields.
struct Chunk {
    std::string type;
    std::string data;
};

// What a PNG file holds, as far as the writer writes it.
struct DecodedPng {
    std::vector<Chunk> chunks;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    // PNG rows run top-down, while the BMP source stores its rows bottom-up, so tests compare row
    // y with source row height - 1 - y.
    std::vector<Colour> pixels;  // the top row first
    std::vector<int> filters;    // the filter type of each row
};

// The PNG Paeth predictor picks the neighbour nearest to a + b - c, preferring a, then b, then c
// on ties. For a = 10, b = 20, c = 15: p = 15, pa = 5, pb = 5, pc = 0, so c is chosen.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Decodes png, failing the test on anything a strict reader would refuse.
DecodedPng Decode(const std::string& png) {
    DecodedPng d;
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ(png.substr(0, 8), signature);
    // Chunks start right after the 8-byte signature.
    size_t at = 8;
    std::string zlibStream;
    // Each chunk needs 12 bytes around its data: length, type and CRC, four each.
    while (at + 12 <= png.size()) {
        uint32_t length = BigEndian(png, at);
        EXPECT_LE(at + 12 + length, png.size());
        // Stopping here keeps substr and BigEndian inside png after a bad length.
        if (at + 12 + length > png.size()) {
            break;
        }
        Chunk chunk{png.substr(at + 4, 4), png.substr(at + 8, length)};
        // The CRC covers the type and data only, not the length field.
        EXPECT_EQ(BigEndian(png, at + 8 + length), BitwiseCrc(chunk.type + chunk.data)) << chunk.type;
        if (chunk.type == "IDAT") {
            // The zlib stream may be split over several IDAT chunks, so their data is joined
            // before inflating.
            zlibStream += chunk.data;
        }
        d.chunks.push_back(chunk);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
    EXPECT_GE(d.chunks.size(), 3u);
    // Returning early avoids reading the first and last chunk of a list too short to hold IHDR,
    // data and IEND.
    if (d.chunks.size() < 3) {
        return d;
    }
    EXPECT_EQ(d.chunks.front().type, "IHDR");
    EXPECT_EQ(d.chunks.back().type, "IEND");
    EXPECT_EQ(d.chunks.back().data, "");
    const std::string& ihdr = d.chunks.front().data;
    EXPECT_EQ(ihdr.size(), 13u);
    if (ihdr.size() != 13) {
        return d;
    }
    d.width = BigEndian(ihdr, 0);
    d.height = BigEndian(ihdr, 4);
    d.bitDepth = static_cast<uint8_t>(ihdr[8]);
    d.colourType = static_cast<uint8_t>(ihdr[9]);
    // IHDR bytes 10 to 12 hold the three methods, all of which must be 0.
    EXPECT_EQ(ihdr.substr(10), std::string(3, '\0')) << "compression, filter and interlace methods";

    std::string palette;
    for (const Chunk& chunk : d.chunks) {
        if (chunk.type == "PLTE") {
            palette = chunk.data;
        }
    }
    // Only indexed (3) and 8-bit RGB (2) colour types are accepted, and a PLTE chunk must appear
    // exactly when indexed.
    const bool indexed = d.colourType == 3;
    EXPECT_TRUE(indexed || d.colourType == 2) << d.colourType;
    EXPECT_EQ(indexed, !palette.empty());
    if (indexed) {
        EXPECT_EQ(palette.size() % 3, 0u);
        EXPECT_LE(palette.size() / 3, 1u << d.bitDepth);
    } else {
        EXPECT_EQ(d.bitDepth, 8);
    }

    // bpp is the byte distance of the left neighbour for filtering. For indexed rows it is 1, even
    // below 8 bits per pixel.
    const size_t bpp = indexed ? 1 : 3;
    // Indexed rows pack width * depth bits rounded up to whole bytes. Width 5 at depth 2 makes 10
    // bits, so 2 bytes.
    const size_t rowBytes = indexed ? (static_cast<size_t>(d.width) * d.bitDepth + 7) / 8 : 3 * size_t{d.width};
    // Each row is preceded by its filter-type byte.
    std::vector<uint8_t> raw(d.height * (1 + rowBytes));
    // rawLength goes in as the room and comes back as the inflated size, which must fill raw
    // exactly.
    uLongf rawLength = static_cast<uLongf>(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &rawLength, reinterpret_cast<const Bytef*>(zlibStream.data()),
                         static_cast<uLong>(zlibStream.size())),
              Z_OK);
    EXPECT_EQ(rawLength, raw.size());

    // above starts as zeros because the first row's upper neighbours count as 0.
    std::vector<uint8_t> above(rowBytes, 0), row(rowBytes);
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t* in = raw.data() + y * (1 + rowBytes);
        d.filters.push_back(in[0]);
        for (size_t i = 0; i < rowBytes; ++i) {
            // a is left, b is above, c is above-left, each 0 outside the row.
            int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (in[0]) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = Paeth(a, b, c); break;
            default: ADD_FAILURE() << "filter type " << int(in[0]); break;
            }
            // The sum wraps modulo 256 through the uint8_t cast, as PNG unfiltering requires.
            row[i] = static_cast<uint8_t>(in[1 + i] + predicted);
        }
        for (uint32_t x = 0; x < d.width; ++x) {
            if (indexed) {
                int perByte = 8 / d.bitDepth;
                // Pixels sit most significant bits first. At depth 2, x = 5 lies in byte 1 with
                // shift 8 - 2 * 2 = 4.
                int shift = 8 - d.bitDepth * (x % perByte + 1);
                size_t index = (row[x / perByte] >> shift) & ((1u << d.bitDepth) - 1);
                EXPECT_LT(3 * index, palette.size());
                if (3 * index < palette.size()) {
                    // The palette holds red, green, blue. Colour is filled from the third byte
                    // first, the same order used for RGB rows below.
                    d.pixels.push_back(Colour{static_cast<uint8_t>(palette[3 * index + 2]),
                                              static_cast<uint8_t>(palette[3 * index + 1]),
                                              static_cast<uint8_t>(palette[3 * index])});
                }
            } else {
                d.pixels.push_back(Colour{row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            }
            // Unused low bits of an indexed row's last byte are zero.
        }
        // Width 5 at depth 2 uses 10 bits, so the mask (1 << 6) - 1 checks the last byte's low six
        // bits.
        if (indexed && (d.width * d.bitDepth) % 8 != 0) {
            EXPECT_EQ(row[rowBytes - 1] & ((1u << (8 - (d.width * d.bitDepth) % 8)) - 1), 0u) << "row " << y;
        }
        // The unfiltered row becomes the upper neighbour of the next one.
        above = row;
    }
    return d;
}

// The colour a BMP reader sees for a stored pixel value v at depth.
Colour ReaderColour(int depth, uint32_t v) {
    if (depth == 16) {
        // Each 5-bit field is scaled to 0..255: 31 gives 255, 16 gives 4080 / 31 = 131. The lowest
        // field fills Colour first, and bit 15 is masked away.
        auto widen = [](uint32_t five) { return static_cast<uint8_t>((five & 31) * 255 / 31); };
        return Colour{widen(v), widen(v >> 5), widen(v >> 10)};
    }
    return ExpectedColour(depth, v);
}

// A strip of one picture, loaded from a file made of pixel.
void LoadStrip(BitmapImage& result, int depth, int width, int height, const PixelFunction& pixel) {
    std::string name = WriteFile("piece.bmp", MakeBmp(depth, width, height, pixel));
    BitmapImage piece;
    ASSERT_TRUE(piece.Load(name.c_str()).Ok());
    // Only pixels joined with AppendRight are written as PNG. A loaded picture alone produces
    // nothing.
    ASSERT_TRUE(result.AppendRight(piece).Ok());
}

std::string PngOf(const BitmapImage& image) {
    std::string out;
    BitmapResult written = AppendPngTo(image, out);
    EXPECT_TRUE(written.Ok()) << written.reason;
    return out;
}

// Distinct 24-bit colours, numbered.
uint32_t NumberedColour(uint32_t i) {
    // The mask keeps the colour to 24 bits.
    return (i * 0x010203u + 0x102030u) & 0xFFFFFFu;
}

}  // namespace

TEST(PngChunkCrc, KnownChunks) {
    // An IEND chunk with no data.
    EXPECT_EQ(PngChunkCrc("IEND", nullptr, 0), 0xAE426082u);
    // The header of a 1 x 1 8-bit RGB picture.
    const uint8_t header[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    EXPECT_EQ(PngChunkCrc("IHDR", header, sizeof header), 0x907753DEu);
    std::string data(reinterpret_cast<const char*>(header), sizeof header);
    // The writer's CRC must agree with the bitwise reference.
    EXPECT_EQ(PngChunkCrc("IHDR", header, sizeof header), BitwiseCrc("IHDR" + data));
}

// The palette is chosen by the number of colours, at the smallest depth that
// holds it; odd widths leave partly filled bytes at the end of each row.
TEST(PngWriter, ColourCountChoosesPaletteDepthOrRgb) {
    struct Case {
        uint32_t colours;
        int width, height;
        int colourType, bitDepth;
    };
    // Five colours need depth 4, since 2 bits hold only four palette entries. 257 colours exceed a
    // palette and give RGB.
    const Case cases[] = {
        {1, 1, 1, 3, 1},   {2, 3, 2, 3, 1},    {3, 1, 7, 3, 2},     {4, 5, 3, 3, 2},     {5, 7, 2, 3, 4},
        {16, 17, 1, 3, 4}, {17, 9, 2, 3, 8},   {256, 33, 8, 3, 8},  {257, 33, 8, 2, 8},  {1000, 31, 40, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours, " << c.width << " x " << c.height);
        // Pixels cycle through the colour numbers by position, so a picture smaller than c.colours
        // holds fewer colours. The palette check takes the minimum for that reason.
        auto pixel = [&](int x, int r) { return NumberedColour((static_cast<uint32_t>(r) * c.width + x) % c.colours); };
        BitmapImage result;
        LoadStrip(result, 24, c.width, c.height, pixel);
        DecodedPng png = Decode(PngOf(result));
        EXPECT_EQ(png.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(png.height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(png.colourType, c.colourType);
        EXPECT_EQ(png.bitDepth, c.bitDepth);
        if (c.colourType == 3) {
            EXPECT_EQ(png.chunks[1].type, "PLTE");
            EXPECT_EQ(png.chunks[1].data.size(), 3 * std::min<size_t>(c.colours, size_t(c.width) * c.height));
            for (int f : png.filters) {
                EXPECT_EQ(f, 0) << "indexed rows are unfiltered";
            }
        }
        ASSERT_EQ(png.pixels.size(), static_cast<size_t>(c.width) * c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // PNG row y shows BMP row height - 1 - y.
                ASSERT_EQ(png.pixels[static_cast<size_t>(y) * c.width + x], ExpectedColour(24, pixel(x, c.height - 1 - y)))
                    << x << "," << y;
            }
        }
    }
}

// 16- and 32-bit strips keep their depth when joined; the PNG shows what a
// BMP reader makes of them: 5-5-5 widened, and the fourth byte left out.
TEST(PngWriter, SixteenAndThirtyTwoBitStripsAsABmpReaderSeesThem) {
    for (int depth : {16, 24, 32}) {
        for (int width : {1, 2, 3, 5, 13}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, width " << width);
            const int height = 6;
            auto first = [&](int x, int r) { return Pattern(x, r, depth); };
            // For 16 bits the second strip sets bit 15, which a reader ignores, so it must not
            // change the colours.
            auto second = [&](int x, int r) { return Pattern(x, r, depth + 1) | (depth == 16 ? 0x8000u : 0); };
            BitmapImage result;
            LoadStrip(result, depth, width, height, first);
            LoadStrip(result, depth, 2, height, second);
            // Joining strips of one depth keeps that depth rather than converting.
            ASSERT_EQ(result.BiBitCount(), depth);
            DecodedPng png = Decode(PngOf(result));
            const int joinedWidth = width + 2;
            ASSERT_EQ(png.pixels.size(), static_cast<size_t>(joinedWidth) * height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < joinedWidth; ++x) {
                    const int r = height - 1 - y;
                    uint32_t v = x < width ? first(x, r) : second(x - width, r);
                    // 32 bits take the whole value because shifting 1u by 32 is undefined.
                    v &= depth == 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
                    ASSERT_EQ(png.pixels[static_cast<size_t>(y) * joinedWidth + x], ReaderColour(depth, v))
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(PngWriter, LongStreamsAreCutIntoSeveralIdatChunks) {
    BitmapImage result;
    // 300 x 200 noise compresses to more than one chunk's worth, and each IDAT must stay within
    // 65536 bytes.
    LoadStrip(result, 24, 300, 200, [](int x, int r) { return Pattern(x, r, 5); });
    DecodedPng png = Decode(PngOf(result));
    int idats = 0;
    for (const Chunk& chunk : png.chunks) {
        idats += chunk.type == "IDAT";
        EXPECT_LE(chunk.data.size(), 65536u);
    }
    EXPECT_GE(idats, 2);
    EXPECT_EQ(png.colourType, 2);
    // The PNG's top-left pixel comes from BMP row 199.
    EXPECT_EQ(png.pixels[0], ExpectedColour(24, Pattern(0, 199, 5) & 0xFFFFFF));
}

TEST(PngWriter, SameStripSameBytesAppendedAfterWhatOutHeld) {
    BitmapImage result;
    LoadStrip(result, 24, 7, 5, [](int x, int r) { return NumberedColour(static_cast<uint32_t>(x + r) % 3); });
    std::string first = PngOf(result);
    std::string out = "kept";
    ASSERT_TRUE(AppendPngTo(result, out).Ok());
    // Writing the same strip twice gives identical bytes, and the PNG is appended after what out
    // already held.
    EXPECT_EQ(out, "kept" + first);
}

TEST(PngWriter, NothingJoinedAppendsNothing) {
    BitmapImage empty;
    std::string out = "kept";
    EXPECT_TRUE(AppendPngTo(empty, out).Ok());
    EXPECT_EQ(out, "kept");
    // A loaded picture that was never joined holds no pixels of its own.
    BitmapImage loaded;
    std::string name = WriteFile("plain.bmp", MakeBmp(24, 3, 3, [](int, int) { return 7u; }));
    ASSERT_TRUE(loaded.Load(name.c_str()).Ok());
    EXPECT_TRUE(AppendPngTo(loaded, out).Ok());
    EXPECT_EQ(out, "kept");
}

// Size fields out of step with the pixels held: nothing is read outside them
// and nothing is written.
TEST(PngWriter, SizesOutOfStepWithThePixelsAreRefused) {
    BitmapImage result;
    LoadStrip(result, 24, 5, 4, [](int x, int) { return NumberedColour(static_cast<uint32_t>(x)); });
    // A row size larger than the held pixels must be refused as Unusable, leaving out unchanged.
    BitmapImageTestHook::SetRowSize(result, 1000);
    std::string out = "kept";
    EXPECT_EQ(AppendPngTo(result, out).status, BitmapStatus::Unusable);
    EXPECT_EQ(out, "kept");

    BitmapImage shorter;
    LoadStrip(shorter, 24, 5, 4, [](int x, int) { return NumberedColour(static_cast<uint32_t>(x)); });
    // BiSizeImage claims three rows while the height is four.
    BitmapImageTestHook::SetBiSizeImage(shorter, static_cast<uint32_t>(shorter.RowSize()) * 3);
    EXPECT_EQ(AppendPngTo(shorter, out).status, BitmapStatus::Unusable);
    EXPECT_EQ(out, "kept");
}

TEST(PngWriter, SendPictureWritesThePngHeaderLineAndTheFile) {
    BitmapImage result;
    LoadStrip(result, 24, 4, 3, [](int x, int) { return NumberedColour(static_cast<uint32_t>(x % 2)); });
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(SendPicture(result, PictureFormat::Png), StripOutcome::Sent);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), PNG_HEADER + PngOf(result));

    BitmapImage empty;
    ::testing::internal::CaptureStdout();
    // A strip with nothing joined still gets the header line, with no PNG bytes.
    EXPECT_EQ(SendPicture(empty, PictureFormat::Png), StripOutcome::Sent);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), PNG_HEADER);
}

TEST(PngWriter, FormatOptionValues) {
    struct Case {
        const char* value;
        PictureFormat format;
    };
    // Only "png", in any letter case, selects PNG. A trailing space, an empty text or null all
    // fall back to BMP.
    const Case cases[] = {{"png", PictureFormat::Png}, {"PNG", PictureFormat::Png}, {"pNg", PictureFormat::Png},
                          {"bmp", PictureFormat::Bmp}, {"gif", PictureFormat::Bmp}, {"png ", PictureFormat::Bmp},
                          {"", PictureFormat::Bmp},    {nullptr, PictureFormat::Bmp}};
    for (const Case& c : cases) {
        EXPECT_EQ(PictureFormatNamed(c.value), c.format) << (c.value != nullptr ? c.value : "(null)");
    }
}

// Every filter type is chosen for some row of these strips, so that the
// decoding above checks each one: noise, a ramp, and rows where each pixel is
// the mean of its left and upper neighbours.
TEST(PngWriter, RgbRowsUseEveryFilterType) {
    const int width = 40, height = 30;
    std::vector<uint32_t> mean(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t& v = mean[static_cast<size_t>(y) * width + x];
            // Each inner pixel is the per-channel floor mean of its left and upper neighbours,
            // which the Average filter predicts exactly.
            if (x == 0 || y == 0) {
                v = Pattern(x, y, 3) & 0xFFFFFF;
                continue;
            }
            uint32_t left = mean[static_cast<size_t>(y) * width + x - 1];
            uint32_t up = mean[static_cast<size_t>(y - 1) * width + x];
            v = 0;
            for (int shift : {0, 8, 16}) {
                v |= (((left >> shift) & 255) + ((up >> shift) & 255)) / 2 << shift;
            }
        }
    }
    // Noise, a horizontal ramp and the mean image, where the ramp suits Sub and the mean suits
    // Average. The mean is indexed by height - 1 - r so its rows match the PNG's top-down rows.
    const PixelFunction strips[] = {
        [](int x, int r) { return Pattern(x, r, 5); },
        [](int x, int r) { return static_cast<uint32_t>(x * 3 + ((x * 5) << 8) + ((x * 7 + r) << 16)); },
        [&](int x, int r) { return mean[static_cast<size_t>(height - 1 - r) * width + x]; },
    };
    std::set<int> used;
    for (const PixelFunction& pixel : strips) {
        BitmapImage result;
        LoadStrip(result, 24, width, height, pixel);
        DecodedPng png = Decode(PngOf(result));
        ASSERT_EQ(png.colourType, 2);
        ASSERT_EQ(png.pixels.size(), static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(png.pixels[static_cast<size_t>(y) * width + x], ExpectedColour(24, pixel(x, height - 1 - y)))
                    << x << "," << y;
            }
        }
        used.insert(png.filters.begin(), png.filters.end());
    }
    // Across the three strips, rows must use all five filter types.
    EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4}));
}
