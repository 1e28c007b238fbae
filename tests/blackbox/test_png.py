"""PNG answers: "format=png" answers with a PNG file that holds exactly the
pixels of the BMP answer, for every strip and style. Each PNG is decoded by
Pillow and by ImageMagick and passed through pngcheck; every other answer
(the help page, the error pages, format=bmp or an unknown format) stays byte
for byte what it was."""
import io
import shutil
import struct
import subprocess

import pytest
from PIL import Image

import strip_pictures as strips
from test_cgi import HELP_PAGE, HTML_HEADER, IMAGE_HEADER, JULY_22, cgi, image_error, joined
from zendal_run import BUILD_DIR, MEMCHECK, PROGRAM

PNG_HEADER = b"Content-type: image/png\r\n\r\n"
DIGITS = BUILD_DIR / "digits"
CONVERT = "/usr/bin/convert" if shutil.which("/usr/bin/convert") else shutil.which("convert")
PNGCHECK = shutil.which("pngcheck")

# Days from JULY_22 to the end of 2025: a count of four digits.
FOUR_DIGIT_TARGET = "2025/12/25"
FOUR_DIGITS = "2348"


def style_folders():
    return sorted(p.name for p in DIGITS.iterdir() if p.is_dir())


def body_after(result, header):
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(header), result.stdout[:200]
    return result.stdout[len(header):]


