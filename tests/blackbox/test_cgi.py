"""CGI runs of the built program: the environment a web server sets, a faked
clock, and the exact answers on standard output."""
import io
import re
import shutil
import struct

import pytest
from PIL import Image

from strip_pictures import SEPARATORS, joined_strip
from zendal_run import BUILD_DIR, MEMCHECK, PROGRAM, crlf, run

JULY_22 = "2019-07-22 12:00:00"
DIGITS = BUILD_DIR / "digits"
IMAGE_HEADER = b"Content-type: image/bmp \r\n\r\n"
HTML_HEADER = b"Content-type: text/html\r\n\r\n"

HELP_BODY = (
    "<head><title>Zendal: Help</title></head><body>"
    "<table bgcolor=\"#000000\" bordercolor=\"#808080\"><td>\n"
    "<font face=\"Arial\">\n"
    "<span style=\"background-color: rgb(0,0,255); color: rgb(255,255,255)\">\n"
    "<b>Zendal: v1.13 (CGI-mode) - (c) 2026 The Zendal developers&nbsp<br><br></span></b>\n"
    "<font color=\"#C0C0C0\">\n"
    "Syntax is: /cgi-bin/Zendal.exe?yyyy/mm/dd<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?yyyymmdd<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?mmdd<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?mm/dd<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?mm/dd&option=value<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?date&option=value<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?time&option=value<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?random&option=value<br>\n"
    "Syntax is: /cgi-bin/Zendal.exe?version<br>\n"
    "<br>Use Zendal /? in a Windows console for more help and information<br>\n"
    "Or visit <a href=\"https://zendal.example.org/\">https://zendal.example.org/</a><br><br>\n"
    "Valid range is 2005/01/01 to 2035/12/12 (yyyy/mm/dd)<br>\n"
    "You can also enter a month/date combination as \"mm/dd\" or \"mmdd\"<br>\n"
    "<br></font></td></table></body>"
)
HELP_PAGE = HTML_HEADER + crlf("<html>" + HELP_BODY + "</html>")
EMPTY_HELP_PAGE = HTML_HEADER + b"<html></html>"


def cgi(query, *args, at=JULY_22, tz="UTC", cwd=None, program=None):
    return run(list(args), at=at, tz=tz, cwd=cwd, program=program,
               env={"SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": query})


def joined(text, folder=DIGITS):
    """The strip the program should draw for text, joined here with Pillow."""
    pictures = {}
    for c in text:
        name = "separator" if c in SEPARATORS else c
        with Image.open(folder / f"{name}.bmp") as picture:
            pictures[name] = picture.convert("RGB")
    return joined_strip(text, pictures)


def strip_of(result):
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(IMAGE_HEADER), result.stdout[:200]
    body = result.stdout[len(IMAGE_HEADER):]
    image = Image.open(io.BytesIO(body))
    image.load()
    return image.convert("RGB")


def assert_strip(result, text, folder=DIGITS):
    got = strip_of(result)
    expected = joined(text, folder)
    assert got.size == expected.size
    assert got.tobytes() == expected.tobytes(), f"strip differs from the pictures of {text!r}"


@pytest.mark.parametrize("tz", ["UTC", "Europe/Berlin"])
@pytest.mark.parametrize("query, args, text", [
    ("2019/12/25&unit=weeks", [], "22"),
    ("2019/12/25&unit=WEEKS", [], "22"),
    ("2019/12/25&unit=days", [], "156"),
    ("2019/12/25&unit=", [], "156"),
    ("2019/12/25&unit=months", [], "5"),
    ("2020/07/22&unit=years", [], "1"),
    ("12/25&un=weeks", [], "22"),          # an item's name may be a prefix of the option's
    ("2019/12/25", ["2019/12/25"], "156"),  # a query without '=' also arrives as words
    ("1225", ["1225"], "156"),
    ("2019/01/05&unit=days", [], "0"),      # a past date is drawn as 0
    ("2019/01/05&unit=weeks", [], "0"),
])
def test_count_strips(tz, query, args, text):
    assert_strip(cgi(query, *args, tz=tz), text)


