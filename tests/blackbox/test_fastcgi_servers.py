"""The FastCGI configurations shipped in conf/ serve zendal as their comments
say: nginx with spawn-fcgi's processes, lighttpd and Apache's mod_fcgid
starting the processes themselves. Each answer equals the CGI answer of the
same installed program, written just before or just after (the date may turn
between them), and carries the same Cache-Control as the CGI snippets.

systemd cannot run here: its socket and service units are read and checked
for what socket activation needs and for their agreement with the nginx
snippet.
"""
import configparser
import os
import subprocess

import pytest

import fastcgi_servers
from fastcgi_client import FastCgiProcess
from packages import CACHE_CONTROL
from zendal_run import SOURCE_DIR, base_environment

SYSTEMD = SOURCE_DIR / "conf" / "systemd"

QUERIES = [
    "2035/12/31&unit=weeks",
    "2030/01/01&unit=months&style=blue",
    "2031/05/05&unit=years&style=amber",
    "2030/01/01&style=mono",
    "1225",                        # search queries: words from QUERY_STRING
    "12/25",
    "version",
    "version&style=mono",
    "date",
    "",                            # the help page
    "hello",
    "2040/01/01",                  # out of range: the help page
    "2035/12/31&style=nosuch",     # the image error page
    "time&style=nosuch",
]


def cgi_output(program, query):
    env = {**base_environment(), "SCRIPT_NAME": fastcgi_servers.PROGRAM_PATH, "QUERY_STRING": query}
    run = subprocess.run([program], env=env, cwd=os.path.dirname(program), stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return run.stdout


def split_cgi(output):
    header, body = output.split(b"\r\n\r\n", 1)
    name, value = header.decode("latin-1").split(":", 1)
    assert name.lower() == "content-type"
    return value.strip(), body


@pytest.fixture(scope="module", params=["nginx", "lighttpd", "apache"])
def fastcgi_server(request):
    server = fastcgi_servers.start_fastcgi_server(request.param)
    try:
        yield server
        server.stop()
        reports = server.crash_reports() if hasattr(server, "crash_reports") else server.sanitizer_reports()
        assert not reports, "crash reports in %s's logs:\n%s" % (request.param, server.logs_text())
    finally:
        fastcgi_servers.stop_fastcgi_server(server)


@pytest.mark.parametrize("query", QUERIES)
def test_answer_equals_the_cgi_answer_and_is_not_cached(fastcgi_server, query):
    path = fastcgi_servers.PROGRAM_PATH + ("?" + query if query else "")
    before = cgi_output(fastcgi_server.program, query)
    answer = fastcgi_server.get(path)
    after = cgi_output(fastcgi_server.program, query)
    assert answer.status == 200, "%s: %r\n%s" % (path, answer, fastcgi_server.logs_text())
    expected = [split_cgi(before), split_cgi(after)]
    assert (answer.content_type, answer.body) in expected, "%s: %r" % (path, answer)
    assert answer.headers.get_all("Cache-Control") == [CACHE_CONTROL], answer.headers.items()


def test_processes_stay_and_answer_many_requests(fastcgi_server):
    """The server keeps the program's processes: the same ones answer again."""
    for _ in range(20):
        assert fastcgi_server.get(fastcgi_servers.PROGRAM_PATH + "?version").status == 200
    first = sorted(fastcgi_server.program_pids())
    assert first, "no process of %s is running" % fastcgi_server.program
    for _ in range(20):
        assert fastcgi_server.get(fastcgi_servers.PROGRAM_PATH + "?version").status == 200
    assert set(first) >= set(fastcgi_server.program_pids())


def test_zendal_ini_beside_the_program_is_read(fastcgi_server):
    """Every server starts the program in its own folder, where zendal.ini
    is read for each request."""
    ini = os.path.join(os.path.dirname(fastcgi_server.program), "zendal.ini")
    path = fastcgi_servers.PROGRAM_PATH + "?hello"
    with_body = fastcgi_server.get(path).body
    try:
        with open(ini, "w") as settings:
            settings.write("[Config]\r\nCGIHelp=no\r\n")
        os.chmod(ini, 0o644)
        assert fastcgi_server.get(path).body == b"<html></html>"
    finally:
        os.unlink(ini)
    assert fastcgi_server.get(path).body == with_body != b"<html></html>"


def test_other_paths_are_not_the_program(fastcgi_server):
    assert fastcgi_server.get("/cgi-bin/other").status == 404


# --- systemd ---------------------------------------------------------------------------

def unit(name):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(SYSTEMD / name)
    return parser


def test_socket_unit_listens_where_the_nginx_snippet_passes():
    socket = unit("zendal-fastcgi.socket")
    assert socket["Socket"]["ListenStream"] == fastcgi_servers.NGINX_SOCKET
    assert "fastcgi_pass unix:%s;" % fastcgi_servers.NGINX_SOCKET in \
        open(fastcgi_servers.shipped_path("nginx")).read()
    # One process takes the connections itself: no process per connection.
    assert socket["Socket"]["Accept"] == "no"
    assert socket["Socket"]["SocketMode"] == "0660"
    assert socket["Install"]["WantedBy"] == "sockets.target"


def test_service_unit_hands_the_socket_as_standard_input():
    service = unit("zendal-fastcgi.service")
    section = service["Service"]
    assert section["ExecStart"] == fastcgi_servers.SHIPPED_PROGRAM
    assert section["StandardInput"] == "socket"
    # Standard output would otherwise inherit the socket.
    assert section["StandardOutput"] in ("journal", "null")
    assert section["StandardError"] in ("journal", "null")
    assert section["User"] != "root" and section["Group"] != "root"
    assert section["WorkingDirectory"] == fastcgi_servers.SHIPPED_CGI_DIR
    assert "zendal-fastcgi.socket" in service["Unit"]["Requires"].split()
    socket = unit("zendal-fastcgi.socket")
    assert (socket["Socket"]["SocketUser"], socket["Socket"]["SocketGroup"]) != ("root", "root")


def test_service_unit_runs_the_program_as_systemd_would(tmp_path):
    """The program started as the service says (its path, its working
    directory, the listening socket as standard input) answers as CGI."""
    program = fastcgi_servers.install_packaged_layout(str(tmp_path / "usr"))
    with FastCgiProcess(program, cwd=os.path.dirname(program), env=base_environment()) as process:
        for query in ("version", "", "2035/12/31&unit=weeks"):
            before = cgi_output(program, query)
            answer = process.request({"SCRIPT_NAME": fastcgi_servers.PROGRAM_PATH, "QUERY_STRING": query})
            assert answer.stdout in (before, cgi_output(program, query)), query
