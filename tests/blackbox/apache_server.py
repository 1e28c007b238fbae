"""Debian's Apache httpd on a loopback port, serving an installed copy of zendal.

The server runs from a configuration of its own in a fresh temporary folder
(nothing of /etc/apache2 is read) and listens on 127.0.0.1 only:

    <root>/conf/httpd.conf   the whole configuration, written here
    <root>/htdocs/           DocumentRoot, with a plain index.html
    <root>/cgi-bin/          ScriptAlias /cgi-bin/: zendal and its digits/
    <root>/cgi-nohelp/       ScriptAlias /cgi-nohelp/: the same, plus a
                             zendal.ini that turns the help page's body off
    <root>/run/, <root>/logs/

Apache starts the CGI program with the script's folder as working directory,
which is where zendal looks for its zendal.ini.

Use from a test module:

    from apache_server import zendal_server       # module-scoped fixture

    def test_x(zendal_server):
        answer = zendal_server.get("/cgi-bin/zendal?version")

or, outside fixtures (a load test, a script):

    server = start_zendal_server()
    try: ... server.base_url ...
    finally: server.stop()

The module skips the calling test (pytest.skip) when the apache2 package is
not installed. Apache refuses to run its workers as root, so when the tests
run as root the workers and CGI programs run as nobody/nogroup; the server
folder and everything in it is made readable by them.
"""

import atexit
import contextlib
import grp
import http.client
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

APACHE_MODULE_DIR = "/usr/lib/apache2/modules"
APACHE_BINARIES = ("/usr/sbin/apache2", "/usr/sbin/httpd")

# Modules the configuration loads; mod_unixd, mod_log_config and mod_so are
# built into Debian's binary.
_MODULES = (
    ("mpm_event_module", "mod_mpm_event.so"),
    ("authz_core_module", "mod_authz_core.so"),
    ("mime_module", "mod_mime.so"),
    ("dir_module", "mod_dir.so"),
    ("alias_module", "mod_alias.so"),
    ("env_module", "mod_env.so"),
    ("cgid_module", "mod_cgid.so"),
)

# Variables that reach the CGI program when the test process has them: the
# time zone decides the program's local date and time, the sanitizer options
# how a sanitizer build reports.
_PASSED_VARIABLES = ("TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")

# Words that a sanitizer build writes to standard error (which Apache puts
# into the error log) when it finds a fault.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                     "runtime error:", "SUMMARY: AddressSanitizer",
                     "SUMMARY: UndefinedBehaviorSanitizer")

STARTUP_TIMEOUT = 30.0
STOP_TIMEOUT = 20.0

NO_HELP_INI = "[Config]\r\nCGIHelp=no\r\n"

INDEX_PAGE = ("<!DOCTYPE html>\n<html><head><title>Zendal test site</title></head>\n"
              "<body><p>Zendal test site</p></body></html>\n")


def find_apache():
    """Path of the Apache binary with the CGI module beside it, or None."""
    if not os.path.isfile(os.path.join(APACHE_MODULE_DIR, "mod_cgid.so")):
        return None
    for path in APACHE_BINARIES:
        if os.access(path, os.X_OK):
            return path
    found = shutil.which("apache2")
    return found


def require_apache():
    """The Apache binary's path; skips the calling test when it is absent."""
    path = find_apache()
    if path is None:
        pytest.skip("Apache httpd is not installed (Debian package apache2: "
                    "/usr/sbin/apache2 and " + APACHE_MODULE_DIR + "/mod_cgid.so)")
    return path


def build_dir():
    """The build folder that holds zendal and digits/ (ZENDAL_BUILD_DIR)."""
    folder = os.environ.get("ZENDAL_BUILD_DIR")
    if not folder:
        here = os.path.dirname(os.path.abspath(__file__))
        folder = os.path.join(here, "..", "..", "build")
    return os.path.abspath(folder)


