"""zendal as a FastCGI process: started with a listening socket as standard
input, it answers request after request.

Every answer is compared byte for byte with the CGI answer of the same
program for the same request, both run under the same faked clock, and the
request's application status with the CGI run's exit code. One long-running
process then meets clients that go away, a 1 MB query, a thousand made-up
styles, failing requests and ten thousand mixed requests, and must still
answer right with its resident memory flat. SIGTERM lets the request at hand
finish. spawn-fcgi runs several processes on one socket for concurrent
clients.

Under a sanitizer build (ZENDAL_SANITIZED) or memcheck (ZENDAL_MEMCHECK) the
long loops are shorter and the memory figure is not checked: both hold on to
freed memory on purpose.
"""
import grp
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest
from PIL import Image

import strip_pictures as strips
from apache_server import _make_world_readable, _traversable_temp_parent, _worker_identity, install_program
from fastcgi_client import (FastCgiProcess, FCGI_KEEP_CONN, connect, exchange, read_answer,
                            request_bytes)
from test_cgi import HELP_PAGE, EMPTY_HELP_PAGE, HTML_HEADER, IMAGE_HEADER, image_error
from test_windows_build import big_digits
from zendal_run import BUILD_DIR, MEMCHECK, base_environment, program_command, run

JULY_22 = "2019-07-22 12:00:00"
SANITIZED = bool(os.environ.get("ZENDAL_SANITIZED"))
SHORTENED = SANITIZED or MEMCHECK
MADE_UP_STYLES = 100 if SHORTENED else 1000
MIXED_REQUESTS = 200 if SHORTENED else 10000
WARM_UP_REQUESTS = 50 if SHORTENED else 500
CONCURRENT_REQUESTS = 100 if SHORTENED else 800
RSS_GROWTH_LIMIT_KB = 1024
HANG_TIMEOUT = 600 if MEMCHECK else 60
MEGABYTE = 1 << 20

STYLES = sorted(p.name for p in (BUILD_DIR / "digits").iterdir() if p.is_dir())
UNITS = ("days", "weeks", "months", "years")


def style_query(style):
    return "&style=" + style if style else ""


# (query, words): the words are those Apache passes for a search query (no
# '='); a FastCGI request has only its QUERY_STRING, from which the program
# builds them.
ANSWER_TABLE = [
    *[("2019/12/25&unit=%s%s" % (unit, style_query(style)), [])
      for unit in UNITS for style in [""] + STYLES],
    ("2020/07/22&unit=years&style=mono", []),
    ("2019/01/05&unit=weeks", []),            # a past date: 0
    ("12/25&un=weeks", []),                   # an option's name by a prefix
    ("2019/12/25", ["2019/12/25"]),
    ("20191225", ["20191225"]),
    ("1225", ["1225"]),
    ("12/25", ["12/25"]),
    ("date", ["date"]),
    ("date&style=blue", []),
    ("version", ["version"]),
    ("VERSION&unit=weeks", []),
    *[("version&style=%s" % style, []) for style in STYLES],
    ("", []),                                 # the help page
    ("hello", ["hello"]),
    ("12%2F25", ["12/25"]),
    ("random+x", ["random", "x"]),
    ("+", ["", ""]),
    ("unit=weeks&2019/12/25", []),
    ("2040/01/01", ["2040/01/01"]),           # out of range
    ("13/45&x", []),
    ("99999999", ["99999999"]),
    ("2019/12/25&style=nosuch", []),          # the image error page
    ("time&style=nosuch", []),
    ("version&style=nosuch", []),             # missing pictures left out
    ("2019/12/25&style=..%2F..%2Fnosuch", []),
    ("2019/12/25&style=big", []),             # the size-limit page, status 255
    ("date&style=big", []),
]


def params(query):
    return {"SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": query,
            "REQUEST_METHOD": "GET", "GATEWAY_INTERFACE": "CGI/1.1"}


LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def environment(at=JULY_22):
    """The environment of a FastCGI process whose clock starts at at and runs
    on. libfaketime is preloaded directly: the faketime command would run
    the program as a child of its own, out of reach of the signals a
    process manager sends."""
    assert os.path.exists(LIBFAKETIME), "libfaketime is needed (Debian package faketime)"
    env = base_environment()
    env["LD_PRELOAD"] = LIBFAKETIME
    env["FAKETIME"] = "@" + at
    # libfaketime is loaded ahead of AddressSanitizer's runtime.
    options = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (options + ":" if options else "") + "verify_asan_link_order=0"
    return env


def install(folder):
    """The program with the built digits and a style whose pictures are too
    big to join (the size-limit page) in folder, readable by everyone."""
    program = install_program(str(BUILD_DIR), str(folder))
    big_digits(Path(folder) / "digits" / "big")
    _make_world_readable(str(folder))
    return Path(program)


def cgi(program, query, words=(), at=JULY_22, cwd=None):
    return run(list(words), at=at, program=program, cwd=cwd or program.parent,
               env={"SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": query})


def start(program, cwd=None, at=JULY_22, **options):
    return FastCgiProcess(program, cwd=cwd or program.parent, env=environment(at),
                          command=program_command(program), **options)


def assert_same_answer(answer, expected, what):
    """answer (FastCGI) against expected (a CGI run)."""
    assert answer is not None, what
    assert answer.protocol_status == 0, what
    assert answer.stderr == b"", "%s: %r" % (what, answer.stderr[:500])
    assert answer.stdout == expected.stdout, "%s: %r\nexpected %r" % (
        what, answer.stdout[:300], expected.stdout[:300])
    assert answer.app_status == expected.returncode, what


