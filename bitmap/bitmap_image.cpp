#include "bitmap/bitmap_image.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint16_t BMP_SIGNATURE = 0x4D42;  // "BM"
constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t HEADER_BYTES = FILE_HEADER_BYTES + INFO_HEADER_BYTES;
constexpr long long SHORTEST_FILE = 55;
// The largest pixel data a written BMP can describe: bfSize is 32 bits.
constexpr uint64_t LARGEST_PIXEL_DATA = UINT32_MAX - HEADER_BYTES;

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int32_t GetSigned32(const uint8_t* p) {
    uint32_t bits = Get32(p);
    int32_t value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void Put16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutSigned32(uint8_t* p, int32_t value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    Put32(p, bits);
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

bool SeekFile(FILE* file, uint64_t offset) {
    if (file == nullptr || offset > static_cast<uint64_t>(LONG_MAX)) {
        return false;
    }
    return fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

void WriteToStream(const void* data, size_t length, void* target) {
    fwrite(data, 1, length, static_cast<FILE*>(target));
}

void WriteToStdout(const void* data, size_t length, void*) {
    StdoutWriteBinary(data, length);
}

}  // namespace

BitmapImage::BitmapImage() {
    Reset();
}

BitmapImage::~BitmapImage() {
    Release();
}

void BitmapImage::Reset() {
    memset(paletteBlue, 0, sizeof paletteBlue);
    memset(paletteGreen, 0, sizeof paletteGreen);
    memset(paletteRed, 0, sizeof paletteRed);
    bfType = BMP_SIGNATURE;
    bfSize = 0;
    bfReserved1 = 0;
    bfReserved2 = 0;
    bfOffBits = 0;
    biSize = 0;
    biWidth = 0;
    biHeight = 0;
    biPlanes = 0;
    biBitCount = 0;
    biCompression = 0;
    biSizeImage = 0;
    biXPelsPerMeter = 0;
    biYPelsPerMeter = 0;
    biClrUsed = 0;
    biClrImportant = 0;
    paletteCount = 0;
    rowSize = 0;
    pixels = nullptr;
    pixelOffset = 0;
    rowBuffer = nullptr;
    paletteEntries = nullptr;
    rowPadding = 0;
    pixelDataSize = 0;
    rowDataBytes = 0;
    loaded = 0;
    file = nullptr;
    pixelsBytes = 0;
    rowBufferBytes = 0;
    paletteBytes = 0;
    fileBytes = 0;
}

void BitmapImage::Release() {
    if (file != nullptr) {
        fclose(file);
        file = nullptr;
    }
    free(rowBuffer);
    free(pixels);
    free(paletteEntries);
    Reset();
}

int32_t BitmapImage::FileSize(const char* name) {
    long long size = RealFileSize(name);
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int BitmapImage::Load(const char* name) {
    Release();
    long long size = RealFileSize(name);
    if (size < SHORTEST_FILE) {
        return 1;
    }
    file = OpenFileByName(name, "rb");
    if (file == nullptr) {
        return 2;
    }
    fileBytes = static_cast<uint64_t>(size);

    // A file that shrank since its size was taken reads as zeros.
    uint8_t header[HEADER_BYTES] = {};
    size_t headerRead = fread(header, 1, sizeof header, file);
    (void)headerRead;
    bfType = Get16(header + 0);
    bfSize = Get32(header + 2);
    bfReserved1 = Get16(header + 6);
    bfReserved2 = Get16(header + 8);
    bfOffBits = Get32(header + 10);
    biSize = Get32(header + 14);
    biWidth = GetSigned32(header + 18);
    biHeight = GetSigned32(header + 22);
    biPlanes = Get16(header + 26);
    biBitCount = Get16(header + 28);
    biCompression = Get32(header + 30);
    biSizeImage = Get32(header + 34);
    biXPelsPerMeter = GetSigned32(header + 38);
    biYPelsPerMeter = GetSigned32(header + 42);
    biClrUsed = Get32(header + 46);
    biClrImportant = Get32(header + 50);

    if (bfType != BMP_SIGNATURE) {
        fclose(file);
        file = nullptr;
        return 4;
    }
    if (biSizeImage == 0) {
        biSizeImage = bfSize >= bfOffBits ? bfSize - bfOffBits : 0;
    }

    switch (biBitCount) {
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
    if (paletteCount > 0 && biClrUsed > 0 && biClrUsed < static_cast<uint32_t>(paletteCount)) {
        paletteCount = static_cast<int32_t>(biClrUsed);
    }

    // Newer information headers (108 or 124 bytes) put the colour table
    // further on; a size that cannot be right is read as the classic 40.
    uint64_t headerEnd = HEADER_BYTES;
    if (biSize > INFO_HEADER_BYTES && FILE_HEADER_BYTES + static_cast<uint64_t>(biSize) <= fileBytes) {
        headerEnd = FILE_HEADER_BYTES + static_cast<uint64_t>(biSize);
    }
    if (paletteCount > 0) {
        size_t bytes = static_cast<size_t>(paletteCount) * 4;
        paletteEntries = static_cast<uint8_t*>(calloc(bytes, 1));
        if (paletteEntries == nullptr) {
            paletteCount = 0;
        } else {
            paletteBytes = bytes;
            if (headerEnd == HEADER_BYTES || SeekFile(file, headerEnd)) {
                size_t paletteRead = fread(paletteEntries, 1, bytes, file);
                (void)paletteRead;
            }
            for (int32_t i = 0; i < paletteCount; ++i) {
                paletteBlue[i] = paletteEntries[4 * i];
                paletteGreen[i] = paletteEntries[4 * i + 1];
                paletteRed[i] = paletteEntries[4 * i + 2];
            }
        }
    }

    // The rows begin where the file header says, unless that points into
    // the headers or the colour table, or past the end of the file; then
    // they are taken to follow the colour table.
    uint64_t paletteEnd = headerEnd + 4 * static_cast<uint64_t>(paletteCount);
    if (bfOffBits >= paletteEnd && bfOffBits <= fileBytes) {
        pixelOffset = bfOffBits;
    } else {
        pixelOffset = paletteEnd > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(paletteEnd);
    }

    uint32_t dataSize = bfSize >= pixelOffset ? bfSize - pixelOffset : 0;
    pixelDataSize = dataSize;
    if (biHeight > 0) {
        uint64_t height = static_cast<uint64_t>(biHeight);
        uint64_t wholeRow = dataSize / height;
        rowSize = ClampToInt32(static_cast<int64_t>((2 * static_cast<uint64_t>(dataSize) / height + 1) / 2));
        if (biBitCount == 8) {
            rowPadding = static_cast<int32_t>(PadToWord(static_cast<uint32_t>(biWidth)));
            rowDataBytes = ClampToInt32(static_cast<int64_t>(wholeRow) - rowPadding);
        } else if (biBitCount > 8) {
            int64_t pixelBytes = static_cast<int64_t>(biBitCount / 8) * biWidth;
            rowDataBytes = ClampToInt32(pixelBytes);
            rowPadding = ClampToInt32(static_cast<int64_t>(wholeRow) - pixelBytes);
        }
    }

    // No row is longer than the file that holds it.
    uint64_t rowBytes = rowSize > 0 ? static_cast<uint64_t>(rowSize) : 0;
    if (rowBytes > fileBytes) {
        rowBytes = fileBytes;
    }
    if (rowBytes == 0) {
        rowBytes = 1;
    }
    rowBuffer = static_cast<uint8_t*>(calloc(static_cast<size_t>(rowBytes), 1));
    if (rowBuffer == nullptr) {
        fclose(file);
        file = nullptr;
        return 4;
    }
    rowBufferBytes = static_cast<size_t>(rowBytes);
    loaded = 1;
    return 0;
}

bool BitmapImage::FileRowsUsable(uint32_t* stride, uint32_t* dataBytes) const {
    if (file == nullptr || loaded == 0 || biWidth <= 0 || biHeight <= 0 || biCompression != 0) {
        return false;
    }
    switch (biBitCount) {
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
    uint64_t rowBytes = StoredRowBytes(static_cast<uint64_t>(biWidth), biBitCount);
    // bfSize must give the same row length as width and depth do.
    if (rowSize <= 0 || static_cast<uint64_t>(rowSize) != rowBytes || rowBytes > rowBufferBytes) {
        return false;
    }
    // Every row must be in the file: a short header cannot make the engine
    // fill memory the file does not pay for.
    uint64_t end = static_cast<uint64_t>(pixelOffset) + rowBytes * static_cast<uint64_t>(biHeight);
    if (end > fileBytes || end > static_cast<uint64_t>(LONG_MAX)) {
        return false;
    }
    *stride = static_cast<uint32_t>(rowBytes);
    *dataBytes = biBitCount >= 8 ? static_cast<uint32_t>(biBitCount / 8 * static_cast<uint64_t>(biWidth))
                                 : static_cast<uint32_t>((static_cast<uint64_t>(biWidth) * biBitCount + 7) / 8);
    return true;
}

void BitmapImage::SeekToRows() {
    SeekFile(file, pixelOffset);
}

const uint8_t* BitmapImage::ReadNextRow(uint32_t stride) {
    size_t wanted = stride < rowBufferBytes ? stride : rowBufferBytes;
    size_t got = file != nullptr ? fread(rowBuffer, 1, wanted, file) : 0;
    memset(rowBuffer + got, 0, wanted - got);
    return rowBuffer;
}

void BitmapImage::ConvertTo24Bit() {
    if (pixels != nullptr || paletteCount <= 0) {
        return;
    }
    const unsigned depth = biBitCount;
    if (depth != 1 && depth != 4 && depth != 8) {
        return;
    }
    uint32_t stride = 0;
    uint32_t storedBytes = 0;
    if (!FileRowsUsable(&stride, &storedBytes)) {
        return;
    }
    const uint64_t width = static_cast<uint64_t>(biWidth);
    const uint64_t height = static_cast<uint64_t>(biHeight);
    const uint32_t pad = PadToWord(3 * width);
    const uint64_t lineBytes = 3 * width + pad;
    const uint64_t total = lineBytes * height;
    if (lineBytes > static_cast<uint64_t>(INT32_MAX) || total > LARGEST_PIXEL_DATA) {
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
    if (block == nullptr) {
        EndProcess(1);
    }

    const unsigned perByte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    uint8_t* out = block;
    SeekToRows();
    for (uint64_t r = 0; r < height; ++r) {
        const uint8_t* row = ReadNextRow(stride);
        for (uint64_t x = 0; x < width; ++x) {
            unsigned value;
            if (depth == 8) {
                value = row[x];
            } else {
                unsigned shift = 8 - depth * static_cast<unsigned>(x % perByte + 1);
                value = (row[x / perByte] >> shift) & mask;
            }
            *out++ = paletteBlue[value];
            *out++ = paletteGreen[value];
            *out++ = paletteRed[value];
        }
        memset(out, 0, pad);
        out += pad;
    }

    pixels = block;
    pixelsBytes = static_cast<size_t>(total);
    biBitCount = 24;
    biPlanes = 1;
    biClrUsed = 0;
    biSizeImage = static_cast<uint32_t>(total);
    pixelDataSize = static_cast<uint32_t>(total);
    // The writer always writes the classic 40-byte information header.
    biSize = INFO_HEADER_BYTES;
    pixelOffset = FILE_HEADER_BYTES + biSize;
    bfOffBits = pixelOffset;
    bfSize = static_cast<uint32_t>(total) + pixelOffset;
    free(paletteEntries);
    paletteEntries = nullptr;
    paletteBytes = 0;
    paletteCount = 0;
    rowSize = static_cast<int32_t>(lineBytes);
    rowPadding = static_cast<int32_t>(pad);
    rowDataBytes = static_cast<int32_t>(total / height - pad);
}

BitmapImage& BitmapImage::AppendRight(BitmapImage& source) {
    if (&source == this || source.loaded == 0 || source.biWidth <= 0 || source.biHeight <= 0) {
        return *this;
    }
    if (biHeight != 0 && biHeight != source.biHeight) {
        return *this;
    }
    if (source.biBitCount == 0) {
        return *this;
    }
    if (source.biBitCount <= 8) {
        source.ConvertTo24Bit();
    }
    if (biBitCount != 0 && biBitCount != source.biBitCount) {
        return *this;
    }

    // Where the source's rows come from: its converted block, or its file.
    const uint64_t height = static_cast<uint64_t>(source.biHeight);
    const bool fromMemory = source.pixels != nullptr;
    uint32_t sourcePitch = 0;
    uint32_t sourceBytes = 0;
    if (fromMemory) {
        uint64_t pixelBytes = 3 * static_cast<uint64_t>(source.biWidth);
        if (source.biBitCount != 24 || source.rowSize <= 0 || pixelBytes > static_cast<uint64_t>(source.rowSize) ||
            static_cast<uint64_t>(source.rowSize) * height != source.pixelsBytes) {
            return *this;
        }
        sourcePitch = static_cast<uint32_t>(source.rowSize);
        sourceBytes = static_cast<uint32_t>(pixelBytes);
    } else if (source.biBitCount <= 8 || !source.FileRowsUsable(&sourcePitch, &sourceBytes)) {
        // A palette picture that could not be converted, or unreadable rows.
        return *this;
    }

    uint64_t total;
    uint32_t pad;
    uint8_t* block;
    if (pixels == nullptr) {
        total = static_cast<uint64_t>(sourcePitch) * height;
        if (total > LARGEST_PIXEL_DATA) {
            return *this;
        }
        block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
        if (block == nullptr) {
            return *this;
        }
        if (fromMemory) {
            memcpy(block, source.pixels, static_cast<size_t>(total));
        } else {
            source.SeekToRows();
            for (uint64_t r = 0; r < height; ++r) {
                memcpy(block + r * sourcePitch, source.ReadNextRow(sourcePitch), sourcePitch);
            }
        }
        rowSize = static_cast<int32_t>(sourcePitch);
        pad = sourcePitch - sourceBytes;
        biWidth = source.biWidth;
    } else {
        // The result's own rows must be as the engine left them.
        if (rowSize <= 0 || rowDataBytes < 0 || rowDataBytes > rowSize ||
            static_cast<uint64_t>(rowSize) * height != pixelsBytes) {
            return *this;
        }
        const uint64_t ownBytes = static_cast<uint64_t>(rowDataBytes);
        const uint64_t joinedBytes = ownBytes + sourceBytes;
        pad = PadToWord(joinedBytes);
        const uint64_t line = joinedBytes + pad;
        total = line * height;
        if (total > static_cast<uint64_t>(MAX_IMAGE_SIZE)) {
            StdoutWriteText("Content-type: text/html\n\n");
            StdoutPrintf("Graphics processing error: Resulting image size of %llu > MAX_IMAGE_SIZE (%i)<br>\n",
                         static_cast<unsigned long long>(total), MAX_IMAGE_SIZE);
            StdoutFlush();
            source.Release();
            Release();
            EndProcess(255);
        }
        block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
        if (block == nullptr) {
            return *this;
        }
        if (!fromMemory) {
            source.SeekToRows();
        }
        for (uint64_t r = 0; r < height; ++r) {
            uint8_t* out = block + r * line;
            memcpy(out, pixels + r * static_cast<uint64_t>(rowSize), static_cast<size_t>(ownBytes));
            const uint8_t* sourceRow =
                fromMemory ? source.pixels + r * sourcePitch : source.ReadNextRow(sourcePitch);
            memcpy(out + ownBytes, sourceRow, sourceBytes);
            memset(out + joinedBytes, 0, pad);
        }
        free(pixels);
        rowSize = static_cast<int32_t>(line);
        biWidth += source.biWidth;
    }

    pixels = block;
    pixelsBytes = static_cast<size_t>(total);
    biSizeImage = static_cast<uint32_t>(total);
    pixelDataSize = static_cast<uint32_t>(total);
    rowPadding = static_cast<int32_t>(pad);
    rowDataBytes = rowSize - rowPadding;
    // A result never carries a colour table: palette pictures arrive
    // converted, deeper ones have none.
    paletteCount = 0;
    // What the writer writes: the classic headers, then the rows.
    biSize = INFO_HEADER_BYTES;
    pixelOffset = HEADER_BYTES;
    bfOffBits = HEADER_BYTES;
    bfSize = static_cast<uint32_t>(total) + HEADER_BYTES;
    biHeight = source.biHeight;
    biPlanes = source.biPlanes;
    biBitCount = source.biBitCount;
    biCompression = source.biCompression;
    biXPelsPerMeter = source.biXPelsPerMeter;
    biYPelsPerMeter = source.biYPelsPerMeter;
    biClrUsed = 0;
    biClrImportant = source.biClrImportant;
    return *this;
}

void BitmapImage::WriteBytes(void (*write)(const void* data, size_t length, void* target), void* target) const {
    if (pixels == nullptr || biSizeImage == 0) {
        return;
    }
    uint8_t header[HEADER_BYTES];
    Put16(header + 0, bfType);
    Put32(header + 2, bfSize);
    Put16(header + 6, bfReserved1);
    Put16(header + 8, bfReserved2);
    Put32(header + 10, bfOffBits);
    Put32(header + 14, biSize);
    PutSigned32(header + 18, biWidth);
    PutSigned32(header + 22, biHeight);
    Put16(header + 26, biPlanes);
    Put16(header + 28, biBitCount);
    Put32(header + 30, biCompression);
    Put32(header + 34, biSizeImage);
    PutSigned32(header + 38, biXPelsPerMeter);
    PutSigned32(header + 42, biYPelsPerMeter);
    Put32(header + 46, biClrUsed);
    Put32(header + 50, biClrImportant);
    write(header, sizeof header, target);
    if (paletteCount > 0 && paletteEntries != nullptr) {
        size_t bytes = static_cast<size_t>(paletteCount) * 4;
        write(paletteEntries, bytes < paletteBytes ? bytes : paletteBytes, target);
    }
    write(pixels, biSizeImage < pixelsBytes ? biSizeImage : pixelsBytes, target);
}

void BitmapImage::WriteTo(FILE* stream) const {
    if (stream == nullptr) {
        return;
    }
    WriteBytes(WriteToStream, stream);
}

void BitmapImage::SendAsImageResponse() const {
    StdoutWriteText("Content-type: image/bmp \n\n");
    StdoutFlush();
    WriteBytes(WriteToStdout, nullptr);
    StdoutFlush();
}

size_t BitmapImage::HeldBytes() const {
    return pixelsBytes + rowBufferBytes + paletteBytes;
}