def check_with_pngcheck(png, tmp_path):
    """pngcheck reads the file (every chunk CRC, the zlib stream) and finds no error."""
    assert PNGCHECK, "needs the Debian package pngcheck"
    path = tmp_path / "answer.png"
    path.write_bytes(png)
    checked = subprocess.run([PNGCHECK, "-v", str(path)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    report = checked.stdout.decode("latin-1")
    assert checked.returncode == 0 and "No errors detected" in report, report


def imagemagick_rgb(png):
    """(size, RGB bytes) of png as ImageMagick decodes it."""
    assert CONVERT, "needs the Debian package imagemagick"
    size = subprocess.run([CONVERT, "png:-", "-format", "%w %h", "info:"], input=png,
                          stdout=subprocess.PIPE, check=True).stdout.split()
    rgb = subprocess.run([CONVERT, "png:-", "-depth", "8", "rgb:-"], input=png,
                         stdout=subprocess.PIPE, check=True).stdout
    return (int(size[0]), int(size[1])), rgb


def assert_png_shows(png, expected, tmp_path):
    """png decodes in Pillow and in ImageMagick to expected's pixels, and pngcheck passes it."""
    pillow = strips.decode_png_answer(png)
    assert pillow.size == expected.size
    assert pillow.tobytes() == expected.tobytes(), "Pillow reads other pixels"
    assert imagemagick_rgb(png) == (expected.size, expected.tobytes()), "ImageMagick reads other pixels"
    check_with_pngcheck(png, tmp_path)


def png_answer(query, **options):
    return body_after(cgi(query, **options), PNG_HEADER)


def bmp_picture(query, **options):
    """The BMP answer to query, decoded by Pillow."""
    body = body_after(cgi(query, **options), IMAGE_HEADER)
    with Image.open(io.BytesIO(body)) as picture:
        picture.load()
        return picture.convert("RGB")


# The strips: the query (without style or format) and the texts it may show
# at JULY_22. The faked clock runs on from its start: the time may read a
# later second, more of them under valgrind.
TIME_SECONDS = range(0, 60 if MEMCHECK else 2)
STRIPS = {
    "count": ("2019/12/25&unit=weeks", ["22"]),
    "count of four digits": (FOUR_DIGIT_TARGET + "&unit=days", [FOUR_DIGITS]),
    "date": ("date&x=1", ["22/07/2019"]),
    "version": ("version&x=1", ["1.13"]),
    "time": ("time&x=1", ["12:00:%02d" % s for s in TIME_SECONDS]),
}


@pytest.mark.parametrize("style", [""] + style_folders())
@pytest.mark.parametrize("strip", sorted(STRIPS))
def test_png_answer_shows_the_strip_of_the_bmp_answer(tmp_path, style, strip):
    query, texts = STRIPS[strip]
    styled = query + ("&style=" + style if style else "")
    folder = DIGITS / style if style else DIGITS
    png = png_answer(styled + "&format=png")
    shown = strips.decode_png_answer(png)
    candidates = [joined(text, folder) for text in texts]
    expected = next((c for c in candidates if strips.same_pixels(c, shown)), candidates[0])
    assert_png_shows(png, expected, tmp_path)
    if strip != "time":
        assert strips.same_pixels(bmp_picture(styled), shown)


def test_random_png_is_a_number_strip(tmp_path):
    pictures = strips.load_digit_pictures(DIGITS)
    png = png_answer("random&format=png")
    text = strips.read_strip(strips.decode_png_answer(png), pictures, alphabet=strips.DIGITS)
    assert text is not None and text == str(int(text)) and int(text) <= 99998, text
    assert_png_shows(png, strips.joined_strip(text, pictures), tmp_path)


@pytest.mark.parametrize("query, text", [
    ("2019/12/25&unit=weeks&format=png", "22"),
    ("2019/12/25&format=png&unit=weeks", "22"),
    ("2019/12/25&unit=weeks&FORMAT=PNG", "22"),
    ("2019/12/25&unit=weeks&Format=pNg", "22"),
    ("2019/12/25&unit=weeks&form=png", "22"),               # a prefix names the option, as for unit
    ("2019/12/25&unit=weeks&f=png", "22"),
    ("2019/12/25&unit=weeks&format=png&format=bmp", "22"),  # the first item that names it counts
])
def test_format_option_is_read_as_unit_is(query, text):
    assert strips.same_pixels(strips.decode_png_answer(png_answer(query)), joined(text))


@pytest.mark.parametrize("option", ["format=bmp", "FORMAT=BMP", "format=gif", "format=", "format=png2",
                                    "format=%70ng", "formats=png", "x=png"])
@pytest.mark.parametrize("query", ["2019/12/25&unit=weeks", "version&x", "date&x"])
def test_bmp_or_an_unknown_format_changes_nothing(query, option):
    plain = cgi(query)
    assert plain.stdout.startswith(IMAGE_HEADER)
    assert cgi(query + "&" + option).stdout == plain.stdout


@pytest.mark.parametrize("query, args", [
    ("format=png", []),                  # one item: no argument
    ("hello&format=png", []),
    ("format=png&2019/12/25", []),       # the first item is no date
    ("2040/01/01&format=png", []),
])
def test_help_page_stays_html(query, args):
    result = cgi(query, *args)
    assert result.returncode == 0
    assert result.stdout == HELP_PAGE


def test_image_error_page_stays_html(tmp_path):
    folder = tmp_path / "cgi-bin"
    shutil.copytree(DIGITS, folder / "digits")
    shutil.copy2(PROGRAM, folder / "zendal")
    result = cgi("2019/12/25&style=nosuch&format=png", program=folder / "zendal")
    assert result.returncode == 0
    assert result.stdout == image_error("digits\\nosuch\\1.bmp")
    # Date and version leave missing pictures out; when that leaves nothing,
    # the answer is the image error page naming the first of them, in either
    # format, never an empty picture.
    for word, first in (("version", "1"), ("date", "2")):
        for query in (word + "&style=nosuch", word + "&style=nosuch&format=png"):
            assert cgi(query, program=folder / "zendal").stdout == image_error("digits\\nosuch\\%s.bmp" % first)


def test_size_limit_applies_as_for_bmp(tmp_path):
    folder = tmp_path / "cgi-bin"
    shutil.copytree(DIGITS, folder / "digits")
    shutil.copy2(PROGRAM, folder / "zendal")
    (folder / "digits" / "big").mkdir()
    for name in [*strips.DIGITS, "separator"]:
        Image.new("RGB", (120, 100), (40, 80, 160)).save(folder / "digits" / "big" / (name + ".bmp"))
    bmp = cgi("2019/12/25&style=big", program=folder / "zendal")
    png = cgi("2019/12/25&style=big&format=png", program=folder / "zendal")
    assert bmp.returncode == png.returncode == 255
    assert png.stdout == bmp.stdout
    assert png.stdout.startswith(HTML_HEADER + b"Graphics processing error: Resulting image size of")
    # One big picture is under the limit, and is sent as PNG.
    one = png_answer("2019/07/23&style=big&format=png", program=folder / "zendal")
    assert strips.decode_png_answer(one).getcolors() == [(120 * 100, (40, 80, 160))]


def test_four_digit_count_png_is_under_a_third_of_the_bmp(capsys):
    sizes = []
    for style in [""] + style_folders():
        query = FOUR_DIGIT_TARGET + ("&style=" + style if style else "")
        bmp = body_after(cgi(query), IMAGE_HEADER)
        png = png_answer(query + "&format=png")
        sizes.append((style or "default", len(bmp), len(png)))
        assert len(png) < len(bmp), sizes[-1]
    with capsys.disabled():
        print("\n4-digit count, BMP -> PNG bytes: " + ", ".join("%s %d -> %d" % s for s in sizes))
    default = sizes[0]
    assert default[2] * 3 < default[1], default


# --- strips of other depths and of many colours ------------------------------------


def save_bmp16(picture, path, top_bit):
    """A 16-bit BI_RGB (5-5-5) BMP of picture; top_bit(x, y) sets the unused top bit."""
    width, height = picture.size
    stride = (2 * width + 3) // 4 * 4
    rows = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = picture.getpixel((x, y))
            value = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) | (0x8000 if top_bit(x, y) else 0)
            row += struct.pack("<H", value)
        rows += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 0, len(rows), 2835, 2835, 0, 0)
    path.write_bytes(header + info + bytes(rows))


