"""The Windows program under Wine answers byte for byte as the Linux one."""
import os
import shutil
import subprocess

import pytest

from zendal_run import BUILD_DIR, PROGRAM, WINDOWS_PROGRAM, base_environment

WINE = shutil.which("wine")

pytestmark = pytest.mark.skipif(not (WINE and WINDOWS_PROGRAM.exists()),
                                reason="needs wine and build-win/zendal.exe (tests/run-all builds it)")


@pytest.fixture(scope="session")
def wine_env():
    env = base_environment()
    env["WINEDEBUG"] = "-all"
    env["WINEPREFIX"] = str(BUILD_DIR / "wine-prefix")
    env["HOME"] = os.environ.get("HOME", "/root")
    return env


def run_both(args, wine_env, cwd, extra_env=None, stdin=subprocess.DEVNULL):
    linux_env = base_environment()
    windows_env = dict(wine_env)
    if extra_env:
        linux_env.update(extra_env)
        windows_env.update(extra_env)
    linux = subprocess.run([str(PROGRAM), *args], env=linux_env, cwd=cwd, stdin=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    windows = subprocess.run([WINE, str(WINDOWS_PROGRAM), *args], env=windows_env, cwd=cwd, stdin=stdin,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180)
    return linux, windows


@pytest.mark.parametrize("word", ["2040/01/01", "hello", "1/5", "13/45", "2019/12/25/1"])
def test_unusable_arguments_answer_alike(wine_env, tmp_path, word):
    linux, windows = run_both([word], wine_env, tmp_path)
    assert windows.returncode == 0
    assert linux.returncode == 0
    assert windows.stdout == linux.stdout


def test_random_ends_with_zero(wine_env, tmp_path):
    # The count is shown in a message box, a window of its own under Wine.
    _, windows = run_both(["random"], wine_env, tmp_path)
    assert windows.returncode == 0


def big_digits(folder):
    """A style whose pictures are so large that two of them pass the join limit."""
    from PIL import Image
    folder.mkdir()
    for name in [*"0123456789", "separator"]:
        Image.new("RGB", (120, 100), (40, 80, 160)).save(folder / f"{name}.bmp")


@pytest.fixture
def installed_pair(tmp_path):
    """The Linux and the Windows program, each in a cgi-bin of its own with the digits."""
    pair = {}
    for kind, program in (("linux", PROGRAM), ("windows", WINDOWS_PROGRAM)):
        folder = tmp_path / kind
        shutil.copytree(BUILD_DIR / "digits", folder / "digits")
        big_digits(folder / "digits" / "big")
        shutil.copy2(program, folder / program.name)
        pair[kind] = folder / program.name
    return pair


def cgi_both(installed_pair, wine_env, query, *words):
    env = {"SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": query}
    linux_env = {**base_environment(), **env}
    windows_env = {**wine_env, **env}
    linux = subprocess.run([str(installed_pair["linux"]), *words], env=linux_env, cwd=installed_pair["linux"].parent,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    windows = subprocess.run([WINE, str(installed_pair["windows"]), *words], env=windows_env,
                             cwd=installed_pair["windows"].parent, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180)
    return linux, windows


@pytest.mark.parametrize("query, words, expected_code", [
    ("", [], 0),                                  # the help page
    ("2035/12/31&unit=weeks", [], 0),             # a count in weeks
    ("version", ["version"], 0),
    ("version", [], 0),                           # words built from the query
    ("1225", [], 0),
    ("2035/12/31&style=nosuch", [], 0),           # a missing digit picture
    ("2035/12/31&style=big", [], 255),            # a join over the size limit
    ("2035/12/31&style=big&format=png", [], 255),
    ("version&style=nosuch&format=png", [], 0),   # nothing joined: the image error page
])
def test_cgi_answers_alike(installed_pair, wine_env, query, words, expected_code):
    linux, windows = cgi_both(installed_pair, wine_env, query, *words)
    assert linux.returncode == expected_code
    assert windows.returncode == expected_code
    assert linux.stdout, linux.stderr
    # The error page names the picture from digits\ on, so even it is equal.
    assert windows.stdout == linux.stdout


def many_colour_digits(folder):
    """A style of more than 256 colours in every picture: its PNG is RGB."""
    from PIL import Image
    folder.mkdir()
    for number, name in enumerate([*"0123456789", "separator"]):
        picture = Image.new("RGB", (20, 30))
        picture.putdata([(number * 20, (x * 13) % 256, (y * 9 + x) % 256)
                         for y in range(30) for x in range(20)])
        picture.save(folder / f"{name}.bmp")


# The PNG file comes from the same zlib version on both systems, statically
# linked into the .exe: the answers are the same bytes.
@pytest.mark.parametrize("query", [
    "2035/12/31&unit=weeks&format=png",           # indexed, the default style
    "2035/12/31&style=mono&format=png",           # indexed at 1 bit
    "version&style=blue&format=PNG",
    "2035/12/31&style=many&format=png",           # RGB, filtered rows
])
def test_png_answers_alike(installed_pair, wine_env, query):
    for program in installed_pair.values():
        many_colour_digits(program.parent / "digits" / "many")
    linux, windows = cgi_both(installed_pair, wine_env, query)
    assert linux.returncode == windows.returncode == 0
    assert linux.stdout.startswith(b"Content-type: image/png\r\n\r\n\x89PNG\r\n\x1a\n"), linux.stdout[:80]
    assert windows.stdout == linux.stdout
