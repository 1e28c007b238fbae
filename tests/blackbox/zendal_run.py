"""Runs the built program the way a console user or a web server would."""
import os
import shutil
import subprocess
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("ZENDAL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("ZENDAL_BUILD_DIR", SOURCE_DIR / "build"))
PROGRAM = BUILD_DIR / "zendal"
WINDOWS_PROGRAM = Path(os.environ.get("ZENDAL_WINDOWS_EXE", SOURCE_DIR / "build-win" / "zendal.exe"))

FAKETIME = shutil.which("faketime")


def base_environment(tz="UTC"):
    """A clean environment: no CGI variables unless a test sets them."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": tz, "LANG": "C"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def run(args, *, at=None, tz="UTC", env=None, cwd=None, program=None, stdin=subprocess.DEVNULL, timeout=60):
    """Runs the program with args; at="2019-07-22 12:00:00" fakes the clock.

    Returns the CompletedProcess with stdout and stderr as bytes."""
    full_env = base_environment(tz)
    if env:
        full_env.update(env)
    command = [str(program or PROGRAM), *args]
    if at is not None:
        assert FAKETIME, "faketime is needed (Debian package faketime)"
        command = [FAKETIME, at, *command]
    return subprocess.run(command, env=full_env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def crlf(text):
    """The bytes a text-mode stream writes for text."""
    return text.replace("\n", "\r\n").encode("latin-1")
