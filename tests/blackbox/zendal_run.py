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

# With ZENDAL_MEMCHECK set, every run of the program goes through valgrind's
# memcheck: a memory error or a definitely lost block ends it with MEMCHECK_EXIT.
MEMCHECK = bool(os.environ.get("ZENDAL_MEMCHECK"))
MEMCHECK_EXIT = 99


def program_command(program=None):
    """The command words that start the program (under memcheck when asked)."""
    words = [str(program or PROGRAM)]
    if MEMCHECK:
        words = ["valgrind", "--quiet", "--tool=memcheck", f"--error-exitcode={MEMCHECK_EXIT}",
                 "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                 "--track-origins=yes", *words]
    return words


def base_environment(tz="UTC"):
    """A clean environment: no CGI variables unless a test sets them."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": tz, "LANG": "C"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def run(args, *, at=None, tz="UTC", env=None, cwd=None, program=None, stdin=subprocess.DEVNULL, timeout=None):
    """Runs the program with args; at="2019-07-22 12:00:00" fakes the clock.

    Returns the CompletedProcess with stdout and stderr as bytes."""
    full_env = base_environment(tz)
    if env:
        full_env.update(env)
    command = [*program_command(program), *args]
    if at is not None:
        assert FAKETIME, "faketime is needed (Debian package faketime)"
        command = [FAKETIME, at, *command]
        # faketime preloads its library ahead of AddressSanitizer's runtime,
        # which the sanitizer build would otherwise refuse.
        options = full_env.get("ASAN_OPTIONS", "")
        full_env["ASAN_OPTIONS"] = (options + ":" if options else "") + "verify_asan_link_order=0"
    if timeout is None:
        timeout = 300 if MEMCHECK else 60
    return subprocess.run(command, env=full_env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def crlf(text):
    """The bytes a text-mode stream writes for text."""
    return text.replace("\n", "\r\n").encode("latin-1")
