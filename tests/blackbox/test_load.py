"""A bounded load test: many concurrent requests to zendal under Apache httpd.

Eight client threads send a fixed, seeded mix of requests to an Apache on
127.0.0.1: day counts in every unit and date form, every shipped style, the
version, the time, the date, random numbers, the help page (with and without
its body), a style folder that does not exist, and PNG answers of each strip
mixed in among them. Every answer is checked in
full against what its request must give, and every request must be answered:
the run passes only with "N of N correct answers". Apache's access log must
show each request once, answered with 200, and its error log nothing of a
sanitizer report, a crash or a program that wrote to standard error.

The run is bounded twice: by the number of requests (ZENDAL_LOAD_REQUESTS,
10000 by default, 1000 when ZENDAL_SANITIZED says the program is a sanitizer
build) and by a deadline, after which no new request is sent. Requests left
unsent count as lost.

Checking is cheap after the first answer of each kind: an answer that has
been decoded and compared pixel for pixel once is kept, and later answers
that are byte for byte the same need no decoding.
"""

import collections
import datetime
import os
import random
import threading
import time

from apache_server import SANITIZER_MARKERS, remove_server_root, start_zendal_server
import strip_pictures as strips
from clock_expectations import Clock, in_unit
from test_cgi import HELP_PAGE, HTML_HEADER

CLIENTS = 8
DEFAULT_REQUESTS = 10000
SANITIZED_REQUESTS = 1000
DEADLINE_SECONDS = 15 * 60
REQUEST_TIMEOUT = 60
MIX_SEED = 6

PROGRAM = "/cgi-bin/zendal"
NO_HELP_PROGRAM = "/cgi-nohelp/zendal"
VERSION_TEXT = "1.13"
MISSING_STYLE = "nosuchstyle"
UNITS = ("days", "weeks", "months", "years")
RANDOM_HIGHEST = 99998

HELP_BODY = HELP_PAGE[len(HTML_HEADER):]

# What each decoder accepts, for the reasons of failures.
FORMAT_NAMES = {strips.decode_bmp_answer: "24-bit BMP", strips.decode_png_answer: "PNG"}
EMPTY_HELP_BODY = b"<html></html>"

# Error log lines that tell of a fault in a CGI run: a sanitizer report, a
# crash, a program that wrote to standard error or answered without headers.
TROUBLE_MARKERS = SANITIZER_MARKERS + (
    "[cgid:", ":error]", ":crit]", ":alert]", ":emerg]",
    "Segmentation fault", "core dumped", "End of script output", "Premature end")


def request_count():
    text = os.environ.get("ZENDAL_LOAD_REQUESTS")
    if text:
        count = int(text)
        assert count > 0, "ZENDAL_LOAD_REQUESTS must be a positive number, not %r" % text
        return count
    return SANITIZED_REQUESTS if os.environ.get("ZENDAL_SANITIZED") else DEFAULT_REQUESTS


class Expectations:
    """The digit pictures of each style, the strips they join into, and the
    answer bodies already found right (shared by all client threads)."""

    def __init__(self, digit_folder, styles):
        self.digit_folder = digit_folder
        self.pictures = {"": strips.load_digit_pictures(digit_folder)}
        for style in styles:
            self.pictures[style] = strips.load_digit_pictures(os.path.join(digit_folder, style))
        self._strips = {}
        self._verified = {}
        self._lock = threading.Lock()

    def _strip_bytes(self, style, text):
        key = (style, text)
        with self._lock:
            found = self._strips.get(key)
        if found is None:
            strip = strips.joined_strip(text, self.pictures[style])
            found = (strip.size, strip.tobytes())
            with self._lock:
                self._strips[key] = found
        return found

    def check_strip(self, body, style, texts, decode=strips.decode_bmp_answer):
        """None when body is the strip of one of texts in style, in the file
        format decode reads (BMP unless told), else why not."""
        with self._lock:
            if any(self._verified.get((style, text, decode)) == body for text in texts):
                return None
        try:
            picture = decode(body)
        except (AssertionError, OSError) as error:
            return "no complete %s: %s" % (FORMAT_NAMES[decode], error)
        pixels = picture.tobytes()
        for text in texts:
            if self._strip_bytes(style, text) == (picture.size, pixels):
                with self._lock:
                    self._verified[(style, text, decode)] = body
                return None
        separator = next((c for c in "".join(texts) if c in strips.SEPARATORS), ":")
        read = strips.read_strip(picture, self.pictures[style], strips.DIGITS + separator)
        return "strip %dx%d reads %r, expected one of %r" % (
            picture.width, picture.height, read, texts)

    def read_number(self, body, style, decode=strips.decode_bmp_answer):
        """The number a strip of digit pictures shows, or a reason it shows none."""
        try:
            picture = decode(body)
        except (AssertionError, OSError) as error:
            return None, "no complete %s: %s" % (FORMAT_NAMES[decode], error)
        text = strips.read_strip(picture, self.pictures[style], alphabet=strips.DIGITS)
        if text is None:
            return None, "the %dx%d strip is no row of digit pictures" % picture.size
        return text, None


