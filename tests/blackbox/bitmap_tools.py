"""Helpers of the bitmap black-box tests: the join driver, Pillow decoding,
BMP header fields and a memory ceiling for the processes they start."""
import os
import struct
import subprocess
from pathlib import Path

from PIL import Image

SOURCE_DIR = Path(os.environ.get("ZENDAL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("ZENDAL_BUILD_DIR", SOURCE_DIR / "build"))
JOIN = BUILD_DIR / "tests" / "zendal_bmpjoin"

IMAGE_HEADER = b"Content-type: image/bmp \r\n\r\n"
HEADER_FIELDS = ("bfType", "bfSize", "bfReserved1", "bfReserved2", "bfOffBits", "biSize", "biWidth",
                 "biHeight", "biPlanes", "biBitCount", "biCompression", "biSizeImage", "biXPelsPerMeter",
                 "biYPelsPerMeter", "biClrUsed", "biClrImportant")


def sanitized_build():
    """Whether BUILD_DIR was configured with AddressSanitizer."""
    cache = BUILD_DIR / "CMakeCache.txt"
    return cache.exists() and "ZENDAL_SANITIZE:BOOL=ON" in cache.read_text()


def _environment(memory_mb):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    if memory_mb and sanitized_build():
        # AddressSanitizer reserves far more address space than a ceiling on
        # it allows; its own limit on single allocations stands in.
        extra = "allocator_may_return_null=1:max_allocation_size_mb=%d" % memory_mb
        env["ASAN_OPTIONS"] = (env["ASAN_OPTIONS"] + ":" + extra) if env.get("ASAN_OPTIONS") else extra
    return env


def _ceiling(memory_mb):
    if not memory_mb or sanitized_build():
        return None

    def limit():
        import resource
        size = memory_mb * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size, size))
    return limit


def run_join(args, memory_mb=None):
    """Runs the join driver; memory_mb caps the memory it may take."""
    assert JOIN.exists(), "build the tests first: %s is missing" % JOIN
    return subprocess.run([str(JOIN), *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=_environment(memory_mb), preexec_fn=_ceiling(memory_mb), timeout=120)


def load_results(completed):
    """The Load result the driver reported for each input, in order."""
    return [int(line.rsplit(" ", 1)[1]) for line in completed.stderr.decode().splitlines()
            if line.startswith("load ")]


def header(data):
    """The sixteen header fields of BMP bytes, by name."""
    return dict(zip(HEADER_FIELDS, struct.unpack("<HIHHIIiiHHIIiiII", data[:54])))


def decode(path):
    """(width, height, RGB pixels top row first) as Pillow reads the file."""
    with Image.open(path) as image:
        image.load()
        rgb = image.convert("RGB")
        return rgb.width, rgb.height, list(rgb.getdata())


def side_by_side(decoded):
    """The pixels of decoded pictures (all of one height) joined left to right."""
    height = decoded[0][1]
    rows = []
    for y in range(height):
        for width, h, pixels in decoded:
            assert h == height
            rows.extend(pixels[y * width:(y + 1) * width])
    return sum(d[0] for d in decoded), height, rows


def check_rows(data):
    """Asserts that a 24-bit BMP from the engine has consistent sizes and zero
    pad bytes at the end of every row."""
    fields = header(data)
    assert fields["bfType"] == 0x4D42
    assert fields["bfSize"] == len(data)
    assert fields["bfOffBits"] == 54 and fields["biSize"] == 40
    width, height = fields["biWidth"], fields["biHeight"]
    line = (3 * width + 3) // 4 * 4
    assert fields["biSizeImage"] == line * height == len(data) - 54
    for r in range(height):
        row = data[54 + r * line:54 + (r + 1) * line]
        assert row[3 * width:] == bytes(line - 3 * width), "pad bytes of row %d" % r


def image_error_page(name):
    """The image error page the driver answers for a picture that does not
    load or cannot be joined."""
    text = ("<center><b><p>Error: couldn't open BITMAP image \"%s\"<br>\n"
            "Ensure you have 10 images (0.BMP to 9.BMP) installed in your /CGI-BIN/DIGITS/ folder<br>" % name)
    return b"Content-type: text/html\r\n\r\n" + text.replace("\n", "\r\n").encode()


def size_limit_page(size):
    return (b"Content-type: text/html\r\n\r\n"
            b"Graphics processing error: Resulting image size of %d > MAX_IMAGE_SIZE (65536)<br>\r\n" % size)


# --- Files of the layouts no tool here writes, made from a grid of pixels. ---
# A grid is a list of rows, top row first; palette pictures hold colour-table
# indexes, deeper ones (r, g, b) tuples or raw pixel values.

def file_header(size, off_bits):
    return struct.pack("<2sIHHI", b"BM", size, 0, 0, off_bits)


def windows_info(size, width, height, bits, compression=0, size_image=0, colours=0, masks=()):
    """A Windows information header of size bytes (40, 52, 56, 108 or 124);
    masks (red, green, blue, alpha) go inside a header longer than 40 bytes."""
    info = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, size_image, 2835, 2835,
                       colours, 0)
    if size > 40:
        inside = b"".join(struct.pack("<I", m) for m in masks)
        info += (inside + bytes(size))[:size - 40]
    return info


