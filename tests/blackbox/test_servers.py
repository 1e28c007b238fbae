"""zendal under lighttpd, nginx with fcgiwrap and busybox httpd answers as it
does under Apache httpd.

Apache hands a query without "=" to the program as command-line words; the
other servers pass none, and the program makes the words from QUERY_STRING
itself. Every request below goes to Apache and to the other server, and the
answer bodies must be the same byte for byte (Apache's answers are checked in
full by test_apache.py).

The clock cannot be faked through a server, so an answer that shows the time
or a count may change between two requests. Apache is asked just before and
just after the other server: the other server's answer must equal one of the
two, and when Apache's two answers differ and the other's matches neither,
the clock moved too far and the three requests are sent again. Random
answers cannot be compared; both must be a random strip drawn from the
right pictures.
"""

import functools
import os

import pytest

from apache_server import build_dir, zendal_server  # noqa: F401
import cgi_servers
import strip_pictures as strips
from clock_expectations import in_unit

APACHE_PROGRAM = "/cgi-bin/zendal"
APACHE_NO_HELP_PROGRAM = "/cgi-nohelp/zendal"

ATTEMPTS = 3
RANDOM_HIGHEST = 99998


@pytest.fixture(scope="module", params=sorted(cgi_servers.SERVER_CLASSES))
def other_server(request):
    """One of the other servers, running for the tests of its name; when they
    are done, its logs must tell of no crash and no sanitizer finding."""
    with cgi_servers.checked_server(cgi_servers.start_zendal_server(request.param)) as server:
        yield server


@pytest.fixture(autouse=True)
def no_crash_reports(other_server):
    start = other_server.log_sizes()
    yield
    reports = other_server.crash_reports(start)
    assert not reports, "crash reports in %s's logs:\n%s" % (
        other_server.name, "\n".join(reports))


@functools.lru_cache(maxsize=None)
def digit_pictures(style):
    return strips.load_digit_pictures(os.path.join(build_dir(), "digits", style))


# --- helpers --------------------------------------------------------------------

def fetch(server, path):
    answer = server.get(path)
    assert answer.status == 200, "%s %s: %r\n%s" % (
        getattr(server, "name", "apache"), path, answer, server.logs_text())
    return answer


def describe(answer):
    if answer.content_type == "text/html":
        return "%s:\n%s" % (answer.content_type, answer.body.decode("latin-1"))
    return "%s, %d bytes: %r" % (answer.content_type, len(answer.body), answer.body[:64])


def assert_same_answer(apache, apache_program, other, other_program, query):
    """other's answer equals Apache's, taken just before or just after it.

    Apache gets the query as the other server passes it to the program: a
    server that rewrites a query (lighttpd decodes some encodings) gives the
    program what Apache would give it for the rewritten one.
    """
    apache_path = apache_program + other.passed_query(query)
    other_path = other_program + query
    for _ in range(ATTEMPTS):
        before = fetch(apache, apache_path)
        answer = fetch(other, other_path)
        after = fetch(apache, apache_path)
        for expected in (before, after):
            if answer.body == expected.body:
                assert answer.content_type == expected.content_type, other_path
                return
        if before.body == after.body:
            break
    raise AssertionError("%s %s answers\n%s\nApache answers\n%s" % (
        other.name, other_path, describe(answer), describe(after)))


def assert_random_strip(answer, style, unit, what):
    assert answer.content_type == "image/bmp", "%s: %s" % (what, describe(answer))
    picture = strips.decode_bmp_answer(answer.body)
    text = strips.read_strip(picture, digit_pictures(style), alphabet=strips.DIGITS)
    assert text is not None, "%s: the strip is no row of %r digit pictures" % (what, style)
    assert text == str(int(text)), "%s: leading zeros in %r" % (what, text)
    highest = in_unit(RANDOM_HIGHEST, unit)
    assert 0 <= int(text) <= highest, "%s: %s out of 0..%d" % (what, text, highest)