def connections(pid):
    """How many connections the process holds: sockets other than its
    standard input (the listening socket)."""
    count = 0
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, name))
        except OSError:
            continue
        count += int(name) > 2 and target.startswith("socket:")
    return count


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def wait_until(condition, what, timeout=HANG_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "timed out waiting: " + what
        time.sleep(0.01)


@pytest.fixture(scope="module")
def installed():
    folder = tempfile.mkdtemp(prefix="zendal-fcgi-", dir=_traversable_temp_parent())
    os.chmod(folder, 0o755)
    try:
        yield install(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="module")
def expected(installed):
    """The CGI answer of each request of the table, run when first asked for."""
    answers = {}

    def answer(query, words=()):
        key = (query, tuple(words))
        if key not in answers:
            answers[key] = cgi(installed, query, words)
        return answers[key]
    return answer


@pytest.fixture(scope="module")
def served(installed, expected):
    """One FastCGI process for the whole module: the table's answers, then
    every hardship of the resilience tests."""
    process = start(installed)
    try:
        yield process
    finally:
        code, _, err = process.stop()
        assert code == 0, err.decode(errors="replace")[-3000:]


def assert_still_answers(served, expected):
    assert served.process.poll() is None, "the FastCGI process ended"
    for query in ("version", "2019/12/25&unit=weeks&style=blue", "hello"):
        assert_same_answer(served.request(params(query)), expected(query), query)


# --- the same answers as CGI -------------------------------------------------------

@pytest.mark.parametrize("query, words", ANSWER_TABLE)
def test_answer_equals_the_cgi_answer(served, expected, query, words):
    assert_same_answer(served.request(params(query)), expected(query, words), query)


def test_size_limit_page_has_the_status_255(served, expected):
    answer = served.request(params("2019/12/25&style=big"))
    assert answer.app_status == 255
    assert answer.stdout.startswith(HTML_HEADER)


def test_a_replaced_style_shows_at_once(tmp_path):
    """Pictures are kept between requests, but each use compares them with
    their files: a style whose pictures change answers with the new ones."""
    folder = tmp_path / "site"
    program = install(folder)
    style = folder / "digits" / "changing"
    shutil.copytree(folder / "digits" / "blue", style)
    query = "2019/12/25&unit=weeks&style=changing"   # 22 weeks: 2.bmp
    with start(program) as process:
        assert_same_answer(process.request(params(query)), cgi(program, query), "first pictures")
        for name in ("2.bmp", "separator.bmp"):
            shutil.copyfile(folder / "digits" / "mono" / name, style / name)
        replaced = cgi(program, query)
        assert_same_answer(process.request(params(query)), replaced, "replaced pictures")
        assert replaced.stdout != cgi(program, "2019/12/25&unit=weeks&style=blue").stdout
        # A picture that goes away is missing at once, too.
        (style / "2.bmp").unlink()
        assert_same_answer(process.request(params(query)), cgi(program, query), "removed picture")


def test_kept_pictures_that_cannot_be_joined_answer_as_in_cgi(tmp_path):
    """A picture of another height is read once and kept, and each strip
    treats it as the CGI program does: count and date name it, the version
    leaves it out; from the kept picture as from the file."""
    folder = tmp_path / "site"
    program = install(folder)
    style = folder / "digits" / "odd"
    shutil.copytree(folder / "digits" / "blue", style)
    with Image.open(style / "7.bmp") as seven:
        Image.new("RGB", (seven.width, seven.height + 3), (1, 2, 3)).save(style / "7.bmp")
    # 22/07/2019 has it after other pictures; 1.13 and 22 weeks do not.
    queries = ["date&style=odd", "version&style=odd", "2019/12/25&unit=weeks&style=odd", "1225&style=odd"]
    with start(program) as process:
        for turn in range(2):
            for query in queries:
                expected = cgi(program, query)
                assert_same_answer(process.request(params(query)), expected, "%s, turn %d" % (query, turn))
    assert cgi(program, queries[0]).stdout == image_error("digits\\odd\\7.bmp")
    assert cgi(program, queries[1]).stdout.startswith(IMAGE_HEADER)


def test_pictures_given_back_by_the_size_limit_are_read_again(served, expected):
    """The size-limit page gives its pictures back; the next requests that
    use them still get whole strips."""
    for query in ("2019/12/25&style=big", "2019/12/25&unit=weeks&style=big", "version&style=big"):
        served.request(params(query))
        for again in ("2019/12/25&unit=weeks", "version", "2019/12/25&unit=weeks&style=blue"):
            assert_same_answer(served.request(params(again)), expected(again), again)


@pytest.mark.parametrize("style", [""] + STYLES)
@pytest.mark.parametrize("unit", UNITS)
def test_random_is_a_number_in_range(served, installed, unit, style):
    answer = served.request(params("random&unit=%s%s" % (unit, style_query(style))))
    assert answer.app_status == 0
    assert answer.stdout.startswith(IMAGE_HEADER)
    picture = strips.decode_bmp_answer(answer.stdout[len(IMAGE_HEADER):])
    pictures = strips.load_digit_pictures(os.path.join(installed.parent, "digits", style))
    text = strips.read_strip(picture, pictures, alphabet=strips.DIGITS)
    assert text is not None and text == str(int(text))
    assert int(text) <= {"days": 99998, "weeks": 99998 // 7, "months": 99998 * 48 // 1461,
                         "years": 99998 // 365}[unit]


@pytest.mark.parametrize("style", ["", "amber"])
def test_time_strip_equals_the_cgi_answer_of_that_second(installed, style):
    """A fresh process's faked clock starts at noon and runs on; the answer
    must be the CGI answer of one of the seconds that passed."""
    started = time.monotonic()
    with start(installed) as process:
        answer = process.request(params("time" + style_query(style)))
    elapsed = int(time.monotonic() - started) + 1
    candidates = [cgi(installed, "time" + style_query(style),
                      at="2019-07-22 12:%02d:%02d" % divmod(second, 60)).stdout
                  for second in range(elapsed + 1)]
    assert answer.app_status == 0
    assert answer.stdout in candidates


@pytest.mark.parametrize("ini, page", [
    ("[Config]\nCGIHelp=no\n", EMPTY_HELP_PAGE),
    ("[config]\r\ncgihelp=FALSE\r\n", EMPTY_HELP_PAGE),
    ("[Config]\nCGIHelp=yes\n", HELP_PAGE),
    ("[Other]\nCGIHelp=no\n", HELP_PAGE),
])
def test_help_switch_in_zendal_ini_of_the_working_directory(installed, tmp_path, ini, page):
    (tmp_path / "zendal.ini").write_bytes(ini.encode())
    with start(installed, cwd=tmp_path) as process:
        answer = process.request(params("hello"))
    expected = cgi(installed, "hello", cwd=tmp_path)
    assert expected.stdout == page
    assert_same_answer(answer, expected, ini)


def test_zendal_ini_is_read_for_every_request(installed, tmp_path):
    ini = tmp_path / "zendal.ini"
    with start(installed, cwd=tmp_path) as process:
        for text, page in [("[Config]\nCGIHelp=no\n", EMPTY_HELP_PAGE),
                           ("[Config]\nCGIHelp=yes\n", HELP_PAGE),
                           (None, HELP_PAGE),
                           ("[Config]\nCGIHelp=no\n", EMPTY_HELP_PAGE)]:
            if text is None:
                ini.unlink()
            else:
                ini.write_text(text)
            assert process.request(params("")).stdout == page, text


def test_unreadable_ini_gives_the_help_page_with_its_body(tmp_path):
    """As root the process runs as nobody, for whom a file of mode 000 is
    unreadable; the page must come at once, not after waiting for the file."""
    folder = tempfile.mkdtemp(prefix="zendal-fcgi-ini-", dir=_traversable_temp_parent())
    try:
        os.chmod(folder, 0o755)
        program = install(os.path.join(folder, "cgi-bin"))
        ini = Path(folder) / "cgi-bin" / "zendal.ini"
        ini.write_text("[Config]\nCGIHelp=no\n")
        os.chmod(ini, 0)
        options = {}
        if os.geteuid() == 0:
            user, group = _worker_identity()
            options = {"user": pwd.getpwnam(user).pw_uid, "group": grp.getgrnam(group).gr_gid,
                       "extra_groups": []}
        with start(program, **options) as process:
            for query in ("", "hello"):
                answer = process.request(params(query), timeout=HANG_TIMEOUT)
                assert answer.stdout == HELP_PAGE
                assert answer.app_status == 0
            assert process.request(params("version")).stdout.startswith(IMAGE_HEADER)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# --- one long-running process ---------------------------------------------------------

def send_half_and_close(address, query):
    whole = request_bytes(params(query))
    with connect(address) as connection:
        connection.sendall(whole[:len(whole) // 2])


def send_all_and_close(address, query):
    with connect(address) as connection:
        connection.sendall(request_bytes(params(query)))


def read_some_and_close(address, query):
    assert exchange(address, params(query), stop_after=40) is None


@pytest.mark.parametrize("client", [send_half_and_close, send_all_and_close, read_some_and_close],
                         ids=["before its request is complete", "after sending its request",
                              "in the middle of the answer"])
@pytest.mark.parametrize("query", ["2019/12/25&unit=days&style=amber", "", "2019/12/25&style=big"])
def test_client_that_goes_away(served, expected, client, query):
    for _ in range(20):
        client(served.address, query)
    assert_still_answers(served, expected)


@pytest.mark.parametrize("query, answered_as", [
    ("a" * MEGABYTE, "hello"),
    ("2019/12/25&unit=weeks&pad=" + "x" * MEGABYTE, "2019/12/25&unit=weeks"),
    ("version" + "&unit=weeks" * (MEGABYTE // 11), "version&unit=weeks"),
    ("12/25&" + "%41" * (MEGABYTE // 3), "12/25"),
    ("2019/12/25&style=" + "a" * MEGABYTE, None),   # an overlong style: a missing picture
])
def test_one_megabyte_query_string(served, expected, query, answered_as):
    """Sent straight to the socket: web servers refuse such a URI, and a CGI
    environment cannot carry it."""
    answer = served.request(params(query), timeout=HANG_TIMEOUT)
    if answered_as is None:
        assert answer.app_status == 0
        assert answer.stdout.startswith(
            HTML_HEADER + b"<center><b><p>Error: couldn't open BITMAP image")
    else:
        assert_same_answer(answer, expected(answered_as), answered_as)
    assert_still_answers(served, expected)


def made_up_style(n):
    return ["made-up-%d" % n, "x%d/y" % n, "%%2E%%2E/z%d" % n, "s%d.bmp" % n][n % 4]


def test_made_up_styles(served, expected):
    for n in range(MADE_UP_STYLES):
        style = made_up_style(n)
        answer = served.request(params("2019/12/25&style=" + style))
        shown = style.replace("%2E%2E", "").replace("/", "\\")  # ".." pieces are dropped
        assert answer.stdout == image_error("digits\\%s\\1.bmp" % shown), style
        if n < 8:
            assert_same_answer(answer, expected("2019/12/25&style=" + style), style)
    assert_still_answers(served, expected)


@pytest.mark.parametrize("query", ["2019/12/25&style=big", "2040/01/01", "99999999", "2019/13/45",
                                   "0000/00/00", "2019/12/25&unit=weeks&style=nosuch"])
def test_no_failing_request_ends_the_process(served, expected, query):
    for _ in range(5):
        assert_same_answer(served.request(params(query)), expected(query), query)
    assert_still_answers(served, expected)


def mixed_requests(count):
    """count (query, check) pairs from every kind of request; check is the
    expected CGI answer's query, or None where only the answer's kind is
    fixed (random, time)."""
    kinds = [(query, query) for query, words in ANSWER_TABLE if not words]
    kinds += [("random&unit=weeks", None), ("time&style=blue", None), ("time", None)]
    kinds += [("2019/12/25&style=" + made_up_style(n), "2019/12/25&style=" + made_up_style(n))
              for n in range(4)]
    return [kinds[n % len(kinds)] for n in range(count)]


def run_mixed(served, expected, count):
    for n, (query, check) in enumerate(mixed_requests(count)):
        if n % 500 == 250:
            read_some_and_close(served.address, query)
            continue
        answer = served.request(params(query))
        if check is None:
            assert answer.app_status == 0 and answer.stdout.startswith(IMAGE_HEADER), query
        else:
            want = expected(check)
            assert answer.stdout == want.stdout and answer.app_status == want.returncode, query


def test_resident_memory_stays_flat_over_mixed_requests(served, expected):
    run_mixed(served, expected, WARM_UP_REQUESTS)
    before = resident_kb(served.process.pid)
    run_mixed(served, expected, MIXED_REQUESTS)
    after = resident_kb(served.process.pid)
    print("\nFastCGI resident memory: %d kB before, %d kB after %d mixed requests" % (
        before, after, MIXED_REQUESTS))
    assert_still_answers(served, expected)
    if SHORTENED:
        pytest.skip("a sanitizer or memcheck holds on to freed memory: %d mixed requests "
                    "answered, memory not judged" % MIXED_REQUESTS)
    assert after - before <= RSS_GROWTH_LIMIT_KB, "VmRSS %d kB -> %d kB" % (before, after)


# --- SIGTERM ---------------------------------------------------------------------------

def test_sigterm_while_idle_ends_the_process_with_0(installed, expected):
    process = start(installed)
    try:
        assert_same_answer(process.request(params("version")), expected("version"), "version")
        process.process.send_signal(signal.SIGTERM)
        assert process.process.wait(timeout=HANG_TIMEOUT) == 0
    finally:
        process.stop()


def test_sigterm_during_a_request_lets_it_finish(installed, expected):
    """The request is held half sent until the signal is in; its answer must
    still arrive whole, then the process ends with 0."""
    query = "2019/12/25&unit=weeks&style=mono"
    process = start(installed)
    try:
        pid = process.process.pid
        assert_same_answer(process.request(params("version")), expected("version"), "version")
        whole = request_bytes(params(query))
        with connect(process.address, timeout=HANG_TIMEOUT) as connection:
            connection.sendall(whole[:len(whole) // 2])
            wait_until(lambda: connections(pid) == 1, "the connection to be accepted")
            process.process.send_signal(signal.SIGTERM)
            connection.sendall(whole[len(whole) // 2:])
            answer = read_answer(connection)
        assert_same_answer(answer, expected(query), query)
        assert process.process.wait(timeout=HANG_TIMEOUT) == 0
    finally:
        process.stop()


def test_sigterm_while_a_kept_connection_idles(installed, expected):
    """A server that keeps its connection (FCGI_KEEP_CONN) gets its requests
    answered one after another on it; a SIGTERM between them ends the process."""
    process = start(installed)
    try:
        with connect(process.address, timeout=HANG_TIMEOUT) as connection:
            for request_id, query in enumerate(["version", "2019/12/25", "hello"], start=1):
                connection.sendall(request_bytes(params(query), request_id, FCGI_KEEP_CONN))
                assert_same_answer(read_answer(connection), expected(query), query)
            process.process.send_signal(signal.SIGTERM)
            assert process.process.wait(timeout=HANG_TIMEOUT) == 0
    finally:
        process.stop()


# --- several processes on one socket ------------------------------------------------------

class SpawnedProcesses:
    """spawn-fcgi's children: count processes of zendal sharing one socket."""

    def __init__(self, program, count):
        spawn = shutil.which("spawn-fcgi")
        if spawn is None:
            pytest.skip("spawn-fcgi is not installed (Debian package spawn-fcgi)")
        self.folder = tempfile.mkdtemp(prefix="zendal-spawn-")
        self.address = os.path.join(self.folder, "socket")
        pid_file = os.path.join(self.folder, "pids")
        started = subprocess.run(
            [spawn, "-s", self.address, "-F", str(count), "-P", pid_file, "-d", str(program.parent),
             "--", *program_command(program)],
            env=environment(), stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=HANG_TIMEOUT)
        assert started.returncode == 0, started.stdout + started.stderr
        with open(pid_file) as pids:
            self.pids = [int(line) for line in pids.read().split()]
        assert len(self.pids) == count, self.pids

    def alive(self):
        return [pid for pid in self.pids if os.path.exists("/proc/%d" % pid)
                and open("/proc/%d/stat" % pid).read().split()[2] != "Z"]

    def stop(self):
        for pid in self.alive():
            os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not self.alive(), "the spawned processes to end")
        shutil.rmtree(self.folder, ignore_errors=True)


@pytest.fixture
def spawned(installed):
    processes = SpawnedProcesses(installed, 3)
    try:
        yield processes
    finally:
        processes.stop()


def test_concurrent_clients_on_several_processes(spawned, expected):
    plan = mixed_requests(CONCURRENT_REQUESTS)
    for _, check in plan:
        if check is not None:
            expected(check)
    failures = []
    answered = []
    lock = threading.Lock()
    next_index = [0]

    def client():
        while True:
            with lock:
                if next_index[0] >= len(plan):
                    return
                query, check = plan[next_index[0]]
                next_index[0] += 1
            try:
                answer = exchange(spawned.address, params(query), timeout=HANG_TIMEOUT)
                if check is None:
                    right = answer.app_status == 0 and answer.stdout.startswith(IMAGE_HEADER)
                else:
                    want = expected(check)
                    right = answer.stdout == want.stdout and answer.app_status == want.returncode
            except OSError as error:
                right = False
                query += " (%s)" % error
            with lock:
                (answered if right else failures).append(query)

    threads = [threading.Thread(target=client) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures, "%d of %d wrong: %s" % (len(failures), len(plan), failures[:10])
    assert len(answered) == len(plan)
    assert sorted(spawned.alive()) == sorted(spawned.pids)


def test_a_busy_process_leaves_the_others_answering(spawned, expected):
    """Two of three processes are each held by a request that is half sent:
    the third answers everyone else, and the held requests are answered
    whole once they are complete."""
    held_query = "2019/12/25&unit=months&style=amber"
    whole = request_bytes(params(held_query))
    held = []
    try:
        for count in (1, 2):
            connection = connect(spawned.address, timeout=HANG_TIMEOUT)
            held.append(connection)
            connection.sendall(whole[:len(whole) // 2])
            wait_until(lambda: sum(map(connections, spawned.pids)) == count,
                       "a process to take held request %d" % count)
        for query in ("version", "2019/12/25&unit=weeks", "", "2019/12/25&style=big") * 5:
            assert_same_answer(exchange(spawned.address, params(query), timeout=HANG_TIMEOUT),
                               expected(query), query)
        for connection in held:
            connection.sendall(whole[len(whole) // 2:])
            assert_same_answer(read_answer(connection), expected(held_query), held_query)
    finally:
        for connection in held:
            connection.close()