# Servers other than Apache pass no words for a query without '=': the
# program builds them from the query and answers as it does with the words.
@pytest.mark.parametrize("query, words, answer", [
    ("2019/12/25", ["2019/12/25"], "picture"),
    ("20191225", ["20191225"], "picture"),
    ("1225", ["1225"], "picture"),
    ("12/25", ["12/25"], "picture"),
    ("date", ["date"], "picture"),
    ("version", ["version"], "picture"),
    ("random", ["random"], "picture"),
    # The command is the raw query item: encoded or joined words are no date.
    ("12%2F25", ["12/25"], "help"),
    ("random+x", ["random", "x"], "help"),
    ("hello", ["hello"], "help"),
    ("+", ["", ""], "help"),
])
def test_a_search_query_answers_alike_with_and_without_words(query, words, answer):
    with_words = cgi(query, *words)
    without_words = cgi(query)
    assert with_words.returncode == without_words.returncode == 0
    if answer == "help":
        assert without_words.stdout == with_words.stdout == HELP_PAGE
    elif query == "random":
        assert strip_of(without_words).height == strip_of(with_words).height
    else:
        assert without_words.stdout.startswith(IMAGE_HEADER)
        assert without_words.stdout == with_words.stdout


def test_date_and_version_strips():
    assert_strip(cgi("date", "date"), "22/07/2019")
    assert_strip(cgi("date&x=1"), "22/07/2019")
    assert_strip(cgi("version", "version"), "1.13")
    assert_strip(cgi("VERSION&unit=weeks"), "1.13")


@pytest.mark.parametrize("tz", ["UTC", "Europe/Berlin"])
def test_time_strip_shows_the_local_time(tz):
    got = strip_of(cgi("time", "time", at="2019-07-22 09:05:07", tz=tz)).tobytes()
    # The faked clock starts at the given time and runs on: a slow start (under
    # valgrind, say) reads a later second.
    last = 59 if MEMCHECK else 8
    assert got in [joined(f"09:05:{second:02}").tobytes() for second in range(7, last + 1)]


def test_random_strip_is_a_number_below_99999():
    image = strip_of(cgi("random", "random"))
    widths = {Image.open(DIGITS / f"{d}.bmp").width for d in "0123456789"}
    assert image.height == Image.open(DIGITS / "0.bmp").height
    assert min(widths) <= image.width <= 5 * max(widths)


@pytest.mark.parametrize("query, args", [
    ("", []),
    ("style=blue", []),               # one item: no argument
    ("unit=weeks&2019/12/25", []),    # the first item is no date
    ("hello&unit=weeks", []),
    ("2040/01/01", ["2040/01/01"]),
    ("13/45&x", []),
])
def test_help_page(query, args):
    result = cgi(query, *args)
    assert result.returncode == 0
    assert result.stdout == HELP_PAGE


@pytest.mark.parametrize("ini, page", [
    ("[Config]\nCGIHelp=no\n", EMPTY_HELP_PAGE),
    ("[config]\r\ncgihelp=FALSE\r\n", EMPTY_HELP_PAGE),
    ("[Config]\nCGIHelp=yes\n", HELP_PAGE),
    ("[Config]\nCGIHelp=\n", HELP_PAGE),       # an empty value keeps the default
    ("[Other]\nCGIHelp=no\n", HELP_PAGE),
])
def test_help_switch_in_zendal_ini(tmp_path, ini, page):
    (tmp_path / "zendal.ini").write_bytes(ini.encode())
    assert cgi("", cwd=tmp_path, program=PROGRAM).stdout == page


@pytest.fixture
def installed(tmp_path):
    """A copy of the program with a digit folder of its own."""
    folder = tmp_path / "cgi-bin"
    folder.mkdir()
    shutil.copy2(PROGRAM, folder / "zendal")
    shutil.copytree(DIGITS, folder / "digits")
    return folder