def many_colours(picture):
    """picture with its green and blue shifted by position: hundreds of colours."""
    out = picture.copy()
    for y in range(out.height):
        for x in range(out.width):
            r, g, b = out.getpixel((x, y))
            out.putpixel((x, y), (r, (g + 9 * x) % 256, (b + 7 * y) % 256))
    return out


def write_style(folder, kind):
    folder.mkdir()
    for name, picture in strips.load_digit_pictures(DIGITS).items():
        path = folder / (name + ".bmp")
        if kind == "rgb555":
            save_bmp16(picture, path, lambda x, y: (x + y) % 3 == 0)
        elif kind == "bgrx":
            # Pillow writes RGBA as 32-bit BI_RGB, the alpha in the unused byte.
            rgba = picture.convert("RGBA")
            rgba.putalpha(Image.eval(picture.convert("L"), lambda v: 255 - v))
            rgba.save(path)
        else:
            many_colours(picture).save(path)


@pytest.mark.parametrize("kind, depth, colour_type", [
    ("rgb555", 16, 3), ("bgrx", 32, 3), ("many", 24, 2)])
def test_other_depths_and_many_colours_show_the_bmp_pixels(tmp_path, kind, depth, colour_type):
    folder = tmp_path / "cgi-bin"
    shutil.copytree(DIGITS, folder / "digits")
    shutil.copy2(PROGRAM, folder / "zendal")
    write_style(folder / "digits" / kind, kind)
    program = folder / "zendal"
    for query in (FOUR_DIGIT_TARGET, "date&x", "version&x"):
        styled = query + "&style=" + kind
        bmp = body_after(cgi(styled, program=program), IMAGE_HEADER)
        assert struct.unpack_from("<H", bmp, 28)[0] == depth
        png = png_answer(styled + "&format=png", program=program)
        # The colour type: 3 indexed, 2 RGB.
        assert png[25] == colour_type, png[:33]
        with Image.open(io.BytesIO(bmp)) as picture:
            assert_png_shows(png, picture.convert("RGB"), tmp_path)