def free_loopback_port():
    """A TCP port on 127.0.0.1 that nothing listens on at the moment."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_on_free_port(server, launch, attempts):
    """Calls launch(port), which raises RuntimeError when the server did not
    come up, with a fresh free port for each of up to attempts tries: another
    process may take a port between choosing and binding it. A server given
    its own port gets one try. Sets server.port, has server.stop() run at
    exit and returns the server."""
    last_error = None
    for _ in range(attempts):
        port = server.port if server.port else free_loopback_port()
        try:
            launch(port)
        except RuntimeError as error:
            last_error = error
            if server.port:
                break
            continue
        server.port = port
        atexit.register(server.stop)
        return server
    raise last_error


def _worker_identity():
    """User and group names for Apache's workers.

    As root Apache must switch to an unprivileged user; otherwise it keeps
    running as the caller and the names only have to exist.
    """
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        try:
            group = grp.getgrnam("nogroup").gr_name
        except KeyError:
            group = grp.getgrgid(user.pw_gid).gr_name
        return user.pw_name, group
    return pwd.getpwuid(os.geteuid()).pw_name, grp.getgrgid(os.getegid()).gr_name


def _traversable_temp_parent():
    """A folder for the server root whose ancestors all let others pass."""
    candidate = os.path.realpath(tempfile.gettempdir())
    folder = candidate
    while True:
        if not os.stat(folder).st_mode & 0o001:
            return "/tmp"
        parent = os.path.dirname(folder)
        if parent == folder:
            return candidate
        folder = parent


def _make_world_readable(top):
    """Folders 0755, files 0644 (0755 when already executable)."""
    for folder, subfolders, files in os.walk(top):
        os.chmod(folder, 0o755)
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            mode = 0o755 if os.stat(path).st_mode & 0o111 else 0o644
            os.chmod(path, mode)


def install_program(source_build_dir, cgi_dir, ini_text=None):
    """Copies zendal and its digits/ folder into cgi_dir (created if needed).

    With ini_text, a zendal.ini holding it is written beside the program.
    Returns the installed program's path.
    """
    program = os.path.join(source_build_dir, "zendal")
    if not os.path.isfile(program):
        raise FileNotFoundError("no built program at " + program)
    os.makedirs(cgi_dir, exist_ok=True)
    installed = os.path.join(cgi_dir, "zendal")
    shutil.copyfile(program, installed)
    os.chmod(installed, 0o755)
    digits = os.path.join(source_build_dir, "digits")
    if os.path.isdir(digits):
        shutil.copytree(digits, os.path.join(cgi_dir, "digits"), dirs_exist_ok=True)
    if ini_text is not None:
        with open(os.path.join(cgi_dir, "zendal.ini"), "w", newline="") as ini:
            ini.write(ini_text)
    _make_world_readable(cgi_dir)
    return installed


class Answer:
    """One HTTP answer: status, headers (case-insensitive lookup), body bytes."""

    def __init__(self, status, reason, headers, body):
        self.status = status
        self.reason = reason
        self.headers = headers
        self.body = body

    def header(self, name):
        return self.headers.get(name)

    @property
    def content_type(self):
        """The Content-Type value with surrounding blanks removed, or None."""
        value = self.headers.get("Content-Type")
        return None if value is None else value.strip()

    def __repr__(self):
        return "<Answer %d %s, %s, %d bytes: %r>" % (
            self.status, self.reason, self.content_type, len(self.body), self.body[:200])


def loopback_request(port, path, method="GET", http_version=11, timeout=30):
    """Sends one request to the server on 127.0.0.1:port; returns an Answer.

    http.client talks to 127.0.0.1 directly, so no proxy setting of the
    environment is involved.
    """
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    if http_version == 10:
        connection._http_vsn = 10
        connection._http_vsn_str = "HTTP/1.0"
    try:
        connection.request(method, path, headers={"Connection": "close"})
        response = connection.getresponse()
        body = response.read()
        return Answer(response.status, response.reason, response.headers, body)
    finally:
        connection.close()


class ApacheServer:
    """An Apache httpd of its own, started by start() and ended by stop()."""

    def __init__(self, root, cgi_folders, port=None, max_workers=16):
        """root: an existing, empty folder for the server's files.

        cgi_folders: mapping of URL prefix (e.g. "/cgi-bin/") to a folder whose
        files Apache runs as CGI programs.
        """
        self.root = root
        self.cgi_folders = dict(cgi_folders)
        self.port = port
        self.max_workers = max_workers
        self.document_root = os.path.join(root, "htdocs")
        self.error_log = os.path.join(root, "logs", "error.log")
        self.access_log = os.path.join(root, "logs", "access.log")
        self.config_file = os.path.join(root, "conf", "httpd.conf")
        self.process = None
        self._console = None

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.port

    def url(self, path):
        return self.base_url + path

    def _config_text(self, apache_port):
        run = os.path.join(self.root, "run")
        user, group = _worker_identity()
        workers = max(1, int(self.max_workers))
        lines = [
            "# Written by the zendal test harness; nothing else is read.",
            'ServerRoot "%s"' % self.root,
            "ServerName 127.0.0.1",
            "Listen 127.0.0.1:%d" % apache_port,
            'PidFile "%s/httpd.pid"' % run,
            'DefaultRuntimeDir "%s"' % run,
            'Mutex "file:%s" default' % run,
            'ScoreBoardFile "%s/scoreboard"' % run,
            'ErrorLog "%s"' % self.error_log,
            "LogLevel warn",
            'LogFormat "%h \\"%r\\" %>s %b" plain',
            'CustomLog "%s" plain' % self.access_log,
        ]
        lines += ['LoadModule %s "%s/%s"' % (name, APACHE_MODULE_DIR, so)
                  for name, so in _MODULES]
        lines += [
            "User %s" % user,
            "Group %s" % group,
            "StartServers 1",
            "ServerLimit %d" % max(1, (workers + 7) // 8),
            "ThreadsPerChild 8",
            "ThreadLimit 8",
            "MaxRequestWorkers %d" % (max(1, (workers + 7) // 8) * 8),
            "MinSpareThreads 1",
            "MaxSpareThreads %d" % (max(1, (workers + 7) // 8) * 8),
            "Timeout 30",
            "KeepAlive Off",
            "HostnameLookups Off",
            "UseCanonicalName Off",
            "ServerTokens Prod",
            'ScriptSock "%s/cgid.sock"' % run,
            'TypesConfig "%s/conf/mime.types"' % self.root,
            "AddType text/html .html",
            "AddType image/bmp .bmp",
            "DirectoryIndex index.html",
            'DocumentRoot "%s"' % self.document_root,
            "<Directory />",
            "    AllowOverride None",
            "    Require all denied",
            "</Directory>",
            '<Directory "%s">' % self.document_root,
            "    Options None",
            "    Require all granted",
            "</Directory>",
        ]
        for prefix, folder in self.cgi_folders.items():
            lines += [
                'ScriptAlias %s "%s/"' % (prefix, folder.rstrip("/")),
                '<Directory "%s">' % folder.rstrip("/"),
                "    Options None",
                "    Require all granted",
                "</Directory>",
            ]
        lines += ["PassEnv %s" % name for name in _PASSED_VARIABLES if name in os.environ]
        return "\n".join(lines) + "\n"

    def _prepare_folders(self):
        for sub in ("conf", "run", "logs", "htdocs"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        with open(os.path.join(self.root, "conf", "mime.types"), "w") as types:
            types.write("# types come from AddType in httpd.conf\n")
        index = os.path.join(self.document_root, "index.html")
        if not os.path.exists(index):
            self.add_page("index.html", INDEX_PAGE)

    def add_page(self, name, text):
        """Puts a file into the DocumentRoot; returns its URL path."""
        path = os.path.join(self.document_root, name)
        with open(path, "w", encoding="utf-8") as page:
            page.write(text)
        os.chmod(path, 0o644)
        return "/" + name

    def start(self, attempts=3):
        apache = require_apache()
        self._prepare_folders()

        def launch(port):
            with open(self.config_file, "w") as conf:
                conf.write(self._config_text(port))
            _make_world_readable(self.root)
            self._launch(apache, port)

        return start_on_free_port(self, launch, attempts)

    def _launch(self, apache, port):
        check = subprocess.run([apache, "-t", "-f", self.config_file, "-d", self.root],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if check.returncode != 0:
            raise RuntimeError("Apache refused its configuration %s:\n%s%s" % (
                self.config_file, check.stdout, check.stderr))
        console_path = os.path.join(self.root, "logs", "console.log")
        self._console = open(console_path, "ab")
        self.process = subprocess.Popen(
            [apache, "-f", self.config_file, "-d", self.root, "-DFOREGROUND"],
            stdin=subprocess.DEVNULL, stdout=self._console, stderr=subprocess.STDOUT,
            start_new_session=True)
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                break
            if self._accepts(port):
                return
            time.sleep(0.05)
        self._end_process()
        raise RuntimeError("Apache did not start on port %d:\n%s" % (port, self.logs_text()))

    @staticmethod
    def _accepts(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False

    def _end_process(self):
        process, self.process = self.process, None
        if process is not None and process.poll() is None:
            # The parent ends its children and the CGI daemon on SIGTERM.
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=STOP_TIMEOUT)
        if process is not None:
            # Children that outlived the parent are in its process group.
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(process.pid, 0)
                os.killpg(process.pid, signal.SIGKILL)
        if self._console is not None:
            self._console.close()
            self._console = None

    def stop(self):
        """Ends the server; safe to call more than once."""
        self._end_process()

    def logs_text(self):
        """The server's console output and error log, for failure messages."""
        parts = []
        for path in (os.path.join(self.root, "logs", "console.log"), self.error_log):
            if os.path.exists(path):
                with open(path, "r", errors="replace") as log:
                    parts.append("--- %s\n%s" % (path, log.read()[-8000:]))
        return "\n".join(parts)

    def error_log_size(self):
        try:
            return os.path.getsize(self.error_log)
        except OSError:
            return 0

    def error_log_since(self, offset):
        try:
            with open(self.error_log, "r", errors="replace") as log:
                log.seek(offset)
                return log.read()
        except OSError:
            return ""

    def sanitizer_reports(self, offset=0):
        """Error log lines from offset on that tell of a sanitizer finding."""
        return [line for line in self.error_log_since(offset).splitlines()
                if any(marker in line for marker in SANITIZER_MARKERS)]

    def request(self, path, method="GET", http_version=11, timeout=30):
        """Sends one request to the server; returns an Answer."""
        return loopback_request(self.port, path, method, http_version, timeout)

    def get(self, path, **options):
        return self.request(path, **options)


