#include "bitmap/png_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};

// The IHDR fields, in file order.
enum HeaderField : uint8_t {
    WIDTH,
    HEIGHT,
    BIT_DEPTH,
    COLOUR_TYPE,
    COMPRESSION_METHOD,
    FILTER_METHOD,
    INTERLACE_METHOD,
    HEADER_FIELD_COUNT
};

// Bytes of each IHDR field; every field is big-endian and unsigned. The
// header is written through this table alone.
constexpr uint8_t HEADER_LAYOUT[HEADER_FIELD_COUNT] = {4, 4, 1, 1, 1, 1, 1};
constexpr size_t HEADER_DATA_BYTES = 13;

constexpr size_t LayoutBytes() {
    size_t total = 0;
    for (uint8_t bytes : HEADER_LAYOUT) {
        total += bytes;
    }
    return total;
}
static_assert(LayoutBytes() == HEADER_DATA_BYTES, "IHDR holds 13 bytes of data");

// The frame around every chunk's data: a 4-byte length, the 4 type letters
// before the data, and a 4-byte CRC after it.
constexpr unsigned CHUNK_LENGTH_BYTES = 4;
constexpr unsigned CHUNK_CRC_BYTES = 4;

constexpr uint8_t COLOUR_TYPE_RGB = 2;
constexpr uint8_t COLOUR_TYPE_INDEXED = 3;
constexpr unsigned LARGEST_PALETTE = 256;

// The filter types a row can start with.
enum RowFilter : uint8_t { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH, FILTER_COUNT };

// zlib output is cut into IDAT chunks of this many bytes (the last one shorter).
constexpr size_t IDAT_PIECE_BYTES = 65536;

BitmapResult Success() {
    return BitmapResult{BitmapStatus::Ok, "", 0};
}

BitmapResult Failure(BitmapStatus status, const char* reason) {
    return BitmapResult{status, reason, 0};
}

void AppendBigEndian(std::string& out, uint32_t value, unsigned bytes) {
    for (unsigned i = bytes; i > 0; --i) {
        out.push_back(static_cast<char>(static_cast<uint8_t>(value >> (8 * (i - 1)))));
    }
}

void AppendChunk(std::string& out, const char* type, const uint8_t* data, size_t length) {
    AppendBigEndian(out, static_cast<uint32_t>(length), CHUNK_LENGTH_BYTES);
    out.append(type, 4);
    if (length > 0) {
        out.append(reinterpret_cast<const char*>(data), length);
    }
    AppendBigEndian(out, PngChunkCrc(type, data, length), CHUNK_CRC_BYTES);
}

// Where the strip's rows are and how to read them; sizes checked against
// the pixels the image holds.
struct StripRows {
    const uint8_t* pixels;  // the bottom row first
    uint32_t width;
    uint32_t height;
    unsigned depth;         // 16, 24 or 32
    size_t stride;          // bytes from one stored row to the next
};

// The stored row that is row y from the top.
const uint8_t* RowFromTop(const StripRows& strip, uint32_t y) {
    return strip.pixels + static_cast<size_t>(strip.height - 1 - y) * strip.stride;
}

// A 5-bit value as 8 bits, as BMP readers widen it.
uint8_t Widen5(unsigned value) {
    return static_cast<uint8_t>((value & 31) * 255 / 31);
}

