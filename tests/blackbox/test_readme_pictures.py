"""The README's pictures of the digit styles: docs/style-<name>.png must be
what tools/make_readme_pictures.py draws with the built program and the
shipped digits, one picture for each style, each shown in the README."""
import importlib.util
import re

import pytest
from PIL import Image

from zendal_run import FAKETIME, PROGRAM, SOURCE_DIR

DOCS = SOURCE_DIR / "docs"
DIGITS = SOURCE_DIR / "digits"
README = SOURCE_DIR / "README.md"


def load_tool():
    found = importlib.util.spec_from_file_location("make_readme_pictures",
                                                  SOURCE_DIR / "tools" / "make_readme_pictures.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


TOOL = load_tool()
STYLES = TOOL.shipped_styles(str(DIGITS))


def committed_pictures():
    return sorted(p.name for p in DOCS.glob("style-*.png"))


def pixels(path):
    with Image.open(path) as picture:
        rgb = picture.convert("RGB")
        return rgb.size, rgb.tobytes()


@pytest.fixture(scope="module")
def regenerated(tmp_path_factory):
    assert FAKETIME, "faketime is needed (Debian package faketime)"
    folder = tmp_path_factory.mktemp("docs")
    written = TOOL.make_pictures(str(PROGRAM), str(folder), str(DIGITS))
    return folder, written


def test_the_shipped_styles_include_the_default_and_the_sub_folders():
    folders = sorted(p.name for p in DIGITS.iterdir() if p.is_dir() and (p / "0.bmp").is_file())
    assert folders, "no style sub-folders in digits/"
    assert STYLES == ["default"] + folders


def test_every_style_has_a_picture_and_every_picture_a_style():
    assert committed_pictures() == sorted(TOOL.picture_name(s) for s in STYLES), \
        "docs/ and digits/ disagree: run tools/make_readme_pictures.py and commit docs/"


def test_the_tool_writes_one_picture_per_style(regenerated):
    folder, written = regenerated
    assert sorted(p.name for p in folder.iterdir()) == sorted(TOOL.picture_name(s) for s in STYLES)
    assert len(written) == len(STYLES)


@pytest.mark.parametrize("style", STYLES)
def test_committed_picture_is_current(regenerated, style):
    folder, _ = regenerated
    name = TOOL.picture_name(style)
    committed = DOCS / name
    assert committed.is_file(), f"docs/{name} is missing: run tools/make_readme_pictures.py"
    size, data = pixels(committed)
    fresh_size, fresh_data = pixels(folder / name)
    assert size == fresh_size, f"docs/{name} is {size}, the program draws {fresh_size}"
    assert data == fresh_data, f"docs/{name} is out of date: run tools/make_readme_pictures.py"


def test_styles_draw_different_pictures(regenerated):
    folder, _ = regenerated
    drawn = [pixels(folder / TOOL.picture_name(s)) for s in STYLES]
    assert len(set(drawn)) == len(STYLES), "two styles gave the same picture"


def test_pictures_carry_no_time_or_text():
    for name in committed_pictures():
        with Image.open(DOCS / name) as picture:
            assert picture.format == "PNG"
            assert picture.info == {}, f"docs/{name} carries {sorted(picture.info)}"


def test_regenerating_gives_the_same_bytes(regenerated, tmp_path):
    folder, _ = regenerated
    TOOL.make_pictures(str(PROGRAM), str(tmp_path), str(DIGITS))
    for style in STYLES:
        name = TOOL.picture_name(style)
        assert (tmp_path / name).read_bytes() == (folder / name).read_bytes(), name


def test_readme_shows_every_style_picture():
    text = README.read_text(encoding="utf-8")
    for style in STYLES:
        name = TOOL.picture_name(style)
        assert f"![{style}](docs/{name})" in text, f"README.md does not show docs/{name}"
        if style != "default":
            assert f"style={style}" in text, f"README.md does not give the query style={style}"
    shown = set(re.findall(r"docs/(style-[^)\s]*\.png)", text))
    assert shown <= set(committed_pictures()), f"README.md shows missing pictures: {sorted(shown)}"
