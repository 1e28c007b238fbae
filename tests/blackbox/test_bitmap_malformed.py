"""Broken and truncated picture files given to the built engine under a
memory ceiling: a small file never makes it take more than a little memory,
and a broken picture is never left out of a strip in silence: the answer is
the image error page naming it (the size-limit page for a run-length picture
whose rows could never be joined), alone or between good pictures."""
import struct

import pytest
from PIL import Image

from bitmap_tools import (assemble, colour_table, decode, image_error_page, load_results, os2_core_info, os2_info,
                          pack_rows, rle_rows, run_join, side_by_side, size_limit_page, windows_info)

CEILING_MB = 64


def bmp(width, height, depth, file_size=None, off_bits=None, size_image=0, compression=0, length=60):
    """A file of length bytes whose header says what the arguments say."""
    entries = 1 << depth if depth <= 8 else 0
    off_bits = 54 + 4 * entries if off_bits is None else off_bits
    file_size = length if file_size is None else file_size
    data = struct.pack("<2sIHHI", b"BM", file_size, 0, 0, off_bits)
    data += struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, compression, size_image, 0, 0, 0, 0)
    return (data + bytes(max(0, length - len(data))))[:length]


def good(path):
    Image.new("RGB", (5, 7), (30, 60, 90)).save(path)
    return path.read_bytes()


PALETTE = [((i * 37) % 256, (i * 91) % 256, (255 - i) % 256) for i in range(256)]
GRID = [[(x * 3 + y * 5) % 16 for x in range(5)] for y in range(7)]


def run_length(data, bits=8, width=5, height=7, compression=None, palette_entries=None):
    """A run-length picture of the given data under a 40-byte header."""
    entries = palette_entries if palette_entries is not None else 1 << bits
    compression = (1 if bits == 8 else 2) if compression is None else compression
    return assemble(windows_info(40, width, height, bits, compression, len(data)), data,
                    colour_table(PALETTE[:entries]))


def bit_fields(masks, bits=16, compression=3, header=40):
    """A 5 x 7 picture of bit fields, masks after a 40-byte header or inside
    a longer one."""
    rows = pack_rows([[0x1234 + x * 77 + y for x in range(5)] for y in range(7)], bits, value=lambda v: v)
    between = b"".join(struct.pack("<I", m) for m in masks) if header == 40 else b""
    return assemble(windows_info(header, 5, 7, bits, compression, len(rows), masks=masks), rows, between=between)


