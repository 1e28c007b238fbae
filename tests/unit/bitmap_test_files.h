// Small BMP files made by the bitmap tests: stored rows packed from a pixel
// function, the two headers filled as a careful writer would, and helpers to
// break single header fields afterwards.
#ifndef ZENDAL_TESTS_UNIT_BITMAP_TEST_FILES_H
#define ZENDAL_TESTS_UNIT_BITMAP_TEST_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "platform/platform.h"

namespace bitmap_test {

using Bytes = std::vector<uint8_t>;

// Header field offsets of a BMP file.
enum Field : size_t {
    BF_SIZE = 2,
    BF_OFF_BITS = 10,
    BI_SIZE = 14,
    BI_WIDTH = 18,
    BI_HEIGHT = 22,
    BI_PLANES = 26,
    BI_BIT_COUNT = 28,
    BI_COMPRESSION = 30,
    BI_SIZE_IMAGE = 34,
    BI_CLR_USED = 46,
};

inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline uint32_t Get32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

inline uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

inline uint32_t StoredRowBytes(int width, int depth) {
    return (static_cast<uint32_t>(width) * depth + 31) / 32 * 4;
}

// The colour of palette entry i in the tables the tests make: distinct
// components, so a wrong index or plane shows.
struct Colour {
    uint8_t blue, green, red;
    bool operator==(const Colour& o) const { return blue == o.blue && green == o.green && red == o.red; }
};

inline Colour EntryColour(unsigned i) {
    return Colour{static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 13 + 5)};
}

// Value of pixel (x, row) for tests: an index below 2^depth for palette
// depths, otherwise the low depth bits of a pattern.
using PixelFunction = std::function<uint32_t(int x, int row)>;

inline uint32_t Pattern(int x, int row, int seed) {
    uint32_t v = static_cast<uint32_t>(x * 2654435761u) ^ static_cast<uint32_t>((row + 1) * 40503u + seed * 977u);
    return v ^ (v >> 13);
}

