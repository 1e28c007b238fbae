#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: small valid pictures of every
depth, queries from the help page, INI files like the tests', date texts.

Usage: make_seeds.py OUTPUT_FOLDER   (one sub-folder per target)"""
import random
import struct
import sys
from pathlib import Path


def bmp(width, height, bits, seed=0, palette_entries=None):
    """A bottom-up, uncompressed BMP with a 40-byte header."""
    rnd = random.Random(seed)
    if bits <= 8:
        entries = palette_entries if palette_entries is not None else 1 << bits
        palette = b"".join(bytes([rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), 0])
                           for _ in range(entries))
    else:
        entries = 0
        palette = b""
    row_size = (width * bits + 31) // 32 * 4
    rows = b"".join(bytes(rnd.randrange(256) for _ in range(row_size)) for _ in range(height))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 2835, 2835,
                       entries if palette_entries is not None else 0, 0)
    return header + info + palette + rows


def assemble(info, rows, palette=b"", between=b""):
    offset = 14 + len(info) + len(between) + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + between + palette + rows


def windows_info(size, width, height, bits, compression=0, size_image=0, masks=()):
    info = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, size_image, 2835, 2835, 0, 0)
    if size > 40:
        info += (b"".join(struct.pack("<I", m) for m in masks) + bytes(size))[:size - 40]
    return info


def palette(entries, entry_bytes=4, seed=0):
    rnd = random.Random(seed)
    return b"".join(bytes([rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), 0][:entry_bytes])
                    for _ in range(entries))


def random_rows(width, height, bits, seed):
    rnd = random.Random(seed)
    row_size = (width * bits + 31) // 32 * 4
    return bytes(rnd.randrange(256) for _ in range(row_size * height))


def top_down(width, height, bits, seed=0):
    rows = random_rows(width, height, bits, seed)
    table = palette(1 << bits, seed=seed) if bits <= 8 else b""
    return assemble(windows_info(40, width, -height, bits, 0, len(rows)), rows, table)


def run_length(width, height, bits, seed=0):
    """RLE8 or RLE4 rows using every escape: runs, absolute runs, a delta,
    ends of line and the end of the picture."""
    rnd = random.Random(seed)
    data = bytearray()
    for row in range(height):
        data += bytes([rnd.randrange(1, width + 1), rnd.randrange(256)])
        if row % 3 == 1:
            count = 3 + rnd.randrange(3)
            stored = count if bits == 8 else (count + 1) // 2
            data += bytes([0, count]) + bytes(rnd.randrange(256) for _ in range(stored)) + bytes(stored % 2)
        if row % 4 == 2:
            data += bytes([0, 2, 1, 0])
        data += b"\0\0"
    data += b"\0\1"
    return assemble(windows_info(40, width, height, bits, 1 if bits == 8 else 2, len(data)), bytes(data),
                    palette(1 << bits, seed=seed))


def bit_fields(width, height, bits, masks, compression=3, header=40, seed=0):
    rows = random_rows(width, height, bits, seed)
    between = b"".join(struct.pack("<I", m) for m in masks) if header == 40 else b""
    return assemble(windows_info(header, width, height, bits, compression, len(rows), masks), rows, between=between)


def os2(width, height, bits, header=12, seed=0):
    rows = random_rows(width, height, bits, seed)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
        table = palette(1 << bits, 3, seed) if bits <= 8 else b""
    else:
        info = struct.pack("<IiiHH", header, width, height, 1, bits)
        info += bytes(header - len(info))
        table = palette(1 << bits, 4, seed) if bits <= 8 else b""
    return assemble(info, rows, table)


def bitmap_chain(pictures):
    """The bitmap target's input: a count, then length-prefixed pictures."""
    data = bytes([len(pictures) - 1])
    for picture in pictures[:-1]:
        data += struct.pack("<H", min(len(picture), 0xFFFF)) + picture[:0xFFFF]
    return data + pictures[-1]


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    out = Path(sys.argv[1])

    pictures = {}
    for bits in (1, 4, 8, 16, 24, 32):
        for width in (1, 3, 5, 8, 13):
            pictures[f"{bits}bit_{width}x7"] = bmp(width, 7, bits, seed=bits * 100 + width)
    pictures["8bit_short_palette"] = bmp(5, 7, 8, seed=9, palette_entries=4)
    for name, picture in pictures.items():
        write(out / "bitmap", name, bitmap_chain([picture]))
    for bits in (1, 4, 8, 24):
        same = [bmp(w, 7, bits, seed=w) for w in (3, 5, 8)]
        write(out / "bitmap", f"chain_{bits}bit", bitmap_chain(same))
    write(out / "bitmap", "mixed_depths", bitmap_chain([bmp(5, 7, b, seed=b) for b in (1, 4, 8, 24)]))
    write(out / "bitmap", "mixed_heights", bitmap_chain([bmp(5, 7, 8), bmp(5, 9, 8), bmp(5, 7, 24)]))
    write(out / "bitmap", "ten", bitmap_chain([bmp(4, 6, 8, seed=i) for i in range(10)]))
    write(out / "bitmap", "wide", bitmap_chain([bmp(200, 30, 24, seed=1)] * 3))
    write(out / "bitmap", "header_only", bitmap_chain([b"BM" + bytes(53)]))

    # Every layout that is converted before it is joined, alone and in chains.
    layouts = {}
    for bits in (1, 4, 8, 16, 24, 32):
        layouts[f"top_down_{bits}bit"] = top_down(5, 7, bits, seed=bits)
    for bits in (4, 8):
        layouts[f"rle{bits}"] = run_length(6, 7, bits, seed=bits)
        layouts[f"rle{bits}_wide"] = run_length(40, 7, bits, seed=bits + 1)
    masks = {
        "565": (16, (0xF800, 0x07E0, 0x001F)),
        "555": (16, (0x7C00, 0x03E0, 0x001F)),
        "4444": (16, (0x0F00, 0x00F0, 0x000F, 0xF000)),
        "888": (32, (0xFF0000, 0x00FF00, 0x0000FF)),
        "8888": (32, (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)),
        "101010": (32, (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
    }
    for name, (bits, m) in masks.items():
        layouts[f"bitfields_{name}"] = bit_fields(5, 7, bits, m, compression=3 if len(m) == 3 else 6)
        for header in (52, 56, 108, 124):
            layouts[f"bitfields_{name}_v{header}"] = bit_fields(5, 7, bits, m, header=header)
    for bits in (1, 4, 8, 24):
        layouts[f"os2_12_{bits}bit"] = os2(5, 7, bits, 12, seed=bits)
        layouts[f"os2_16_{bits}bit"] = os2(5, 7, bits, 16, seed=bits)
        layouts[f"os2_64_{bits}bit"] = os2(5, 7, bits, 64, seed=bits)
    for name, picture in layouts.items():
        write(out / "bitmap", name, bitmap_chain([picture]))
    write(out / "bitmap", "layouts_chain", bitmap_chain([layouts["rle8"], layouts["top_down_8bit"],
                                                         layouts["bitfields_565"], layouts["os2_12_4bit"],
                                                         layouts["rle4"], bmp(5, 7, 8)]))
    write(out / "bitmap", "layouts_after_classic", bitmap_chain([bmp(5, 7, 24), layouts["bitfields_8888_v124"],
                                                                 layouts["os2_64_1bit"], layouts["rle4_wide"]]))

    queries = ["2019/12/25&unit=weeks", "unit=weeks&2019/12/25", "style=blue", "12/25&unit=months&style=blue",
               "date&option=value", "time&option=value", "random&option=value", "version", "mm/dd&option=value",
               "a&&b", "a&", "&a", "x=1=2", "=red", "style%3Dred", "unit=", "a=1&a=2", "&&&&", "a" * 300 + "&b"]
    for i, query in enumerate(queries):
        for option in range(2):
            write(out / "query", f"query_{i}_{option}", bytes([option]) + query.encode())

    styles = ["red", "red/dark", "Red%20Blue", "a+b", "%41%42", "%00x", "%7Fx", "%4", "a%2", "%", "../x", "./x",
              "%2e%2e%2fx", "..", "...", "%2E%2E", "....\\", "red\\..", "a..\\b", "x/./y", "..%20/x", "C:x",
              "%5c%5c..%5c", "blue", "." * 300]
    for i, style in enumerate(styles):
        write(out / "style", f"style_{i}", style.encode())

    dates = ["12/25", "1225", "2019/12/25", "2019-12-25", "2019\\12\\25", "2019 12 25", "20191225", "7/22",
             "2019/04/31", "1/1/2019", "13/45", "date", "time", "random", "2035/12/31", "2005/01/01", "+7/-8",
             "99999999999/1/1"]
    for i, text in enumerate(dates):
        write(out / "date", f"date_{i}", bytes([119, 6, 21, i % 4]) + text.encode())

    inis = ["[Config]\nCGIHelp=yes\n", "[config]\r\ncgihelp=TRUE\r\n", "[ Config ]  ; main\nCGIHelp=1\n",
            "[Config]\n   CGIHelp=no\n", "[Config]\nCGIHelp = yes\n", "[Config]\nCGIHelp=yes ; on\n",
            "[Config]\nCGIHelp= \"yes\"\n", "[Config]\nCGIHelp=\n", "CGIHelp=yes\n[Config]\n",
            "[Other]\nCGIHelp=no\n[Config]\nCGIHelp=yes\n", "[]\nCGIHelp=yes\n", " [Config]\nCGIHelp=yes\n",
            "[Config]\n" + "x" * 300 + "\nCGIHelp=yes\n", "[a]\nb=c\n"]
    for i, text in enumerate(inis):
        for key in range(4):
            write(out / "ini", f"ini_{i}_{key}", bytes([key]) + text.encode())


if __name__ == "__main__":
    main()
