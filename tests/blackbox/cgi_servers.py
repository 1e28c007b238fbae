"""lighttpd, nginx with fcgiwrap and busybox httpd on a loopback port, each
serving an installed copy of zendal.

Every server runs from a configuration of its own in a fresh temporary folder
(nothing of /etc is read) and listens on 127.0.0.1 only:

    <root>/conf/             the configuration, written here
    <root>/htdocs/           the document root, with a plain index.html
    <root>/htdocs/cgi-bin/   /cgi-bin/: zendal and its digits/ (busybox httpd
                             runs programs from its home's cgi-bin/ only; the
                             other servers map the same folder)
    <root>/htdocs/cgi-bin/nohelp/  the same, plus a zendal.ini that turns the
                             help page's body off
    <root>/run/, <root>/logs/

Use from a test module:

    from cgi_servers import start_zendal_server, remove_server_root

    server = start_zendal_server("lighttpd")
    try: answer = server.get("/cgi-bin/zendal?version")
    finally: remove_server_root(server)

start() skips the calling test (pytest.skip) when the server's Debian
package is not installed. As root, lighttpd and nginx run their workers as
nobody/nogroup, busybox httpd switches to them after binding its port, and
fcgiwrap is started as them; the server folder is made readable by them.

Each server passes the CGI environment its own way, and the program has to
give the same answer under all of them:

    lighttpd       argv[0] is the script's full path, no words; the working
                   directory is the script's folder; the environment holds
                   only the CGI variables (and what setenv adds); the
                   query is normalized first (LighttpdServer.passed_query).
    fcgiwrap       argv[0] is SCRIPT_FILENAME, no words; the working directory
                   is the script's folder; the environment holds fcgiwrap's
                   own and the FastCGI parameters nginx sends.
    busybox httpd  argv[0] is the script's bare file name, no words; the
                   working directory is the script's folder; the environment
                   is httpd's own plus the CGI variables.
"""

import contextlib
import grp
import os
import pwd
import re
import shutil
import signal
import string
import subprocess
import tempfile
import time

import pytest

from apache_server import (INDEX_PAGE, NO_HELP_INI, SANITIZER_MARKERS, STARTUP_TIMEOUT,
                           STOP_TIMEOUT, _make_world_readable, _traversable_temp_parent,
                           _worker_identity, build_dir,
                           install_program, loopback_request, remove_server_root,
                           start_on_free_port)

# Variables that reach the CGI program when the test process has them, as
# under Apache: the time zone decides the local date and time, the sanitizer
# options how a sanitizer build reports.
PASSED_VARIABLES = ("TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")

# Log lines that tell of a program that crashed: a sanitizer report, or the
# words lighttpd uses for a CGI program ended by a signal (fcgiwrap and
# busybox httpd say nothing of it; the answer shows it there).
CRASH_MARKERS = SANITIZER_MARKERS + ("died with signal",)

PROGRAM = "/cgi-bin/zendal"
NO_HELP_PROGRAM = "/cgi-bin/nohelp/zendal"

CACHE_CONTROL = "no-cache, no-store, max-age=0"

# The parameters of Debian's /etc/nginx/fastcgi_params, which snippets pick
# up with "include fastcgi_params;"; written into the private configuration
# so that nothing of /etc is read.
FASTCGI_PARAMS = (
    ("QUERY_STRING", "$query_string"),
    ("REQUEST_METHOD", "$request_method"),
    ("CONTENT_TYPE", "$content_type"),
    ("CONTENT_LENGTH", "$content_length"),
    ("SCRIPT_NAME", "$fastcgi_script_name"),
    ("REQUEST_URI", "$request_uri"),
    ("DOCUMENT_URI", "$document_uri"),
    ("DOCUMENT_ROOT", "$document_root"),
    ("SERVER_PROTOCOL", "$server_protocol"),
    ("REQUEST_SCHEME", "$scheme"),
    ("HTTPS", "$https if_not_empty"),
    ("GATEWAY_INTERFACE", "CGI/1.1"),
    ("SERVER_SOFTWARE", "nginx/$nginx_version"),
    ("REMOTE_ADDR", "$remote_addr"),
    ("REMOTE_PORT", "$remote_port"),
    ("SERVER_ADDR", "$server_addr"),
    ("SERVER_PORT", "$server_port"),
    ("SERVER_NAME", "$server_name"),
    ("REDIRECT_STATUS", "200"),
)


def _passed_variables():
    return [(name, os.environ[name]) for name in PASSED_VARIABLES if name in os.environ]


