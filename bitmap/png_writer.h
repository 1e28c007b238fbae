// The PNG encoding of a joined strip, for the answers asked for with
// "format=png". The picture carries exactly the pixels a BMP reader sees in
// the strip's BMP file; only the container differs.
//
//   std::string bytes;
//   BitmapResult written = AppendPngTo(result, bytes);
//   // written.status OutOfMemory: bytes is as it was; the caller decides
//
// The file holds the signature, IHDR, PLTE for an indexed picture, IDAT
// (one zlib stream, cut into chunks when long) and IEND, nothing else: no
// colour space or resolution chunks. A strip of at most 256 colours is
// written indexed at the smallest bit depth that holds its palette (1, 2, 4
// or 8 bits), the palette in the order the colours first appear from the top
// left; any other strip as 8-bit RGB. Indexed rows are unfiltered; RGB rows
// take, row by row, the filter whose bytes have the least sum of magnitudes.
// zlib compresses at its best level, so the same strip always gives the same
// bytes on every system built with the same zlib.
#ifndef ZENDAL_BITMAP_PNG_WRITER_H
#define ZENDAL_BITMAP_PNG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bitmap/bitmap_image.h"

// Appends the PNG file of image's pixels to out. The pixels are read as a
// BMP reader reads the image's BMP file: 24-bit rows as blue, green, red;
// 32-bit rows as blue, green, red and an unused byte; 16-bit rows as 5-5-5
// (the top bit unused), each 5-bit value v becoming v * 255 / 31. Returns
//   Ok           appended; also when the image holds no pixels or has a
//                biSizeImage of 0, when nothing is appended (as AppendBmpTo
//                appends nothing);
//   Unusable     nothing appended: a depth other than 16, 24 or 32 bits, or
//                sizes out of step with the pixels held;
//   OutOfMemory  nothing appended, out as it was: out or a work buffer could
//                not grow, or zlib had no memory.
// The work buffers are a few rows long; no size in the header makes the
// writer read outside the pixels the image holds.
BitmapResult AppendPngTo(const BitmapImage& image, std::string& out);

// The CRC a PNG chunk ends with: CRC-32 over the 4 type letters and the
// length data bytes (none for a null data). Example: "IEND" with no data
// gives 0xAE426082.
uint32_t PngChunkCrc(const char* type, const uint8_t* data, size_t length);

#endif