def os2_core_info(width, height, bits):
    """The 12-byte OS/2 1.x information header."""
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


def os2_info(size, width, height, bits, compression=0, size_image=0, colours=0):
    """An OS/2 2.x information header of 16 or 64 bytes."""
    info = struct.pack("<IiiHH", size, width, height, 1, bits)
    if size > 16:
        info += struct.pack("<IIiiII", compression, size_image, 2835, 2835, colours, 0)
        info += bytes(size - len(info))
    return info


def colour_table(colours, entry_bytes=4):
    """colours as (r, g, b) in file order (blue first), entry_bytes each."""
    return b"".join(bytes([b, g, r, 0][:entry_bytes]) for r, g, b in colours)


def assemble(info, rows, palette=b"", between=b""):
    """A whole file: headers, bytes between them and the colour table (the
    masks after a 40-byte header), the colour table, the rows."""
    off = 14 + len(info) + len(between) + len(palette)
    return file_header(off + len(rows), off) + info + between + palette + rows


def pack_rows(grid, bits, value=None, top_down=False):
    """Stored rows of grid at bits per pixel, bottom row first unless
    top_down; value(pixel) gives the stored number of a deeper pixel."""
    width = len(grid[0])
    stride = (width * bits + 31) // 32 * 4
    out = b""
    for row in (grid if top_down else list(reversed(grid))):
        data = bytearray(stride)
        for x, pixel in enumerate(row):
            if bits < 8:
                per_byte = 8 // bits
                data[x // per_byte] |= pixel << (8 - bits * (x % per_byte + 1))
            elif bits == 8:
                data[x] = pixel
            else:
                stored = value(pixel)
                for i in range(bits // 8):
                    data[x * (bits // 8) + i] = (stored >> (8 * i)) & 0xFF
        out += bytes(data)
    return out


def rle_rows(grid, bits):
    """RLE8 (bits 8) or RLE4 (bits 4) data of a grid of indexes: runs of
    equal pixels, rows of mixed ones in absolute mode, an end of line after
    every row and the end-of-picture escape."""
    out = bytearray()
    for row in reversed(grid):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                run += 1
            if run >= 3 or len(row) - x < 3:
                count = min(run, len(row) - x) if run >= 3 else 1
                value = row[x] if bits == 8 else (row[x] << 4) | row[x]
                out += bytes([count, value])
                x += count
                continue
            # Absolute mode until a run of three.
            end = x
            while end < len(row) and end - x < 255:
                if end + 2 < len(row) and row[end] == row[end + 1] == row[end + 2]:
                    break
                end += 1
            count = end - x
            if count < 3:
                out += bytes([1, row[x] if bits == 8 else row[x] << 4])
                x += 1
                continue
            pixels = row[x:end]
            if bits == 8:
                data = bytes(pixels)
            else:
                padded = list(pixels) + [0] * (len(pixels) % 2)
                data = bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
            out += bytes([0, count]) + data + bytes(len(data) % 2)
            x = end
        out += b"\0\0"
    return bytes(out[:-2]) + b"\0\1"


def channel(value, mask):
    """The 8-bit value of a colour channel of a pixel with mask, scaled as
    value * 255 / (2^bits - 1), rounded down."""
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((value & mask) >> shift) * 255 // top


def masked(r, g, b, masks):
    """The stored number of a pixel whose channels are r, g, b at full scale
    of masks (red, green, blue[, alpha]): each scaled down, rounded down."""
    value = 0
    for level, mask in zip((r, g, b), masks[:3]):
        shift = (mask & -mask).bit_length() - 1
        value |= (level * (mask >> shift) // 255) << shift
    return value
