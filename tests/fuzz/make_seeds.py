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
