#include "bitmap/bitmap_image.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/platform.h"

namespace {

constexpr uint16_t BMP_SIGNATURE = 0x4D42;  // "BM"
constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t HEADER_BYTES = FILE_HEADER_BYTES + INFO_HEADER_BYTES;
constexpr long long SHORTEST_FILE = 55;
// The largest pixel data a written BMP can describe: bfSize is 32 bits.
constexpr uint64_t LARGEST_PIXEL_DATA = UINT32_MAX - HEADER_BYTES;

// Where a header field lies in the file, how it reads, and what Reset puts in it.
struct FieldLayout {
    uint8_t offset;
    uint8_t bytes;
    bool isSigned;
    uint16_t initial;
};

// The 14-byte file header and the classic 40-byte information header, in
// the order of BitmapImage::Field. Load reads, Reset fills and the writer
// writes the headers through this table alone.
constexpr FieldLayout HEADER_LAYOUT[] = {
    {0, 2, false, BMP_SIGNATURE},  // bfType
    {2, 4, false, 0},              // bfSize
    {6, 2, false, 0},              // bfReserved1
    {8, 2, false, 0},              // bfReserved2
    {10, 4, false, 0},             // bfOffBits
    {14, 4, false, 0},             // biSize
    {18, 4, true, 0},              // biWidth
    {22, 4, true, 0},              // biHeight
    {26, 2, false, 0},             // biPlanes
    {28, 2, false, 0},             // biBitCount
    {30, 4, false, 0},             // biCompression
    {34, 4, false, 0},             // biSizeImage
    {38, 4, true, 0},              // biXPelsPerMeter
    {42, 4, true, 0},              // biYPelsPerMeter
    {46, 4, false, 0},             // biClrUsed
    {50, 4, false, 0},             // biClrImportant
};
constexpr size_t HEADER_FIELD_COUNT = sizeof HEADER_LAYOUT / sizeof HEADER_LAYOUT[0];

// The same sixteen fields as an OS/2 1.x file places them: a 12-byte
// information header of 16-bit, unsigned sizes. A field of 0 bytes is not
// in the header and reads as 0.
constexpr FieldLayout OS2_CORE_LAYOUT[] = {
    {0, 2, false, BMP_SIGNATURE},  // bfType
    {2, 4, false, 0},              // bfSize
    {6, 2, false, 0},              // bfReserved1
    {8, 2, false, 0},              // bfReserved2
    {10, 4, false, 0},             // bfOffBits
    {14, 4, false, 0},             // bcSize
    {18, 2, false, 0},             // bcWidth
    {20, 2, false, 0},             // bcHeight
    {22, 2, false, 0},             // bcPlanes
    {24, 2, false, 0},             // bcBitCount
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
};

// An OS/2 2.x file with the shortest header it allows (16 bytes): the
// classic fields up to biBitCount.
constexpr FieldLayout OS2_SHORT_LAYOUT[] = {
    {0, 2, false, BMP_SIGNATURE},  // bfType
    {2, 4, false, 0},              // bfSize
    {6, 2, false, 0},              // bfReserved1
    {8, 2, false, 0},              // bfReserved2
    {10, 4, false, 0},             // bfOffBits
    {14, 4, false, 0},             // biSize
    {18, 4, true, 0},              // biWidth
    {22, 4, true, 0},              // biHeight
    {26, 2, false, 0},             // biPlanes
    {28, 2, false, 0},             // biBitCount
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
    {0, 0, false, 0},
};
static_assert(sizeof OS2_CORE_LAYOUT == sizeof HEADER_LAYOUT && sizeof OS2_SHORT_LAYOUT == sizeof HEADER_LAYOUT,
              "every layout describes the sixteen fields");

// The colour masks (red, green, blue, alpha) where every header that holds
// them puts them: inside a V2 to V5 information header, or right after a
// 40-byte one (BI_BITFIELDS: the first three, BI_ALPHABITFIELDS: all four).
constexpr FieldLayout MASK_LAYOUT[] = {
    {54, 4, false, 0},
    {58, 4, false, 0},
    {62, 4, false, 0},
    {66, 4, false, 0},
};

// The information headers that mean something other than a classic one.
struct InfoHeader {
    uint32_t size;
    const FieldLayout* layout;
    uint8_t entryBytes;  // bytes of a colour-table entry
};
constexpr InfoHeader OS2_HEADERS[] = {
    {12, OS2_CORE_LAYOUT, 3},
    {16, OS2_SHORT_LAYOUT, 4},
    {64, HEADER_LAYOUT, 4},
};

// The OS/2 header of that size; null for a Windows one (or any other size,
// which is read as the classic header).
const InfoHeader* Os2Header(uint32_t size) {
    for (const InfoHeader& header : OS2_HEADERS) {
        if (header.size == size) {
            return &header;
        }
    }
    return nullptr;
}

// The bytes of the headers Load reads fields and masks from: the 14-byte
// file header, the longest information header (124 bytes). A copy of the
// file's first bytes, zeros past its end, so that a short file reads as
// zeros rather than past its block.
constexpr size_t HEAD_BYTES = FILE_HEADER_BYTES + 124;

// biCompression values.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;  // OS/2 2.x: Huffman 1D
constexpr uint32_t BI_JPEG = 4;       // OS/2 2.x: RLE24
constexpr uint32_t BI_PNG = 5;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// The fields follow one another without gaps and fill the two headers.
constexpr bool LayoutIsContiguous() {
    uint32_t at = 0;
    for (const FieldLayout& field : HEADER_LAYOUT) {
        if (field.offset != at) {
            return false;
        }
        at += field.bytes;
    }
    return at == HEADER_BYTES;
}
static_assert(LayoutIsContiguous(), "the header layout must cover the 54 header bytes in order");

// value as a field of this layout holds it: its low bytes, read back
// signed when the field is signed.
int64_t AsField(const FieldLayout& layout, uint64_t value) {
    if (layout.bytes == 0) {
        return 0;
    }
    const unsigned bits = 8u * layout.bytes;
    const uint64_t low = value & ((uint64_t{1} << bits) - 1);
    if (layout.isSigned && (low >> (bits - 1)) != 0) {
        return static_cast<int64_t>(low) - static_cast<int64_t>(uint64_t{1} << bits);
    }
    return static_cast<int64_t>(low);
}

int64_t ReadField(const uint8_t* header, const FieldLayout& layout) {
    uint64_t value = 0;
    for (unsigned i = 0; i < layout.bytes; ++i) {
        value |= static_cast<uint64_t>(header[layout.offset + i]) << (8 * i);
    }
    return AsField(layout, value);
}

void WriteField(uint8_t* header, const FieldLayout& layout, int64_t value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    for (unsigned i = 0; i < layout.bytes; ++i) {
        header[layout.offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

BitmapResult Success() {
    return BitmapResult{BitmapStatus::Ok, "", 0};
}

BitmapResult Failure(BitmapStatus status, const char* reason) {
    return BitmapResult{status, reason, 0};
}

int32_t ClampToInt32(int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Pad bytes that bring n bytes to a whole number of 4-byte words.
uint32_t PadToWord(uint64_t n) {
    return static_cast<uint32_t>((4 - n % 4) % 4);
}

// Bytes of one stored row of width pixels at depth bits, pad bytes included.
// Wide enough for any int32 width and 16-bit depth.
uint64_t StoredRowBytes(uint64_t width, uint64_t depth) {
    return (width * depth + 31) / 32 * 4;
}

long long RealFileSize(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    long long size = FileSizeByName(name);
    return size > 0 ? size : 0;
}

void WriteToStream(const void* data, size_t length, void* target) {
    fwrite(data, 1, length, static_cast<FILE*>(target));
}

void AppendToString(const void* data, size_t length, void* target) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(data), length);
}

unsigned LowestSetBit(uint32_t mask) {
    unsigned shift = 0;
    while (shift < 31 && ((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    return shift;
}

// Whether mask is one run of set bits.
bool Contiguous(uint32_t mask) {
    if (mask == 0) {
        return false;
    }
    const uint64_t run = mask >> LowestSetBit(mask);
    return (run & (run + 1)) == 0;
}

// Why masks (red, green, blue, alpha) cannot describe pixels of depth bits;
// null when they can: every colour mask one run of bits inside the pixel,
// no bit in two masks. The alpha mask may be 0.
const char* MasksProblem(const uint32_t masks[4], unsigned depth) {
    const uint32_t inside = depth >= 32 ? UINT32_MAX : (1u << depth) - 1;
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        if (i < 3 && !Contiguous(masks[i])) {
            return masks[i] == 0 ? "a colour mask of 0" : "a colour mask that is not one run of bits";
        }
        if ((masks[i] & ~inside) != 0) {
            return "a colour mask wider than the pixel";
        }
        if ((seen & masks[i]) != 0) {
            return "colour masks that overlap";
        }
        seen |= masks[i];
    }
    return nullptr;
}

}  // namespace

uint64_t DecodeBudget(uint64_t fileBytes) {
    const uint64_t limit = static_cast<uint64_t>(MAX_IMAGE_SIZE);
    return fileBytes > (UINT64_MAX / 24) ? UINT64_MAX : (24 * fileBytes > limit ? 24 * fileBytes : limit);
}

BitmapImage::BitmapImage() {
    Reset();
}

BitmapImage::~BitmapImage() {
    Release();
}

void BitmapImage::Set(Field field, int64_t value) {
    fields[field] = AsField(HEADER_LAYOUT[field], static_cast<uint64_t>(value));
}

void BitmapImage::Reset() {
    static_assert(HEADER_FIELD_COUNT == FIELD_COUNT, "one layout entry per header field");
    for (size_t i = 0; i < HEADER_FIELD_COUNT; ++i) {
        fields[i] = HEADER_LAYOUT[i].initial;
    }
    tableEntries = 0;
    paletteCount = 0;
    rowSize = 0;
    pixels = nullptr;
    pixelOffset = 0;
    fileData = nullptr;
    rowPadding = 0;
    pixelDataSize = 0;
    rowDataBytes = 0;
    loaded = false;
    layout = Layout::Classic;
    layoutReason = "";
    topDown = false;
    for (uint32_t& mask : masks) {
        mask = 0;
    }
    pixelsBytes = 0;
    fileBytes = 0;
}

void BitmapImage::Release() {
    free(fileData);
    free(pixels);
    Reset();
}

void BitmapImage::ReleaseFile() {
    free(fileData);
    fileData = nullptr;
}

int32_t BitmapImage::FileSize(const char* name) {
    long long size = RealFileSize(name);
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

BgrColour BitmapImage::PaletteColour(int index) const {
    if (index < 0 || index >= tableEntries) {
        return BgrColour{0, 0, 0};
    }
    return BgrColour{colourTable[index][0], colourTable[index][1], colourTable[index][2]};
}

BitmapResult BitmapImage::Load(const char* name) {
    Release();
    uint8_t* data = nullptr;
    uint64_t size = 0;
    switch (ReadWholeFile(name, &data, &size)) {
    case FileReadStatus::Read:
        break;
    case FileReadStatus::OutOfMemory:
        return Failure(BitmapStatus::OutOfMemory, "no memory for the file");
    case FileReadStatus::CannotOpen:
        // Only a failed open asks the file system again, to tell a missing
        // or short file from one that cannot be read.
        if (RealFileSize(name) < SHORTEST_FILE) {
            return Failure(BitmapStatus::Missing, "missing or shorter than 55 bytes");
        }
        return Failure(BitmapStatus::CannotOpen, "cannot open the file");
    }
    // The headers, zeros past the end of a short file.
    uint8_t head[HEAD_BYTES] = {};
    memcpy(head, data, static_cast<size_t>(size < HEAD_BYTES ? size : HEAD_BYTES));
    const InfoHeader* os2 = Os2Header(static_cast<uint32_t>(ReadField(head, HEADER_LAYOUT[BI_SIZE])));
    // The shortest Windows picture (a 1-bit pixel after 54 header bytes) is
    // 55 bytes, and a shorter file counts as missing; OS/2 headers are
    // shorter, and such a file is enough when it holds them.
    const uint64_t shortest = os2 != nullptr && os2->size < INFO_HEADER_BYTES ? FILE_HEADER_BYTES + os2->size
                                                                               : static_cast<uint64_t>(SHORTEST_FILE);
    if (size < shortest) {
        free(data);
        return Failure(BitmapStatus::Missing, "missing or shorter than 55 bytes");
    }
    fileData = data;
    fileBytes = size;

    const FieldLayout* const fieldLayout = os2 != nullptr ? os2->layout : HEADER_LAYOUT;
    for (size_t i = 0; i < HEADER_FIELD_COUNT; ++i) {
        fields[i] = ReadField(head, fieldLayout[i]);
    }
    if (BfType() != BMP_SIGNATURE) {
        ReleaseFile();
        fileBytes = 0;
        return Failure(BitmapStatus::NotBitmap, "not a BMP file");
    }
    if (BiSizeImage() == 0) {
        Set(BI_SIZE_IMAGE, BfSize() >= BfOffBits() ? BfSize() - BfOffBits() : 0);
    }

    switch (BiBitCount()) {
    case 1:
        paletteCount = 2;
        break;
    case 4:
        paletteCount = 16;
        break;
    case 8:
        paletteCount = 256;
        break;
    case 24:
        paletteCount = 0;
        break;
    default:
        break;
    }
    // A colour table may be shorter than the depth allows; biClrUsed then
    // gives the number of entries (image editors write such tables).
    if (paletteCount > 0 && BiClrUsed() > 0 && BiClrUsed() < static_cast<uint32_t>(paletteCount)) {
        paletteCount = static_cast<int32_t>(BiClrUsed());
    }

    // Newer information headers (52 to 124 bytes) put the colour table
    // further on; a size that cannot be right is read as the classic 40.
    // OS/2 headers end where their size says.
    uint64_t headerEnd = HEADER_BYTES;
    if (os2 != nullptr && os2->size < INFO_HEADER_BYTES) {
        headerEnd = FILE_HEADER_BYTES + os2->size;
    } else if (BiSize() > INFO_HEADER_BYTES && FILE_HEADER_BYTES + static_cast<uint64_t>(BiSize()) <= fileBytes) {
        headerEnd = FILE_HEADER_BYTES + static_cast<uint64_t>(BiSize());
    }
    // Colour masks sit inside a V2 to V5 header (three in 52 bytes, four
    // from 56 on), or follow a 40-byte one.
    uint32_t maskCount = 0;
    if (os2 == nullptr && (BiCompression() == BI_BITFIELDS || BiCompression() == BI_ALPHABITFIELDS)) {
        if (headerEnd == HEADER_BYTES) {
            maskCount = BiCompression() == BI_ALPHABITFIELDS ? 4 : 3;
            headerEnd += 4 * maskCount;
        } else {
            maskCount = BiSize() >= 56 ? 4 : 3;
        }
        for (uint32_t i = 0; i < maskCount; ++i) {
            masks[i] = static_cast<uint32_t>(ReadField(head, MASK_LAYOUT[i]));
        }
    }
    const uint32_t entryBytes = os2 != nullptr ? os2->entryBytes : 4;
    // An OS/2 1.x header has no colour count: a table cut short shows in
    // where the rows begin.
    if (entryBytes == 3 && paletteCount > 0 && BfOffBits() >= headerEnd &&
        BfOffBits() < headerEnd + 3 * static_cast<uint64_t>(paletteCount)) {
        paletteCount = static_cast<int32_t>((BfOffBits() - headerEnd) / 3);
    }
    if (paletteCount > 0) {
        // Entries past the end of the file, or past a short table, are 0.
        const uint64_t wanted = entryBytes * static_cast<uint64_t>(paletteCount);
        const uint64_t present = headerEnd < fileBytes ? fileBytes - headerEnd : 0;
        const size_t copied = static_cast<size_t>(wanted < present ? wanted : present);
        tableEntries = 1 << BiBitCount();
        // The table as one run of bytes: entries follow one another.
        uint8_t* const tableBytes = reinterpret_cast<uint8_t*>(colourTable);
        if (entryBytes == 4) {
            memcpy(tableBytes, fileData + headerEnd, copied);
            memset(tableBytes + copied, 0, 4 * static_cast<size_t>(tableEntries) - copied);
        } else {
            memset(tableBytes, 0, 4 * static_cast<size_t>(tableEntries));
            for (size_t entry = 0; entry < copied / 3; ++entry) {
                memcpy(colourTable[entry], fileData + headerEnd + 3 * entry, 3);
            }
        }
    }

    // The rows begin where the file header says, unless that points into
    // the headers or the colour table, or past the end of the file; then
    // they are taken to follow the colour table.
    uint64_t paletteEnd = headerEnd + entryBytes * static_cast<uint64_t>(paletteCount);
    if (BfOffBits() >= paletteEnd && BfOffBits() <= fileBytes) {
        pixelOffset = BfOffBits();
    } else {
        pixelOffset = paletteEnd > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(paletteEnd);
    }

    uint32_t dataSize = BfSize() >= pixelOffset ? BfSize() - pixelOffset : 0;
    pixelDataSize = dataSize;
    if (BiHeight() > 0) {
        uint64_t height = static_cast<uint64_t>(BiHeight());
        uint64_t wholeRow = dataSize / height;
        rowSize = ClampToInt32(static_cast<int64_t>((2 * static_cast<uint64_t>(dataSize) / height + 1) / 2));
        if (BiBitCount() == 8) {
            rowPadding = static_cast<int32_t>(PadToWord(static_cast<uint32_t>(BiWidth())));
            rowDataBytes = ClampToInt32(static_cast<int64_t>(wholeRow) - rowPadding);
        } else if (BiBitCount() > 8) {
            int64_t pixelBytes = static_cast<int64_t>(BiBitCount() / 8) * BiWidth();
            rowDataBytes = ClampToInt32(pixelBytes);
            rowPadding = ClampToInt32(static_cast<int64_t>(wholeRow) - pixelBytes);
        }
    }
    ChooseLayout(os2 != nullptr, maskCount);
    loaded = true;
    return Success();
}

void BitmapImage::ChooseLayout(bool os2, uint32_t maskCount) {
    const uint32_t compression = BiCompression();
    const unsigned depth = BiBitCount();
    topDown = BiHeight() < 0;
    if (!os2 && compression == BI_RGB && !topDown) {
        layout = Layout::Classic;
        return;
    }
    layout = Layout::Unusable;
    switch (compression) {
    case BI_RGB:
        if (depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32) {
            layout = Layout::Rows;
        } else {
            layoutReason = "unusable header";
        }
        break;
    case BI_RLE8:
    case BI_RLE4:
        if (topDown) {
            layoutReason = "run-length rows stored top-down";
        } else if (depth != (compression == BI_RLE8 ? 8u : 4u)) {
            layoutReason = "run-length rows of the wrong depth";
        } else {
            layout = compression == BI_RLE8 ? Layout::Rle8 : Layout::Rle4;
        }
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (os2) {
            layoutReason = "OS/2 Huffman-coded rows";
        } else if (depth != 16 && depth != 32) {
            layoutReason = "colour masks at a depth other than 16 or 32 bits";
        } else if (const char* problem = MasksProblem(masks, depth)) {
            layoutReason = problem;
        } else {
            layout = Layout::Rows;
        }
        break;
    case BI_JPEG:
        layoutReason = os2 ? "OS/2 RLE24 rows" : "an embedded JPEG picture";
        break;
    case BI_PNG:
        layoutReason = "an embedded PNG picture";
        break;
    default:
        layoutReason = "unknown compression";
        break;
    }
    if (layout == Layout::Rows && maskCount == 0) {
        // BI_RGB rows of 16 and 32 bits: 5-5-5 and 8-8-8, the top bits unused.
        const bool wide = depth == 32;
        masks[0] = wide ? 0xFF0000u : 0x7C00u;
        masks[1] = wide ? 0x00FF00u : 0x03E0u;
        masks[2] = wide ? 0x0000FFu : 0x001Fu;
        masks[3] = 0;
    }
}

uint64_t BitmapImage::RowCount() const {
    const int64_t height = BiHeight();
    if (height == 0 || height == INT32_MIN) {
        return 0;
    }
    return static_cast<uint64_t>(height < 0 ? -height : height);
}

bool BitmapImage::FileRowsUsable(uint32_t* stride, uint32_t* dataBytes) const {
    if (fileData == nullptr || !loaded || BiWidth() <= 0 || BiHeight() <= 0 || BiCompression() != 0) {
        return false;
    }
    switch (BiBitCount()) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    const uint64_t width = static_cast<uint64_t>(BiWidth());
    const uint64_t depth = BiBitCount();
    uint64_t rowBytes = StoredRowBytes(width, depth);
    // bfSize must give the same row length as width and depth do.
    if (rowSize <= 0 || static_cast<uint64_t>(rowSize) != rowBytes) {
        return false;
    }
    // Every row must be in the file: a short header cannot make the engine
    // read or fill memory the file does not pay for. Rows are taken from no
    // further than a long reaches, on every system alike.
    uint64_t end = static_cast<uint64_t>(pixelOffset) + rowBytes * static_cast<uint64_t>(BiHeight());
    if (end > fileBytes || end > static_cast<uint64_t>(LONG_MAX)) {
        return false;
    }
    *stride = static_cast<uint32_t>(rowBytes);
    *dataBytes = depth >= 8 ? static_cast<uint32_t>(depth / 8 * width) : static_cast<uint32_t>((width * depth + 7) / 8);
    return true;
}

namespace {

// One row of 8-bit pixels (width of 1 or more) to 24 bits: each pixel takes
// the first three bytes of its colour-table entry. Every pixel but the last
// is copied as the whole 4-byte entry, whose fourth byte the next pixel
// overwrites, so that no byte past the row's 3 * width is written.
void ConvertRow8(const uint8_t* in, uint8_t* out, uint64_t width, const uint8_t (*table)[4]) {
    const uint8_t* const last = in + (width - 1);
    for (; last - in >= 8; in += 8, out += 24) {
        memcpy(out, table[in[0]], 4);
        memcpy(out + 3, table[in[1]], 4);
        memcpy(out + 6, table[in[2]], 4);
        memcpy(out + 9, table[in[3]], 4);
        memcpy(out + 12, table[in[4]], 4);
        memcpy(out + 15, table[in[5]], 4);
        memcpy(out + 18, table[in[6]], 4);
        memcpy(out + 21, table[in[7]], 4);
    }
    for (; in < last; ++in, out += 3) {
        memcpy(out, table[*in], 4);
    }
    memcpy(out, table[*in], 3);
}

// One row of 1- or 4-bit pixels to 24 bits; the leftmost pixel of a byte is
// in its high bits.
void ConvertRowPacked(const uint8_t* in, uint8_t* out, uint64_t width, unsigned depth, const uint8_t (*table)[4]) {
    const unsigned perByte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    for (uint64_t x = 0; x < width; ++x) {
        const unsigned shift = 8 - depth * static_cast<unsigned>(x % perByte + 1);
        memcpy(out, table[(in[x / perByte] >> shift) & mask], 3);
        out += 3;
    }
}

// One row of 16- or 32-bit pixels to 24 bits through their colour masks:
// each channel's value v of n bits becomes v * 255 / (2^n - 1), rounded down.
struct Channel {
    uint32_t mask;
    unsigned shift;
    uint64_t top;  // 2^n - 1
};

void ConvertRowMasked(const uint8_t* in, uint8_t* out, uint64_t width, unsigned depth, const Channel (&bgr)[3]) {
    const unsigned bytes = depth / 8;
    for (uint64_t x = 0; x < width; ++x, in += bytes, out += 3) {
        uint32_t pixel = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            pixel |= static_cast<uint32_t>(in[i]) << (8 * i);
        }
        for (int c = 0; c < 3; ++c) {
            const uint64_t value = (pixel & bgr[c].mask) >> bgr[c].shift;
            out[c] = static_cast<uint8_t>(value * 255 / bgr[c].top);
        }
    }
}

// Where a run-length decoder stands: pixel x of row y, bottom row 0.
struct RunPosition {
    uint64_t x;
    uint64_t y;
};

// Decodes run-length rows (RLE8 at depth 8, RLE4 at depth 4) from data into
// block, whose rows of line bytes (bottom row first) hold entry 0 already.
// Pixels past a row's end or the picture's are not written; the decoder only
// ever writes inside block, whatever the data says. Returns false when the
// data ends, or ends inside an escape, before the end-of-picture escape and
// before every pixel was reached.
bool DecodeRuns(const uint8_t* data, size_t size, unsigned depth, uint64_t width, uint64_t height,
                const uint8_t (*table)[4], uint8_t* block, uint64_t line) {
    RunPosition at{0, 0};
    auto put = [&](unsigned index) {
        if (at.x < width) {
            memcpy(block + at.y * line + 3 * at.x, table[index], 3);
        }
        ++at.x;
    };
    // The index of pixel i of a run whose indexes come from bytes.
    auto indexAt = [depth](const uint8_t* bytes, unsigned i) -> unsigned {
        if (depth == 8) {
            return bytes[i];
        }
        return i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0Fu;
    };
    size_t next = 0;
    while (at.y < height) {
        if (size - next < 2) {
            break;
        }
        const unsigned count = data[next];
        const unsigned code = data[next + 1];
        next += 2;
        if (count > 0) {
            // count pixels: code's index (RLE4: its two indexes in turn).
            const uint8_t repeated[2] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code)};
            for (unsigned i = 0; i < count && at.x < width; ++i) {
                put(indexAt(repeated, i % 2));
            }
            continue;
        }
        if (code == 0) {  // end of line
            at.x = 0;
            ++at.y;
        } else if (code == 1) {  // end of picture
            return true;
        } else if (code == 2) {  // delta: right and up
            if (size - next < 2) {
                break;
            }
            at.x += data[next];
            at.y += data[next + 1];
            next += 2;
        } else {  // code pixels of their own, padded to a 16-bit word
            const size_t bytes = depth == 8 ? code : (code + 1) / 2;
            if (size - next < bytes) {
                break;
            }
            for (unsigned i = 0; i < code && at.x < width; ++i) {
                put(indexAt(data + next, i));
            }
            next += bytes + bytes % 2;
            if (next > size) {
                next = size;
            }
        }
    }
    // Every pixel reached: what follows does not matter.
    return at.y >= height || (at.y + 1 == height && at.x >= width);
}

}  // namespace

void BitmapImage::TakeConvertedPixels(uint8_t* block, uint64_t total, uint64_t line, uint32_t pad) {
    const uint64_t height = total / line;
    // The rows are all in memory now: the file's bytes are of no more use.
    ReleaseFile();

    pixels = block;
    pixelsBytes = static_cast<size_t>(total);
    Set(BI_BIT_COUNT, 24);
    Set(BI_PLANES, 1);
    Set(BI_CLR_USED, 0);
    Set(BI_COMPRESSION, BI_RGB);
    Set(BI_HEIGHT, static_cast<int64_t>(height));
    Set(BI_SIZE_IMAGE, static_cast<int64_t>(total));
    pixelDataSize = static_cast<uint32_t>(total);
    // The writer always writes the classic 40-byte information header.
    Set(BI_SIZE, INFO_HEADER_BYTES);
    pixelOffset = FILE_HEADER_BYTES + INFO_HEADER_BYTES;
    Set(BF_OFF_BITS, pixelOffset);
    Set(BF_SIZE, static_cast<int64_t>(total) + pixelOffset);
    // The entries stay for PaletteColour; the image has no colour table now.
    paletteCount = 0;
    rowSize = static_cast<int32_t>(line);
    rowPadding = static_cast<int32_t>(pad);
    rowDataBytes = static_cast<int32_t>(line - pad);
    layout = Layout::Classic;
    topDown = false;
}

BitmapResult BitmapImage::DecodeTo24Bit() {
    if (layout == Layout::Unusable) {
        return Failure(BitmapStatus::Unusable, layoutReason);
    }
    if (fileData == nullptr || BiWidth() <= 0 || RowCount() == 0) {
        return Failure(BitmapStatus::Unusable, "no width or height");
    }
    const unsigned depth = BiBitCount();
    const uint64_t width = static_cast<uint64_t>(BiWidth());
    const uint64_t height = RowCount();
    const uint32_t pad = PadToWord(3 * width);
    const uint64_t line = 3 * width + pad;
    if (line > static_cast<uint64_t>(INT32_MAX) || line * height > LARGEST_PIXEL_DATA) {
        return Failure(BitmapStatus::Unusable, "too large to convert");
    }
    const uint64_t total = line * height;

    if (layout == Layout::Rle8 || layout == Layout::Rle4) {
        // The rows' size comes from the header alone; the data cannot make
        // them larger, and the header cannot make them larger than the file
        // pays for (see DecodeBudget).
        if (total > DecodeBudget(fileBytes)) {
            return Failure(BitmapStatus::Unusable, "run-length rows larger than their file allows");
        }
        if (pixelOffset >= fileBytes) {
            return Failure(BitmapStatus::Unusable, "run-length data beyond the end of the file");
        }
        uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
        if (block == nullptr) {
            return Failure(BitmapStatus::OutOfMemory, "no memory for the converted pixels");
        }
        // Pixels no run reaches show entry 0.
        for (uint64_t r = 0; r < height; ++r) {
            uint8_t* row = block + r * line;
            for (uint64_t x = 0; x < width; ++x) {
                memcpy(row + 3 * x, colourTable[0], 3);
            }
            memset(row + 3 * width, 0, pad);
        }
        if (!DecodeRuns(fileData + pixelOffset, static_cast<size_t>(fileBytes - pixelOffset), depth, width, height,
                        colourTable, block, line)) {
            free(block);
            return Failure(BitmapStatus::Unusable, "run-length data ends before the picture");
        }
        TakeConvertedPixels(block, total, line, pad);
        return Success();
    }

    // Stored rows, whole: they must all be in the file.
    const uint64_t stride = StoredRowBytes(width, depth);
    const uint64_t end = static_cast<uint64_t>(pixelOffset) + stride * height;
    if (end > fileBytes || end > static_cast<uint64_t>(LONG_MAX)) {
        return Failure(BitmapStatus::Unusable, "rows beyond the end of the file");
    }
    Channel bgr[3] = {};
    for (int c = 0; c < 3; ++c) {
        // masks are red, green, blue; the rows are written blue first.
        const uint32_t mask = masks[2 - c];
        bgr[c].mask = mask;
        bgr[c].shift = LowestSetBit(mask);
        bgr[c].top = mask == 0 ? 1 : mask >> bgr[c].shift;
    }
    uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
    if (block == nullptr) {
        return Failure(BitmapStatus::OutOfMemory, "no memory for the converted pixels");
    }
    for (uint64_t r = 0; r < height; ++r) {
        // Output rows are bottom row first, as the file stores them unless
        // it is top-down.
        const uint8_t* in = fileData + pixelOffset + stride * (topDown ? height - 1 - r : r);
        uint8_t* out = block + r * line;
        if (depth == 8) {
            ConvertRow8(in, out, width, colourTable);
        } else if (depth < 8) {
            ConvertRowPacked(in, out, width, depth, colourTable);
        } else if (depth == 24) {
            memcpy(out, in, static_cast<size_t>(3 * width));
        } else {
            ConvertRowMasked(in, out, width, depth, bgr);
        }
        memset(out + 3 * width, 0, pad);
    }
    TakeConvertedPixels(block, total, line, pad);
    return Success();
}

BitmapResult BitmapImage::ConvertTo24Bit() {
    if (pixels != nullptr) {
        return Success();
    }
    if (layout != Layout::Classic) {
        return DecodeTo24Bit();
    }
    if (paletteCount <= 0) {
        return Success();
    }
    const unsigned depth = BiBitCount();
    if (depth != 1 && depth != 4 && depth != 8) {
        return Failure(BitmapStatus::Unusable, "unusable header");
    }
    uint32_t stride = 0;
    uint32_t storedBytes = 0;
    if (!FileRowsUsable(&stride, &storedBytes)) {
        return Failure(BitmapStatus::Unusable, "unusable header");
    }
    const uint64_t width = static_cast<uint64_t>(BiWidth());
    const uint64_t height = static_cast<uint64_t>(BiHeight());
    const uint32_t pad = PadToWord(3 * width);
    const uint64_t lineBytes = 3 * width + pad;
    const uint64_t total = lineBytes * height;
    if (lineBytes > static_cast<uint64_t>(INT32_MAX) || total > LARGEST_PIXEL_DATA) {
        return Failure(BitmapStatus::Unusable, "too large to convert");
    }
    uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
    if (block == nullptr) {
        return Failure(BitmapStatus::OutOfMemory, "no memory for the converted pixels");
    }

    // FileRowsUsable saw every stored row inside the file's bytes.
    const uint8_t* in = fileData + pixelOffset;
    uint8_t* out = block;
    for (uint64_t r = 0; r < height; ++r) {
        if (depth == 8) {
            ConvertRow8(in, out, width, colourTable);
        } else {
            ConvertRowPacked(in, out, width, depth, colourTable);
        }
        for (uint32_t p = 0; p < pad; ++p) {
            out[3 * width + p] = 0;
        }
        in += stride;
        out += lineBytes;
    }
    TakeConvertedPixels(block, total, lineBytes, pad);
    return Success();
}

BitmapResult BitmapImage::AppendRight(BitmapImage& source) {
    if (&source == this) {
        return Failure(BitmapStatus::Unusable, "the result itself");
    }
    if (!source.loaded) {
        return Failure(BitmapStatus::Unusable, "not loaded");
    }
    if (source.layout != Layout::Classic) {
        // Measured from its header, then converted.
        if (source.layout == Layout::Unusable) {
            return Failure(BitmapStatus::Unusable, source.layoutReason);
        }
        const uint64_t rows = source.RowCount();
        if (source.BiWidth() <= 0 || rows == 0) {
            return Failure(BitmapStatus::Unusable, "no width or height");
        }
        if (BiHeight() != 0 && static_cast<uint64_t>(BiHeight()) != rows) {
            return Failure(BitmapStatus::Unusable, "height differs");
        }
        const uint64_t sourceBytes = 3 * static_cast<uint64_t>(source.BiWidth());
        uint64_t size = 0;
        const char* reason = "joined picture larger than MAX_IMAGE_SIZE";
        if (pixels != nullptr && rowDataBytes >= 0) {
            const uint64_t joinedBytes = static_cast<uint64_t>(rowDataBytes) + sourceBytes;
            size = (joinedBytes + PadToWord(joinedBytes)) * rows;
            if (size <= static_cast<uint64_t>(MAX_IMAGE_SIZE)) {
                size = 0;
            }
        } else if (pixels == nullptr && (source.layout == Layout::Rle8 || source.layout == Layout::Rle4)) {
            // A first picture: only its own decoding is bounded.
            size = (sourceBytes + PadToWord(sourceBytes)) * rows;
            reason = "run-length picture larger than its file allows";
            if (size <= DecodeBudget(source.fileBytes)) {
                size = 0;
            }
        }
        if (size != 0) {
            source.Release();
            Release();
            return BitmapResult{BitmapStatus::TooLarge, reason, size};
        }
        BitmapResult converted = source.ConvertTo24Bit();
        if (!converted.Ok()) {
            return converted;
        }
    }
    if (source.BiWidth() <= 0 || source.BiHeight() <= 0) {
        return Failure(BitmapStatus::Unusable, "no width or height");
    }
    if (BiHeight() != 0 && BiHeight() != source.BiHeight()) {
        return Failure(BitmapStatus::Unusable, "height differs");
    }
    if (source.BiBitCount() == 0) {
        return Failure(BitmapStatus::Unusable, "unusable header");
    }
    if (source.BiBitCount() <= 8) {
        // A palette picture that cannot be converted cannot be joined.
        BitmapResult converted = source.ConvertTo24Bit();
        if (!converted.Ok()) {
            return converted;
        }
    }
    if (BiBitCount() != 0 && BiBitCount() != source.BiBitCount()) {
        return Failure(BitmapStatus::Unusable, "depth differs");
    }

    // Where the source's rows are: its converted block, or its file's bytes.
    const uint64_t height = static_cast<uint64_t>(source.BiHeight());
    const uint8_t* sourceRows;
    uint32_t sourcePitch = 0;
    uint32_t sourceBytes = 0;
    if (source.pixels != nullptr) {
        uint64_t pixelBytes = 3 * static_cast<uint64_t>(source.BiWidth());
        if (source.BiBitCount() != 24 || source.rowSize <= 0 ||
            pixelBytes > static_cast<uint64_t>(source.rowSize) ||
            static_cast<uint64_t>(source.rowSize) * height != source.pixelsBytes) {
            return Failure(BitmapStatus::Unusable, "pixels out of step with the header");
        }
        sourceRows = source.pixels;
        sourcePitch = static_cast<uint32_t>(source.rowSize);
        sourceBytes = static_cast<uint32_t>(pixelBytes);
    } else if (source.BiBitCount() <= 8 || !source.FileRowsUsable(&sourcePitch, &sourceBytes)) {
        // A palette picture that was not converted, or rows not in the file.
        return Failure(BitmapStatus::Unusable, "unusable header");
    } else {
        sourceRows = source.fileData + source.pixelOffset;
    }

    uint64_t total;
    uint32_t pad;
    uint8_t* block;
    if (pixels == nullptr) {
        total = static_cast<uint64_t>(sourcePitch) * height;
        if (total > LARGEST_PIXEL_DATA) {
            return Failure(BitmapStatus::Unusable, "too large for a BMP file");
        }
        block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
        if (block == nullptr) {
            return Failure(BitmapStatus::OutOfMemory, "no memory for the joined pixels");
        }
        // The rows lie one after the other, pad bytes included: one copy.
        memcpy(block, sourceRows, static_cast<size_t>(total));
        rowSize = static_cast<int32_t>(sourcePitch);
        pad = sourcePitch - sourceBytes;
        Set(BI_WIDTH, source.BiWidth());
    } else {
        // The result's own rows must be as the engine left them.
        if (rowSize <= 0 || rowDataBytes < 0 || rowDataBytes > rowSize ||
            static_cast<uint64_t>(rowSize) * height != pixelsBytes) {
            return Failure(BitmapStatus::Unusable, "result out of step with its pixels");
        }
        const uint64_t ownBytes = static_cast<uint64_t>(rowDataBytes);
        const uint64_t joinedBytes = ownBytes + sourceBytes;
        pad = PadToWord(joinedBytes);
        const uint64_t line = joinedBytes + pad;
        total = line * height;
        if (total > static_cast<uint64_t>(MAX_IMAGE_SIZE)) {
            // What the strip would have become is of no further use to anyone.
            source.Release();
            Release();
            return BitmapResult{BitmapStatus::TooLarge, "joined picture larger than MAX_IMAGE_SIZE", total};
        }
        block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
        if (block == nullptr) {
            return Failure(BitmapStatus::OutOfMemory, "no memory for the joined pixels");
        }
        const uint8_t* own = pixels;
        uint8_t* out = block;
        for (uint64_t r = 0; r < height; ++r) {
            memcpy(out, own, static_cast<size_t>(ownBytes));
            memcpy(out + ownBytes, sourceRows, sourceBytes);
            for (uint32_t p = 0; p < pad; ++p) {
                out[joinedBytes + p] = 0;
            }
            own += rowSize;
            sourceRows += sourcePitch;
            out += line;
        }
        free(pixels);
        rowSize = static_cast<int32_t>(line);
        Set(BI_WIDTH, static_cast<int64_t>(BiWidth()) + source.BiWidth());
    }

    pixels = block;
    pixelsBytes = static_cast<size_t>(total);
    Set(BI_SIZE_IMAGE, static_cast<int64_t>(total));
    pixelDataSize = static_cast<uint32_t>(total);
    rowPadding = static_cast<int32_t>(pad);
    rowDataBytes = rowSize - rowPadding;
    // A result never carries a colour table: palette pictures arrive
    // converted, deeper ones have none.
    paletteCount = 0;
    // What the writer writes: the classic headers, then the rows.
    Set(BI_SIZE, INFO_HEADER_BYTES);
    pixelOffset = HEADER_BYTES;
    Set(BF_OFF_BITS, HEADER_BYTES);
    Set(BF_SIZE, static_cast<int64_t>(total) + HEADER_BYTES);
    Set(BI_HEIGHT, source.BiHeight());
    Set(BI_PLANES, source.BiPlanes());
    Set(BI_BIT_COUNT, source.BiBitCount());
    Set(BI_COMPRESSION, source.BiCompression());
    Set(BI_X_PELS_PER_METER, source.BiXPelsPerMeter());
    Set(BI_Y_PELS_PER_METER, source.BiYPelsPerMeter());
    Set(BI_CLR_USED, 0);
    Set(BI_CLR_IMPORTANT, source.BiClrImportant());
    return Success();
}

void BitmapImage::WriteBytes(void (*write)(const void* data, size_t length, void* target), void* target) const {
    if (pixels == nullptr || BiSizeImage() == 0) {
        return;
    }
    uint8_t header[HEADER_BYTES];
    for (size_t i = 0; i < HEADER_FIELD_COUNT; ++i) {
        WriteField(header, HEADER_LAYOUT[i], fields[i]);
    }
    write(header, sizeof header, target);
    if (paletteCount > 0) {
        write(colourTable, 4 * static_cast<size_t>(paletteCount), target);
    }
    write(pixels, BiSizeImage() < pixelsBytes ? BiSizeImage() : pixelsBytes, target);
}

bool BitmapImage::AppendBmpTo(std::string& out) const {
    const size_t before = out.size();
    try {
        if (pixels != nullptr && BiSizeImage() != 0) {
            out.reserve(before + HEADER_BYTES + 4 * static_cast<size_t>(paletteCount) +
                        (BiSizeImage() < pixelsBytes ? BiSizeImage() : pixelsBytes));
        }
        WriteBytes(AppendToString, &out);
    } catch (const std::bad_alloc&) {
        out.resize(before);
        return false;
    } catch (const std::length_error&) {
        out.resize(before);
        return false;
    }
    return true;
}

void BitmapImage::WriteTo(FILE* stream) const {
    if (stream == nullptr) {
        return;
    }
    WriteBytes(WriteToStream, stream);
}

size_t BitmapImage::HeldBytes() const {
    return pixelsBytes + (fileData != nullptr ? static_cast<size_t>(fileBytes) : 0);
}