# --- the kinds of request and what each must answer ----------------------------

class Kind:
    """One request path and the check its answer must pass.

    check(answer, clock) gives None for a right answer, else the reason.
    """

    def __init__(self, group, path, content_type, check):
        self.group = group
        self.path = path
        self.content_type = content_type
        self.check_body = check

    def check(self, answer, clock):
        if answer.status != 200:
            return "status %d %s" % (answer.status, answer.reason)
        if answer.content_type != self.content_type:
            return "Content-Type %r, expected %r" % (answer.content_type, self.content_type)
        return self.check_body(answer, clock)


def style_query(style):
    return "&style=" + style if style else ""


def exact_body(expected):
    def check(answer, clock):
        body = answer.body
        if body == expected:
            return None
        at = next((n for n, (a, b) in enumerate(zip(body, expected)) if a != b),
                  min(len(body), len(expected)))
        return "%d bytes, expected %d; from byte %d: %r, expected %r" % (
            len(body), len(expected), at, body[at:at + 60], expected[at:at + 60])
    return check


def error_page(style, first_characters):
    """The image error pages for a missing first picture, one per character.
    The page names the picture from the digit folder on, never the server's
    folders."""
    pages = []
    for character in first_characters:
        name = "digits\\%s\\%s.bmp" % (style, character)
        pages.append(
            b"<center><b><p>Error: couldn't open BITMAP image \"" + name.encode("latin-1")
            + b"\"<br>\r\nEnsure you have 10 images (0.BMP to 9.BMP) installed in your "
            b"/CGI-BIN/DIGITS/ folder<br>")
    return pages


def missing_picture_check(first_characters):
    """The error page naming the first picture."""
    def check(answer, clock):
        for page in error_page(MISSING_STYLE, first_characters(clock)):
            if answer.body == page:
                return None
        return "error page %r" % answer.body[:300]
    return check