def _quoted(text):
    """text as a double-quoted string for lighttpd's and nginx's configuration."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def _require_files(package, *paths):
    """paths (programs, modules) must all be there; skips the calling test
    naming the Debian package when one is missing."""
    for path in paths:
        if not os.path.isfile(path):
            pytest.skip("%s is not installed (Debian package %s: %s)" % (
                os.path.basename(path), package, path))
    return paths


def _hand_to_workers(folder):
    """As root, gives folder to the workers' user, for servers that open
    their files only after switching to it."""
    os.makedirs(folder, exist_ok=True)
    if os.geteuid() == 0:
        user, group = _worker_identity()
        os.chown(folder, pwd.getpwnam(user).pw_uid, grp.getgrnam(group).gr_gid)


class LoopbackServer:
    """A web server of its own with CGI programs, started by start() and
    ended by stop(). Subclasses write the configuration and name the
    processes to start."""

    name = "server"

    def __init__(self, root, cgi_folders, port=None):
        """root: an existing, empty folder for the server's files.

        cgi_folders: mapping of URL prefix (e.g. "/cgi-bin/") to a folder of
        CGI programs; busybox httpd can only serve <root>/htdocs/<prefix>.
        """
        self.root = root
        self.cgi_folders = dict(cgi_folders)
        self.port = port
        self.document_root = os.path.join(root, "htdocs")
        self.conf_dir = os.path.join(root, "conf")
        self.run_dir = os.path.join(root, "run")
        self.logs_dir = os.path.join(root, "logs")
        self._processes = []
        self._consoles = []

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.port

    def url(self, path):
        return self.base_url + path

    # --- what a subclass provides ---------------------------------------------

    def _programs(self):
        """Paths of the programs the server needs; skips the calling test when
        one is missing."""
        raise NotImplementedError

    def _write_config(self, port):
        raise NotImplementedError

    def _commands(self, port):
        """(name, argv, options) of each process to start, in order; options
        go to subprocess.Popen."""
        raise NotImplementedError

    def _check_config(self):
        """Runs the server's own configuration check; raises RuntimeError with
        its output when it refuses."""

    def passed_query(self, query):
        """The QUERY_STRING the server hands its CGI programs for a request
        whose query (from '?' on, or empty) is query."""
        return query

    def log_files(self):
        """Every file the server and its CGI programs write messages to."""
        return sorted(os.path.join(self.logs_dir, name) for name in os.listdir(self.logs_dir))

    # --- start and stop ---------------------------------------------------------

    def _prepare_folders(self):
        for folder in (self.conf_dir, self.run_dir, self.logs_dir, self.document_root):
            os.makedirs(folder, exist_ok=True)
        index = os.path.join(self.document_root, "index.html")
        if not os.path.exists(index):
            with open(index, "w", encoding="utf-8") as page:
                page.write(INDEX_PAGE)

    def start(self, attempts=3):
        self._programs()
        self._prepare_folders()

        def launch(port):
            self._write_config(port)
            _make_world_readable(self.root)
            self._check_config()
            self._launch(port)

        return start_on_free_port(self, launch, attempts)

    def _launch(self, port):
        for name, argv, options in self._commands(port):
            console = open(os.path.join(self.logs_dir, name + ".console.log"), "ab")
            self._consoles.append(console)
            self._processes.append(subprocess.Popen(
                argv, stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.STDOUT,
                start_new_session=True, **options))
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while time.monotonic() < deadline:
            if any(process.poll() is not None for process in self._processes):
                break
            if self._ready(port):
                return
            time.sleep(0.05)
        self._end_processes()
        raise RuntimeError("%s did not start on port %d:\n%s" % (
            self.name, port, self.logs_text()))

    def _ready(self, port):
        with contextlib.suppress(OSError):
            loopback_request(port, "/index.html", timeout=2)
            return True
        return False

    def _end_processes(self):
        # The server first, so that no request reaches a helper that has gone.
        processes, self._processes = self._processes[::-1], []
        for process in processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=STOP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=STOP_TIMEOUT)
            # Workers and CGI programs that outlived their parent are in its
            # process group.
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(process.pid, signal.SIGKILL)
        consoles, self._consoles = self._consoles, []
        for console in consoles:
            console.close()

    def stop(self):
        """Ends the server; safe to call more than once."""
        self._end_processes()

    # --- requests and logs ---------------------------------------------------------

    def request(self, path, method="GET", http_version=11, timeout=30):
        """Sends one request to the server; returns an Answer."""
        return loopback_request(self.port, path, method, http_version, timeout)

    def get(self, path, **options):
        return self.request(path, **options)

    def log_sizes(self):
        """{log file: size}, for crash_reports() after some requests."""
        return {path: os.path.getsize(path) for path in self.log_files()}

    def crash_reports(self, since=None):
        """Log lines, written after the sizes in since, that tell of a crash or
        a sanitizer finding."""
        since = since or {}
        found = []
        for path in self.log_files():
            with open(path, "r", errors="replace") as log:
                log.seek(since.get(path, 0))
                found += [line for line in log.read().splitlines()
                          if any(marker in line for marker in CRASH_MARKERS)]
        return found

    def logs_text(self):
        """Every log's last part, for failure messages."""
        parts = []
        for path in self.log_files():
            with open(path, "r", errors="replace") as log:
                parts.append("--- %s\n%s" % (path, log.read()[-8000:]))
        return "\n".join(parts)


