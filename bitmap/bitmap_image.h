// BitmapImage: the in-memory BMP picture that number strips are built from.
//
// A strip is made by loading each digit picture into its own image, appending
// it to the right of one result image, releasing it, and finally encoding the
// result for the answer writer:
//
//   BitmapImage result;
//   BitmapImage piece;
//   if (piece.Load("digits\\2.bmp").Ok()) {
//       BitmapResult joined = result.AppendRight(piece);  // converts palette pictures to 24-bit
//       // joined.status TooLarge or OutOfMemory: the caller decides what to answer
//   }
//   piece.Release();
//   std::string bytes;
//   result.AppendBmpTo(bytes);
//
// Load reads the whole file with one read into one block and closes it; a
// palette picture is converted through its colour table into rows that
// joining copies whole.
//
// The layouts read:
//   classic      BI_RGB rows, bottom row first, under a Windows information
//                header (40 bytes or longer): 1-, 4- and 8-bit pictures are
//                converted to 24 bits, 16-, 24- and 32-bit ones are joined as
//                they are, at their own depth;
//   converted    everything else the engine reads becomes 24-bit rows before
//                it is joined: top-down rows (a negative height); RLE8 and
//                RLE4; BI_BITFIELDS and BI_ALPHABITFIELDS at 16 and 32 bits
//                (masks after a 40-byte header or inside a 52-, 56-, 108- or
//                124-byte one); OS/2 1.x (12-byte) and 2.x (16- and 64-byte)
//                headers. Alpha is dropped, colour channels are kept as stored,
//                each scaled to 8 bits as value * 255 / (2^bits - 1), rounded
//                down;
//   unusable     embedded JPEG or PNG, OS/2 Huffman or RLE24, unknown
//                compressions, masks that are 0, not contiguous or overlap:
//                such a picture loads, and AppendRight refuses it.
//
// A picture file is outside input: whatever its header says, the engine reads
// and writes only inside the blocks it allocated, and the memory a picture can
// make it allocate is bounded by the picture file's real size (the file's own
// bytes until it is converted; a converted picture whose rows are stored whole
// takes at most 24 times the bytes of its file, and gives the file's bytes
// back). Run-length rows are the one layout whose pixels can outgrow their
// file: they are decoded only when their 24-bit rows fit in
// DecodeBudget(file size), the larger of 24 times the file's bytes and
// MAX_IMAGE_SIZE. A larger compressed picture could never be joined to
// another one (their joined rows would pass MAX_IMAGE_SIZE); AppendRight
// refuses it as TooLarge before a byte of it is decoded.
//
// The engine never writes to standard output and never ends the process:
// every failure comes back as a BitmapResult.
#ifndef ZENDAL_BITMAP_BITMAP_IMAGE_H
#define ZENDAL_BITMAP_BITMAP_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The largest pixel data, in bytes, that joining a second or later picture
// may produce. The first picture of a result is taken whatever its size.
constexpr int MAX_IMAGE_SIZE = 65536;

// The most bytes of 24-bit rows a run-length picture of fileBytes bytes is
// decoded to: max(24 * fileBytes, MAX_IMAGE_SIZE). A file of any layout that
// stores its rows whole cannot ask for more than 24 times its bytes either.
uint64_t DecodeBudget(uint64_t fileBytes);

enum class BitmapStatus {
    Ok,
    Missing,      // Load: no file, or one shorter than 55 bytes
    CannotOpen,   // Load: the file cannot be opened for reading
    NotBitmap,    // Load: the file does not begin with "BM"
    OutOfMemory,  // a block the engine needs cannot be had
    Unusable,     // the picture or its header cannot be used; nothing changed
    TooLarge,     // AppendRight: the joined pixel data would exceed MAX_IMAGE_SIZE
};

// What an operation on a BitmapImage came to.
struct BitmapResult {
    BitmapStatus status;
    const char* reason;  // short, static text, e.g. "not a BMP file"; "" for Ok
    uint64_t size;       // TooLarge: the joined pixel bytes that were refused; else 0
    bool Ok() const { return status == BitmapStatus::Ok; }
};

