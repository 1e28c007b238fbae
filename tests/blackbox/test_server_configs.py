"""The server configurations and the sample settings that the project ships.

The Apache configuration is served as it is, Included from a private main
configuration, with the program installed from the build by
"cmake --install" under a temporary prefix: only the program's folder in the
configuration is changed to that prefix's. IIS cannot run here, so its
web.config is read as XML and checked for what IIS needs.
"""
import os
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

from apache_server import make_server_root, remove_server_root, require_apache
from packages import (APACHE_SNIPPET, CACHE_CONTROL, PACKAGED_CGI_DIR, IncludingApache,
                      check_served_count, require_tools)
from zendal_run import BUILD_DIR, SOURCE_DIR, base_environment

WEB_CONFIG = SOURCE_DIR / "conf" / "iis" / "web.config"
SAMPLE_INI = SOURCE_DIR / "conf" / "zendal.ini"


@pytest.fixture(scope="module")
def source_install_server():
    """Apache serving a "cmake --install" of the build through the shipped configuration.

    The server's folder holds the prefix (usr/) and the configuration with
    the program's folder changed to the one under that prefix.
    """
    require_apache()
    cmake = require_tools("cmake")["cmake"]
    server = IncludingApache(make_server_root(), [])
    try:
        prefix = os.path.join(server.root, "usr")
        installed = subprocess.run([cmake, "--install", str(BUILD_DIR), "--prefix", prefix],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
        assert installed.returncode == 0, installed.stdout + installed.stderr
        cgi_dir = os.path.join(prefix, "lib", "cgi-bin")
        text = APACHE_SNIPPET.read_text()
        assert text.count(PACKAGED_CGI_DIR) >= 2
        snippet = os.path.join(server.root, "zendal.conf")
        with open(snippet, "w") as moved:
            moved.write(text.replace(PACKAGED_CGI_DIR, cgi_dir))
        server.includes = [snippet]
        server.start()
        server.program = os.path.join(cgi_dir, "zendal")
        yield server
    finally:
        remove_server_root(server)


@pytest.mark.parametrize("query", ["12/25", "2019/12/25&unit=weeks"])
def test_apache_configuration_serves_counts_uncached(source_install_server, query):
    check_served_count(source_install_server, source_install_server.program, query,
                       os.path.dirname(source_install_server.program))


@pytest.mark.parametrize("path, status, content_type", [
    ("/cgi-bin/zendal", 200, "text/html"),                    # the help page
    ("/cgi-bin/zendal?2035/12/31&style=nosuch", 200, "text/html"),  # the image error page
])
def test_apache_configuration_keeps_every_answer_uncached(source_install_server, path, status, content_type):
    answer = source_install_server.get(path)
    assert answer.status == status, source_install_server.logs_text()
    assert answer.content_type.startswith(content_type), answer
    assert answer.header("Cache-Control") == CACHE_CONTROL


def test_apache_configuration_serves_only_the_program(source_install_server):
    assert source_install_server.get("/cgi-bin/other").status == 404


# --- IIS ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def web_config():
    return ElementTree.parse(WEB_CONFIG).getroot()


def test_web_config_maps_zendal_exe_to_the_cgi_module(web_config):
    handlers = web_config.find("system.webServer/handlers")
    assert handlers is not None
    assert "Execute" in [word.strip() for word in handlers.get("accessPolicy", "").split(",")]
    mappings = [add for add in handlers.findall("add") if add.get("path") == "zendal.exe"]
    assert len(mappings) == 1
    mapping = mappings[0]
    assert mapping.get("modules") == "CgiModule"
    assert mapping.get("requireAccess") == "Execute"
    assert "GET" in mapping.get("verb").split(",")


def test_web_config_sends_the_same_cache_control_as_apache(web_config):
    headers = web_config.find("system.webServer/httpProtocol/customHeaders")
    assert headers is not None
    added = {add.get("name"): add.get("value") for add in headers.findall("add")}
    assert added == {"Cache-Control": CACHE_CONTROL}
    assert "Header always set Cache-Control \"%s\"" % CACHE_CONTROL in APACHE_SNIPPET.read_text()


# --- the sample zendal.ini --------------------------------------------------------

def help_page(cwd):
    env = {**base_environment(), "SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": ""}
    run = subprocess.run([str(BUILD_DIR / "zendal")], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=60)
    assert run.returncode == 0
    return run.stdout


@pytest.mark.parametrize("edit, with_body", [
    (lambda text: text, True),                                   # as shipped: the default
    (lambda text: text.replace(";CGIHelp=no", "CGIHelp=no"), False),  # the setting taken in
])
def test_sample_ini_does_what_its_comments_say(tmp_path, edit, with_body):
    shipped = SAMPLE_INI.read_text()
    assert ";CGIHelp=no" in shipped
    (tmp_path / "zendal.ini").write_text(edit(shipped))
    bare = tmp_path / "bare"
    bare.mkdir()
    default_page = help_page(bare)
    no_body = tmp_path / "nobody"
    no_body.mkdir()
    (no_body / "zendal.ini").write_text("[Config]\nCGIHelp=no\n")
    assert default_page != help_page(no_body)
    assert help_page(tmp_path) == (default_page if with_body else help_page(no_body))