def style_folders():
    return sorted(p.name for p in DIGITS.iterdir() if p.is_dir())


@pytest.mark.parametrize("style", style_folders())
def test_shipped_styles(installed, style):
    result = cgi(f"2019/12/25&unit=weeks&style={style}", program=installed / "zendal")
    assert_strip(result, "22", installed / "digits" / style)


def test_style_is_decoded_and_cannot_leave_the_digit_folder(installed):
    style = style_folders()[0]
    # '../' pieces are dropped: the style still names a folder inside digits.
    result = cgi(f"2019/12/25&unit=weeks&style=..%2F..%2F{style}", program=installed / "zendal")
    assert_strip(result, "22", installed / "digits" / style)
    (installed.parent / "0.bmp").write_bytes((installed / "digits" / "0.bmp").read_bytes())
    result = cgi("date&style=../..", program=installed / "zendal")
    assert_strip(result, "22/07/2019")


def image_error(name):
    return HTML_HEADER + crlf(
        f"<center><b><p>Error: couldn't open BITMAP image \"{name}\"<br>\n"
        "Ensure you have 10 images (0.BMP to 9.BMP) installed in your /CGI-BIN/DIGITS/ folder<br>")


def test_missing_style_gives_the_image_error_page(installed):
    result = cgi("2019/12/25&style=nosuch", program=installed / "zendal")
    assert result.returncode == 0
    assert result.stdout == image_error("digits\\nosuch\\1.bmp")


def test_markup_in_the_style_is_escaped(installed):
    result = cgi('12/25&style=%3Cscript%3Ealert(%22x%22)%26%3C/script%3E', program=installed / "zendal")
    assert result.returncode == 0
    assert b"<script>" not in result.stdout
    assert result.stdout == image_error(
        "digits\\&lt;script&gt;alert(&quot;x&quot;)&amp;&lt;\\script&gt;\\1.bmp")


def test_overlong_style_is_a_missing_picture(installed):
    result = cgi("12/25&style=" + "a" * 5000, program=installed / "zendal")
    assert result.returncode == 0
    assert result.stdout.startswith(HTML_HEADER + b"<center><b><p>Error: couldn't open BITMAP image")


def test_missing_digit_picture(installed):
    (installed / "digits" / "5.bmp").unlink()
    assert cgi("2019/12/25", "2019/12/25", program=installed / "zendal").stdout == image_error(
        "digits\\5.bmp")


def test_date_and_version_leave_out_missing_pictures(installed):
    (installed / "digits" / "separator.bmp").unlink()
    assert_strip(cgi("version", "version", program=installed / "zendal"), "113")
    assert_strip(cgi("date&x", program=installed / "zendal"), "22072019")


def test_unloadable_picture(installed):
    (installed / "digits" / "5.bmp").write_bytes(b"not a picture")
    assert cgi("2019/12/25", "2019/12/25", program=installed / "zendal").stdout == image_error("digits\\5.bmp")
    # The version leaves out a picture that does not load.
    (installed / "digits" / "1.bmp").write_bytes(b"BM")
    assert_strip(cgi("version", "version", program=installed / "zendal"), ".3")


def refused_picture(kind, height):
    """A picture that loads but cannot be joined to the digits."""
    if kind == "taller":
        out = io.BytesIO()
        Image.new("RGB", (20, height + 1), (9, 9, 9)).save(out, "BMP")
        return out.getvalue()
    # 40-byte headers: run-length rows stored top-down, or a PNG inside.
    compression, rows = {"top-down RLE8": (1, b"\0\1"), "embedded PNG": (5, b"\x89PNG" + bytes(60))}[kind]
    height = -height if kind == "top-down RLE8" else height
    info = struct.pack("<IiiHHIIiiII", 40, 20, height, 1, 8, compression, len(rows), 0, 0, 0, 0)
    offset = 14 + 40 + 1024
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + bytes(1024) + rows


