"""The engine against BMP files written by ImageMagick, netpbm and Pillow: each
picture converted and written by the engine, and strips joined from pictures
of several writers and depths, must decode in Pillow to the same pixels as
the sources."""
import io
import random
import shutil
import struct
import subprocess
from pathlib import Path

import pytest
from PIL import Image

from bitmap_tools import (assemble, channel, check_rows, colour_table, decode, header, image_error_page,
                          load_results, masked, os2_core_info, os2_info, pack_rows, rle_rows, run_join, side_by_side,
                          windows_info)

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


# --- Every other layout: written by the tools where they write it, made
# here where none does. Each picture, alone and in strips, must give the
# pixels Pillow reads from it (ImageMagick where Pillow cannot read it), or
# the whole strip must be the image error page: never a strip with a picture
# left out, never an empty picture. ---

LAYOUT_SIZES = [(1, 1), (3, 4), (5, 7), (13, 7), (17, 4), (33, 7)]


def reference(path):
    """(width, height, RGB pixels top row first) as Pillow reads the file,
    or as ImageMagick does when Pillow cannot read it."""
    try:
        return decode(path)
    except Exception:  # Pillow refuses OS/2 2.x short headers, V2/V3 headers and some masks
        read = magick_read(path.read_bytes())
        assert read is not None, path.name
        return four_bit_levels(read) if "4444" in path.name else read