// One entry of a colour table.
struct BgrColour {
    uint8_t blue, green, red;
};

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

    // Frees the blocks the image holds, then Reset. Safe in any state and
    // any number of times.
    void Release();

    // Reads the BMP file name (a path; backslashes separate folders on every
    // system) into one block with one open and one read, and takes its
    // headers and colour table. Anything the image held is released first.
    // Returns
    //   Ok           loaded: the image holds the file's bytes (HoldsFile) until
    //                it is converted or released; the file itself is closed;
    //   Missing      the file is missing, or shorter than 55 bytes (also for a
    //                null or empty name);
    //   CannotOpen   the file cannot be opened for reading;
    //   NotBitmap    the file does not begin with "BM" (the header fields keep
    //                what was read; the file's bytes are given back);
    //   OutOfMemory  there is no memory for the file's bytes.
    // Callers treat every result but Ok alike: the image is not loaded.
    // A file whose size cannot be read in full reads as zeros past what was
    // read.
    // The colour table follows the information header (40 bytes, or longer
    // in newer files; 12 or 16 bytes in OS/2 files, whose 1.x entries are 3
    // bytes) and any colour masks after it, and has 2, 16 or 256 entries by
    // depth, or biClrUsed when that is fewer. The rows begin at bfOffBits
    // when that lies between the end of the table and the end of the file,
    // else right after the table. An OS/2 file whose headers end before 55
    // bytes loads when it holds them whole.
    // The header fields read back as the classic 40-byte header would hold
    // them, whatever header the file has (an OS/2 1.x picture's 16-bit sizes
    // as biWidth and biHeight, fields its header lacks as 0).
    // A loaded picture whose header is unusable (a width or height of 0, an
    // unknown depth or compression, size fields that disagree with the rows,
    // rows beyond the end of the file) still loads; AppendRight refuses it.
    BitmapResult Load(const char* name);

    // The size in bytes of the file name; 0 for a null name or when its size
    // cannot be read; files of 2 GiB and more read as INT32_MAX.
    static int32_t FileSize(const char* name);

    // Turns a loaded 1-, 4- or 8-bit colour-table picture, or a picture of
    // any layout that is converted (see the top of this file), into 24-bit
    // pixels held in memory (Pixels), bottom row first, rows padded with zero
    // bytes to 4-byte words; the file's bytes are then given back (HoldsFile
    // is false) and the header describes a classic 24-bit picture (40-byte
    // header, BI_RGB, a positive height). Pixels a run-length picture leaves
    // unset take colour-table entry 0; a run past the end of a row or of the
    // picture stops there.
    // Returns Ok when converted, and also when there is nothing to do: the
    // image already holds pixels, or is a classic picture without colour table
    // (an image that is not loaded is one). Returns Unusable, changing
    // nothing, when the header or layout is unusable, run-length data ends
    // before the pixels it must reach, the converted rows would be too large
    // for a BMP file, or run-length rows would pass DecodeBudget; and
    // OutOfMemory, changing nothing, when the memory for the pixels cannot be
    // had.
    BitmapResult ConvertTo24Bit();

    // Appends source to the right of this result image: every row of the
    // result grows by the source's row, copied whole. Palette pictures and
    // pictures of a converted layout are converted first (source is changed
    // in place and the caller still releases it). The result starts in its
    // initial state and takes the first source's depth; later sources must
    // match its height and depth.
    // Returns
    //   Ok           joined;
    //   Unusable     refused, the result as it was: a source that is not
    //                loaded, is this image, has a width or height of 0 (or a
    //                negative width), a height or depth that differs from the
    //                result's, or an unusable header or layout (the reason
    //                says which);
    //   OutOfMemory  refused, the result as it was: no memory to convert the
    //                source (then the source is as it was loaded) or for the
    //                joined block;
    //   TooLarge     the joined pixel data, size bytes, would exceed
    //                MAX_IMAGE_SIZE, or the source is a first run-length
    //                picture whose 24-bit rows, size bytes, pass DecodeBudget:
    //                source and this image are both released. A source of a
    //                converted layout is measured before it is converted.
    BitmapResult AppendRight(BitmapImage& source);

    // Appends the whole image as a BMP file to out: the 54 header bytes, the
    // colour table, biSizeImage bytes of pixel rows (never more than the
    // image holds). Appends nothing for an image without pixels or with a
    // biSizeImage of 0. Returns false, with out as it was, when out cannot
    // grow for lack of memory; true otherwise.
    bool AppendBmpTo(std::string& out) const;

    // Writes the bytes of AppendBmpTo to stream; nothing for a null stream.
    // Write errors are not reported.
    void WriteTo(FILE* stream) const;

    // Bytes of memory the image holds in its blocks (the file's bytes, the
    // pixels); 0 in the initial state.
    size_t HeldBytes() const;

    // Whether the picture is read as it is stored (classic, or converted
    // already, or not loaded) rather than converted by a layout of its own
    // before it is joined.
    bool StoredAsJoined() const { return layout == Layout::Classic; }

    // --- The header as loaded, converted or joined (read only). ---
    uint16_t BfType() const { return static_cast<uint16_t>(fields[BF_TYPE]); }
    uint32_t BfSize() const { return static_cast<uint32_t>(fields[BF_SIZE]); }
    uint16_t BfReserved1() const { return static_cast<uint16_t>(fields[BF_RESERVED1]); }
    uint16_t BfReserved2() const { return static_cast<uint16_t>(fields[BF_RESERVED2]); }
    uint32_t BfOffBits() const { return static_cast<uint32_t>(fields[BF_OFF_BITS]); }
    uint32_t BiSize() const { return static_cast<uint32_t>(fields[BI_SIZE]); }
    int32_t BiWidth() const { return static_cast<int32_t>(fields[BI_WIDTH]); }
    int32_t BiHeight() const { return static_cast<int32_t>(fields[BI_HEIGHT]); }
    uint16_t BiPlanes() const { return static_cast<uint16_t>(fields[BI_PLANES]); }
    uint16_t BiBitCount() const { return static_cast<uint16_t>(fields[BI_BIT_COUNT]); }
    uint32_t BiCompression() const { return static_cast<uint32_t>(fields[BI_COMPRESSION]); }
    // Filled from bfSize - bfOffBits (0 when that is negative) when the file says 0.
    uint32_t BiSizeImage() const { return static_cast<uint32_t>(fields[BI_SIZE_IMAGE]); }
    int32_t BiXPelsPerMeter() const { return static_cast<int32_t>(fields[BI_X_PELS_PER_METER]); }
    int32_t BiYPelsPerMeter() const { return static_cast<int32_t>(fields[BI_Y_PELS_PER_METER]); }
    uint32_t BiClrUsed() const { return static_cast<uint32_t>(fields[BI_CLR_USED]); }
    uint32_t BiClrImportant() const { return static_cast<uint32_t>(fields[BI_CLR_IMPORTANT]); }

    // --- What the engine derived (read only). ---

    // Whether the last Load succeeded (until Release).
    bool IsLoaded() const { return loaded; }
    // Whether the image holds the bytes of the file Load read.
    bool HoldsFile() const { return fileData != nullptr; }
    // The bytes of the file Load read, FileBytes of them; null when none
    // are held.
    const uint8_t* FileData() const { return fileData; }
    uint64_t FileBytes() const { return fileData != nullptr ? fileBytes : 0; }
    // Colour-table entries held: 2, 16, 256 or 0 (fewer when biClrUsed says so).
    int32_t PaletteCount() const { return paletteCount; }
    // Entry index of the colour table as loaded; {0, 0, 0} from PaletteCount
    // on and outside 0..255. Kept after a conversion.
    BgrColour PaletteColour(int index) const;
    // The colour table as read, 4 bytes an entry (PaletteCount of them);
    // null when there is none.
    const uint8_t* ColourTable() const { return paletteCount > 0 ? colourTable[0] : nullptr; }
    // Bytes per stored row, pad bytes included.
    int32_t RowSize() const { return rowSize; }
    // Pad bytes at the end of each row.
    int32_t RowPadding() const { return rowPadding; }
    // Bytes of each row that hold pixels.
    int32_t RowDataBytes() const { return rowDataBytes; }
    // Where the pixel rows begin in the file.
    uint32_t PixelOffset() const { return pixelOffset; }
    // Bytes of all pixel rows.
    uint32_t PixelDataSize() const { return pixelDataSize; }
    // The pixel rows held in memory (converted or result images), bottom row
    // first, RowSize bytes each; null when the image holds none.
    const uint8_t* Pixels() const { return pixels; }
    // Bytes of the block at Pixels() as allocated; 0 when there is none.
    size_t PixelBytes() const { return pixelsBytes; }