def with_field(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


GOOD_RLE8 = run_length(rle_rows(GRID, 8))
GOOD_OS2 = assemble(os2_core_info(5, 7, 4), pack_rows(GRID, 4), colour_table(PALETTE[:16], 3))
GOOD_24 = assemble(windows_info(40, 5, 7, 24), pack_rows([[(x * 40, y * 30, 9) for x in range(5)] for y in range(7)],
                                                         24, value=lambda p: p[0] << 16 | p[1] << 8 | p[2]))

# Each broken picture and whether the answer is the image error page
# ("error") or the size-limit page with the joined size (a number).
CASES = {
    # Classic headers.
    "65535 square at 24 bits claiming 4 GiB": (bmp(65535, 65535, 24, file_size=0xFFFFFFFF), "error"),
    "one row of 4 GiB": (bmp(1, 1, 24, file_size=0xFFFFFFFF), "error"),
    "1 GiB with agreeing sizes": (bmp(0x10000000, 1, 24, file_size=54 + 0x30000000), "error"),
    "2^31 pixels of 1 bit": (bmp(0x7FFFFFFF, 1, 1, file_size=62 + 0x10000000, length=70), "error"),
    "16384 square at 8 bits": (bmp(16384, 16384, 8, file_size=0x7FFFFFFF), "error"),
    "16384 square at 4 bits with agreeing sizes": (bmp(16384, 16384, 4, file_size=118 + 8192 * 16384, length=200),
                                                   "error"),
    "a million rows at 32 bits": (bmp(5, 1000000, 32, file_size=54 + 20 * 1000000), "error"),
    "width INT32_MAX at 24 bits": (bmp(0x7FFFFFFF, 7, 24, file_size=54 + 112, length=166), "error"),
    "height 0": (bmp(5, 0, 24, length=166), "error"),
    "negative width": (bmp(-5, 7, 24, length=166), "error"),
    "depth 0": (bmp(5, 7, 0, length=166), "error"),
    "depth 64": (bmp(5, 7, 64, length=400), "error"),
    "file size 0": (bmp(5, 7, 24, file_size=0, length=166), "error"),
    # Top-down rows.
    "top-down rows cut short": (bmp(5, -7, 24, length=150), "error"),
    "height INT32_MIN": (bmp(5, -0x80000000, 24, length=166), "error"),
    "top-down at depth 7": (bmp(5, -7, 7, length=166), "error"),
    # Run-length rows.
    "run-length data of zeros only": (run_length(bytes(40)[:3]), "error"),
    "RLE8 cut inside a run": (run_length(rle_rows(GRID, 8)[:7]), "error"),
    "RLE8 cut inside an absolute run": (run_length(bytes([0, 5, 1, 2])), "error"),
    "RLE8 cut inside a delta escape": (run_length(bytes([2, 1, 0, 2, 1])), "error"),
    "RLE8 ending before the last rows": (run_length(bytes([5, 1, 0, 0, 5, 2, 0, 0])), "error"),
    "RLE4 cut inside an absolute run": (run_length(bytes([0, 5, 0x12]), bits=4), "error"),
    "RLE4 cut inside a run": (run_length(rle_rows(GRID, 4)[:9], bits=4), "error"),
    "RLE8 at 4 bits": (run_length(rle_rows(GRID, 4), bits=4, compression=1), "error"),
    "RLE4 at 8 bits": (run_length(rle_rows(GRID, 8), compression=2), "error"),
    "RLE8 stored top-down": (with_field(GOOD_RLE8, 22, "<i", -7), "error"),
    "RLE8 data offset past the end": (with_field(GOOD_RLE8[:54 + 1024], 10, "<I", 5000), "error"),
    "RLE8 claiming 65535 square in 1100 bytes": (
        with_field(with_field(GOOD_RLE8, 18, "<i", 65535), 22, "<i", 65535), 196608 * 65535),
    "RLE4 claiming 30000 x 2000 in 100 bytes": (
        run_length(bytes([0, 1]), bits=4, width=30000, height=2000), 90000 * 2000),
    # Bit fields.
    "masks of zero": (bit_fields((0, 0, 0)), "error"),
    "a red mask of zero": (bit_fields((0, 0x7E0, 0x1F)), "error"),
    "overlapping masks": (bit_fields((0xF800, 0x0FE0, 0x1F)), "error"),
    "alpha overlapping a colour": (bit_fields((0xF800, 0x7E0, 0x1F, 0x1), compression=6), "error"),
    "a mask that is not one run": (bit_fields((0xF000, 0x7E0, 0x1F | 0x100)), "error"),
    "a mask past 16 bits": (bit_fields((0x1F0000, 0x7E0, 0x1F)), "error"),
    "bit fields at 24 bits": (bit_fields((0xFF0000, 0xFF00, 0xFF), bits=24), "error"),
    "masks cut by the end of the file": (bit_fields((0xF800, 0x7E0, 0x1F))[:58], "error"),
    "V3 header with overlapping alpha": (bit_fields((0xF800, 0x7E0, 0x1F, 0x8000), header=56), "error"),
    # Compressions the engine does not read.
    "embedded JPEG": (with_field(GOOD_24, 30, "<I", 4), "error"),
    "embedded PNG": (with_field(GOOD_24, 30, "<I", 5), "error"),
    "compression 7": (with_field(GOOD_24, 30, "<I", 7), "error"),
    "OS/2 2.x Huffman": (assemble(os2_info(64, 5, 7, 1, compression=3), bytes(28), colour_table(PALETTE[:2])),
                         "error"),
    "OS/2 2.x RLE24": (assemble(os2_info(64, 5, 7, 24, compression=4), bytes(120)), "error"),
    # OS/2 headers and header sizes that do not fit the file.
    "OS/2 1.x cut inside the colour table": (GOOD_OS2[:40], "error"),
    "OS/2 1.x width 0": (with_field(GOOD_OS2, 18, "<H", 0), "error"),
    "OS/2 1.x headers alone": (GOOD_OS2[:26], "error"),
    "OS/2 1.x 16384 square in 100 bytes": (with_field(with_field(GOOD_OS2, 18, "<H", 16384), 20, "<H", 16384)[:100],
                                           "error"),
    "a 40-byte header that says 12": (with_field(GOOD_24, 14, "<I", 12), "error"),
    "a 40-byte header that says 64": (with_field(GOOD_24, 14, "<I", 64), "error"),
    "an OS/2 1.x header that says 40": (with_field(GOOD_OS2, 14, "<I", 40), "error"),
    "55 bytes": (bmp(5, 7, 24, file_size=166, length=55), "error"),
}


def expected_answer(expected, name):
    return image_error_page(str(name)) if expected == "error" else size_limit_page(expected)


@pytest.mark.parametrize("name", sorted(CASES))
def test_broken_picture_answers_the_error_page_within_the_memory_ceiling(name, tmp_path):
    data, expected = CASES[name]
    broken = tmp_path / "broken.bmp"
    broken.write_bytes(data)
    completed = run_join(["send", broken], memory_mb=CEILING_MB)
    assert completed.returncode == (0 if expected == "error" else 255), completed.stderr.decode()
    assert load_results(completed) == [0]
    assert completed.stdout == expected_answer(expected, broken)

    # Between two good pictures it is not left out either: the strip is
    # never shown with a picture missing.
    first = tmp_path / "good.bmp"
    good(first)
    out = tmp_path / "out.bmp"
    completed = run_join(["write", out, first, broken, first], memory_mb=CEILING_MB)
    assert load_results(completed) == [0, 0], completed.stderr.decode()
    # (The pictures too large to decode differ from the good one in height.)
    assert (completed.returncode, completed.stdout) == (0, image_error_page(str(broken)))
    assert not out.exists()


def test_the_good_forms_of_the_broken_layouts_join(tmp_path):
    # The cases above are broken forms of pictures the engine reads.
    palette = [tuple(PALETTE[i]) for i in range(16)]
    expected = (5, 7, [palette[i] for row in GRID for i in row])
    for name, data in (("rle8", GOOD_RLE8), ("os2", GOOD_OS2), ("rle4", run_length(rle_rows(GRID, 4), bits=4))):
        path = tmp_path / (name + ".bmp")
        path.write_bytes(data)
        out = tmp_path / ("out_" + name + ".bmp")
        completed = run_join(["write", out, path], memory_mb=CEILING_MB)
        assert completed.returncode == 0 and completed.stdout == b"", name
        assert decode(out) == expected, name


@pytest.mark.parametrize("keep", [55, 60, 100, 150, 165])
def test_truncated_picture_answers_the_error_page(keep, tmp_path):
    whole = good(tmp_path / "whole.bmp")
    assert len(whole) == 166
    cut = tmp_path / "cut.bmp"
    cut.write_bytes(whole[:keep])
    completed = run_join(["send", cut], memory_mb=CEILING_MB)
    assert (completed.returncode, load_results(completed)) == (0, [0])
    assert completed.stdout == image_error_page(str(cut))


def test_files_of_54_bytes_and_less_do_not_load(tmp_path):
    names = []
    for size in (0, 2, 54):
        path = tmp_path / ("short_%d.bmp" % size)
        path.write_bytes(bmp(5, 7, 24, length=166)[:size])
        names.append(path)
    for name in names:
        completed = run_join(["send", name, names[0]])
        assert load_results(completed) == [1]
        assert completed.stdout == image_error_page(str(name))


def test_os2_files_shorter_than_55_bytes_load_when_they_hold_their_headers(tmp_path):
    # A 1 x 1 picture of 1 bit under a 12-byte header takes 36 bytes.
    whole = assemble(os2_core_info(1, 1, 1), bytes([0x80, 0, 0, 0]), colour_table([(0, 0, 0), (200, 100, 50)], 3))
    assert len(whole) == 36
    picture = tmp_path / "tiny.bmp"
    for keep, loaded in ((36, 0), (26, 0), (25, 1)):
        picture.write_bytes(whole[:keep])
        out = tmp_path / "out.bmp"
        completed = run_join(["write", out, picture])
        assert load_results(completed) == [loaded], keep
        if keep == 36:
            assert decode(out) == (1, 1, [(200, 100, 50)])
        else:
            assert completed.stdout == image_error_page(str(picture))