def make_server_root():
    """A new, empty folder that Apache's unprivileged workers can enter."""
    root = tempfile.mkdtemp(prefix="zendal-apache-", dir=_traversable_temp_parent())
    os.chmod(root, 0o755)
    return root


def start_zendal_server(source_build_dir=None, max_workers=16):
    """Installs the built program and starts Apache; returns the ApacheServer.

    /cgi-bin/zendal is the program with the built digits; /cgi-nohelp/zendal
    is the same with a zendal.ini that switches the help page's body off.
    The caller ends it with stop(); remove_server_root() deletes its files.
    Skips the calling test when Apache is not installed.
    """
    require_apache()
    source = source_build_dir or build_dir()
    root = make_server_root()
    try:
        cgi_bin = os.path.join(root, "cgi-bin")
        no_help = os.path.join(root, "cgi-nohelp")
        install_program(source, cgi_bin)
        install_program(source, no_help, ini_text=NO_HELP_INI)
        server = ApacheServer(root, {"/cgi-bin/": cgi_bin, "/cgi-nohelp/": no_help},
                              max_workers=max_workers)
        return server.start()
    except BaseException:
        shutil.rmtree(root, ignore_errors=True)
        raise


def remove_server_root(server):
    server.stop()
    if not os.environ.get("ZENDAL_KEEP_SERVER_FILES"):
        shutil.rmtree(server.root, ignore_errors=True)


@contextlib.contextmanager
def running_zendal_server(source_build_dir=None, max_workers=16):
    """Context manager form of start_zendal_server; cleans up on exit."""
    server = start_zendal_server(source_build_dir, max_workers)
    try:
        yield server
    finally:
        remove_server_root(server)


@pytest.fixture(scope="module")
def zendal_server():
    """A running Apache serving the built program, for one test module.

    When the module is done, the error log must hold no sanitizer report
    (what a sanitizer build of the program writes to standard error ends up
    there).
    """
    server = start_zendal_server()
    try:
        yield server
        server.stop()
        reports = server.sanitizer_reports()
        assert not reports, "sanitizer reports in Apache's error log:\n" + server.logs_text()
    finally:
        remove_server_root(server)


@pytest.fixture(scope="module")
def zendal_base_url(zendal_server):
    return zendal_server.base_url
