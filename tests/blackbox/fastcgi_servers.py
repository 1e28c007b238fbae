"""Web servers that hand requests to zendal over FastCGI, each started from a
private configuration that includes the snippet shipped in conf/, with only
the paths of a Debian install replaced by the server folder's:

    nginx     conf/nginx/zendal-fastcgi.conf; the program's processes are
              started by spawn-fcgi on the snippet's socket, as its comment
              says (-F processes, -d the program's folder)
    lighttpd  conf/lighttpd/zendal-fastcgi.conf; lighttpd starts the
              processes itself (bin-path)
    apache    conf/apache2/zendal-fcgid.conf; mod_fcgid starts them

The program is installed as the Debian package installs it:
<root>/usr/lib/cgi-bin/zendal, digits in <root>/usr/share/zendal/digits.

    server = start_fastcgi_server("nginx")
    try: answer = server.get("/cgi-bin/zendal?version")
    finally: stop_fastcgi_server(server)

How each server starts the program (seen in /proc of its processes):

    spawn-fcgi  argv[0] is the path given after "--", no words; the working
                directory is -d's; the environment is spawn-fcgi's own.
    lighttpd    argv[0] is bin-path, no words; the working directory is
                bin-path's folder; the environment is lighttpd's whole
                environment plus PHP_FCGI_CHILDREN. It starts min-procs
                processes and more under load.
    mod_fcgid   argv[0] is the script's full path, no words; the working
                directory is the script's folder; the environment is PATH
                and what FcgidInitialEnv adds.

All three pass SCRIPT_NAME as the URL path and QUERY_STRING as for CGI
(lighttpd normalized, see cgi_servers), so a search query's words come
from QUERY_STRING.
"""
import contextlib
import grp
import os
import pwd
import shutil
import signal
import subprocess
import time

import pytest

import cgi_servers
from apache_server import (APACHE_MODULE_DIR, STOP_TIMEOUT, _make_world_readable, _worker_identity,
                           build_dir, remove_server_root, require_apache)
from packages import IncludingApache