def four_bit_levels(read):
    """ImageMagick reads a 4-bit channel v as 16 v; at full scale, as Pillow
    scales 5- and 6-bit channels, it is 17 v."""
    width, height, pixels = read
    return width, height, [tuple(c // 16 * 17 for c in pixel) for pixel in pixels]


def join_depth(data):
    """The depth a picture is joined at: classic BI_RGB rows of 16 and 32
    bits (Windows header, bottom-up) keep theirs, everything else becomes
    24-bit."""
    size = struct.unpack("<I", data[14:18])[0]
    if size in (12, 16, 64):
        return 24
    fields = header(data.ljust(54, b"\0"))
    if fields["biCompression"] == 0 and fields["biHeight"] > 0 and fields["biBitCount"] in (16, 32):
        return fields["biBitCount"]
    return 24


def grid_of(source, bits):
    """Source pixels as a grid for the fixtures: colour-table indexes (and
    the table) for palette depths, (r, g, b) tuples otherwise."""
    width, height = source.size
    if bits <= 8:
        quantized = source.quantize(colors=1 << bits)
        table = quantized.getpalette()[:3 * (1 << bits)]
        table += [0] * (3 * (1 << bits) - len(table))
        colours = [tuple(table[i:i + 3]) for i in range(0, len(table), 3)]
        data = list(quantized.getdata())
        return [data[y * width:(y + 1) * width] for y in range(height)], colours
    data = list(source.getdata())
    return [data[y * width:(y + 1) * width] for y in range(height)], None


def fixture(kind, source):
    """The bytes of a picture of kind made here from source, and the pixels
    it holds (top row first)."""
    width, height = source.size
    if kind.startswith("top-down"):
        bits = int(kind.split("-")[-1])
        grid, colours = grid_of(source, bits)
        rows = pack_rows(grid, bits, value=lambda p: p[0] << 16 | p[1] << 8 | p[2], top_down=True)
        if bits == 16:
            rows = pack_rows(grid, 16, value=lambda p: masked(*p, (0x7C00, 0x3E0, 0x1F)), top_down=True)
        data = assemble(windows_info(40, width, -height, bits, 0, len(rows)), rows,
                        colour_table(colours) if colours else b"")
    elif kind in ("rle4", "rle8"):
        bits = int(kind[3:])
        grid, colours = grid_of(source, bits)
        runs = rle_rows(grid, bits)
        data = assemble(windows_info(40, width, height, bits, 1 if bits == 8 else 2, len(runs)), runs,
                        colour_table(colours))
    elif kind.startswith("bitfields"):
        # bitfields-<bits>-<header>-<masks>
        _, bits, size, name = kind.split("-")
        masks = {"565": (0xF800, 0x7E0, 0x1F), "555": (0x7C00, 0x3E0, 0x1F),
                 "4444": (0xF00, 0xF0, 0xF, 0xF000), "8888": (0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                 "101010": (0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)}[name]
        bits, size = int(bits), int(size)
        grid, _ = grid_of(source, 24)
        rows = pack_rows(grid, bits, value=lambda p: masked(*p, masks))
        between = b"".join(struct.pack("<I", m) for m in masks) if size == 40 else b""
        compression = 6 if size == 40 and len(masks) == 4 else 3
        data = assemble(windows_info(size, width, height, bits, compression, len(rows), masks=masks), rows,
                        between=between)
        pixels = [tuple(channel(masked(*p, masks), m) for m in masks[:3]) for row in grid for p in row]
        return data, pixels
    elif kind.startswith("os2"):
        # os2-<header>-<bits>
        _, size, bits = kind.split("-")
        size, bits = int(size), int(bits)
        grid, colours = grid_of(source, bits)
        rows = pack_rows(grid, bits, value=lambda p: p[0] << 16 | p[1] << 8 | p[2])
        info = os2_core_info(width, height, bits) if size == 12 else os2_info(size, width, height, bits)
        data = assemble(info, rows, colour_table(colours, 3 if size == 12 else 4) if colours else b"")
    else:
        raise AssertionError(kind)
    if kind.endswith("-16") and kind.startswith("top-down"):
        pixels = [tuple(channel(masked(*p, (0x7C00, 0x3E0, 0x1F)), m) for m in (0x7C00, 0x3E0, 0x1F))
                  for row in grid for p in row]
    elif colours:
        pixels = [colours[i] for row in grid for i in row]
    else:
        pixels = [p for row in grid for p in row]
    return data, pixels


FIXTURES = (["top-down-%d" % bits for bits in (1, 4, 8, 16, 24, 32)] + ["rle4", "rle8"] +
            ["bitfields-16-40-565", "bitfields-16-40-555", "bitfields-16-124-565", "bitfields-16-56-4444",
             "bitfields-16-40-4444", "bitfields-32-108-8888", "bitfields-32-52-8888", "bitfields-32-124-101010"] +
            ["os2-%d-%d" % (size, bits) for size in (12, 16, 64) for bits in (1, 4, 8, 24)])

# ImageMagick's writers of the other layouts (this ImageMagick 6 has no
# BMP4 coder: "BMP:" writes the V5 header current Windows versions write).
MAGICK_LAYOUTS = {
    "magick-bmp3-rle": (8, ["-compress", "RLE"], "BMP3:"),
    "magick-bmp-rle": (8, ["-compress", "RLE"], "BMP:"),
    "magick-bmp-alpha": ("rgba", [], "BMP:"),
    "magick-bmp3-alpha": ("rgba", ["-define", "bmp3:alpha=true"], "BMP3:"),
    "magick-bmp2": (8, [], "BMP2:"),
    "magick-bmp2-24": (24, [], "BMP2:"),
    "magick-rgb565": (24, ["-define", "bmp:subtype=RGB565"], "BMP:"),
    "magick-rgb555": (24, ["-define", "bmp:subtype=RGB555"], "BMP:"),
    "magick-argb4444": ("rgba", ["-define", "bmp:subtype=ARGB4444"], "BMP:"),
}


def alpha_picture(width, height, seed):
    rng = random.Random(seed)
    image = Image.new("RGBA", (width, height))
    image.putdata([tuple(rng.randrange(256) for _ in range(4)) for _ in range(width * height)])
    return image


@pytest.fixture(scope="module")
def layouts(tmp_path_factory):
    """Every layout for every size: a list of (path, reference pixels)."""
    assert CONVERT and PPMTOBMP, "needs the Debian packages imagemagick and netpbm"
    folder = tmp_path_factory.mktemp("layouts")
    made = []
    seed = 1000
    for width, height in LAYOUT_SIZES:
        for name, (depth, options, coder) in MAGICK_LAYOUTS.items():
            seed += 1
            png = folder / ("%s_%dx%d.png" % (name, width, height))
            if depth == "rgba":
                alpha_picture(width, height, seed).save(png)
            elif depth <= 8:
                source_picture(width, height, 8, seed).quantize(colors=COLOURS[8]).save(png)
            else:
                source_picture(width, height, 24, seed).save(png)
            out = folder / ("%s_%dx%d.bmp" % (name, width, height))
            subprocess.run([CONVERT, str(png), *options, coder + str(out)], check=True, capture_output=True)
            made.append((out, reference(out)))
        for depth in (1, 4, 8, 24):
            seed += 1
            ppm = folder / ("os2_%d_%dx%d.ppm" % (depth, width, height))
            source_picture(width, height, depth, seed).save(ppm)
            out = folder / ("netpbm-os2_%d_%dx%d.bmp" % (depth, width, height))
            with open(out, "wb") as f:
                subprocess.run([PPMTOBMP, "-os2", "-bpp=%d" % depth, str(ppm)], check=True, stdout=f,
                               stderr=subprocess.DEVNULL)
            made.append((out, reference(out)))
        seed += 1
        out = folder / ("pillow-rgba_%dx%d.bmp" % (width, height))
        alpha_picture(width, height, seed).save(out)
        made.append((out, reference(out)))
        for kind in FIXTURES:
            seed += 1
            bits = int(kind.split("-")[-1]) if kind.split("-")[-1].isdigit() and kind[:3] != "bit" else 24
            source = source_picture(width, height, bits if bits in COLOURS else 24, seed)
            data, pixels = fixture(kind, source)
            out = folder / ("made-%s_%dx%d.bmp" % (kind, width, height))
            out.write_bytes(data)
            made.append((out, (width, height, pixels)))
    return made


def test_the_layouts_cover_every_header_and_compression(layouts):
    seen = set()
    for path, _ in layouts:
        data = path.read_bytes().ljust(54, b"\0")
        size = struct.unpack("<I", data[14:18])[0]
        compression = 0 if size in (12, 16) else header(data)["biCompression"]
        top_down = size != 12 and header(data)["biHeight"] < 0
        seen.add((size, compression, top_down))
    assert {(12, 0, False), (16, 0, False), (64, 0, False), (40, 0, True), (40, 1, False), (124, 1, False),
            (40, 2, False), (40, 3, False), (40, 6, False), (52, 3, False), (56, 3, False), (108, 3, False),
            (124, 3, False), (40, 0, False)} <= seen


def magick_read(data):
    """The pixels ImageMagick reads from BMP bytes; None when it refuses
    them. (It reads a few bytes past the end of run-length data: four more
    are added for it.)"""
    padded = data + bytes(4)
    padded = padded[:2] + struct.pack("<I", len(padded)) + padded[6:]
    completed = subprocess.run([CONVERT, "bmp:-", "-depth", "8", "ppm:-"], input=padded, capture_output=True)
    if completed.returncode != 0:
        return None
    with Image.open(io.BytesIO(completed.stdout)) as image:
        rgb = image.convert("RGB")
        return rgb.width, rgb.height, list(rgb.getdata())


def test_the_made_pictures_read_in_the_tools_as_they_were_made(layouts):
    # Every fixture that ImageMagick or Pillow reads, each reads as made.
    # Pillow 9.4 misreads absolute runs of RLE4 (ImageMagick reads them as
    # Microsoft's description of RLE4 has them), and neither reads the
    # 16-byte OS/2 header or BI_ALPHABITFIELDS.
    checked = set()
    for path, expected in layouts:
        if not path.name.startswith("made-"):
            continue
        kind = path.name[len("made-"):].split("_")[0]
        # ImageMagick takes the colour table of a 64-byte OS/2 header as
        # 3-byte entries; OS/2 2.x gives them 4 bytes, as Pillow reads them.
        os2_table = kind.startswith("os2-64") and kind != "os2-64-24"
        magick = None if os2_table else magick_read(path.read_bytes())
        if magick is not None:
            if "4444" in kind:
                magick = four_bit_levels(magick)
            if kind.startswith("bitfields") or kind == "top-down-16":
                # ImageMagick rounds a channel of fewer than 8 bits to the
                # nearest level; Pillow, and the engine, round down.
                assert magick[:2] == expected[:2], path.name
                assert all(abs(a - b) <= 1 for m, e in zip(magick[2], expected[2]) for a, b in zip(m, e)), path.name
            else:
                assert magick == expected, path.name
            checked.add(kind)
        if kind != "rle4":
            try:
                pillow_pixels = decode(path)
            except Exception:
                continue
            assert pillow_pixels == expected, path.name
            checked.add(kind)
    assert set(FIXTURES) - checked == {"os2-16-1", "os2-16-4", "os2-16-8", "os2-16-24", "bitfields-16-40-4444"}


def test_each_layout_alone_gives_the_pixels_of_its_source(layouts, tmp_path):
    for path, expected in layouts:
        out = tmp_path / ("engine_" + path.name)
        completed = run_join(["write", out, path])
        assert (completed.returncode, completed.stdout) == (0, b""), path.name
        assert load_results(completed) == [0], path.name
        data = out.read_bytes()
        assert data, "%s was not joined" % path.name
        if join_depth(path.read_bytes()) == 24:
            check_rows(data)
        assert decode(out) == expected, path.name


def test_strips_of_every_layout_are_whole_or_the_error_page(layouts, pictures, tmp_path):
    by_height = {}
    for path, pixels in layouts + [(p, decode(p)) for p, _ in pictures]:
        by_height.setdefault(pixels[1], []).append((path, pixels))
    rng = random.Random(11)
    whole = refused = 0
    for height, entries in sorted(by_height.items()):
        for number in range(16):
            strip = rng.sample(entries, min(len(entries), rng.randrange(2, 7)))
            if number % 2 == 0:
                # Half the strips of one joined depth, which must come out whole.
                depth = join_depth(strip[0][0].read_bytes())
                strip = [e for e in strip if join_depth(e[0].read_bytes()) == depth]
            else:
                # The others with a classic 32-bit picture (kept at its depth)
                # among converted ones, wherever it falls.
                deep = [e for e in entries if join_depth(e[0].read_bytes()) == 32]
                if deep:
                    strip.insert(rng.randrange(len(strip) + 1), rng.choice(deep))
            out = tmp_path / ("strip_%d_%d.bmp" % (height, number))
            completed = run_join(["write", out, *[p for p, _ in strip]])
            assert completed.returncode == 0
            depths = [join_depth(p.read_bytes()) for p, _ in strip]
            other = next((p for p, d in zip([p for p, _ in strip], depths) if d != depths[0]), None)
            if other is None:
                assert completed.stdout == b""
                assert decode(out) == side_by_side([pixels for _, pixels in strip]), [p.name for p, _ in strip]
                whole += 1
            else:
                # A picture of another depth cannot be joined: the strip names it.
                assert completed.stdout == image_error_page(str(other)), [p.name for p, _ in strip]
                assert not out.exists()
                refused += 1
    assert whole > 20 and refused > 10
