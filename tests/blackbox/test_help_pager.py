"""The help pager with standard output redirected: no terminal, so the window
counts 24 rows (pages of 22 lines), keys are the bytes of standard input and
its end reads as Esc."""
import os
import shutil
import subprocess

import pytest

from help_text import FOOTER, HELP_ROWS, PROMPT
from zendal_run import BUILD_DIR, PROGRAM, WINDOWS_PROGRAM, base_environment, run

WIPE = b" " * 79


def title_bar():
    return HELP_ROWS[0].ljust(79).encode() + b"\r\n"


def rows(first, last):
    """Lines as the pager prints them: each with "\\r\\n" in a text-mode stream."""
    out = b""
    for index in range(first, last + 1):
        out += title_bar() if index == 0 else HELP_ROWS[index].encode() + b"\r\r\n"
    return out


# The prompt, the line break once a key is there, the prompt's line wiped.
PAGE_STOP = PROMPT.encode() + b"\r\n" + WIPE
FOOTER_SHOWN = FOOTER.encode() + WIPE
LEAVING = b"\r" + WIPE

FIRST_PAGE_THEN_END = rows(0, 21) + PAGE_STOP + LEAVING


@pytest.mark.parametrize("args", [["/?"], ["-?"], ["/H"], ["/h"], ["-h"], ["2019/12/25", "/?"], ["/?", "12/25"]])
def test_help_with_no_input_shows_the_first_page_and_ends_with_zero(args):
    result = run(args, stdin=subprocess.DEVNULL)
    assert result.returncode == 0
    assert result.stdout == FIRST_PAGE_THEN_END


@pytest.mark.parametrize("keys, expected", [
    # Esc at the first stop.
    (b"\x1b", FIRST_PAGE_THEN_END),
    # PgDn: the rest of the text and the footer; the end of input is Esc there.
    (b"\xe0Q", rows(0, 21) + PAGE_STOP + rows(22, 41) + FOOTER_SHOWN + LEAVING),
    # End at the first stop: the last page begins at 42 - 42 mod 22 = 22.
    (b"\xe0O", rows(0, 21) + PAGE_STOP + rows(22, 41) + FOOTER_SHOWN + LEAVING),
    # A letter: the text goes on.
    (b"x", rows(0, 21) + PAGE_STOP + rows(22, 41) + FOOTER_SHOWN + LEAVING),
    # PgUp at the footer: again from 42 - 20 - 22 = 0, to the first stop.
    (b"\xe0Q\xe0I", rows(0, 21) + PAGE_STOP + rows(22, 41) + FOOTER_SHOWN + rows(0, 21) + PAGE_STOP + LEAVING),
    # Up at the first stop: the first page again.
    (b"\xe0H\x1b", rows(0, 21) + PAGE_STOP + rows(0, 21) + PAGE_STOP + LEAVING),
])
def test_help_reads_keys_from_a_pipe(keys, expected):
    result = subprocess.run([str(PROGRAM), "/?"], input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=base_environment(), timeout=30)
    assert result.returncode == 0
    assert result.stdout == expected


def test_help_to_a_file_from_dev_null(tmp_path):
    out = tmp_path / "out.txt"
    with open(os.devnull, "rb") as stdin, open(out, "wb") as stdout:
        code = subprocess.run([str(PROGRAM), "/?"], stdin=stdin, stdout=stdout, env=base_environment(),
                              timeout=30).returncode
    assert code == 0
    assert out.read_bytes() == FIRST_PAGE_THEN_END


def test_help_with_standard_input_closed():
    result = subprocess.run(["sh", "-c", 'exec "$0" /? <&-', str(PROGRAM)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=base_environment(), timeout=30)
    assert result.returncode == 0
    assert result.stdout == FIRST_PAGE_THEN_END


WINE = shutil.which("wine")


@pytest.mark.skipif(not (WINE and WINDOWS_PROGRAM.exists()),
                    reason="needs wine and build-win/zendal.exe (tests/run-all builds it)")
def test_windows_help_with_input_at_its_end_ends_with_zero(tmp_path):
    env = base_environment()
    env["WINEDEBUG"] = "-all"
    env["WINEPREFIX"] = str(BUILD_DIR / "wine-prefix")
    env["HOME"] = os.environ.get("HOME", "/root")
    result = subprocess.run([WINE, str(WINDOWS_PROGRAM), "/?"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, cwd=tmp_path, timeout=180)
    assert result.returncode == 0
    assert result.stdout == FIRST_PAGE_THEN_END