SOURCE_DIR = os.environ.get("ZENDAL_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

PROGRAM_PATH = "/cgi-bin/zendal"
SHIPPED_PROGRAM = "/usr/lib/cgi-bin/zendal"
SHIPPED_CGI_DIR = "/usr/lib/cgi-bin"
NGINX_SOCKET = "/run/zendal/fastcgi.socket"
LIGHTTPD_SOCKET = "/run/lighttpd/zendal-fastcgi.socket"

SNIPPETS = {
    "nginx": ("nginx", "zendal-fastcgi.conf"),
    "lighttpd": ("lighttpd", "zendal-fastcgi.conf"),
    "apache": ("apache2", "zendal-fcgid.conf"),
}


def shipped_path(server):
    folder, name = SNIPPETS[server]
    return os.path.join(SOURCE_DIR, "conf", folder, name)


def snippet_with_paths(server, replacements, destination):
    """Writes the shipped snippet of server to destination with each shipped
    path replaced; every one of them must occur in the snippet."""
    with open(shipped_path(server)) as shipped:
        text = shipped.read()
    for shipped_text, local_text in replacements.items():
        assert shipped_text in text, "%s names no %s" % (shipped_path(server), shipped_text)
        text = text.replace(shipped_text, local_text)
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    with open(destination, "w") as snippet:
        snippet.write(text)
    return destination


def install_packaged_layout(prefix, ini_text=None):
    """The built program at <prefix>/lib/cgi-bin/zendal, its digits in
    <prefix>/share/zendal/digits, and with ini_text a zendal.ini beside the
    program; returns the program's path."""
    program = os.path.join(prefix, "lib", "cgi-bin", "zendal")
    os.makedirs(os.path.dirname(program))
    shutil.copyfile(os.path.join(build_dir(), "zendal"), program)
    shutil.copytree(os.path.join(build_dir(), "digits"),
                    os.path.join(prefix, "share", "zendal", "digits"))
    if ini_text is not None:
        with open(os.path.join(os.path.dirname(program), "zendal.ini"), "w", newline="") as ini:
            ini.write(ini_text)
    _make_world_readable(prefix)
    os.chmod(program, 0o755)
    return program


def passed_environment():
    """What the program gets from the test's environment, as under CGI."""
    return [(name, os.environ[name]) for name in cgi_servers.PASSED_VARIABLES if name in os.environ]


# --- spawn-fcgi -----------------------------------------------------------------------

class SpawnFcgi:
    """count processes of program on the unix socket at address, started by
    spawn-fcgi with the program's folder as working directory; as root they
    run as the web server's workers do."""

    SPAWN_FCGI = "/usr/bin/spawn-fcgi"

    def __init__(self, program, address, count):
        cgi_servers._require_files("spawn-fcgi", self.SPAWN_FCGI)
        self.program = program
        self.address = address
        self.count = count
        self.pids = []

    def start(self):
        os.makedirs(os.path.dirname(self.address), exist_ok=True)
        pid_file = self.address + ".pids"
        argv = [self.SPAWN_FCGI, "-s", self.address, "-F", str(self.count), "-P", pid_file,
                "-d", os.path.dirname(self.program)]
        if os.geteuid() == 0:
            user, group = _worker_identity()
            argv += ["-u", user, "-g", group, "-U", user, "-G", group]
        environment = {"PATH": "/usr/bin:/bin"}
        environment.update(passed_environment())
        started = subprocess.run(argv + ["--", self.program], env=environment,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        if started.returncode != 0:
            raise RuntimeError("spawn-fcgi failed:\n" + started.stdout + started.stderr)
        with open(pid_file) as pids:
            self.pids = [int(word) for word in pids.read().split()]
        return self

    def alive(self):
        found = []
        for pid in self.pids:
            with contextlib.suppress(OSError):
                with open("/proc/%d/stat" % pid) as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                        found.append(pid)
        return found

    def stop(self):
        """SIGTERM to every process; waits until they are gone."""
        for pid in self.alive():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_TIMEOUT
        while self.alive() and time.monotonic() < deadline:
            time.sleep(0.02)
        for pid in self.alive():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)


class NginxFastCgiServer(cgi_servers.NginxServer):
    """nginx with the shipped snippet, and spawn-fcgi's processes on its
    socket. pools: (snippet path, spawn-fcgi) pairs, started before nginx."""

    name = "nginx"

    def __init__(self, root, pools):
        super().__init__(root, {}, server_config_files=[snippet for snippet, _ in pools])
        self.pools = [pool for _, pool in pools]

    def _programs(self):
        cgi_servers._require_files("nginx-light", self.NGINX)

    def _commands(self, port):
        for pool in self.pools:
            if not pool.pids:
                pool.start()
        return [("nginx", self._nginx_argv("-g", "daemon off;"), {})]

    def _end_processes(self):
        super()._end_processes()
        for pool in self.pools:
            pool.stop()
            pool.pids = []

    def program_pids(self):
        return [pid for pool in self.pools for pid in pool.alive()]


def nginx_pool(root, location, program, processes):
    """A snippet for location (the shipped one, moved) and the spawn-fcgi
    processes behind it."""
    name = location.strip("/").replace("/", "-")
    address = os.path.join(root, "run", name, "fastcgi.socket")
    if os.geteuid() == 0:
        cgi_servers._hand_to_workers(os.path.dirname(address))
    replacements = {NGINX_SOCKET: address, "location = %s " % PROGRAM_PATH: "location = %s " % location}
    snippet = snippet_with_paths("nginx", replacements, os.path.join(root, "conf", "snippets", name + ".conf"))
    return snippet, SpawnFcgi(program, address, processes)


# --- lighttpd --------------------------------------------------------------------------

class LighttpdFastCgiServer(cgi_servers.LighttpdServer):
    """lighttpd with the shipped snippet: it starts the program itself."""

    def __init__(self, root, snippet):
        super().__init__(root, {}, extra_config_files=[snippet])

    def _programs(self):
        cgi_servers._require_files("lighttpd", self.LIGHTTPD)

    def program_pids(self):
        return _pids_of(os.path.join(self.root, "usr", "lib", "cgi-bin", "zendal"))


def _pids_of(program):
    """Processes running program (by their executable)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            with contextlib.suppress(OSError):
                if os.readlink("/proc/%s/exe" % entry) == program:
                    found.append(int(entry))
    return found


# --- Apache with mod_fcgid ------------------------------------------------------------

class FcgidApache(IncludingApache):
    """Apache with mod_fcgid and the shipped snippet; mod_fcgid's sockets and
    process table live in the server's run folder."""

    MODULE = os.path.join(APACHE_MODULE_DIR, "mod_fcgid.so")

    def __init__(self, root, includes):
        super().__init__(root, includes)

    def _config_text(self, apache_port):
        run = os.path.join(self.root, "run")
        fcgid = os.path.join(run, "fcgid")
        os.makedirs(fcgid, exist_ok=True)
        if os.geteuid() == 0:
            user, group = _worker_identity()
            os.chown(fcgid, pwd.getpwnam(user).pw_uid, grp.getgrnam(group).gr_gid)
        text = super()._config_text(apache_port)
        lines = ['LoadModule fcgid_module "%s"' % self.MODULE,
                 'FcgidIPCDir "%s"' % fcgid,
                 'FcgidProcessTableFile "%s/fcgid_shm"' % run]
        lines += ['FcgidInitialEnv %s "%s"' % pair for pair in passed_environment()]
        # The Include lines come last in the parent's text: the module is
        # loaded before them.
        head, includes = text.split("\nInclude ", 1) if "\nInclude " in text else (text, None)
        text = head + "\n" + "\n".join(lines) + "\n"
        if includes is not None:
            text += "Include " + includes
        return text

    def program_pids(self):
        return _pids_of(os.path.join(self.root, "usr", "lib", "cgi-bin", "zendal"))

    def log_files(self):
        return [self.error_log]


# --- start and stop ----------------------------------------------------------------------

def start_fastcgi_server(name, nginx_processes=2, no_help_location=None):
    """Installs the program in the packaged layout under a new server folder
    and starts the server called name ("nginx", "lighttpd", "apache") with
    its shipped FastCGI snippet. With no_help_location (nginx only), a second
    copy of the program whose zendal.ini switches the help page's body off
    answers there, through the same snippet moved. Skips the calling test
    when the server is not installed."""
    root = cgi_servers.make_server_root(name + "-fcgi")
    try:
        program = install_packaged_layout(os.path.join(root, "usr"))
        if name == "nginx":
            pools = [nginx_pool(root, PROGRAM_PATH, program, nginx_processes)]
            if no_help_location:
                from apache_server import NO_HELP_INI
                other = install_packaged_layout(os.path.join(root, "nohelp"), ini_text=NO_HELP_INI)
                pools.append(nginx_pool(root, no_help_location, other, nginx_processes))
            server = NginxFastCgiServer(root, pools)
        elif name == "lighttpd":
            socket_dir = os.path.join(root, "run", "lighttpd")
            cgi_servers._hand_to_workers(socket_dir)
            snippet = snippet_with_paths(
                "lighttpd", {SHIPPED_PROGRAM: program,
                             LIGHTTPD_SOCKET: os.path.join(socket_dir, "zendal-fastcgi.socket")},
                os.path.join(root, "conf", "conf-enabled", "50-zendal-fastcgi.conf"))
            server = LighttpdFastCgiServer(root, snippet)
        else:
            require_apache()
            cgi_servers._require_files("libapache2-mod-fcgid", FcgidApache.MODULE)
            snippet = snippet_with_paths(
                "apache", {SHIPPED_CGI_DIR: os.path.dirname(program)},
                os.path.join(root, "conf", "zendal-fcgid.conf"))
            server = FcgidApache(root, [snippet])
        server.program = program
        return server.start()
    except BaseException:
        shutil.rmtree(root, ignore_errors=True)
        raise


def stop_fastcgi_server(server):
    if isinstance(server, FcgidApache):
        remove_server_root(server)
    else:
        cgi_servers.remove_server_root(server)
