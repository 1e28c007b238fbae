// BitmapImage: the in-memory BMP picture that number strips are built from.
//
// A strip is made by loading each digit picture into its own image, appending
// it to the right of one result image, releasing it, and finally sending the
// result as the CGI picture answer:
//
//   BitmapImage result;
//   BitmapImage piece;
//   if (piece.Load("digits\\2.bmp") == 0) {
//       result.AppendRight(piece);   // converts palette pictures to 24-bit
//   }
//   piece.Release();
//   result.SendAsImageResponse();
//
// A picture file is outside input: whatever its header says, the engine reads
// and writes only inside the blocks it allocated, and the memory a picture can
// make it allocate is bounded by the picture file's real size (a converted
// palette picture takes at most 24 times the bytes of its file).
#ifndef ZENDAL_BITMAP_BITMAP_IMAGE_H
#define ZENDAL_BITMAP_BITMAP_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The largest pixel data, in bytes, that joining a second or later picture
// may produce. The first picture of a result is taken whatever its size.
constexpr int MAX_IMAGE_SIZE = 65536;

class BitmapImage {
public:
    // An image in its initial state (see Reset).
    BitmapImage();
    // Release().
    ~BitmapImage();
    BitmapImage(const BitmapImage&) = delete;
    BitmapImage& operator=(const BitmapImage&) = delete;

    // Puts the image in its initial state without giving anything back: no
    // file, no blocks, every field 0 except bfType, which is 0x4D42 ("BM").
    // Only for an image that holds nothing; use Release otherwise.
    void Reset();

    // Closes the file and frees the blocks the image holds, then Reset. Safe
    // in any state and any number of times.
    void Release();

    // Reads the headers and colour table of the BMP file name (a path;
    // backslashes separate folders on every system). Anything the image held
    // is released first. Returns
    //   0  loaded: the file stays open until Release, no pixel row is read yet;
    //   1  the file is missing, or shorter than 55 bytes (also for a null name);
    //   2  the file cannot be opened for reading;
    //   4  the file does not begin with "BM", or there is no memory for the
    //      row buffer.
    // The colour table follows the information header (40 bytes, or longer
    // in newer files) and has 2, 16 or 256 entries by depth, or biClrUsed
    // when that is fewer. The rows begin at bfOffBits when that lies between
    // the end of the table and the end of the file, else right after the table.
    // A loaded picture whose header is unusable (a width or height of 0 or
    // below, an unknown depth, a compressed picture, size fields that
    // disagree with the rows, rows beyond the end of the file) still loads;
    // AppendRight refuses it. Prints nothing.
    int Load(const char* name);

    // The size in bytes of the file name; 0 for a null name or when its size
    // cannot be read; files of 2 GiB and more read as INT32_MAX.
    static int32_t FileSize(const char* name);

    // Turns a loaded 1-, 4- or 8-bit colour-table picture into 24-bit pixels
    // held in memory (pixels), rows padded with zero bytes to 4-byte words.
    // Does nothing when the image already holds pixels, has no colour table,
    // or its header is unusable. Ends the process with status 1 when the
    // memory for the pixels cannot be had.
    void ConvertTo24Bit();

    // Appends source to the right of this result image: every row of the
    // result grows by the source's row. Palette pictures are converted first
    // (source is changed in place; its file stays open and the caller still
    // releases it). The result starts in its initial state and takes the
    // first source's depth; later sources must match its height and depth.
    // Refused, leaving the result as it was: a source that is not loaded, is
    // this image, has a width or height of 0 or below, a height or depth that
    // differs from the result's, an unusable header, or no memory for the new
    // block. When the joined pixel data would exceed MAX_IMAGE_SIZE it writes
    // the HTML error answer, releases source and result and ends the process
    // with status 255. Returns this image.
    BitmapImage& AppendRight(BitmapImage& source);

    // Writes the image as a BMP file to stream: the 54 header bytes, the
    // colour table, biSizeImage bytes of pixel rows. Writes nothing for a
    // null stream, an image without pixels or a biSizeImage of 0. Write
    // errors are not reported.
    void WriteTo(FILE* stream) const;

    // The CGI picture answer on standard output: "Content-type: image/bmp "
    // and a blank line, each line ending in CR LF, then the BMP bytes of
    // WriteTo untranslated. An image without pixels gives the header alone.
    void SendAsImageResponse() const;

    // Bytes of memory the image holds in its blocks (pixels, row buffer,
    // colour table); 0 in the initial state.
    size_t HeldBytes() const;

    // --- The record. Callers read these fields; the engine keeps them. ---

    // The colour table split into planes, indexed by pixel value; entries
    // from paletteCount on are 0.
    uint8_t paletteBlue[256];
    uint8_t paletteGreen[256];
    uint8_t paletteRed[256];

    // File header.
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
    // Information header.
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;

    int32_t paletteCount;     // colour-table entries held: 2, 16, 256 or 0 (fewer when biClrUsed says so)
    int32_t rowSize;          // bytes per stored row, pad bytes included
    uint8_t* pixels;          // owned: pixel rows in memory (converted or result images)
    uint32_t pixelOffset;     // where the pixel rows begin in the file
    uint8_t* rowBuffer;       // owned: room for one stored row of the open file
    uint8_t* paletteEntries;  // owned: the colour table as read, 4 bytes an entry
    int32_t rowPadding;       // pad bytes at the end of each row
    uint32_t pixelDataSize;   // bytes of all pixel rows
    int32_t rowDataBytes;     // bytes of each row that hold pixels
    int32_t loaded;           // 1 after a successful Load
    FILE* file;               // owned: the file opened by Load

private:
    // Stored row length and pixel bytes per row of the open file, when its
    // rows can be read safely; false when the header is unusable.
    bool FileRowsUsable(uint32_t* stride, uint32_t* dataBytes) const;
    // Puts the open file at its first pixel row.
    void SeekToRows();
    // Reads the next stored row of the open file, stride bytes, into
    // rowBuffer; bytes the file does not have read as 0. Returns rowBuffer.
    const uint8_t* ReadNextRow(uint32_t stride);
    // Writes the whole BMP file through write; see WriteTo.
    void WriteBytes(void (*write)(const void* data, size_t length, void* target), void* target) const;

    // Sizes of the blocks as allocated, and the file's size when it was
    // loaded: every copy is bounded by these, not by header fields.
    size_t pixelsBytes;
    size_t rowBufferBytes;
    size_t paletteBytes;
    uint64_t fileBytes;
};

#endif
