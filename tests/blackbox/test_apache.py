"""zendal as a CGI program under a real Apache httpd on 127.0.0.1.

Every request goes through Apache: the status line, the Content-Type that
Apache makes of the program's header, and the body as the client receives
it. Pictures are decoded with Pillow and compared pixel for pixel with the
digit pictures joined side by side. The clock cannot be faked through
Apache, so expected counts, times and dates are worked out from the test's
own clock, read just before and just after each request.

Apache hands a query without "=" to the program as command-line words as
well as in QUERY_STRING ("?time"), and a query with "=" only in QUERY_STRING
("?time&unit=days"); the tables below send both kinds.
"""

import datetime
import os
import re

import pytest

from apache_server import build_dir, zendal_server  # noqa: F401
import strip_pictures as strips
from clock_expectations import Clock, in_unit

PROGRAM = "/cgi-bin/zendal"
NO_HELP_PROGRAM = "/cgi-nohelp/zendal"

STYLE = "teststyle"
NESTED_STYLE = "teststyle/dark"
VERSION_TEXT = "1.13"


# --- expected values from the test's own clock --------------------------------

def target_date(today):
    """A target 1234 days ahead, kept inside the years the program accepts."""
    return min(today + datetime.timedelta(days=1234), datetime.date(2035, 12, 31))


# --- fixtures -------------------------------------------------------------------

