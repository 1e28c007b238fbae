"""The engine against BMP files written by ImageMagick, netpbm and Pillow: each
picture converted and written by the engine, and strips joined from pictures
of several writers and depths, must decode in Pillow to the same pixels as
the sources."""
import random
import shutil
import subprocess
from pathlib import Path

import pytest
from PIL import Image

from bitmap_tools import check_rows, decode, header, load_results, run_join, side_by_side

CONVERT = shutil.which("convert")
PPMTOBMP = shutil.which("ppmtobmp")
needs_tools = pytest.mark.skipif(not (CONVERT and PPMTOBMP),
                                 reason="needs ImageMagick (imagemagick) and netpbm (netpbm)")

# Widths cover every pad length and partly filled bytes at 1 and 4 bits.
SIZES = [(1, 1), (2, 7), (3, 4), (5, 7), (8, 4), (13, 7), (17, 1), (31, 4), (33, 7)]
# Colours in a source picture for each depth the writers should choose.
COLOURS = {1: 2, 4: 16, 8: 200, 24: 5000}


def source_picture(width, height, depth, seed):
    rng = random.Random(seed)
    palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(COLOURS[depth])]
    image = Image.new("RGB", (width, height))
    image.putdata([palette[rng.randrange(len(palette))] for _ in range(width * height)])
    return image


def imagemagick(source, out, depth, folder):
    png = folder / (out.stem + ".png")
    source.save(png)
    options = ["-type", "palette", "-compress", "none"] if depth <= 8 else ["-type", "truecolor"]
    # BMP3 asks for the 40-byte information header; plain BMP gives the
    # 124-byte one of current Windows versions.
    prefix = "BMP3:" if out.stem.endswith("classic") else "BMP:"
    subprocess.run([CONVERT, str(png), *options, prefix + str(out)], check=True, capture_output=True)


def netpbm(source, out, depth, folder):
    ppm = folder / (out.stem + ".ppm")
    source.save(ppm)
    with open(out, "wb") as f:
        subprocess.run([PPMTOBMP, "-bpp=%d" % depth, str(ppm)], check=True, stdout=f, stderr=subprocess.DEVNULL)


def pillow(source, out, depth, folder):
    if depth == 1:
        source.convert("1", dither=Image.NONE).save(out)
    elif depth == 8:
        source.quantize(colors=COLOURS[depth]).save(out)
    else:
        source.save(out)


# (writer, depth, name suffix); Pillow writes no 4-bit files.
WRITERS = [(imagemagick, d, "classic") for d in (1, 4, 8, 24)] + \
          [(imagemagick, d, "v5") for d in (1, 4, 8, 24)] + \
          [(netpbm, d, "ppmtobmp") for d in (1, 4, 8, 24)] + \
          [(pillow, d, "pillow") for d in (1, 8, 24)]


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    """Every writer's file for every size: a list of (path, depth written)."""
    folder = tmp_path_factory.mktemp("writers")
    made = []
    seed = 0
    for width, height in SIZES:
        for writer, depth, suffix in WRITERS:
            seed += 1
            out = folder / ("%s_%d_%dx%d_%s.bmp" % (writer.__name__, depth, width, height, suffix))
            writer(source_picture(width, height, depth, seed), out, depth, folder)
            made.append((out, header(out.read_bytes())["biBitCount"]))
    return made


@needs_tools
def test_the_writers_cover_every_depth_the_engine_converts(pictures):
    depths = {}
    for path, depth in pictures:
        depths.setdefault(path.name.split("_")[0], set()).add(depth)
    assert depths == {"imagemagick": {1, 4, 8, 24}, "netpbm": {1, 4, 8, 24}, "pillow": {1, 8, 24}}
    assert all(header(path.read_bytes())["biCompression"] == 0 for path, _ in pictures)


@needs_tools
def test_each_picture_written_by_the_engine_decodes_to_its_source_pixels(pictures, tmp_path):
    for path, depth in pictures:
        out = tmp_path / ("engine_" + path.name)
        completed = run_join(["write", out, path])
        assert completed.returncode == 0, path.name
        assert load_results(completed) == [0], path.name
        data = out.read_bytes()
        assert data, "%s was not joined" % path.name
        check_rows(data)
        assert decode(out) == decode(path), path.name


@needs_tools
def test_strips_joined_from_several_writers_and_depths_decode_to_the_joined_sources(pictures, tmp_path):
    by_height = {}
    for path, _ in pictures:
        by_height.setdefault(decode(path)[1], []).append(path)
    rng = random.Random(7)
    for height, paths in sorted(by_height.items()):
        # The strips of one height: all of them in a shuffled order, and
        # pairs that put each depth next to each other depth.
        shuffled = paths[:]
        rng.shuffle(shuffled)
        strips = [shuffled] + [[a, b] for a, b in zip(paths, reversed(paths))]
        for number, strip in enumerate(strips):
            out = tmp_path / ("strip_%d_%d.bmp" % (height, number))
            completed = run_join(["write", out, *strip])
            assert completed.returncode == 0
            data = out.read_bytes()
            check_rows(data)
            expected = side_by_side([decode(p) for p in strip])
            assert decode(out) == expected, [p.name for p in strip]


@needs_tools
def test_run_length_compressed_pictures_are_left_out(tmp_path):
    # ImageMagick compresses 8-bit pictures unless told not to; the engine
    # reads rows as stored, so such a picture must not be joined as noise.
    png = tmp_path / "many.png"
    source_picture(13, 7, 8, 99).save(png)
    rle = tmp_path / "rle.bmp"
    subprocess.run([CONVERT, str(png), "-type", "palette", "BMP3:" + str(rle)], check=True, capture_output=True)
    assert header(rle.read_bytes())["biCompression"] == 1
    plain = tmp_path / "plain.bmp"
    source_picture(5, 7, 24, 98).save(plain)

    out = tmp_path / "out.bmp"
    completed = run_join(["write", out, plain, rle, plain])
    assert completed.returncode == 0
    assert load_results(completed) == [0, 0, 0]
    assert decode(out) == side_by_side([decode(plain), decode(plain)])