// Pixel x of a stored row as 0xRRGGBB.
uint32_t ColourAt(const StripRows& strip, const uint8_t* row, uint32_t x) {
    switch (strip.depth) {
    case 16: {
        const unsigned v = row[2 * static_cast<size_t>(x)] | row[2 * static_cast<size_t>(x) + 1] << 8;
        return static_cast<uint32_t>(Widen5(v >> 10)) << 16 | static_cast<uint32_t>(Widen5(v >> 5)) << 8 |
               Widen5(v);
    }
    default: {
        const uint8_t* p = row + static_cast<size_t>(x) * (strip.depth / 8);
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    }
}

// The colours of a strip in the order they first appear, as long as there
// are no more than LARGEST_PALETTE: an open-addressing table four times as
// large, so that a look-up seldom probes more than a slot or two.
struct Palette {
    static constexpr unsigned SLOTS = 4 * LARGEST_PALETTE;
    uint32_t slotColour[SLOTS];  // 0xRRGGBB, or EMPTY
    uint8_t slotIndex[SLOTS];
    uint32_t colours[LARGEST_PALETTE];
    unsigned count;
    static constexpr uint32_t EMPTY = 0xFFFFFFFFu;
};

void ClearPalette(Palette& palette) {
    for (uint32_t& colour : palette.slotColour) {
        colour = Palette::EMPTY;
    }
    palette.count = 0;
}

// The index of colour, added when new; -1 when a new colour would make one
// too many.
int PaletteIndex(Palette& palette, uint32_t colour) {
    unsigned slot = (colour * 2654435761u) >> 22;  // 10 bits: SLOTS slots
    while (palette.slotColour[slot] != Palette::EMPTY) {
        if (palette.slotColour[slot] == colour) {
            return palette.slotIndex[slot];
        }
        slot = (slot + 1) % Palette::SLOTS;
    }
    if (palette.count == LARGEST_PALETTE) {
        return -1;
    }
    palette.slotColour[slot] = colour;
    palette.slotIndex[slot] = static_cast<uint8_t>(palette.count);
    palette.colours[palette.count] = colour;
    return static_cast<int>(palette.count++);
}
static_assert(Palette::SLOTS == 1u << 10, "the hash gives 10 bits");

// Whether the strip has no more than LARGEST_PALETTE colours; the palette
// then holds them all.
bool CollectPalette(const StripRows& strip, Palette& palette) {
    ClearPalette(palette);
    for (uint32_t y = 0; y < strip.height; ++y) {
        const uint8_t* row = RowFromTop(strip, y);
        for (uint32_t x = 0; x < strip.width; ++x) {
            if (PaletteIndex(palette, ColourAt(strip, row, x)) < 0) {
                return false;
            }
        }
    }
    return true;
}

uint8_t SmallestBitDepth(unsigned colours) {
    if (colours <= 2) {
        return 1;
    }
    if (colours <= 4) {
        return 2;
    }
    if (colours <= 16) {
        return 4;
    }
    return 8;
}

uint8_t PaethPredictor(uint8_t a, uint8_t b, uint8_t c) {
    const int p = a + b - c;
    const int pa = abs(p - a);
    const int pb = abs(p - b);
    const int pc = abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// row filtered by filter into out, with bpp bytes a pixel; above is the row
// before (all zero for the first row).
void FilterRow(RowFilter filter, const uint8_t* row, const uint8_t* above, size_t length, size_t bpp,
               uint8_t* out) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t a = i >= bpp ? row[i - bpp] : 0;
        const uint8_t b = above[i];
        const uint8_t c = i >= bpp ? above[i - bpp] : 0;
        uint8_t predicted = 0;
        switch (filter) {
        case FILTER_NONE: predicted = 0; break;
        case FILTER_SUB: predicted = a; break;
        case FILTER_UP: predicted = b; break;
        case FILTER_AVERAGE: predicted = static_cast<uint8_t>((a + b) / 2); break;
        default: predicted = PaethPredictor(a, b, c); break;
        }
        out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
}

// The sum of the filtered bytes taken as signed magnitudes: the smaller, the
// better the row usually compresses.
uint64_t FilteredCost(const uint8_t* bytes, size_t length) {
    uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    }
    return sum;
}

// A zlib stream whose output goes into IDAT chunks; deflateEnd on leaving.
class IdatStream {
public:
    IdatStream(std::string& out, std::vector<uint8_t>& buffer) : out_(out), buffer_(buffer) {}
    ~IdatStream() {
        if (started_) {
            deflateEnd(&stream_);
        }
    }
    IdatStream(const IdatStream&) = delete;
    IdatStream& operator=(const IdatStream&) = delete;

