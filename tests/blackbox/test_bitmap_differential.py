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

# Debian's ImageMagick, or whatever convert the PATH offers.
CONVERT = "/usr/bin/convert" if Path("/usr/bin/convert").exists() else shutil.which("convert")
PPMTOBMP = shutil.which("ppmtobmp")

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


def imagemagick(jobs, depth, folder, prefix):
    """Writes each (source, out) of jobs with one run of convert."""
    sources = []
    for number, (source, _) in enumerate(jobs):
        sources.append(folder / ("magick_%s_%d_%d.png" % (prefix[:-1], depth, number)))
        # A palette PNG keeps its colour table in ImageMagick, which then
        # writes the smallest depth that holds it.
        (source.quantize(colors=COLOURS[depth]) if depth <= 8 else source).save(sources[-1])
    options = ["-compress", "none"] if depth <= 8 else ["-type", "truecolor"]
    pattern = folder / ("magick_%s_%d_%%d.bmp" % (prefix[:-1], depth))
    subprocess.run([CONVERT, *map(str, sources), *options, "+adjoin", prefix + str(pattern)],
                   check=True, capture_output=True)
    for number, (_, out) in enumerate(jobs):
        Path(str(pattern) % number).rename(out)


def netpbm(source, out, depth, folder):
    ppm = folder / (out.stem + ".ppm")
    source.save(ppm)
    with open(out, "wb") as f:
        subprocess.run([PPMTOBMP, "-bpp=%d" % depth, str(ppm)], check=True, stdout=f, stderr=subprocess.DEVNULL)


def pillow(source, out, depth):
    if depth == 1:
        source.convert("1", dither=Image.NONE).save(out)
    elif depth == 8:
        source.quantize(colors=COLOURS[depth]).save(out)
    else:
        source.save(out)


# (writer, depth); Pillow writes no 4-bit files. ImageMagick writes the
# 40-byte information header when asked for BMP3, and otherwise the 124-byte
# one of current Windows versions.
WRITERS = [("imagemagick-classic", d) for d in (1, 4, 8, 24)] + \
          [("imagemagick-v5", d) for d in (1, 4, 8, 24)] + \
          [("netpbm", d) for d in (1, 4, 8, 24)] + \
          [("pillow", d) for d in (1, 8, 24)]


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    """Every writer's file for every size: a list of (path, depth written)."""
    assert CONVERT and PPMTOBMP, "needs the Debian packages imagemagick and netpbm"
    folder = tmp_path_factory.mktemp("writers")
    made = []
    magick_jobs = {}
    seed = 0
    for width, height in SIZES:
        for writer, depth in WRITERS:
            seed += 1
            source = source_picture(width, height, depth, seed)
            out = folder / ("%s_%d_%dx%d.bmp" % (writer, depth, width, height))
            if writer == "netpbm":
                netpbm(source, out, depth, folder)
            elif writer == "pillow":
                pillow(source, out, depth)
            else:
                magick_jobs.setdefault((writer, depth), []).append((source, out))
            made.append(out)
    for (writer, depth), jobs in magick_jobs.items():
        imagemagick(jobs, depth, folder, "BMP3:" if writer.endswith("classic") else "BMP:")
    return [(out, header(out.read_bytes())["biBitCount"]) for out in made]


def test_the_writers_cover_every_depth_the_engine_converts(pictures):
    depths = {}
    for path, depth in pictures:
        depths.setdefault(path.name.split("_")[0], set()).add(depth)
    assert depths == {"imagemagick-classic": {1, 4, 8, 24}, "imagemagick-v5": {1, 4, 8, 24},
                      "netpbm": {1, 4, 8, 24}, "pillow": {1, 8, 24}}
    sizes = {path.name.split("_")[0]: set() for path, _ in pictures}
    for path, _ in pictures:
        sizes[path.name.split("_")[0]].add(header(path.read_bytes())["biSize"])
    assert sizes == {"imagemagick-classic": {40}, "imagemagick-v5": {124}, "netpbm": {40}, "pillow": {40}}
    assert all(header(path.read_bytes())["biCompression"] == 0 for path, _ in pictures)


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


def test_strips_joined_from_several_writers_and_depths_decode_to_the_joined_sources(pictures, tmp_path):
    by_height = {}
    for path, _ in pictures:
        by_height.setdefault(decode(path)[1], []).append(path)
    rng = random.Random(7)
    for height, paths in sorted(by_height.items()):
        # The strips of one height: all of them in a shuffled order, and
        # short strips from another shuffle, so that pictures of every writer
        # and depth start a strip and follow one another.
        shuffled = paths[:]
        rng.shuffle(shuffled)
        strips = [shuffled]
        rng.shuffle(shuffled)
        strips += [shuffled[i:i + 4] for i in range(0, len(shuffled), 4)]
        for number, strip in enumerate(strips):
            out = tmp_path / ("strip_%d_%d.bmp" % (height, number))
            completed = run_join(["write", out, *strip])
            assert completed.returncode == 0
            data = out.read_bytes()
            check_rows(data)
            expected = side_by_side([decode(p) for p in strip])
            assert decode(out) == expected, [p.name for p in strip]


def test_run_length_compressed_pictures_are_decoded(tmp_path):
    assert CONVERT, "needs the Debian package imagemagick"
    # ImageMagick compresses 8-bit pictures unless told not to.
    png = tmp_path / "many.png"
    source_picture(13, 7, 8, 99).quantize(colors=COLOURS[8]).save(png)
    rle = tmp_path / "rle.bmp"
    subprocess.run([CONVERT, str(png), "BMP3:" + str(rle)], check=True, capture_output=True)
    assert header(rle.read_bytes())["biCompression"] == 1
    plain = tmp_path / "plain.bmp"
    source_picture(5, 7, 24, 98).save(plain)

    out = tmp_path / "out.bmp"
    completed = run_join(["write", out, plain, rle, plain])
    assert completed.returncode == 0
    assert load_results(completed) == [0, 0, 0]
    assert decode(out) == side_by_side([decode(plain), decode(rle), decode(plain)])
