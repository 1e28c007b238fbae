"""The Debian package that "cpack -G DEB" makes of build/.

Its contents and control fields are read with dpkg-deb, lintian judges it,
and, as root, it is installed with dpkg, served by Apache through the Apache
configuration it installed, and purged again, leaving nothing behind.
The install changes the machine: the test refuses to run where a zendal
package is installed already, and purges in any case.
"""
import gzip
import os
import subprocess
import time

import pytest

from apache_server import make_server_root, remove_server_root, require_apache
from packages import (CACHE_CONTROL, PACKAGED_CGI_DIR, SOURCE_DIR, IncludingApache, check_served_count,
                      make_package, require_tools)
from zendal_run import BUILD_DIR

VERSION = "1.13"
APACHE_CONF = "/etc/apache2/conf-available/zendal.conf"
DEBIAN_CGI_BIN_CONF = "/etc/apache2/conf-available/serve-cgi-bin.conf"
DOC_DIR = "/usr/share/doc/zendal"
LINTIAN_OVERRIDES = "/usr/share/lintian/overrides/zendal"
SERVERS = ("apache2", "lighttpd", "nginx", "systemd")

pytestmark = pytest.mark.skipif(bool(os.environ.get("ZENDAL_SANITIZED")),
                                reason="the package is made of the plain build, not of one that "
                                       "links the sanitizer runtimes")


@pytest.fixture(scope="module")
def tools():
    return require_tools("dpkg-deb", "dpkg")


@pytest.fixture(scope="module")
def package(tools, tmp_path_factory):
    return make_package(BUILD_DIR, "DEB", tmp_path_factory.mktemp("deb"))


