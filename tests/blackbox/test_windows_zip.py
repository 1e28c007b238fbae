"""The Windows zip that "cpack -G ZIP" makes of build-win/.

Unzipped into a fresh folder, it is the folder IIS serves: zendal.exe run
there under Wine, with that folder as working directory as IIS does, must
answer a CGI request byte for byte as the Linux build does.
"""
import os
import subprocess
import zipfile

import pytest

from packages import IMAGE_HEADER, SOURCE_DIR, answer_body, make_package, require_tools
from strip_pictures import decode_bmp_answer
from zendal_run import BUILD_DIR, PROGRAM, WINDOWS_PROGRAM, base_environment

TOP_FOLDER = "zendal-1.13-win64"

pytestmark = pytest.mark.skipif(not WINDOWS_PROGRAM.exists(),
                                reason="needs build-win/zendal.exe (tests/run-all builds it)")


def shipped_files():
    """Name in the top folder -> source file (None: made by the build)."""
    files = {"zendal.exe": None,
             "zendal.ini": SOURCE_DIR / "conf" / "zendal.ini",
             "web.config": SOURCE_DIR / "conf" / "iis" / "web.config",
             "README.md": SOURCE_DIR / "README.md"}
    for picture in sorted((SOURCE_DIR / "digits").rglob("*")):
        if picture.is_file():
            files["digits/" + picture.relative_to(SOURCE_DIR / "digits").as_posix()] = picture
    return files


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    return make_package(WINDOWS_PROGRAM.parent, "ZIP", tmp_path_factory.mktemp("zip"))


@pytest.fixture(scope="module")
def unzipped(archive, tmp_path_factory):
    target = tmp_path_factory.mktemp("unzipped")
    with zipfile.ZipFile(archive) as opened:
        opened.extractall(target)
    return target / TOP_FOLDER


def test_zip_holds_one_folder_with_the_files(archive):
    with zipfile.ZipFile(archive) as opened:
        names = [name for name in opened.namelist() if not name.endswith("/")]
    assert all(name.startswith(TOP_FOLDER + "/") for name in names), names
    assert {name[len(TOP_FOLDER) + 1:] for name in names} == set(shipped_files())


def test_unzipped_files_are_the_shipped_ones(unzipped):
    for name, source in shipped_files().items():
        if source is not None:
            assert (unzipped / name).read_bytes() == source.read_bytes(), name
    assert (unzipped / "zendal.exe").read_bytes() == WINDOWS_PROGRAM.read_bytes()


@pytest.fixture(scope="module")
def wine_env(tmp_path_factory):
    wine = require_tools("wine")["wine"]
    env = base_environment()
    env["WINEDEBUG"] = "-all"
    env["WINEPREFIX"] = str(BUILD_DIR / "wine-prefix")
    env["HOME"] = os.environ.get("HOME", "/root")
    return wine, env


@pytest.mark.parametrize("query", ["2019/12/25&unit=weeks", "12/25", "2030/01/01&unit=months&style=blue"])
def test_unzipped_program_answers_as_the_linux_build(unzipped, wine_env, query):
    wine, env = wine_env
    cgi = {"SCRIPT_NAME": "/zendal/zendal.exe", "QUERY_STRING": query}
    windows = subprocess.run([wine, str(unzipped / "zendal.exe")], env={**env, **cgi}, cwd=unzipped,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    linux = subprocess.run([str(PROGRAM)], env={**base_environment(), **cgi}, cwd=unzipped,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert windows.returncode == 0, windows.stderr
    assert windows.stdout.startswith(IMAGE_HEADER), windows.stdout[:300]
    decode_bmp_answer(answer_body(windows.stdout))
    assert windows.stdout == linux.stdout