def request_kinds(expect, styles, today):
    """Every kind of request in the mix, grouped."""
    targets = [
        ("near", today + datetime.timedelta(days=40)),
        ("far", min(today + datetime.timedelta(days=1234), datetime.date(2035, 12, 31))),
        ("past", datetime.date(2005, 1, 1)),
    ]
    date_forms = ("%Y/%m/%d", "%Y%m%d", "%Y-%m-%d")
    all_styles = [""] + styles
    kinds = []

    def counts(target, unit):
        return lambda clock: [str(in_unit((target - day).days, unit)) for day in clock.days()]

    def strip_check(style, texts):
        return lambda answer, clock: expect.check_strip(answer.body, style, texts(clock))

    # Day counts: every target, unit and style; the date forms take turns.
    form_turn = 0
    for _, target in targets:
        for unit in UNITS:
            for style in all_styles:
                form = date_forms[form_turn % len(date_forms)]
                form_turn += 1
                unit_query = "" if unit == "days" and form_turn % 2 else "&unit=" + unit
                path = "%s?%s%s%s" % (PROGRAM, target.strftime(form), unit_query,
                                      style_query(style))
                kinds.append(Kind("count", path, "image/bmp",
                                  strip_check(style, counts(target, unit))))

    for style in all_styles:
        kinds.append(Kind("version", PROGRAM + "?version" + style_query(style), "image/bmp",
                          strip_check(style, lambda clock: [VERSION_TEXT])))
        kinds.append(Kind("time", PROGRAM + "?time" + style_query(style), "image/bmp",
                          strip_check(style, lambda clock: clock.times())))
        kinds.append(Kind("date", PROGRAM + "?date" + style_query(style), "image/bmp",
                          strip_check(style, lambda clock: [
                              day.strftime("%d/%m/%Y") for day in clock.days()])))

    def random_check(style, unit, decode=strips.decode_bmp_answer):
        highest = in_unit(RANDOM_HIGHEST, unit)

        def check(answer, clock):
            text, problem = expect.read_number(answer.body, style, decode)
            if problem:
                return problem
            if text != str(int(text)) or not 0 <= int(text) <= highest:
                return "random number %r, expected 0 to %d" % (text, highest)
            return None
        return check

    for unit in UNITS:
        for style in all_styles:
            path = "%s?random&unit=%s%s" % (PROGRAM, unit, style_query(style))
            kinds.append(Kind("random", path, "image/bmp", random_check(style, unit)))

    for query in ("", "?", "?hello", "?unit=weeks&2019/12/25", "?2040/01/01", "?style=blue"):
        kinds.append(Kind("help", PROGRAM + query, "text/html", exact_body(HELP_BODY)))
    kinds.append(Kind("help", NO_HELP_PROGRAM + "?hello", "text/html",
                      exact_body(EMPTY_HELP_BODY)))

    # A style folder that does not exist: the count and the time name their
    # first missing picture on the error page; the date and the version leave
    # missing pictures out, which leaves an empty picture answer.
    far = targets[1][1]
    kinds.append(Kind("missing style",
                      "%s?%s&style=%s" % (PROGRAM, far.strftime("%Y/%m/%d"), MISSING_STYLE),
                      "text/html", missing_picture_check(
                          lambda clock: [t[0] for t in counts(far, "days")(clock)])))
    kinds.append(Kind("missing style", "%s?time&style=%s" % (PROGRAM, MISSING_STYLE),
                      "text/html", missing_picture_check(
                          lambda clock: [t[0] for t in clock.times()])))
    # Date and version leave missing pictures out, and a strip left with
    # nothing names its first picture rather than answer an empty one.
    kinds.append(Kind("missing style", "%s?version&style=%s" % (PROGRAM, MISSING_STYLE),
                      "text/html", missing_picture_check(lambda clock: [VERSION_TEXT[0]])))
    kinds.append(Kind("missing style", "%s?date&style=%s" % (PROGRAM, MISSING_STYLE),
                      "text/html", missing_picture_check(
                          lambda clock: [day.strftime("%d")[0] for day in clock.days()])))

    # PNG answers: each strip in each style, the count in a unit that turns
    # with the style; the pages around them stay HTML, a strip with nothing
    # joined among them.
    png = strips.decode_png_answer
    for turn, style in enumerate(all_styles):
        unit = UNITS[turn % len(UNITS)]
        path = "%s?%s&unit=%s&format=png%s" % (PROGRAM, far.strftime("%Y/%m/%d"), unit, style_query(style))
        kinds.append(Kind("png", path, "image/png",
                          lambda answer, clock, style=style, unit=unit: expect.check_strip(
                              answer.body, style, counts(far, unit)(clock), png)))
        for word, texts in (("version", lambda clock: [VERSION_TEXT]),
                            ("time", lambda clock: clock.times()),
                            ("date", lambda clock: [day.strftime("%d/%m/%Y") for day in clock.days()])):
            path = "%s?%s&format=PNG%s" % (PROGRAM, word, style_query(style))
            kinds.append(Kind("png", path, "image/png",
                              lambda answer, clock, style=style, texts=texts: expect.check_strip(
                                  answer.body, style, texts(clock), png)))
        path = "%s?random&unit=%s&format=png%s" % (PROGRAM, unit, style_query(style))
        kinds.append(Kind("png", path, "image/png", random_check(style, unit, png)))
    kinds.append(Kind("png", PROGRAM + "?hello&format=png", "text/html", exact_body(HELP_BODY)))
    kinds.append(Kind("png", "%s?%s&style=%s&format=png" % (PROGRAM, far.strftime("%Y/%m/%d"), MISSING_STYLE),
                      "text/html", missing_picture_check(
                          lambda clock: [t[0] for t in counts(far, "days")(clock)])))
    kinds.append(Kind("png", "%s?version&style=%s&format=png" % (PROGRAM, MISSING_STYLE),
                      "text/html", missing_picture_check(lambda clock: [VERSION_TEXT[0]])))
    return kinds


# Share of the requests each group gets.
GROUP_WEIGHTS = {"count": 30, "version": 10, "time": 10, "date": 10, "random": 15,
                 "help": 15, "missing style": 10, "png": 20}