def dpkg_deb(package, *options):
    run = subprocess.run(["dpkg-deb", *options, str(package)], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return run.stdout


@pytest.fixture(scope="module")
def contents(package):
    """Path (without the leading ".") -> (mode string, owner) of every entry."""
    entries = {}
    for line in dpkg_deb(package, "--contents").splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.split(" -> ")[0]
        entries[path[1:].rstrip("/") or "/"] = (mode, owner)
    return entries


@pytest.fixture(scope="module")
def control(package):
    fields = {}
    for line in dpkg_deb(package, "--field").splitlines():
        if not line.startswith(" "):
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def shipped_files():
    """Installed path -> source file, for every file the package must carry."""
    files = {PACKAGED_CGI_DIR + "/zendal": None,
             APACHE_CONF: SOURCE_DIR / "conf" / "apache2" / "zendal.conf",
             DOC_DIR + "/README.md": SOURCE_DIR / "README.md",
             DOC_DIR + "/copyright": SOURCE_DIR / "packaging" / "debian" / "copyright",
             DOC_DIR + "/changelog.gz": None,
             LINTIAN_OVERRIDES: SOURCE_DIR / "packaging" / "debian" / "lintian-overrides"}
    for server in SERVERS:
        for source in sorted((SOURCE_DIR / "conf" / server).glob("*")):
            files["%s/examples/%s/%s" % (DOC_DIR, server, source.name)] = source
    for picture in sorted((SOURCE_DIR / "digits").rglob("*")):
        if picture.is_file():
            files["/usr/share/zendal/digits/" + picture.relative_to(SOURCE_DIR / "digits").as_posix()] = picture
    return files


def test_package_holds_the_files_and_nothing_else(contents):
    files = {path for path, (mode, _) in contents.items() if not mode.startswith("d")}
    assert files == set(shipped_files())


@pytest.mark.parametrize("path, mode", [
    (PACKAGED_CGI_DIR + "/zendal", "-rwxr-xr-x"),
    (APACHE_CONF, "-rw-r--r--"),
    (DOC_DIR + "/copyright", "-rw-r--r--"),
    (LINTIAN_OVERRIDES, "-rw-r--r--"),
    ("/usr/share/zendal/digits/0.bmp", "-rw-r--r--"),
    ("/usr/share/zendal/digits", "drwxr-xr-x"),
])
def test_entries_belong_to_root_with_plain_modes(contents, path, mode):
    assert contents[path] == (mode, "root/root")


def test_control_fields(control):
    assert control["Package"] == "zendal"
    assert control["Version"] == VERSION
    assert control["Section"] == "web"
    assert control["Priority"] == "optional"
    # The program is linked statically, C library included: it depends on
    # no other package.
    assert "Depends" not in control, control["Depends"]
    assert "\n" not in control["Description"]


def test_apache_configuration_is_the_only_conffile(package):
    conffiles = subprocess.run(["dpkg-deb", "--info", str(package), "conffiles"],
                               capture_output=True, text=True, timeout=60)
    assert conffiles.returncode == 0, conffiles.stderr
    assert conffiles.stdout.split() == [APACHE_CONF]


def test_changelog_is_the_debian_changelog_of_this_version(package, tmp_path):
    subprocess.run(["dpkg-deb", "--extract", str(package), str(tmp_path)], check=True, timeout=120)
    changelog = tmp_path / DOC_DIR.lstrip("/") / "changelog.gz"
    parsed = subprocess.run(["dpkg-parsechangelog", "-l-", "-SVersion"],
                            input=gzip.decompress(changelog.read_bytes()), capture_output=True, timeout=60)
    assert parsed.returncode == 0, parsed.stderr
    assert parsed.stdout.decode().strip() == VERSION


def test_lintian_finds_no_error(package):
    lintian = require_tools("lintian")["lintian"]
    # lintian refuses to run as root unless told that it is meant.
    run = subprocess.run([lintian, "--allow-root", "--tag-display-limit", "0", str(package)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    report = run.stdout + run.stderr
    errors = [line for line in report.splitlines() if line.startswith("E:")]
    assert not errors, report


# --- installed on this machine ----------------------------------------------------

def package_state():
    """dpkg's state of the zendal package: "installed", "config-files", ...;
    "not-installed" when dpkg knows nothing of it."""
    query = subprocess.run(["dpkg-query", "--show", "--showformat=${db:Status-Status}", "zendal"],
                           capture_output=True, text=True, timeout=60)
    return query.stdout.strip() if query.returncode == 0 and query.stdout.strip() else "not-installed"


def dpkg(*words):
    """dpkg with words, waiting for a package manager that holds dpkg's lock
    (an apt run elsewhere on the machine) instead of failing on it."""
    deadline = time.monotonic() + 300
    while True:
        run = subprocess.run(["dpkg", *words], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=300)
        if run.returncode == 0 or "lock" not in run.stderr or time.monotonic() > deadline:
            return run
        time.sleep(2)


@pytest.fixture
def installed_package(package, contents):
    """The package installed with dpkg -i; purged afterwards, whatever happened."""
    if os.geteuid() != 0:
        pytest.skip("installing a package needs root")
    require_apache()
    if package_state() != "not-installed":
        pytest.skip("a zendal package is on this machine already; the test leaves it alone")
    existed_before = {path for path in contents if os.path.lexists(path)}
    try:
        run = dpkg("-i", str(package))
        assert run.returncode == 0, run.stdout + run.stderr
        yield existed_before
    finally:
        dpkg("--purge", "zendal")


def test_installed_package_serves_through_its_apache_configuration_and_purges_clean(
        installed_package, contents):
    listed = subprocess.run(["dpkg", "-L", "zendal"], capture_output=True, text=True, timeout=60)
    assert listed.returncode == 0
    owned = {os.path.normpath(line) for line in listed.stdout.splitlines() if line.startswith("/")}
    assert set(shipped_files()) <= owned

    # Alone, and after Debian's serve-cgi-bin.conf (enabled by default, and
    # read first as a2enconf orders them), whose /cgi-bin/ alias then wins.
    configurations = [[APACHE_CONF]]
    if os.path.exists(DEBIAN_CGI_BIN_CONF):
        configurations.append([DEBIAN_CGI_BIN_CONF, APACHE_CONF])
    for includes in configurations:
        server = IncludingApache(make_server_root(), includes)
        try:
            server.start()
            for query in ("12/25", "2019/12/25&unit=weeks"):
                check_served_count(server, PACKAGED_CGI_DIR + "/zendal", query, PACKAGED_CGI_DIR)
            assert server.get("/cgi-bin/zendal").header("Cache-Control") == CACHE_CONTROL
        finally:
            remove_server_root(server)

    purge = dpkg("--purge", "zendal")
    assert purge.returncode == 0, purge.stdout + purge.stderr
    assert package_state() == "not-installed"
    left = sorted(path for path in owned | set(contents)
                  if os.path.lexists(path) and path not in installed_package)
    assert not left, "left behind after dpkg --purge: %s" % left