# --- the help page's examples, with and without options ---------------------------

EXAMPLES = ["2019/12/25", "20191225", "1225", "12/25", "date", "time", "version"]
OPTIONS = ["", "&unit=weeks", "&style=blue", "&unit=months&style=blue"]


@pytest.mark.parametrize("options", OPTIONS, ids=lambda o: o.lstrip("&") or "alone")
@pytest.mark.parametrize("example", EXAMPLES)
def test_example_answers_as_under_apache(zendal_server, other_server, example, options):
    query = "?" + example + options
    assert_same_answer(zendal_server, APACHE_PROGRAM, other_server, cgi_servers.PROGRAM, query)


@pytest.mark.parametrize("query, style, unit", [
    ("random", "", "days"),
    ("random&unit=weeks", "", "weeks"),
    ("random&style=blue", "blue", "days"),
    ("random&unit=months&style=blue", "blue", "months"),
])
def test_random_answers_as_under_apache(zendal_server, other_server, query, style, unit):
    """Both servers' answers are random strips of the style's pictures."""
    assert_random_strip(fetch(zendal_server, APACHE_PROGRAM + "?" + query), style, unit,
                        "Apache ?" + query)
    assert_random_strip(fetch(other_server, cgi_servers.PROGRAM + "?" + query), style, unit,
                        "%s ?%s" % (other_server.name, query))


# --- the help page, percent-encoding and '+' ------------------------------------------

QUERIES = [
    pytest.param("", id="no-query"),
    pytest.param("?", id="empty-query"),
    pytest.param("?style=blue", id="named-item-only"),
    pytest.param("?hello", id="unknown-word"),
    pytest.param("?hello&unit=weeks", id="unknown-word-with-option"),
    pytest.param("?2040/01/01", id="year-out-of-range"),
    # Encoded words are decoded before the program reads them.
    pytest.param("?12%2F25", id="encoded-slash"),
    pytest.param("?12%2f25&unit=weeks", id="encoded-slash-with-option"),
    pytest.param("?%31%32%32%35", id="encoded-digits"),
    pytest.param("?%76ersion", id="encoded-letter"),
    pytest.param("?2019%2F12%2F25+x", id="encoded-then-second-word"),
    # '+' separates words, '%2B' is a '+' inside one.
    pytest.param("?version+x", id="plus-second-word"),
    pytest.param("?random+x", id="plus-after-random"),
    pytest.param("?Random+unit%3Dyears", id="plus-encoded-option"),
    pytest.param("?12/25+", id="plus-empty-second-word"),
    pytest.param("?+version", id="plus-empty-first-word"),
    pytest.param("?2019+12+25", id="plus-between-fields"),
    pytest.param("?time%2Bx", id="encoded-plus"),
    pytest.param("?12%20%2025", id="encoded-blanks"),
    pytest.param("?12/25&style=bl%75e", id="encoded-option-value"),
    pytest.param("?%zz", id="bad-encoding"),
    # The error page names the picture from digits\ on, wherever the
    # server installed the program.
    pytest.param("?12/25&style=nosuchstyle", id="missing-style"),
    pytest.param("?time&style=no+such%2Fstyle", id="missing-style-encoded"),
    pytest.param("?version%", id="cut-encoding"),
]


@pytest.mark.parametrize("query", QUERIES)
def test_query_answers_as_under_apache(zendal_server, other_server, query):
    assert_same_answer(zendal_server, APACHE_PROGRAM, other_server, cgi_servers.PROGRAM, query)


# --- the working directory: zendal.ini is read from there ------------------------------

@pytest.mark.parametrize("query", ["", "?hello", "?version"])
def test_ini_beside_program_as_under_apache(zendal_server, other_server, query):
    assert_same_answer(zendal_server, APACHE_NO_HELP_PROGRAM,
                       other_server, cgi_servers.NO_HELP_PROGRAM, query)
