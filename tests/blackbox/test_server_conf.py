"""The server configuration snippets shipped in conf/ serve zendal as their
comments say.

Each server starts from a private main configuration that includes the
shipped snippet. lighttpd and nginx cannot move a snippet's absolute paths
under another root, so the snippet's text is included with only its paths
replaced: the program's path by a copy installed as a package installs it
(<prefix>/lib/cgi-bin/zendal, digits in <prefix>/share/zendal/digits), and
nginx's fcgiwrap socket by the harness's own. The private configurations
already load mod_alias, mod_cgi and mod_setenv (as Debian's does with
10-cgi.conf enabled), so the lighttpd snippet loads them a second time.
"""

import datetime
import os
import shutil

import pytest

from apache_server import _make_world_readable, build_dir
import cgi_servers
import strip_pictures as strips
from clock_expectations import Clock

SOURCE_DIR = os.environ.get("ZENDAL_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

SHIPPED_PROGRAM = "/usr/lib/cgi-bin/zendal"
SHIPPED_FCGIWRAP_SOCKET = "/run/fcgiwrap.socket"


def install_packaged_layout(prefix):
    """Copies the built program to <prefix>/lib/cgi-bin/zendal and its digits
    to <prefix>/share/zendal/digits; returns the program's path."""
    program = os.path.join(prefix, "lib", "cgi-bin", "zendal")
    os.makedirs(os.path.dirname(program))
    shutil.copyfile(os.path.join(build_dir(), "zendal"), program)
    shutil.copytree(os.path.join(build_dir(), "digits"),
                    os.path.join(prefix, "share", "zendal", "digits"))
    _make_world_readable(prefix)
    os.chmod(program, 0o755)
    return program


def snippet_with_paths(server_dir, replacements, destination):
    """Writes conf/<server_dir>/zendal.conf to destination with each shipped
    path replaced; every one of them must occur in the snippet."""
    with open(os.path.join(SOURCE_DIR, "conf", server_dir, "zendal.conf")) as shipped:
        text = shipped.read()
    for shipped_path, local_path in replacements.items():
        assert shipped_path in text, "conf/%s/zendal.conf names no %s" % (server_dir, shipped_path)
        text = text.replace(shipped_path, local_path)
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    with open(destination, "w") as snippet:
        snippet.write(text)
    return destination


def start_lighttpd(root, program):
    snippet = snippet_with_paths("lighttpd", {SHIPPED_PROGRAM: program},
                                 os.path.join(root, "conf", "conf-enabled", "50-zendal.conf"))
    return cgi_servers.LighttpdServer(root, {}, extra_config_files=[snippet])


def start_nginx(root, program):
    server = cgi_servers.NginxServer(root, {})
    snippet = snippet_with_paths(
        "nginx", {SHIPPED_PROGRAM: program, SHIPPED_FCGIWRAP_SOCKET: server.socket},
        os.path.join(root, "conf", "snippets", "zendal.conf"))
    server.server_config_files.append(snippet)
    return server


@pytest.fixture(scope="module", params=["lighttpd", "nginx"])
def snippet_server(request):
    """The server named by the parameter, configured by its shipped snippet."""
    root = cgi_servers.make_server_root(request.param + "-conf")
    try:
        program = install_packaged_layout(os.path.join(root, "usr"))
        make = {"lighttpd": start_lighttpd, "nginx": start_nginx}[request.param]
        server = make(root, program).start()
    except BaseException:
        shutil.rmtree(root, ignore_errors=True)
        raise
    with cgi_servers.checked_server(server):
        yield server


def assert_not_cached(answer, what):
    assert answer.headers.get_all("Cache-Control") == [cgi_servers.CACHE_CONTROL], \
        "%s: %r" % (what, answer.headers.items())


def test_count_answer_is_not_cached(snippet_server):
    target = datetime.date.today() + datetime.timedelta(days=1234)
    path = cgi_servers.PROGRAM + target.strftime("?%Y/%m/%d")
    clock = Clock()
    answer = snippet_server.get(path)
    clock.stop()
    assert answer.status == 200, "%s: %r\n%s" % (path, answer, snippet_server.logs_text())
    assert answer.content_type == "image/bmp", "%s: %r" % (path, answer)
    picture = strips.decode_bmp_answer(answer.body)
    pictures = strips.load_digit_pictures(os.path.join(build_dir(), "digits"))
    counts = [str((target - day).days) for day in clock.days()]
    shown = strips.read_strip(picture, pictures, alphabet=strips.DIGITS)
    assert shown in counts, "%s: the strip reads %r, expected one of %r" % (path, shown, counts)
    assert_not_cached(answer, path)


@pytest.mark.parametrize("query", ["", "?hello", "?random&unit=weeks"])
def test_every_answer_is_not_cached(snippet_server, query):
    answer = snippet_server.get(cgi_servers.PROGRAM + query)
    assert answer.status == 200, "%s: %r" % (query, answer)
    assert_not_cached(answer, query)



@pytest.fixture
def program_not_runnable(snippet_server):
    """The installed program without its execute bits, for one test."""
    program = os.path.join(snippet_server.root, "usr", "lib", "cgi-bin", "zendal")
    os.chmod(program, 0o644)
    try:
        yield
    finally:
        os.chmod(program, 0o755)


def test_error_answer_is_not_cached(snippet_server, program_not_runnable):
    """A passing fault (a program being replaced) must not stay in a cache."""
    answer = snippet_server.get(cgi_servers.PROGRAM + "?version")
    assert answer.status >= 400, answer
    assert_not_cached(answer, "error %d" % answer.status)
