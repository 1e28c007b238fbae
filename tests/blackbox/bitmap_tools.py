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