_PERCENT_SEQUENCE = re.compile(r"%([0-9A-Fa-f]{2})?")
_UNRESERVED = frozenset(string.ascii_letters + string.digits + "-._~")


def _normalized_sequence(match):
    if match.group(1) is None:
        return "%25"
    character = chr(int(match.group(1), 16))
    return character if character in _UNRESERVED else "%" + match.group(1).upper()


class LighttpdServer(LoopbackServer):
    """lighttpd with mod_cgi; extra_config_files are included after the
    server's own settings."""

    name = "lighttpd"
    LIGHTTPD = "/usr/sbin/lighttpd"
    MODULE_DIR = "/usr/lib/lighttpd"

    def __init__(self, root, cgi_folders, port=None, extra_config_files=()):
        super().__init__(root, cgi_folders, port)
        self.config_file = os.path.join(self.conf_dir, "lighttpd.conf")
        self.extra_config_files = list(extra_config_files)

    def _programs(self):
        _require_files("lighttpd", self.LIGHTTPD,
                          os.path.join(self.MODULE_DIR, "mod_cgi.so"))

    def _write_config(self, port):
        lines = [
            "# Written by the zendal test harness; nothing else is read.",
            "server.modules = ( \"mod_alias\", \"mod_cgi\", \"mod_setenv\" )",
            "server.document-root = %s" % _quoted(self.document_root),
            "server.bind = \"127.0.0.1\"",
            "server.port = %d" % port,
            "server.pid-file = %s" % _quoted(os.path.join(self.run_dir, "lighttpd.pid")),
            "server.errorlog = %s" % _quoted(os.path.join(self.logs_dir, "error.log")),
            # What CGI programs write to standard error.
            "server.breakagelog = %s" % _quoted(os.path.join(self.logs_dir, "cgi-stderr.log")),
            "server.upload-dirs = ( %s )" % _quoted(self.run_dir),
            "server.tag = \"lighttpd\"",
            "index-file.names = ( \"index.html\" )",
            "mimetype.assign = ( \".html\" => \"text/html\" )",
        ]
        if os.geteuid() == 0:
            user, group = _worker_identity()
            lines += ["server.username = %s" % _quoted(user),
                      "server.groupname = %s" % _quoted(group)]
        if self.cgi_folders:
            lines.append("alias.url = ( %s )" % ", ".join(
                "%s => %s" % (_quoted(prefix), _quoted(folder.rstrip("/") + "/"))
                for prefix, folder in self.cgi_folders.items()))
            for prefix in self.cgi_folders:
                lines += ["$HTTP[\"url\"] =^ %s {" % _quoted(prefix),
                          "    cgi.assign = ( \"\" => \"\" )",
                          "}"]
        passed = _passed_variables()
        if passed:
            lines.append("setenv.add-environment = ( %s )" % ", ".join(
                "%s => %s" % (_quoted(name), _quoted(value)) for name, value in passed))
        lines += ["include %s" % _quoted(path) for path in self.extra_config_files]
        with open(self.config_file, "w") as conf:
            conf.write("\n".join(lines) + "\n")

    def passed_query(self, query):
        """lighttpd normalizes the query by default (server.http-parseopts
        "url-normalize-unreserved" and "url-normalize-required"): encoded
        unreserved characters (RFC 3986 section 2.3) are decoded, other
        encodings get upper-case hex digits, and a '%' that starts none
        becomes "%25"."""
        return _PERCENT_SEQUENCE.sub(_normalized_sequence, query)

    def _check_config(self):
        # lighttpd opens its logs after switching to the workers' user.
        _hand_to_workers(self.logs_dir)
        _hand_to_workers(self.run_dir)
        check = subprocess.run([self.LIGHTTPD, "-tt", "-f", self.config_file],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if check.returncode != 0:
            raise RuntimeError("lighttpd refused its configuration %s:\n%s%s" % (
                self.config_file, check.stdout, check.stderr))

    def _commands(self, port):
        return [("lighttpd", [self.LIGHTTPD, "-D", "-f", self.config_file], {})]


class NginxServer(LoopbackServer):
    """nginx passing CGI requests over FastCGI to an fcgiwrap of its own.

    fcgiwrap listens on <root>/fcgiwrap/socket; server_config_files are
    included inside the server block, after its own locations.
    """

    name = "nginx"
    NGINX = "/usr/sbin/nginx"
    FCGIWRAP = "/usr/sbin/fcgiwrap"

    def __init__(self, root, cgi_folders, port=None, server_config_files=()):
        super().__init__(root, cgi_folders, port)
        self.config_file = os.path.join(self.conf_dir, "nginx.conf")
        self.socket_dir = os.path.join(root, "fcgiwrap")
        self.socket = os.path.join(self.socket_dir, "socket")
        self.server_config_files = list(server_config_files)

    def _programs(self):
        _require_files("nginx-light", self.NGINX)
        _require_files("fcgiwrap", self.FCGIWRAP)

    def _compiled_without(self, module):
        version = subprocess.run([self.NGINX, "-V"], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True)
        return ("--without-%s_module" % module) in version.stdout + version.stderr

    def _write_config(self, port):
        with open(os.path.join(self.conf_dir, "fastcgi_params"), "w") as params:
            params.write("".join("fastcgi_param %s %s;\n" % pair for pair in FASTCGI_PARAMS))
        temp = os.path.join(self.run_dir, "temp")
        os.makedirs(temp, exist_ok=True)
        temp_paths = ["client_body", "proxy", "fastcgi"]
        # Every compiled-in module with a temporary folder gets one here, or
        # nginx would make its default one below /var/lib.
        temp_paths += [m for m in ("scgi", "uwsgi") if not self._compiled_without("http_" + m)]
        lines = [
            "# Written by the zendal test harness; nothing else is read.",
            "worker_processes 1;",
            "pid %s;" % _quoted(os.path.join(self.run_dir, "nginx.pid")),
            "error_log %s warn;" % _quoted(os.path.join(self.logs_dir, "error.log")),
        ]
        if os.geteuid() == 0:
            lines.append("user %s %s;" % _worker_identity())
        lines += [
            "events { worker_connections 64; }",
            "http {",
            "    access_log %s;" % _quoted(os.path.join(self.logs_dir, "access.log")),
            "    types { text/html html; }",
            "    default_type application/octet-stream;",
        ]
        lines += ["    %s_temp_path %s;" % (name, _quoted(os.path.join(temp, name)))
                  for name in temp_paths]
        lines += [
            "    server {",
            "        listen 127.0.0.1:%d;" % port,
            "        server_name 127.0.0.1;",
            "        root %s;" % _quoted(self.document_root),
        ]
        for prefix, folder in self.cgi_folders.items():
            lines += [
                "        location %s {" % prefix,
                "            alias %s;" % _quoted(folder.rstrip("/") + "/"),
                "            include fastcgi_params;",
                "            fastcgi_param SCRIPT_FILENAME $request_filename;",
                "            fastcgi_pass unix:%s;" % self.socket,
            ]
            lines += ["            fastcgi_param %s %s;" % (name, _quoted(value))
                      for name, value in _passed_variables()]
            lines.append("        }")
        lines += ["        include %s;" % _quoted(path) for path in self.server_config_files]
        lines += ["    }", "}"]
        with open(self.config_file, "w") as conf:
            conf.write("\n".join(lines) + "\n")

    def _nginx_argv(self, *extra):
        return [self.NGINX, "-p", self.root + "/", "-c", self.config_file,
                "-e", os.path.join(self.logs_dir, "error.log")] + list(extra)

    def _check_config(self):
        check = subprocess.run(self._nginx_argv("-t", "-q"), stdin=subprocess.DEVNULL,
                               capture_output=True, text=True)
        if check.returncode != 0:
            raise RuntimeError("nginx refused its configuration %s:\n%s%s" % (
                self.config_file, check.stdout, check.stderr))

    def _fcgiwrap_options(self):
        """fcgiwrap does not switch users itself: as root it is started as the
        workers' user, so that they may use its socket."""
        os.makedirs(self.socket_dir, exist_ok=True)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(self.socket)
        environment = {"PATH": "/usr/bin:/bin"}
        environment.update(_passed_variables())
        options = {"env": environment, "cwd": self.socket_dir}
        if os.geteuid() == 0:
            user, group = _worker_identity()
            uid, gid = pwd.getpwnam(user).pw_uid, grp.getgrnam(group).gr_gid
            _hand_to_workers(self.socket_dir)
            options.update(user=uid, group=gid, extra_groups=[])
        return options

    def _commands(self, port):
        # Without -f the programs inherit fcgiwrap's standard error: with it
        # their messages travel over FastCGI, and those of a program that
        # crashes may be lost.
        return [("fcgiwrap", [self.FCGIWRAP, "-c", "2", "-s", "unix:" + self.socket],
                 self._fcgiwrap_options()),
                ("nginx", self._nginx_argv("-g", "daemon off;"), {})]


class BusyboxServer(LoopbackServer):
    """busybox httpd; CGI programs live in <root>/htdocs/cgi-bin/, the only
    place it runs them from."""

    name = "busybox"
    BUSYBOX = "/bin/busybox"

    def __init__(self, root, cgi_folders=None, port=None):
        cgi_folders = cgi_folders or {"/cgi-bin/": os.path.join(root, "htdocs", "cgi-bin")}
        super().__init__(root, cgi_folders, port)
        self.config_file = os.path.join(self.conf_dir, "httpd.conf")
        for prefix, folder in self.cgi_folders.items():
            if os.path.normpath(folder) != os.path.join(self.document_root, prefix.strip("/")):
                raise ValueError("busybox httpd serves %s only from %s" % (
                    prefix, os.path.join(self.document_root, prefix.strip("/"))))

    def _programs(self):
        busybox = shutil.which("busybox") or self.BUSYBOX
        _require_files("busybox", busybox)
        applets = subprocess.run([busybox, "--list"], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True).stdout.split()
        if "httpd" not in applets:
            pytest.skip("this busybox has no httpd applet")
        self.busybox = busybox

    def _write_config(self, port):
        # Without -c, busybox httpd would read /etc/httpd.conf.
        with open(self.config_file, "w") as conf:
            conf.write("# Written by the zendal test harness; nothing else is read.\n"
                       ".html:text/html\n")

    def _commands(self, port):
        argv = [self.busybox, "httpd", "-f", "-v", "-p", "127.0.0.1:%d" % port,
                "-h", self.document_root, "-c", self.config_file]
        if os.geteuid() == 0:
            argv += ["-u", "%s:%s" % _worker_identity()]
        # The CGI programs inherit httpd's environment.
        environment = {"PATH": "/usr/bin:/bin"}
        environment.update(_passed_variables())
        return [("httpd", argv, {"env": environment, "cwd": self.root})]


SERVER_CLASSES = {"lighttpd": LighttpdServer, "nginx": NginxServer, "busybox": BusyboxServer}


def make_server_root(name):
    """A new, empty folder that the servers' unprivileged workers can enter."""
    root = tempfile.mkdtemp(prefix="zendal-%s-" % name, dir=_traversable_temp_parent())
    os.chmod(root, 0o755)
    return root


def start_zendal_server(name, source_build_dir=None):
    """Installs the built program and starts the server called name (a key of
    SERVER_CLASSES); returns the running server.

    PROGRAM is the program with the built digits; NO_HELP_PROGRAM the same in
    a folder of its own with a zendal.ini that switches the help page's body
    off (a sub-folder of cgi-bin/: busybox httpd runs programs from there
    only). The caller ends it with remove_server_root(). Skips the calling
    test when the server is not installed.
    """
    server_class = SERVER_CLASSES[name]
    source = source_build_dir or build_dir()
    root = make_server_root(name)
    try:
        cgi_bin = os.path.join(root, "htdocs", "cgi-bin")
        install_program(source, cgi_bin)
        install_program(source, os.path.join(cgi_bin, "nohelp"), ini_text=NO_HELP_INI)
        return server_class(root, {"/cgi-bin/": cgi_bin}).start()
    except BaseException:
        shutil.rmtree(root, ignore_errors=True)
        raise


@contextlib.contextmanager
def checked_server(server):
    """Gives the running server to the caller; afterwards stops it, asserts
    that its logs tell of no crash and no sanitizer finding, and removes its
    root."""
    try:
        yield server
        server.stop()
        reports = server.crash_reports()
        assert not reports, "crash reports in %s's logs:\n%s" % (server.name, server.logs_text())
    finally:
        remove_server_root(server)
