"""Setting Zendal up as a user would: configuring and building on a machine
without the test libraries, installing under a prefix, and a zendal.ini the
server's user may not read."""
import os
import pwd
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from zendal_run import BUILD_DIR, MEMCHECK, PROGRAM, SOURCE_DIR, base_environment, program_command

CGI_ENV = {"SCRIPT_NAME": "/cgi-bin/zendal"}
IMAGE_HEADER = b"Content-type: image/bmp \r\n\r\n"
HTML_HEADER = b"Content-type: text/html\r\n\r\n"


def cgi(program, query, cwd, argv0=None, user=None):
    env = {**base_environment(), **CGI_ENV, "QUERY_STRING": query}
    command = program_command(program)
    executable = None
    if argv0 is not None:
        executable = command[0]
        command[0] = argv0
    return subprocess.run(command, executable=executable, env=env, cwd=cwd, user=user,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300 if MEMCHECK else 60)


@pytest.mark.skipif(bool(os.environ.get("ZENDAL_SANITIZED")) or MEMCHECK,
                    reason="one plain configure is enough")
def test_builds_and_runs_without_googletest(tmp_path):
    build = tmp_path / "build"
    configure = subprocess.run(
        ["cmake", "-S", str(SOURCE_DIR), "-B", str(build), "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    assert configure.returncode == 0, configure.stdout
    assert "GoogleTest not found: the unit tests are left out" in configure.stdout
    built = subprocess.run(["cmake", "--build", str(build), "--target", "zendal", "-j2"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
    assert built.returncode == 0, built.stdout
    answer = subprocess.run([str(build / "zendal"), "12/25"], env=base_environment(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert answer.returncode == 0
    assert answer.stdout.endswith(b" days to go\r\n"), answer.stdout


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """The build installed under a prefix of its own."""
    root = tmp_path_factory.mktemp("prefix")
    done = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(root)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    assert done.returncode == 0, done.stdout
    return root


def test_install_layout(prefix):
    program = prefix / "lib" / "cgi-bin" / "zendal"
    assert program.is_file() and os.access(program, os.X_OK)
    shipped = sorted(p.relative_to(BUILD_DIR / "digits") for p in (BUILD_DIR / "digits").rglob("*.bmp"))
    installed = sorted(p.relative_to(prefix / "share" / "zendal" / "digits")
                       for p in (prefix / "share" / "zendal" / "digits").rglob("*.bmp"))
    assert shipped and installed == shipped
    # Nothing lands in the multiarch library folder or beside the program.
    assert sorted(os.listdir(prefix / "lib")) == ["cgi-bin"]
    assert os.listdir(prefix / "lib" / "cgi-bin") == ["zendal"]


@pytest.mark.parametrize("query", ["2019/12/25&unit=weeks", "12/25", "version", "date&style=blue"])
@pytest.mark.parametrize("started_as", ["full path", "bare name"])
def test_installed_program_answers_from_any_folder(prefix, query, started_as):
    program = prefix / "lib" / "cgi-bin" / "zendal"
    argv0 = "zendal" if started_as == "bare name" else None
    installed = cgi(program, query, cwd="/", argv0=argv0)
    built = cgi(PROGRAM, query, cwd=BUILD_DIR)
    assert installed.returncode == 0, installed.stderr
    assert installed.stdout.startswith(IMAGE_HEADER), installed.stdout[:300]
    if "date" not in query:  # a date could turn between the two runs
        assert installed.stdout == built.stdout


def elf_program_header_types(path):
    """The p_type of every program header of a 64-bit little-endian ELF file."""
    data = Path(path).read_bytes()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, "not a 64-bit little-endian ELF file"
    offset = int.from_bytes(data[32:40], "little")
    entry_size = int.from_bytes(data[54:56], "little")
    count = int.from_bytes(data[56:58], "little")
    return [int.from_bytes(data[offset + i * entry_size:offset + i * entry_size + 4], "little")
            for i in range(count)]


PT_DYNAMIC = 2
PT_INTERP = 3


@pytest.mark.skipif(bool(os.environ.get("ZENDAL_SANITIZED")),
                    reason="the sanitizer runtimes are shared libraries: that build installs a dynamic program")
def test_installed_program_is_static_and_the_test_build_dynamic(prefix):
    installed = elf_program_header_types(prefix / "lib" / "cgi-bin" / "zendal")
    assert PT_INTERP not in installed and PT_DYNAMIC not in installed
    # faketime sets the test build's clock through the dynamic loader.
    assert PT_INTERP in elf_program_header_types(PROGRAM)


def answers_within_one_second(prefix, query):
    """The installed and the built program's answers to query, taken within
    one second of the clock (tries again when a second turned meanwhile)."""
    for _ in range(20):
        started = int(time.time())
        installed = cgi(prefix / "lib" / "cgi-bin" / "zendal", query, cwd="/")
        built = cgi(PROGRAM, query, cwd=BUILD_DIR)
        if int(time.time()) == started:
            return installed, built
    pytest.fail("no two answers within one second")


@pytest.mark.skipif(MEMCHECK, reason="memcheck runs take longer than the second they must share")
@pytest.mark.parametrize("query", ["time", "date", "12/25", "2030/1/1", "2026/06/30&unit=months",
                                   "time&style=mono", "date&style=amber", "12/25&style=blue"])
def test_installed_and_built_programs_answer_alike_on_the_clock(prefix, query):
    installed, built = answers_within_one_second(prefix, query)
    assert installed.returncode == built.returncode == 0, installed.stderr + built.stderr
    assert installed.stdout.startswith(IMAGE_HEADER), installed.stdout[:300]
    assert installed.stdout == built.stdout


@pytest.mark.parametrize("query", ["", "version&style=mono", "12/25&style=nosuch", "time&style=nosuch",
                                   "99991231", "random&style=..%2F..", "1/1&unit=weeks&style=blue"])
def test_installed_and_built_programs_answer_alike_off_the_clock(prefix, query):
    installed = cgi(prefix / "lib" / "cgi-bin" / "zendal", query, cwd="/")
    built = cgi(PROGRAM, query, cwd=BUILD_DIR)
    assert installed.returncode == built.returncode
    if query.startswith("random"):
        # A random number differs from run to run; the kind of answer does not.
        assert installed.stdout[:len(IMAGE_HEADER) + 2] == built.stdout[:len(IMAGE_HEADER) + 2] == IMAGE_HEADER + b"BM"
    else:
        assert installed.stdout == built.stdout


def test_installed_error_page_hides_the_folders(prefix):
    answer = cgi(prefix / "lib" / "cgi-bin" / "zendal", "12/25&style=nosuch", cwd="/")
    assert answer.stdout.startswith(HTML_HEADER)
    assert b'BITMAP image "digits\\nosuch\\' in answer.stdout
    assert str(prefix).encode() not in answer.stdout


def unprivileged_user():
    """nobody when the tests run as root; the caller otherwise."""
    if os.geteuid() == 0:
        return pwd.getpwnam("nobody").pw_name
    return None


@pytest.fixture
def site():
    """A folder that an unprivileged user can reach (pytest's own temporary
    folders are private to the caller)."""
    folder = tempfile.mkdtemp(prefix="zendal-site-", dir="/tmp")
    os.chmod(folder, 0o755)
    yield Path(folder)
    shutil.rmtree(folder, ignore_errors=True)


def test_unreadable_ini_counts_as_absent_at_once(site):
    program = site / "zendal"
    shutil.copy2(PROGRAM, program)
    os.chmod(program, 0o755)
    ini = site / "zendal.ini"
    ini.write_bytes(b"[Config]\r\nCGIHelp=no\r\n")
    os.chmod(ini, 0o000)
    user = unprivileged_user()
    if user is None and os.access(ini, os.R_OK):
        pytest.skip("this user reads any file")
    started = time.monotonic()
    answer = cgi(program, "", cwd=site, user=user)
    elapsed = time.monotonic() - started
    assert answer.returncode == 0
    # The default switch: the help page keeps its body.
    assert answer.stdout.startswith(HTML_HEADER + b"<html><head><title>Zendal: Help</title>")
    # The old lookup waited 50 s for a file that never becomes readable.
    assert elapsed < (60 if MEMCHECK else 20), elapsed