@pytest.fixture(scope="module")
def installed_digits(zendal_server):
    """Digit folders of the installed copy, each with its pictures.

    Besides the shipped digits: a style folder of 24-bit pictures, a nested
    style of 8-bit palette pictures, and a decoy folder named like the style
    beside digits/ (a style that climbed out of the digit folder would find
    it).
    """
    cgi_bin = os.path.join(zendal_server.root, "cgi-bin")
    digits = os.path.join(cgi_bin, "digits")
    shipped = strips.load_digit_pictures(digits)
    folders = {
        STYLE: (os.path.join(digits, STYLE), lambda v: 255 - v, "RGB"),
        NESTED_STYLE: (os.path.join(digits, STYLE, "dark"), lambda v: v // 2, "P"),
        "decoy": (os.path.join(cgi_bin, STYLE), lambda v: (v + 85) % 256, "RGB"),
    }
    pictures = {"": shipped}
    for name, (folder, change, mode) in folders.items():
        strips.save_pictures(strips.derived_pictures(shipped, change), folder, mode)
        os.chmod(folder, 0o755)
        for entry in os.listdir(folder):
            path = os.path.join(folder, entry)
            os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
        # Compare with what is on disk: a palette file may round colours.
        pictures[name] = strips.load_digit_pictures(folder)
    os.chmod(os.path.join(digits, STYLE), 0o755)
    return pictures


@pytest.fixture(autouse=True)
def no_sanitizer_reports(zendal_server):
    """A sanitizer build's reports land in Apache's error log; none may."""
    start = zendal_server.error_log_size()
    yield
    assert not zendal_server.sanitizer_reports(start), \
        "sanitizer reports in the error log:\n" + zendal_server.error_log_since(start)


# --- helpers ---------------------------------------------------------------------

def fetch(server, path, **options):
    clock = Clock()
    answer = server.get(path, **options)
    clock.stop()
    assert answer.status == 200, "%s: %r\n%s" % (path, answer, server.logs_text())
    return answer, clock


def fetch_picture(server, path, **options):
    answer, clock = fetch(server, path, **options)
    assert answer.content_type == "image/bmp", "%s: %r" % (path, answer)
    return strips.decode_bmp_answer(answer.body), clock


def assert_strip_is_one_of(picture, texts, pictures, what):
    """picture must be the joined pictures of one of texts."""
    for text in texts:
        if strips.same_pixels(picture, strips.joined_strip(text, pictures)):
            return text
    read = strips.read_strip(picture, pictures, alphabet=strips.DIGITS + ":")
    raise AssertionError("%s: the strip (%dx%d) reads %r, expected one of %r" % (
        what, picture.width, picture.height, read, texts))


# --- the day count, in each unit, by each route ---------------------------------

COUNT_CASES = [
    # (query made from the target date d, unit shown)
    pytest.param("{d:%Y/%m/%d}", "days", id="date-alone-as-argument"),
    pytest.param("{d:%Y%m%d}", "days", id="yyyymmdd-alone-as-argument"),
    pytest.param("{d:%Y/%m/%d}&unit=days", "days", id="date-unit-days"),
    pytest.param("{d:%Y/%m/%d}&unit=weeks", "weeks", id="date-unit-weeks"),
    pytest.param("{d:%Y-%m-%d}&unit=MONTHS", "months", id="date-unit-months"),
    pytest.param("{d:%Y/%m/%d}&unit=years", "years", id="date-unit-years"),
    pytest.param("{d:%Y/%m/%d}&unit=fortnights", "days", id="date-unknown-unit"),
]


def expected_counts(target, clock, unit):
    """The strip texts a count may show: one per local date seen around the request."""
    return [str(in_unit((target - day).days, unit)) for day in clock.days()]


@pytest.mark.parametrize("query, unit", COUNT_CASES)
def test_day_count_strip(zendal_server, installed_digits, query, unit):
    target = target_date(datetime.date.today())
    picture, clock = fetch_picture(zendal_server, PROGRAM + "?" + query.format(d=target))
    expected = expected_counts(target, clock, unit)
    assert_strip_is_one_of(picture, expected, installed_digits[""], query)


def test_past_date_is_drawn_as_zero(zendal_server, installed_digits):
    picture, _ = fetch_picture(zendal_server, PROGRAM + "?2005/01/01")
    assert_strip_is_one_of(picture, ["0"], installed_digits[""], "2005/01/01")


# --- styles -----------------------------------------------------------------------

STYLE_CASES = [
    pytest.param("style=" + STYLE, STYLE, id="style"),
    pytest.param("style=" + NESTED_STYLE, NESTED_STYLE, id="nested-style"),
    pytest.param("style=teststyle%2Fdark", NESTED_STYLE, id="encoded-slash"),
    pytest.param("Style=teststyle/dark/", NESTED_STYLE, id="trailing-slash"),
    # Climbing out of the digit folder is cleaned away: the decoy beside
    # digits/ is never used.
    pytest.param("style=../" + STYLE, STYLE, id="parent-folder-removed"),
    pytest.param("style=%2e%2e%2f" + STYLE, STYLE, id="encoded-parent-removed"),
    pytest.param("style=./" + STYLE + "/./dark", NESTED_STYLE, id="dot-folders-removed"),
    # An empty style means the shipped pictures.
    pytest.param("style=", "", id="empty-style"),
    pytest.param("style=..", "", id="dots-only"),
]


@pytest.mark.parametrize("style_query, style", STYLE_CASES)
def test_count_in_a_style(zendal_server, installed_digits, style_query, style):
    target = target_date(datetime.date.today())
    query = "%s&%s" % (target.strftime("%Y/%m/%d"), style_query)
    picture, clock = fetch_picture(zendal_server, PROGRAM + "?" + query)
    expected = expected_counts(target, clock, "days")
    assert_strip_is_one_of(picture, expected, installed_digits[style], query)


def test_shipped_style_folders(zendal_server, installed_digits):
    """Every style folder shipped with the digits draws from its own pictures."""
    shipped = os.path.join(build_dir(), "digits")
    styles = sorted(e for e in os.listdir(shipped)
                    if os.path.isdir(os.path.join(shipped, e)))
    if not styles:
        pytest.skip("no style folders are shipped with the digits")
    for style in styles:
        pictures = strips.load_digit_pictures(os.path.join(shipped, style))
        picture, _ = fetch_picture(zendal_server, PROGRAM + "?version&style=" + style)
        assert_strip_is_one_of(picture, [VERSION_TEXT], pictures, style)


# --- version, random, time, date: by each route -------------------------------------

@pytest.mark.parametrize("query, http_version", [
    ("version", 11),
    ("version", 10),
    ("version&unit=weeks", 11),
    ("VERSION&style=" + STYLE, 11),
])
def test_version_strip(zendal_server, installed_digits, query, http_version):
    picture, _ = fetch_picture(zendal_server, PROGRAM + "?" + query, http_version=http_version)
    pictures = installed_digits[STYLE if "style=" in query else ""]
    assert_strip_is_one_of(picture, [VERSION_TEXT], pictures, query)


@pytest.mark.parametrize("query, highest", [
    ("random", 99998),
    ("random&unit=days", 99998),
    ("Random&unit=weeks", 99998 // 7),
    ("random&unit=years", 99998 // 365),
])
def test_random_strip(zendal_server, installed_digits, query, highest):
    picture, _ = fetch_picture(zendal_server, PROGRAM + "?" + query)
    text = strips.read_strip(picture, installed_digits[""], alphabet=strips.DIGITS)
    assert text is not None, "%s: the strip is no row of digit pictures" % query
    assert text == str(int(text)), "%s: leading zeros in %r" % (query, text)
    assert 0 <= int(text) <= highest, "%s: %s out of range" % (query, text)


@pytest.mark.parametrize("query", ["time", "time&unit=weeks", "TIME&x=1"])
def test_time_strip(zendal_server, installed_digits, query):
    picture, clock = fetch_picture(zendal_server, PROGRAM + "?" + query)
    assert_strip_is_one_of(picture, clock.times(), installed_digits[""], query)


def test_time_strip_in_a_style(zendal_server, installed_digits):
    query = "time&style=" + NESTED_STYLE
    picture, clock = fetch_picture(zendal_server, PROGRAM + "?" + query)
    assert_strip_is_one_of(picture, clock.times(), installed_digits[NESTED_STYLE], query)


@pytest.mark.parametrize("query", ["date", "date&unit=years", "Date&style="])
def test_date_strip(zendal_server, installed_digits, query):
    picture, clock = fetch_picture(zendal_server, PROGRAM + "?" + query)
    expected = [day.strftime("%d/%m/%Y") for day in clock.days()]
    assert_strip_is_one_of(picture, expected, installed_digits[""], query)


# --- the HTML help page ---------------------------------------------------------------

BANNER = object()
SITE_LINK = object()

# The help body line by line; each line ends in CR LF except the last.
HELP_LINES = [
    '<html><head><title>Zendal: Help</title></head><body>'
    '<table bgcolor="#000000" bordercolor="#808080"><td>',
    '<font face="Arial">',
    '<span style="background-color: rgb(0,0,255); color: rgb(255,255,255)">',
    BANNER,
    '<font color="#C0C0C0">',
    "Syntax is: /cgi-bin/Zendal.exe?yyyy/mm/dd<br>",
    "Syntax is: /cgi-bin/Zendal.exe?yyyymmdd<br>",
    "Syntax is: /cgi-bin/Zendal.exe?mmdd<br>",
    "Syntax is: /cgi-bin/Zendal.exe?mm/dd<br>",
    "Syntax is: /cgi-bin/Zendal.exe?mm/dd&option=value<br>",
    "Syntax is: /cgi-bin/Zendal.exe?date&option=value<br>",
    "Syntax is: /cgi-bin/Zendal.exe?time&option=value<br>",
    "Syntax is: /cgi-bin/Zendal.exe?random&option=value<br>",
    "Syntax is: /cgi-bin/Zendal.exe?version<br>",
    "<br>Use Zendal /? in a Windows console for more help and information<br>",
    SITE_LINK,
    "Valid range is 2005/01/01 to 2035/12/12 (yyyy/mm/dd)<br>",
    'You can also enter a month/date combination as "mm/dd" or "mmdd"<br>',
    "<br></font></td></table></body></html>",
]


def help_page_pattern():
    """The whole help body; only the banner's notice and the web address
    are the program's own choice."""
    patterns = []
    for line in HELP_LINES:
        if line is BANNER:
            patterns.append(re.escape("<b>Zendal: v1.13 (CGI-mode) - ") + r"[^\r\n]*"
                            + re.escape("&nbsp<br><br></span></b>"))
        elif line is SITE_LINK:
            patterns.append(re.escape('Or visit <a href="') + r'(?P<site>[^"<>\r\n]+)'
                            + re.escape('">') + r"(?P=site)" + re.escape("</a><br><br>"))
        else:
            patterns.append(re.escape(line))
    return re.compile("\r\n".join(patterns))


HELP_QUERIES = [
    pytest.param("", id="no-query"),
    pytest.param("?", id="empty-query"),
    pytest.param("?style=blue", id="one-named-item"),
    pytest.param("?unit=weeks&2019/12/25", id="date-not-first"),
    pytest.param("?hello", id="unknown-word-as-argument"),
    pytest.param("?hello&unit=weeks", id="unknown-word"),
    pytest.param("?2040/01/01", id="year-out-of-range"),
    pytest.param("?2019/13/01&unit=days", id="month-out-of-range"),
]


@pytest.mark.parametrize("query", HELP_QUERIES)
def test_help_page(zendal_server, query):
    answer, _ = fetch(zendal_server, PROGRAM + query)
    assert answer.content_type == "text/html", answer
    body = answer.body.decode("latin-1")
    assert help_page_pattern().fullmatch(body), "%s: help page differs:\n%s" % (query, body)


@pytest.mark.parametrize("query", ["", "?style=blue", "?hello"])
def test_help_page_switched_off_by_ini(zendal_server, query):
    answer, _ = fetch(zendal_server, NO_HELP_PROGRAM + query)
    assert answer.content_type == "text/html", answer
    assert answer.body == b"<html></html>"


def test_ini_switch_leaves_pictures_alone(zendal_server, installed_digits):
    picture, _ = fetch_picture(zendal_server, NO_HELP_PROGRAM + "?version")
    assert_strip_is_one_of(picture, [VERSION_TEXT], installed_digits[""], "version")


# --- a style folder that does not exist --------------------------------------------------

ERROR_PAGE = re.compile(
    re.escape("<center><b><p>Error: couldn't open BITMAP image \"")
    + r'(?P<name>[^"\r\n]*)'
    + re.escape("\"<br>\r\nEnsure you have 10 images (0.BMP to 9.BMP) installed in "
                "your /CGI-BIN/DIGITS/ folder<br>"))


@pytest.mark.parametrize("style_query, shown_style", [
    pytest.param("style=nosuchstyle", "nosuchstyle", id="missing-folder"),
    pytest.param("style=no+such%20style", "no such style", id="decoded-blanks"),
    # Markup in the style reaches the page only as escaped text.
    pytest.param('style=%3Cb%3Ex%22%26y', "&lt;b&gt;x&quot;&amp;y", id="markup-escaped"),
    pytest.param("style=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
                 "&lt;script&gt;alert(1)&lt;\\script&gt;", id="script-escaped"),
])
def test_missing_style_page(zendal_server, style_query, shown_style):
    today = datetime.date.today()
    target = target_date(today)
    query = "%s&%s" % (target.strftime("%Y/%m/%d"), style_query)
    answer, clock = fetch(zendal_server, PROGRAM + "?" + query)
    assert answer.content_type == "text/html", answer
    body = answer.body.decode("latin-1")
    match = ERROR_PAGE.fullmatch(body)
    assert match, "%s: error page differs:\n%r" % (query, body)
    name = match.group("name")
    first_digits = {str((target - day).days)[0] for day in clock.days()}
    # The name starts at the digit folder: the server's folders stay hidden.
    expected = ["digits\\%s\\%s.bmp" % (shown_style, d) for d in first_digits]
    assert name in expected, "%s: picture name %r, expected one of %r" % (query, name, expected)
    assert "<script" not in body and "<b>x" not in body


# --- the plain page beside the program ----------------------------------------------

def test_document_root_page(zendal_server):
    answer, _ = fetch(zendal_server, "/")
    assert answer.content_type == "text/html"
    assert b"Zendal test site" in answer.body