// Stored rows (file order) of width x height pixels at depth; pad bytes 0.
inline Bytes PackRows(int depth, int width, int height, const PixelFunction& pixel) {
    uint32_t stride = StoredRowBytes(width, depth);
    Bytes rows(static_cast<size_t>(stride) * height, 0);
    for (int r = 0; r < height; ++r) {
        uint8_t* row = rows.data() + static_cast<size_t>(r) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t v = pixel(x, r);
            if (depth < 8) {
                int perByte = 8 / depth;
                int shift = 8 - depth * (x % perByte + 1);
                row[x / perByte] |= static_cast<uint8_t>((v & ((1u << depth) - 1)) << shift);
            } else {
                for (int i = 0; i < depth / 8; ++i) {
                    row[x * (depth / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
                }
            }
        }
    }
    return rows;
}

// A well-formed BMP file with a 40-byte information header; palette depths
// get a full colour table of EntryColour entries.
inline Bytes MakeBmp(int depth, int width, int height, const Bytes& rows) {
    uint32_t entries = depth <= 8 ? (1u << depth) : 0;
    uint32_t offBits = 54 + 4 * entries;
    Bytes b(offBits, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, BF_SIZE, offBits + static_cast<uint32_t>(rows.size()));
    Put32(b, BF_OFF_BITS, offBits);
    Put32(b, BI_SIZE, 40);
    Put32(b, BI_WIDTH, static_cast<uint32_t>(width));
    Put32(b, BI_HEIGHT, static_cast<uint32_t>(height));
    Put16(b, BI_PLANES, 1);
    Put16(b, BI_BIT_COUNT, static_cast<uint16_t>(depth));
    Put32(b, BI_SIZE_IMAGE, static_cast<uint32_t>(rows.size()));
    Put32(b, 38, 2835);
    Put32(b, 42, 2835);
    for (uint32_t i = 0; i < entries; ++i) {
        Colour c = EntryColour(i);
        b[54 + 4 * i] = c.blue;
        b[54 + 4 * i + 1] = c.green;
        b[54 + 4 * i + 2] = c.red;
    }
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

inline Bytes MakeBmp(int depth, int width, int height, const PixelFunction& pixel) {
    return MakeBmp(depth, width, height, PackRows(depth, width, height, pixel));
}

// --- Files of the other layouts: headers built field by field. ---

// Little-endian bytes of values, each of its own size (2 or 4).
inline Bytes Fields(std::initializer_list<std::pair<int, uint32_t>> sizedValues) {
    Bytes b;
    for (const auto& field : sizedValues) {
        for (int i = 0; i < field.first; ++i) {
            b.push_back(static_cast<uint8_t>(field.second >> (8 * i)));
        }
    }
    return b;
}

// A Windows information header of size bytes (40, 52, 56, 108 or 124);
// masks (red, green, blue, alpha) go inside a header longer than 40 bytes.
inline Bytes WindowsInfo(uint32_t size, int32_t width, int32_t height, int depth, uint32_t compression,
                         uint32_t sizeImage, std::vector<uint32_t> masks = {}) {
    Bytes b = Fields({{4, size}, {4, static_cast<uint32_t>(width)}, {4, static_cast<uint32_t>(height)}, {2, 1},
                      {2, static_cast<uint32_t>(depth)}, {4, compression}, {4, sizeImage}, {4, 2835}, {4, 2835},
                      {4, 0}, {4, 0}});
    masks.resize(4, 0);
    for (uint32_t mask : masks) {
        Bytes m = Fields({{4, mask}});
        b.insert(b.end(), m.begin(), m.end());
    }
    b.resize(size, 0);
    return b;
}

// The 12-byte OS/2 1.x information header.
inline Bytes Os2CoreInfo(uint16_t width, uint16_t height, int depth) {
    return Fields({{4, 12}, {2, width}, {2, height}, {2, 1}, {2, static_cast<uint32_t>(depth)}});
}

// An OS/2 2.x information header of 16 or 64 bytes.
inline Bytes Os2Info(uint32_t size, int32_t width, int32_t height, int depth, uint32_t compression = 0) {
    Bytes b = Fields({{4, size}, {4, static_cast<uint32_t>(width)}, {4, static_cast<uint32_t>(height)}, {2, 1},
                      {2, static_cast<uint32_t>(depth)}});
    if (size > 16) {
        Bytes rest = Fields({{4, compression}, {4, 0}, {4, 2835}, {4, 2835}, {4, 0}, {4, 0}});
        b.insert(b.end(), rest.begin(), rest.end());
    }
    b.resize(size, 0);
    return b;
}

// A colour table of EntryColour entries, entryBytes (3 or 4) each.
inline Bytes EntryTable(int entries, int entryBytes = 4) {
    Bytes b;
    for (int i = 0; i < entries; ++i) {
        Colour c = EntryColour(static_cast<unsigned>(i));
        b.push_back(c.blue);
        b.push_back(c.green);
        b.push_back(c.red);
        if (entryBytes == 4) {
            b.push_back(0);
        }
    }
    return b;
}

// A whole file: the file header, the information header, what sits between
// it and the colour table (masks after a 40-byte header), the table, the rows.
inline Bytes Assemble(const Bytes& info, const Bytes& rows, const Bytes& table = {}, const Bytes& between = {}) {
    Bytes b(14, 0);
    b[0] = 'B';
    b[1] = 'M';
    const uint32_t offBits = static_cast<uint32_t>(14 + info.size() + between.size() + table.size());
    Put32(b, BF_SIZE, offBits + static_cast<uint32_t>(rows.size()));
    Put32(b, BF_OFF_BITS, offBits);
    for (const Bytes* part : {&info, &between, &table, &rows}) {
        b.insert(b.end(), part->begin(), part->end());
    }
    return b;
}

// Stored rows in the other order: top row first for bottom-up rows.
inline Bytes FlipRows(const Bytes& rows, int height) {
    const size_t stride = rows.size() / static_cast<size_t>(height);
    Bytes flipped;
    for (int r = height - 1; r >= 0; --r) {
        flipped.insert(flipped.end(), rows.begin() + r * stride, rows.begin() + (r + 1) * stride);
    }
    return flipped;
}

// The 8-bit level of a channel's value of bits bits: value * 255 / (2^bits - 1), rounded down.
inline uint8_t Scaled(uint32_t value, int bits) {
    return static_cast<uint8_t>(static_cast<uint64_t>(value) * 255 / ((uint64_t{1} << bits) - 1));
}

// The 24-bit colour the engine should produce for pixel value v at depth.
inline Colour ExpectedColour(int depth, uint32_t v) {
    if (depth <= 8) {
        return EntryColour(v);
    }
    return Colour{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

// Names of the files the tests made, removed when the runner ends. Each
// runner process uses its own prefix, so parallel runs do not meet.
class TempFiles {
public:
    TempFiles() {
        std::random_device random;
        prefix_ = ::testing::TempDir() + "zendal_bitmap_" + std::to_string(random()) + "_";
    }
    ~TempFiles() {
        for (const std::string& name : names_) {
            remove(name.c_str());
        }
    }
    // A path for name, unique to this process and test.
    std::string PathFor(const std::string& name) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string path = prefix_ + (test != nullptr ? std::string(test->name()) + "_" : std::string()) + name;
        names_.push_back(path);
        return path;
    }

private:
    std::string prefix_;
    std::vector<std::string> names_;
};

inline TempFiles& TestFiles() {
    static TempFiles files;
    return files;
}

// Writes bytes to a fresh file in the test temporary folder; returns its path.
inline std::string WriteFile(const std::string& name, const Bytes& bytes) {
    std::string path = TestFiles().PathFor(name);
    FILE* f = OpenFileByName(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
        if (!bytes.empty()) {
            fwrite(bytes.data(), 1, bytes.size(), f);
        }
        fclose(f);
    }
    return path;
}

// Everything WriteTo writes for image (checked against AppendBmpTo).
inline Bytes WrittenBytes(const BitmapImage& image) {
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    if (f == nullptr) {
        return {};
    }
    image.WriteTo(f);
    long size = ftell(f);
    Bytes out(size > 0 ? static_cast<size_t>(size) : 0);
    rewind(f);
    size_t got = out.empty() ? 0 : fread(out.data(), 1, out.size(), f);
    out.resize(got);
    fclose(f);
    // The bytes for the answer writer are the same.
    std::string encoded;
    EXPECT_TRUE(image.AppendBmpTo(encoded));
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), out);
    return out;
}

// Pixel (x, row) of a 24-bit image held in memory.
inline Colour HeldPixel(const BitmapImage& image, int x, int row) {
    const uint8_t* p = image.Pixels() + static_cast<size_t>(row) * image.RowSize() + 3 * static_cast<size_t>(x);
    return Colour{p[0], p[1], p[2]};
}

// Entry i of the colour table image loaded, as a Colour.
inline Colour PaletteEntry(const BitmapImage& image, int i) {
    BgrColour c = image.PaletteColour(i);
    return Colour{c.blue, c.green, c.red};
}

// EndProcess throws this while a test has the hook set.
struct ProcessEnded {
    int code;
};

[[noreturn]] inline void ThrowProcessEnded(int code) {
    throw ProcessEnded{code};
}

// Sets the exit hook for the life of the object.
class ExitHookScope {
public:
    ExitHookScope() { SetProcessExitHook(ThrowProcessEnded); }
    ~ExitHookScope() { SetProcessExitHook(nullptr); }
};

inline std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << "(b" << int(c.blue) << " g" << int(c.green) << " r" << int(c.red) << ")";
}

}  // namespace bitmap_test

// Puts an image's size fields out of step with its blocks, which no public
// operation does, so that the tests can show the engine stays inside them.
struct BitmapImageTestHook {
    static void SetRowSize(BitmapImage& image, int32_t rowSize) { image.rowSize = rowSize; }
    static void SetBiSizeImage(BitmapImage& image, uint32_t size) { image.Set(BitmapImage::BI_SIZE_IMAGE, size); }
};

#endif