    // Z_OK, Z_MEM_ERROR or another zlib error.
    int Start() {
        memset(&stream_, 0, sizeof stream_);
        const int status = deflateInit(&stream_, Z_BEST_COMPRESSION);
        started_ = status == Z_OK;
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<uInt>(buffer_.size());
        return status;
    }

    // Compresses length bytes (no more than a uInt holds); with finish, ends
    // the stream and writes the last chunk. False on a zlib error.
    bool Add(const uint8_t* data, size_t length, bool finish) {
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(length);
        for (;;) {
            const int status = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) {
                return false;
            }
            if (stream_.avail_out == 0) {
                EmitChunk();
                continue;
            }
            if (finish ? status == Z_STREAM_END : stream_.avail_in == 0) {
                break;
            }
        }
        if (finish && stream_.avail_out < buffer_.size()) {
            EmitChunk();
        }
        return true;
    }

private:
    void EmitChunk() {
        AppendChunk(out_, "IDAT", buffer_.data(), buffer_.size() - stream_.avail_out);
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<uInt>(buffer_.size());
    }

    std::string& out_;
    std::vector<uint8_t>& buffer_;
    z_stream stream_ = {};
    bool started_ = false;
};

// The sizes of the image's rows, when they lie inside the pixels it holds.
BitmapResult ReadStripRows(const BitmapImage& image, StripRows& strip) {
    const unsigned depth = image.BiBitCount();
    if (depth != 16 && depth != 24 && depth != 32) {
        return Failure(BitmapStatus::Unusable, "a depth PNG answers do not carry");
    }
    if (image.BiWidth() <= 0 || image.BiHeight() <= 0 || image.RowSize() <= 0) {
        return Failure(BitmapStatus::Unusable, "no width or height");
    }
    const uint64_t width = static_cast<uint64_t>(image.BiWidth());
    const uint64_t height = static_cast<uint64_t>(image.BiHeight());
    const uint64_t stride = static_cast<uint64_t>(image.RowSize());
    const uint64_t rows = stride * height;
    // Every row read must be in the block, and in the rows a BMP file of
    // the image carries.
    if (width * (depth / 8) > stride || rows > image.PixelBytes() || rows > image.BiSizeImage()) {
        return Failure(BitmapStatus::Unusable, "sizes out of step with the pixels");
    }
    strip = StripRows{image.Pixels(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), depth,
                      static_cast<size_t>(stride)};
    return Success();
}