private:
    // The sixteen fields of the file header and the classic information
    // header, in file order; their layout is one table in the source file.
    enum Field : uint8_t {
        BF_TYPE,
        BF_SIZE,
        BF_RESERVED1,
        BF_RESERVED2,
        BF_OFF_BITS,
        BI_SIZE,
        BI_WIDTH,
        BI_HEIGHT,
        BI_PLANES,
        BI_BIT_COUNT,
        BI_COMPRESSION,
        BI_SIZE_IMAGE,
        BI_X_PELS_PER_METER,
        BI_Y_PELS_PER_METER,
        BI_CLR_USED,
        BI_CLR_IMPORTANT,
        FIELD_COUNT
    };

    // How the pixels of a loaded picture are stored (see the top of the file).
    enum class Layout : uint8_t {
        Classic,   // BI_RGB, bottom-up, Windows header: as the engine always read it
        Rows,      // uncompressed rows converted to 24 bits: top-down, bit fields, OS/2
        Rle8,
        Rle4,
        Unusable,  // loads, and is refused with layoutReason
    };

    // Sets field to value as the file would hold it: cut to the field's size
    // and read back with its signedness.
    void Set(Field field, int64_t value);

    // Chooses layout (and topDown, masks) from the header Load read.
    void ChooseLayout(bool os2, uint32_t maskCount);
    // ConvertTo24Bit for the converted layouts.
    BitmapResult DecodeTo24Bit();
    // Takes block (total bytes of 24-bit rows of line bytes, pad bytes pad)
    // as the image's pixels, gives the file's bytes back and makes the header
    // that of a classic 24-bit picture.
    void TakeConvertedPixels(uint8_t* block, uint64_t total, uint64_t line, uint32_t pad);
    // The picture's height as a count of rows: |biHeight|; 0 when that is 0
    // or cannot be a height (INT32_MIN).
    uint64_t RowCount() const;

    // Stored row length and pixel bytes per row of the held file, when all
    // its rows lie inside the file's bytes; false when the header is unusable.
    bool FileRowsUsable(uint32_t* stride, uint32_t* dataBytes) const;
    // Gives back the file's bytes.
    void ReleaseFile();
    // Hands the whole BMP file to write, in pieces; see AppendBmpTo.
    void WriteBytes(void (*write)(const void* data, size_t length, void* target), void* target) const;

    // The header fields, each as a value of its own type would hold it.
    int64_t fields[FIELD_COUNT];

    // The colour table as read (blue, green, red, reserved), indexed by pixel
    // value: the conversion's lookup. Only the first tableEntries are set,
    // one for every value a pixel of the picture's depth can take; those
    // the file does not give are 0.
    uint8_t colourTable[256][4];
    int32_t tableEntries;

    int32_t paletteCount;
    int32_t rowSize;
    uint8_t* pixels;          // owned
    uint32_t pixelOffset;
    uint8_t* fileData;        // owned: the bytes of the file Load read
    int32_t rowPadding;
    uint32_t pixelDataSize;
    int32_t rowDataBytes;
    bool loaded;

    Layout layout;
    const char* layoutReason;  // Unusable: why, a static text
    bool topDown;              // rows stored top row first
    // Colour masks (red, green, blue, alpha) of the Rows layout at 16 and 32
    // bits; BI_RGB pictures get the masks of 5-5-5 and 8-8-8 rows.
    uint32_t masks[4];

    // Sizes of the blocks as allocated (fileBytes is also the file's size
    // when it was loaded): every copy is bounded by these, not by header
    // fields.
    size_t pixelsBytes;
    uint64_t fileBytes;

    // The unit tests put size fields out of step with the blocks through
    // this, to show that reading and writing stay inside the blocks anyway.
    friend struct BitmapImageTestHook;
};

#endif