def request_plan(kinds, count):
    """count kinds in a seeded order: every kind once (when count allows),
    the rest drawn by group weight."""
    generator = random.Random(MIX_SEED)
    groups = collections.defaultdict(list)
    for kind in kinds:
        groups[kind.group].append(kind)
    names = sorted(groups)
    weights = [GROUP_WEIGHTS[name] for name in names]
    plan = list(kinds[:count])
    while len(plan) < count:
        group = generator.choices(names, weights)[0]
        plan.append(generator.choice(groups[group]))
    generator.shuffle(plan)
    return plan


# --- the run --------------------------------------------------------------------------

class LoadRun:
    """Sends the plan from CLIENTS threads until it is done or the deadline passes."""

    def __init__(self, server, plan, deadline):
        self.server = server
        self.plan = plan
        self.deadline = deadline
        self.next_index = 0
        self.sent = 0
        self.correct = collections.Counter()
        self.sent_by_group = collections.Counter()
        self.failures = []
        self.lock = threading.Lock()

    def _take(self):
        with self.lock:
            if self.next_index >= len(self.plan) or time.monotonic() >= self.deadline:
                return None
            kind = self.plan[self.next_index]
            self.next_index += 1
            self.sent += 1
            self.sent_by_group[kind.group] += 1
            return kind

    def _client(self):
        while True:
            kind = self._take()
            if kind is None:
                return
            clock = Clock()
            try:
                answer = self.server.get(kind.path, timeout=REQUEST_TIMEOUT)
                clock.stop()
                problem = kind.check(answer, clock)
            except Exception as error:  # a lost or broken answer is a failure like any other
                problem = "no answer: %s: %s" % (type(error).__name__, error)
            with self.lock:
                if problem is None:
                    self.correct[kind.group] += 1
                else:
                    self.failures.append("%s: %s" % (kind.path, problem))

    def run(self):
        threads = [threading.Thread(target=self._client, name="load-client-%d" % n)
                   for n in range(CLIENTS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()


def served_requests(server):
    """(lines, lines with status 200) of Apache's access log for the program."""
    lines = ok = 0
    try:
        with open(server.access_log, errors="replace") as log:
            for line in log:
                if " /cgi-" in line:
                    lines += 1
                    ok += '" 200 ' in line
    except OSError:
        pass
    return lines, ok


def trouble_lines(server):
    return [line for line in server.error_log_since(0).splitlines()
            if any(marker in line for marker in TROUBLE_MARKERS)]


def check_every_answer(load, count, seconds, server, title, setup, capsys):
    """Prints the run's summary line and asserts that all count answers were
    correct and that the server's access log shows each request once,
    answered with 200. Returns the summary line for further messages."""
    correct = sum(load.correct.values())
    groups = ", ".join("%s %d/%d" % (group, load.correct[group], load.sent_by_group[group])
                       for group in sorted(load.sent_by_group))
    summary = "%s: %d of %d correct answers (%d sent, %s) in %.1f s, %.1f requests/s; %s" % (
        title, correct, count, load.sent, setup, seconds,
        load.sent / seconds if seconds > 0 else 0.0, groups)
    with capsys.disabled():
        print("\n" + summary)

    details = "\n".join(load.failures[:20])
    assert correct == count, "%s\nunsent: %d\nfirst failures:\n%s" % (
        summary, count - load.sent, details)
    logged, logged_ok = served_requests(server)
    assert (logged, logged_ok) == (count, count), \
        "%s\naccess log: %d requests, %d answered 200" % (summary, logged, logged_ok)
    return summary


def test_load(capsys):
    count = request_count()
    # Two Apache children of eight threads: every client finds a free worker.
    server = start_zendal_server(max_workers=2 * CLIENTS)
    try:
        cgi_bin = server.cgi_folders["/cgi-bin/"]
        digit_folder = os.path.join(cgi_bin, "digits")
        styles = sorted(entry for entry in os.listdir(digit_folder)
                        if os.path.isdir(os.path.join(digit_folder, entry)))
        expect = Expectations(digit_folder, styles)
        kinds = request_kinds(expect, styles, datetime.date.today())
        plan = request_plan(kinds, count)

        started = time.monotonic()
        load = LoadRun(server, plan, started + DEADLINE_SECONDS)
        load.run()
        seconds = time.monotonic() - started
        server.stop()

        summary = check_every_answer(load, count, seconds, server, "load test",
                                     "%d clients, %d styles" % (CLIENTS, len(styles)), capsys)
        trouble = trouble_lines(server)
        assert not trouble, "%s\nApache's error log:\n%s" % (summary, "\n".join(trouble[:40]))
    finally:
        remove_server_root(server)
