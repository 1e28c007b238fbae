"""Helpers of the package tests: CPack runs, an Apache that reads a shipped
configuration file, and answers of the program run directly for comparison.

Packages are made afresh by each test module into a temporary folder
(cpack -B), so the tests need only the configured and built folders that
tests/run-all leaves: build/ for the Debian package, build-win/ for the zip.
"""
import shutil
import subprocess
from pathlib import Path

import pytest

from apache_server import APACHE_MODULE_DIR, ApacheServer
from strip_pictures import decode_bmp_answer
from zendal_run import SOURCE_DIR, base_environment

CACHE_CONTROL = "no-cache, no-store, max-age=0"
APACHE_SNIPPET = SOURCE_DIR / "conf" / "apache2" / "zendal.conf"
PACKAGED_CGI_DIR = "/usr/lib/cgi-bin"
IMAGE_HEADER = b"Content-type: image/bmp \r\n\r\n"


def require_tools(*names):
    """Paths of the named programs; skips the calling test when one is missing."""
    found = {name: shutil.which(name) for name in names}
    missing = [name for name, path in found.items() if path is None]
    if missing:
        pytest.skip("needs " + ", ".join(missing))
    return found


def make_package(build_folder, generator, out_folder):
    """Runs CPack with generator on a configured, built folder; returns the package's path.

    The package and CPack's staging folder go into out_folder.
    """
    build_folder = Path(build_folder)
    config = build_folder / "CPackConfig.cmake"
    if not config.exists():
        pytest.skip("no %s (configure and build it first, as tests/run-all does)" % config)
    cpack = require_tools("cpack")["cpack"]
    made = subprocess.run([cpack, "-G", generator, "--config", str(config), "-B", str(out_folder)],
                          cwd=build_folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=600)
    assert made.returncode == 0, "cpack -G %s failed:\n%s%s" % (generator, made.stdout, made.stderr)
    suffix = {"DEB": ".deb", "ZIP": ".zip"}[generator]
    packages = sorted(Path(out_folder).glob("*" + suffix))
    assert len(packages) == 1, "cpack made %s:\n%s" % (packages, made.stdout)
    return packages[0]


class IncludingApache(ApacheServer):
    """Apache with the test harness's main configuration, mod_headers, and
    nothing served but what the Included configuration files set up."""

    def __init__(self, root, includes):
        super().__init__(root, {}, max_workers=8)
        self.includes = [str(path) for path in includes]

    def _config_text(self, apache_port):
        lines = [super()._config_text(apache_port),
                 'LoadModule headers_module "%s/mod_headers.so"' % APACHE_MODULE_DIR]
        lines += ['Include "%s"' % path for path in self.includes]
        return "\n".join(lines) + "\n"


def cgi_answer(program, query, cwd):
    """What the program writes for a CGI request for /cgi-bin/zendal?query."""
    env = {**base_environment(), "SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": query}
    run = subprocess.run([str(program)], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return run.stdout


def answer_body(output):
    """The body of a CGI image answer; fails unless its header is the image one."""
    assert output.startswith(IMAGE_HEADER), output[:200]
    return output[len(IMAGE_HEADER):]


def check_served_count(server, program, query, cwd):
    """Asks the server for /cgi-bin/zendal?query and compares the answer with
    the program's own, written just before and just after (the date may
    turn between the two)."""
    before = answer_body(cgi_answer(program, query, cwd))
    answer = server.get("/cgi-bin/zendal?" + query)
    after = answer_body(cgi_answer(program, query, cwd))
    assert answer.status == 200, server.logs_text()
    assert answer.content_type == "image/bmp", answer
    assert answer.body in (before, after), answer
    decode_bmp_answer(answer.body)
    assert answer.header("Cache-Control") == CACHE_CONTROL, answer.headers
    return answer
