"""The README's "Make your own digit style": its ImageMagick command, run as
written on a folder of PNG pictures with transparency, makes a style the
program draws every strip with, the transparent parts in the page's colour;
and the sizes it gives hold."""
import re
import shutil
import subprocess

from PIL import Image, ImageDraw

from test_cgi import DIGITS, JULY_22, assert_strip, cgi, strip_of
from zendal_run import PROGRAM, SOURCE_DIR

NAMES = [*"0123456789", "separator"]


def readme_command():
    """The mogrify line of the section, as a list of words."""
    text = (SOURCE_DIR / "README.md").read_text()
    section = text[text.index("### Make your own digit style"):]
    section = section[:section.index("\n### ", 1)]
    line = next(l.strip() for l in section.splitlines() if l.strip().startswith("mogrify "))
    return line


def test_the_readme_command_makes_a_style(tmp_path):
    folder = tmp_path / "cgi-bin"
    shutil.copytree(DIGITS, folder / "digits")
    shutil.copy2(PROGRAM, folder / "zendal")
    pngs = folder / "my-pngs"
    pngs.mkdir()
    for number, name in enumerate(NAMES):
        picture = Image.new("RGBA", (9 if name == "separator" else 16, 22), (0, 0, 0, 0))
        ImageDraw.Draw(picture).rectangle((2, 3 + number, 6, 12 + number), fill=(200, 40 + 10 * number, 30, 255))
        picture.save(pngs / (name + ".png"))
    (folder / "digits" / "mystyle").mkdir()
    command = readme_command()
    assert "-alpha remove" in command and "my-pngs/*.png" in command
    # As a reader runs it: in the program's folder, through the shell.
    subprocess.run(["sh", "-c", command], cwd=folder, check=True, capture_output=True)
    style = folder / "digits" / "mystyle"
    assert sorted(p.stem for p in style.iterdir()) == sorted(NAMES)
    # Transparency flattened onto white.
    with Image.open(style / "0.bmp") as zero:
        assert zero.convert("RGB").getpixel((0, 0)) == (255, 255, 255)
        assert zero.convert("RGB").getpixel((3, 5)) == (200, 40, 30)
    assert_strip(cgi("date&style=mystyle", program=folder / "zendal", at=JULY_22), "22/07/2019", style)
    assert_strip(cgi("2019/12/25&unit=weeks&style=mystyle", program=folder / "zendal"), "22", style)


def test_the_default_style_takes_the_bytes_the_readme_gives():
    match = re.search(r"The default style \((\d+) × (\d+)\s+digits, (\d+)-pixel separator\) takes ([\d,]+) bytes",
                      (SOURCE_DIR / "README.md").read_text())
    assert match, "the README's example of the default style"
    width, height, separator, size = (int(g.replace(",", "")) for g in match.groups())
    with Image.open(DIGITS / "0.bmp") as digit, Image.open(DIGITS / "separator.bmp") as sep:
        assert (digit.width, digit.height, sep.width) == (width, height, separator)
    row = (3 * (8 * width + 2 * separator) + 3) // 4 * 4
    assert row * height == size
    body = strip_of(cgi("date"))
    assert (body.width, body.height) == (8 * width + 2 * separator, height)
