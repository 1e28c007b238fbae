"""Broken and truncated picture files given to the built engine under a
memory ceiling: a small file never makes it take more than a little memory,
and a broken picture is left out of the strip while the others stay."""
import struct

import pytest
from PIL import Image

from bitmap_tools import IMAGE_HEADER, decode, load_results, run_join, side_by_side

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


CASES = {
    "65535 square at 24 bits claiming 4 GiB": bmp(65535, 65535, 24, file_size=0xFFFFFFFF),
    "one row of 4 GiB": bmp(1, 1, 24, file_size=0xFFFFFFFF),
    "1 GiB with agreeing sizes": bmp(0x10000000, 1, 24, file_size=54 + 0x30000000),
    "2^31 pixels of 1 bit": bmp(0x7FFFFFFF, 1, 1, file_size=62 + 0x10000000, length=70),
    "16384 square at 8 bits": bmp(16384, 16384, 8, file_size=0x7FFFFFFF),
    "16384 square at 4 bits with agreeing sizes": bmp(16384, 16384, 4, file_size=118 + 8192 * 16384, length=200),
    "a million rows at 32 bits": bmp(5, 1000000, 32, file_size=54 + 20 * 1000000),
    "width INT32_MAX at 24 bits": bmp(0x7FFFFFFF, 7, 24, file_size=54 + 112, length=166),
    "height 0": bmp(5, 0, 24, length=166),
    "negative height": bmp(5, -7, 24, length=166),
    "negative width": bmp(-5, 7, 24, length=166),
    "depth 0": bmp(5, 7, 0, length=166),
    "depth 64": bmp(5, 7, 64, length=400),
    "file size 0": bmp(5, 7, 24, file_size=0, length=166),
    "run-length compressed": bmp(5, 7, 8, compression=1, length=1134),
    "55 bytes": bmp(5, 7, 24, file_size=166, length=55),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_broken_picture_is_left_out_within_the_memory_ceiling(name, tmp_path):
    broken = tmp_path / "broken.bmp"
    broken.write_bytes(CASES[name])
    completed = run_join(["send", broken], memory_mb=CEILING_MB)
    assert completed.returncode == 0, completed.stderr.decode()
    assert load_results(completed) == [0]
    assert completed.stdout == IMAGE_HEADER

    # Between two good pictures it leaves the strip as the two alone.
    first = tmp_path / "good.bmp"
    good(first)
    out = tmp_path / "out.bmp"
    completed = run_join(["write", out, first, broken, first], memory_mb=CEILING_MB)
    assert completed.returncode == 0, completed.stderr.decode()
    assert decode(out) == side_by_side([decode(first), decode(first)])


@pytest.mark.parametrize("keep", [55, 60, 100, 150, 165])
def test_truncated_picture_is_left_out(keep, tmp_path):
    whole = good(tmp_path / "whole.bmp")
    assert len(whole) == 166
    cut = tmp_path / "cut.bmp"
    cut.write_bytes(whole[:keep])
    completed = run_join(["send", cut], memory_mb=CEILING_MB)
    assert (completed.returncode, load_results(completed), completed.stdout) == (0, [0], IMAGE_HEADER)


def test_files_of_54_bytes_and_less_do_not_load(tmp_path):
    names = []
    for size in (0, 2, 54):
        path = tmp_path / ("short_%d.bmp" % size)
        path.write_bytes(bmp(5, 7, 24, length=166)[:size])
        names.append(path)
    completed = run_join(["send", *names])
    assert load_results(completed) == [1, 1, 1]
    assert completed.stdout == IMAGE_HEADER
