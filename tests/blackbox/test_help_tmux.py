"""The help pager and the usage banner in a real terminal: tmux runs a shell
in a window of a chosen size, keys are sent with send-keys and the screen is
read with capture-pane (-e for the colours) after each."""
import re
import shutil
import subprocess
import time

import pytest

from help_text import FOOTER, HELP_ROWS, PROMPT
from zendal_run import PROGRAM

TMUX = shutil.which("tmux")

pytestmark = pytest.mark.skipif(not TMUX, reason="needs tmux (Debian package tmux)")


class Terminal:
    """A shell in a private tmux server, width x height cells."""

    def __init__(self, socket, width, height):
        self.socket = str(socket)
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height),
                  "env", "-i", "PATH=/usr/bin:/bin", "TERM=screen", "LANG=C", "PS1=$ ",
                  "bash", "--norc", "--noprofile")
        self.tmux("set-option", "-g", "status", "off")
        self.wait_for(lambda rows: rows[0].startswith("$"), "the shell prompt")
        # The terminal's settings before the program, to compare after it.
        self.type("saved=$(stty -g); printf '\\033[H\\033[2J'")
        self.wait_for(lambda rows: rows[0] == "$", "a cleared screen")

    def tmux(self, *args):
        return subprocess.run([TMUX, "-S", self.socket, *args], check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30).stdout.decode("utf-8", "replace")

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def type(self, line):
        self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")

    def rows(self):
        return self.tmux("capture-pane", "-p").split("\n")[:-1]

    def coloured_rows(self):
        return screen_colours(self.tmux("capture-pane", "-p", "-e", "-N").split("\n")[:-1])

    def wait_for(self, condition, what, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.rows()
            if condition(rows):
                return rows
            if time.monotonic() > deadline:
                screen = "\n".join(f"{i:2}|{row}" for i, row in enumerate(rows))
                pytest.fail(f"waited for {what}; the screen:\n{screen}")
            time.sleep(0.05)

    def close(self):
        subprocess.run([TMUX, "-S", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)


@pytest.fixture
def terminal(tmp_path):
    opened = []

    def open_terminal(width, height):
        term = Terminal(tmp_path / f"tmux-{len(opened)}", width, height)
        opened.append(term)
        return term

    yield open_terminal
    for term in opened:
        term.close()


def page_shown(first, last, below):
    """A condition: help rows first..last from the top, then `below` (the
    prompt or the footer) on the next row."""
    expected = [HELP_ROWS[i] for i in range(first, last + 1)] + [below]

    def condition(rows):
        return [row.rstrip() for row in rows[:len(expected)]] == expected
    return condition


def start_help(term, *args):
    term.type(" ".join([str(PROGRAM), *args]) + "; echo exit=$?")


def finish(term, code):
    """The program has ended with code; the terminal is as it was before."""
    term.wait_for(lambda rows: any(row == f"exit={code}" for row in rows), f"exit={code}")
    term.type('[ "$(stty -g)" = "$saved" ] && echo terminal-restored || echo terminal-changed')
    rows = term.wait_for(lambda rows: any(row.startswith("terminal-") for row in rows), "the terminal check")
    assert "terminal-restored" in rows
    term.type("echo typed-$((6*7))")
    term.wait_for(lambda rows: "typed-42" in rows, "the shell to answer")


# --- Colours from capture-pane -e --------------------------------------------

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def screen_colours(lines):
    """For each captured line, (character, foreground, background) per cell;
    None stands for the terminal's default colour. capture-pane -e carries
    the colours on from one line to the next."""
    screen = []
    foreground = background = None
    for line in lines:
        cells = []
        position = 0
        for match in SGR.finditer(line):
            for char in line[position:match.start()]:
                cells.append((char, foreground, background))
            position = match.end()
            for code in [int(code) if code else 0 for code in match.group(1).split(";")]:
                if code == 0:
                    foreground = background = None
                elif 30 <= code <= 37 or 90 <= code <= 97:
                    foreground = code
                elif code == 39:
                    foreground = None
                elif 40 <= code <= 47 or 100 <= code <= 107:
                    background = code
                elif code == 49:
                    background = None
        for char in line[position:]:
            cells.append((char, foreground, background))
        screen.append(cells)
    return screen


def colours_of(cells, start, end):
    return {(fg, bg) for _, fg, bg in cells[start:end]}


# --- The pager ------------------------------------------------------------------

def test_help_in_80_by_25(terminal):
    term = terminal(80, 25)
    start_help(term, "/?")
    rows = term.wait_for(page_shown(0, 22, PROMPT), "the first page")
    assert rows[24].strip() == ""
    # Row 0 is a bright white on red bar 79 columns wide; the rest is grey on black.
    coloured = term.coloured_rows()
    assert colours_of(coloured[0], 0, 79) == {(97, 41)}
    assert colours_of(coloured[2], 0, 10) == {(37, 40)}

    term.keys("PageDown")
    term.wait_for(page_shown(23, 41, FOOTER), "the last page and the footer")
    coloured = term.coloured_rows()
    assert colours_of(coloured[19], 0, len(FOOTER)) == {(30, 47)}  # black on grey
    assert colours_of(coloured[19], len(FOOTER), len(FOOTER) + 5) == {(37, 40)}

    term.keys("PageUp")  # at the footer: again from line 42 - 19 - 23 = 0
    term.wait_for(page_shown(0, 22, PROMPT), "the first page again")

    term.keys("End")
    term.wait_for(page_shown(23, 41, FOOTER), "the last page after End")

    term.keys("Home")
    term.wait_for(page_shown(0, 22, PROMPT), "the first page after Home")

    term.keys("Escape")
    rows = term.wait_for(lambda rows: any(row == "exit=0" for row in rows), "the program to end")
    # The page stays on the screen (scrolled up by the shell's lines); the
    # prompt is wiped.
    top = rows.index(HELP_ROWS[2])
    assert [row.rstrip() for row in rows[top:top + 21]] == HELP_ROWS[2:23]
    assert PROMPT not in rows
    finish(term, 0)


def test_help_in_80_by_12(terminal):
    term = terminal(80, 12)
    start_help(term, "/?")
    term.wait_for(page_shown(0, 9, PROMPT), "the stop after line 9")
    for first in (10, 20, 30):
        term.keys("PageDown")
        term.wait_for(page_shown(first, first + 9, PROMPT), f"the stop after line {first + 9}")
    term.keys("PageDown")
    term.wait_for(page_shown(40, 41, FOOTER), "the footer below lines 40 and 41")
    term.keys("PageUp")  # at the footer: again from line 42 - 2 - 10 = 30
    term.wait_for(page_shown(30, 39, PROMPT), "lines 30 to 39")
    term.keys("Up")
    term.wait_for(page_shown(20, 29, PROMPT), "the page before, after Up")
    term.keys("Down")
    term.wait_for(page_shown(30, 39, PROMPT), "the next page, after Down")
    term.keys("Escape")
    finish(term, 0)


def test_other_keys_let_the_text_run_on(terminal):
    term = terminal(80, 12)
    start_help(term, "/?")
    term.wait_for(page_shown(0, 9, PROMPT), "the first page")
    term.keys("Left")
    # No clearing: the screen scrolls and line 9 is still in view above line 19.
    expected = HELP_ROWS[9:20] + [PROMPT]
    term.wait_for(lambda rows: [row.rstrip() for row in rows] == expected, "the text running on")
    term.keys("Escape")
    finish(term, 0)


@pytest.mark.parametrize("args", [["-h"], ["2019/12/25", "/?"]])
def test_other_ways_to_ask_for_help(terminal, args):
    term = terminal(80, 25)
    start_help(term, *args)
    term.wait_for(page_shown(0, 22, PROMPT), "the first page")
    term.keys("Escape")
    finish(term, 0)


def test_ctrl_c_at_a_page_stop_restores_the_terminal(terminal):
    term = terminal(80, 25)
    start_help(term, "/?")
    term.wait_for(page_shown(0, 22, PROMPT), "the first page")
    term.keys("C-c")
    # The shell drops the rest of a command line killed by Ctrl+C.
    term.wait_for(lambda rows: rows[-1] == "$", "the shell prompt")
    term.type("echo exit=$?")
    finish(term, 130)


# --- The usage banner ---------------------------------------------------------------

def test_usage_banner_colours(terminal):
    term = terminal(80, 25)
    term.type(f"{PROGRAM} 2040/01/01; echo exit=$?")
    rows = term.wait_for(lambda rows: "exit=0" in rows, "the usage lines")
    banner = next(i for i, row in enumerate(rows) if row.startswith("Zendal: v1.13 (Win32-mode) - "))
    assert rows[banner + 2] == "Syntax is: Zendal.exe [yyyy/mm/dd]|[yyyymmdd]"
    coloured = term.coloured_rows()
    banner_text = rows[banner].rstrip()
    assert colours_of(coloured[banner], 0, len(banner_text)) == {(97, 41)}  # bright white on red
    for offset in (2, 3, 4):
        text = rows[banner + offset]
        assert colours_of(coloured[banner + offset], 0, len(text)) == {(37, 40)}, text  # grey on black
    # The shell's prompt after the program is back in the terminal's own colours.
    prompt_row = rows.index("exit=0") + 1
    assert colours_of(coloured[prompt_row], 0, 1) == {(None, None)}
