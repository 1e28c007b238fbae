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
