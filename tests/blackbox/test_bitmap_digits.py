"""The digit pictures Zendal ships: made by tools/make_digits.py, copied beside
the program by the build, and usable by the engine for every strip."""
import filecmp
import subprocess
import sys

import pytest

from bitmap_tools import BUILD_DIR, SOURCE_DIR, check_rows, decode, header, load_results, run_join, side_by_side

NAMES = [str(d) for d in range(10)] + ["separator"]
# Each set and the depth of its pictures.
SETS = {"": 8, "mono": 1, "amber": 4, "blue": 24}
# The strips of the program, with S for the separator: the ten digits, a
# time, the widest date and the version.
STRIPS = {"digits": "0123456789", "time": "23S59S58", "date": "28S08S2088", "version": "1S13"}


def picture(folder, character):
    return folder / (("separator" if character == "S" else character) + ".bmp")


def shipped_sets():
    return [(name, BUILD_DIR / "digits" / name) for name in SETS]


def test_the_build_copies_the_committed_pictures_beside_the_program():
    source, copy = SOURCE_DIR / "digits", BUILD_DIR / "digits"
    for name in SETS:
        match, mismatch, errors = filecmp.cmpfiles(source / name, copy / name, [n + ".bmp" for n in NAMES],
                                                   shallow=False)
        assert (mismatch, errors) == ([], []), name


def test_the_generator_draws_the_committed_pictures(tmp_path):
    subprocess.run([sys.executable, str(SOURCE_DIR / "tools" / "make_digits.py"), str(tmp_path)], check=True)
    for name in SETS:
        drawn = sorted(p.name for p in (tmp_path / name).glob("*.bmp"))
        assert drawn == sorted(n + ".bmp" for n in NAMES), name
        match, mismatch, errors = filecmp.cmpfiles(tmp_path / name, SOURCE_DIR / "digits" / name,
                                                   drawn, shallow=False)
        assert (mismatch, errors) == ([], []), name


@pytest.mark.parametrize("name,folder", shipped_sets(), ids=[n or "default" for n in SETS])
def test_a_set_shares_one_height_and_one_depth(name, folder):
    fields = [header((folder / (n + ".bmp")).read_bytes()) for n in NAMES]
    assert {f["biHeight"] for f in fields} == {fields[0]["biHeight"]}
    assert {f["biBitCount"] for f in fields} == {SETS[name]}
    assert all(f["biCompression"] == 0 and f["biSize"] == 40 for f in fields)
    if SETS[name] <= 8:
        # A full colour table right after the headers.
        assert all(f["bfOffBits"] == 54 + 4 * (1 << SETS[name]) for f in fields)
    # Digits share one width, so numbers line up; the separator is narrower.
    widths = {f["biWidth"] for f in fields[:10]}
    assert len(widths) == 1 and fields[10]["biWidth"] < widths.pop()


@pytest.mark.parametrize("name,folder", shipped_sets(), ids=[n or "default" for n in SETS])
@pytest.mark.parametrize("strip", sorted(STRIPS))
def test_every_strip_of_a_set_joins_and_decodes(name, folder, strip, tmp_path):
    pieces = [picture(folder, c) for c in STRIPS[strip]]
    out = tmp_path / "strip.bmp"
    completed = run_join(["write", out, *pieces])
    assert completed.returncode == 0, completed.stdout
    assert load_results(completed) == [0] * len(pieces)
    data = out.read_bytes()
    check_rows(data)
    assert decode(out) == side_by_side([decode(p) for p in pieces])