// Writes the whole file; may throw std::bad_alloc.
BitmapResult WritePng(const StripRows& strip, std::string& out) {
    Palette palette;
    const bool indexed = CollectPalette(strip, palette);
    const uint8_t bitDepth = indexed ? SmallestBitDepth(palette.count) : 8;
    const size_t rowBytes = indexed ? (static_cast<size_t>(strip.width) * bitDepth + 7) / 8
                                    : static_cast<size_t>(strip.width) * 3;
    const size_t bpp = indexed ? 1 : 3;
    if (1 + rowBytes > UINT32_MAX) {
        return Failure(BitmapStatus::Unusable, "rows too long for zlib");
    }

    out.append(reinterpret_cast<const char*>(PNG_SIGNATURE), sizeof PNG_SIGNATURE);

    const uint32_t header[HEADER_FIELD_COUNT] = {strip.width, strip.height, bitDepth,
                                                 indexed ? COLOUR_TYPE_INDEXED : COLOUR_TYPE_RGB, 0, 0, 0};
    std::string headerData;
    for (unsigned i = 0; i < HEADER_FIELD_COUNT; ++i) {
        AppendBigEndian(headerData, header[i], HEADER_LAYOUT[i]);
    }
    AppendChunk(out, "IHDR", reinterpret_cast<const uint8_t*>(headerData.data()), headerData.size());

    if (indexed) {
        uint8_t entries[3 * LARGEST_PALETTE];
        for (unsigned i = 0; i < palette.count; ++i) {
            entries[3 * i] = static_cast<uint8_t>(palette.colours[i] >> 16);
            entries[3 * i + 1] = static_cast<uint8_t>(palette.colours[i] >> 8);
            entries[3 * i + 2] = static_cast<uint8_t>(palette.colours[i]);
        }
        AppendChunk(out, "PLTE", entries, 3 * static_cast<size_t>(palette.count));
    }

    // The row as PNG stores it before filtering, the row above it, and one
    // filtered candidate per filter type, each behind its filter byte. A
    // row holds at most 3 bytes a pixel, where the stored row holds at least
    // 2: the work buffers stay within a few times one row of the strip.
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> above(rowBytes, 0);
    std::vector<uint8_t> filtered(indexed ? 1 + rowBytes : FILTER_COUNT * (1 + rowBytes));
    std::vector<uint8_t> idatBuffer(IDAT_PIECE_BYTES);

    IdatStream idat(out, idatBuffer);
    const int started = idat.Start();
    if (started == Z_MEM_ERROR) {
        return Failure(BitmapStatus::OutOfMemory, "no memory for zlib");
    }
    if (started != Z_OK) {
        return Failure(BitmapStatus::Unusable, "zlib refused to start");
    }

    for (uint32_t y = 0; y < strip.height; ++y) {
        const uint8_t* stored = RowFromTop(strip, y);
        const uint8_t* chosen;
        if (indexed) {
            memset(row.data(), 0, rowBytes);
            const unsigned perByte = 8 / bitDepth;
            for (uint32_t x = 0; x < strip.width; ++x) {
                const unsigned index = static_cast<unsigned>(PaletteIndex(palette, ColourAt(strip, stored, x)));
                const unsigned shift = 8 - bitDepth * (x % perByte + 1);
                row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | index << shift);
            }
            filtered[0] = FILTER_NONE;
            memcpy(filtered.data() + 1, row.data(), rowBytes);
            chosen = filtered.data();
        } else {
            for (uint32_t x = 0; x < strip.width; ++x) {
                const uint32_t colour = ColourAt(strip, stored, x);
                row[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(colour >> 16);
                row[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(colour >> 8);
                row[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(colour);
            }
            chosen = nullptr;
            uint64_t best = 0;
            for (unsigned f = 0; f < FILTER_COUNT; ++f) {
                uint8_t* candidate = filtered.data() + f * (1 + rowBytes);
                candidate[0] = static_cast<uint8_t>(f);
                FilterRow(static_cast<RowFilter>(f), row.data(), above.data(), rowBytes, bpp, candidate + 1);
                const uint64_t cost = FilteredCost(candidate + 1, rowBytes);
                if (chosen == nullptr || cost < best) {
                    chosen = candidate;
                    best = cost;
                }
            }
            row.swap(above);
        }
        if (!idat.Add(chosen, 1 + rowBytes, y + 1 == strip.height)) {
            return Failure(BitmapStatus::Unusable, "zlib refused the rows");
        }
    }

    AppendChunk(out, "IEND", nullptr, 0);
    return Success();
}

}  // namespace

uint32_t PngChunkCrc(const char* type, const uint8_t* data, size_t length) {
    uLong crc = crc32_z(0L, Z_NULL, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(type), 4);
    if (data != nullptr && length > 0) {
        crc = crc32_z(crc, data, length);
    }
    return static_cast<uint32_t>(crc);
}

BitmapResult AppendPngTo(const BitmapImage& image, std::string& out) {
    if (image.Pixels() == nullptr || image.BiSizeImage() == 0) {
        return Success();
    }
    StripRows strip{};
    BitmapResult usable = ReadStripRows(image, strip);
    if (!usable.Ok()) {
        return usable;
    }
    const size_t before = out.size();
    try {
        BitmapResult written = WritePng(strip, out);
        if (!written.Ok()) {
            out.resize(before);
        }
        return written;
    } catch (const std::bad_alloc&) {
        out.resize(before);
        return Failure(BitmapStatus::OutOfMemory, "no memory for the PNG file");
    }
}