@pytest.mark.parametrize("kind", ["taller", "top-down RLE8", "embedded PNG"])
def test_picture_that_loads_but_cannot_be_joined_does_not_load(installed, kind):
    height = Image.open(DIGITS / "0.bmp").height
    for digit in "39":
        (installed / "digits" / f"{digit}.bmp").write_bytes(refused_picture(kind, height))
    # The count (13 days) and the date (22/07/2019) name it ...
    assert cgi("2019/08/04", "2019/08/04", program=installed / "zendal").stdout == image_error("digits\\3.bmp")
    assert cgi("date&x", program=installed / "zendal").stdout == image_error("digits\\9.bmp")
    # ... and the version (1.13) leaves it out.
    assert_strip(cgi("version", "version", program=installed / "zendal"), "1.1", installed / "digits")
    if kind != "taller":
        # A one-digit count whose picture is refused is the error page, not
        # an empty picture.
        (installed / "digits" / "0.bmp").write_bytes(refused_picture(kind, height))
        assert cgi("2019/01/05&unit=weeks", program=installed / "zendal").stdout == image_error("digits\\0.bmp")


def test_strip_that_leaves_out_every_picture_names_the_first(installed):
    for name in ["1", "3", "separator"]:
        (installed / "digits" / f"{name}.bmp").unlink()
    # The version strip leaves out missing pictures; with none left it does
    # not answer an empty picture.
    assert cgi("version", "version", program=installed / "zendal").stdout == image_error("digits\\1.bmp")


SELF_TEST_LINE = re.compile(
    rb"\* Created: ([ \d]{6})\.bmp \(([ \d]{6,})\) \[([ \d]{3,})x(\d+)-24b\]([ \d]{4,})ms (\d+)-(\d+) Sleep\(100\)\r\n")


def self_test_folder(tmp_path):
    shutil.copytree(DIGITS, tmp_path / "digits")
    return tmp_path


def test_self_test_report(tmp_path):
    folder = self_test_folder(tmp_path)
    result = run(["testcgi"], at=JULY_22, cwd=folder)
    assert result.returncode == 0
    lines = result.stdout.split(b"\r\n")
    assert lines[0] == f'* Running from "{folder}\\" *'.encode()
    assert lines[1] == f'* Test-loading digits from "{folder}\\digits\\" *'.encode()
    assert SELF_TEST_LINE.fullmatch(lines[2] + b"\r\n"), lines[2]
    assert lines[3] == b"* CGI Test completed successfully *"
    assert lines[4] == b""
    digits = SELF_TEST_LINE.fullmatch(lines[2] + b"\r\n").group(1).strip().decode()
    height = Image.open(DIGITS / "0.bmp").height
    assert f"x{height}-24b".encode() in lines[2]
    assert int(digits) <= 99998


def test_quiet_self_test_prints_only_the_report(tmp_path):
    folder = self_test_folder(tmp_path)
    result = run(["testcgi", "/q"], at=JULY_22, cwd=folder)
    assert result.returncode == 0
    assert SELF_TEST_LINE.fullmatch(result.stdout), result.stdout


def test_self_test_with_missing_pictures_prints_the_error_page(tmp_path):
    result = run(["testcgi", "/q"], at=JULY_22, cwd=tmp_path)
    assert result.returncode == 0
    assert result.stdout.startswith(HTML_HEADER + b"<center><b><p>Error: couldn't open BITMAP image")
    assert b"* Created" not in result.stdout


def test_console_version_uses_pictures_of_the_current_folder(tmp_path):
    for name in ["1", "3", "separator"]:
        shutil.copy2(DIGITS / f"{name}.bmp", tmp_path)
    result = run(["version"], cwd=tmp_path)
    got = strip_of(result)
    expected = joined("1.13", tmp_path)
    assert got.tobytes() == expected.tobytes()
