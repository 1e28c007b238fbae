"""Console runs: the count box, the command words, the usage lines and the
self-test start-up lines, compared byte for byte under a faked clock."""
import re

import pytest

from zendal_run import crlf, run

# One zone without daylight saving, two with it (northern and southern).
ZONES = ["UTC", "Europe/Berlin", "Australia/Sydney"]
JULY_22 = "2019-07-22 12:00:00"

USAGE = (
    "Zendal: v1.13 (Win32-mode) - (c) 2026 The Zendal developers - /? for help \n\n"
    "Syntax is: Zendal.exe [yyyy/mm/dd]|[yyyymmdd]\n"
    "Valid date range is 2005/01/01 to 2035/12/12 (yyyy/mm/dd)\n"
    "You can also enter a month/date combination as \"mm/dd\" or \"mmdd\"\n"
)


def box(caption, text):
    return crlf(f"{caption}\n{text}\n")


@pytest.mark.parametrize("tz", ZONES)
@pytest.mark.parametrize("args, caption, text", [
    (["12/25"], "Days to 2019/12/25", "156 days to go"),
    (["1225"], "Days to 2019/12/25", "156 days to go"),
    (["2019-12-25"], "Days to 2019/12/25", "156 days to go"),
    (["20191225"], "Days to 2019/12/25", "156 days to go"),
    (["2019/12/25"], "Days to 2019/12/25", "156 days to go"),
    (["07/22"], "Days to 2020/7/22", "366 days to go"),
    (["7/23"], "Days to 2019/7/23", "1 days to go"),
    (["2019/04/31"], "Days to 2019/4/31", "-82 days to go"),
    (["2019/1/5"], "Days to 2019/1/5", "-198 days to go"),
    (["2035/12/31"], "Days to 2035/12/31", "6006 days to go"),
    (["date"], "Days to 2012/0/25", "0 days to go"),
    (["DATE"], "Days to 2012/0/25", "0 days to go"),
    (["time"], "Days to 2012/0/25", "-2766 days to go"),
    ([], "Days to 2019/12/25", "156 days to go"),
])
def test_count_box_on_22_july_2019(tz, args, caption, text):
    result = run(args, at=JULY_22, tz=tz)
    assert result.returncode == 0
    assert result.stdout == box(caption, text)


@pytest.mark.parametrize("tz", ZONES)
@pytest.mark.parametrize("at, text", [
    ("2019-12-25 08:00:00", "0 days to go"),
    ("2019-12-26 08:00:00", "-1 days to go"),
    ("2019-12-31 23:30:00", "-6 days to go"),
    ("2019-01-01 00:30:00", "358 days to go"),
    ("2019-03-31 12:00:00", "269 days to go"),  # the day Europe springs forward
    ("2019-10-27 01:30:00", "59 days to go"),   # the night Europe falls back
])
def test_no_argument_counts_to_christmas_of_the_current_year(tz, at, text):
    result = run([], at=at, tz=tz)
    assert result.returncode == 0
    assert result.stdout == box("Days to 2019/12/25", text)


@pytest.mark.parametrize("tz", ["UTC", "Europe/Berlin"])
def test_daylight_saving_change_between_start_and_target(tz):
    # From winter time to summer time and back: the count stays whole days.
    assert run(["2019/07/01"], at="2019-01-15 00:30:00", tz=tz).stdout == box("Days to 2019/7/1", "167 days to go")
    assert run(["2020/01/15"], at="2019-07-01 23:30:00", tz=tz).stdout == box("Days to 2020/1/15", "198 days to go")


def test_random_shows_a_number_under_the_default_caption():
    for _ in range(5):
        result = run(["random"], at=JULY_22)
        assert result.returncode == 0
        match = re.fullmatch(rb"Days to 2012/12/25\r\n(\d+) days to go\r\n", result.stdout)
        assert match, result.stdout
        assert 0 <= int(match.group(1)) <= 99998


@pytest.mark.parametrize("word", ["2040/01/01", "1/5", "13/45", "hello", "2019/12/25/1", "1/1/2019", "%s%n"])
def test_unusable_argument_prints_usage_and_what_was_entered(word):
    result = run([word], at=JULY_22)
    assert result.returncode == 0
    assert result.stdout == crlf(USAGE + f'You entered "{word}"\n')


def test_usage_redirected_has_no_escape_sequences():
    result = run(["2040/01/01"], at=JULY_22)
    assert b"\x1b" not in result.stdout


def test_dash_flags_are_rewritten_before_they_are_echoed():
    # '-q' is the quiet flag, rewritten to '/q'; as the command it is unusable.
    result = run(["-q"], at=JULY_22)
    assert result.stdout == crlf(USAGE + 'You entered "/q"\n')


@pytest.mark.parametrize("args, quiet", [(["testcgi"], False), (["TestCGI"], False),
                                         (["testcgi", "/q"], True), (["testcgi", "-Q"], True)])
def test_self_test_start_up_lines(tmp_path, args, quiet):
    result = run(args, at=JULY_22, cwd=tmp_path)
    assert result.returncode == 0
    folder = str(tmp_path) + "\\"
    start_up = crlf(f'* Running from "{folder}" *\n* Test-loading digits from "{folder}digits\\" *\n')
    if quiet:
        assert not result.stdout.startswith(b"* Running from")
    else:
        assert result.stdout.startswith(start_up)
