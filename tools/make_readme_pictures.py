#!/usr/bin/python3
"""Makes the README's pictures of the digit styles: one PNG per style that
Zendal ships, drawn by the program itself.

    tools/make_readme_pictures.py [PROGRAM [FOLDER]]
        PROGRAM  the built program (default: build/zendal beside tools/)
        FOLDER   where the PNG files go (default: docs/ beside tools/)

Styles: the digits/ folder beside tools/ is the style "default" (no style in
the query) and each of its sub-folders that holds digit pictures is the
style of its name. FOLDER/style-<name>.png is the answer of the program, run
as a CGI program, to "date&style=<name>" on SHOWN_DAY: the strip
"18/09/2035", seven different digits and the separator twice.

The program runs from a temporary folder with a copy of digits/, as it would
from a server's cgi-bin, so a stale digits/ copy in the build folder cannot
leak into the pictures. The clock is faked with faketime (Debian package
faketime). Needs Pillow (Debian package python3-pil).

The PNG files carry pixels only: no time, no resolution, no text, so that
the same pixels and the same zlib give the same bytes.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
DIGITS_FOLDER = os.path.join(ROOT, "digits")
DEFAULT_STYLE = "default"
SHOWN_DAY = "2035-09-18 12:00:00"  # midday in UTC: the same date everywhere
QUERY = "date"
IMAGE_HEADER = b"Content-type: image/bmp \r\n\r\n"
DIGIT_NAMES = ["%d.bmp" % d for d in range(10)]


def shipped_styles(digits=DIGITS_FOLDER):
    """The style names, sorted: "default" for digits itself and the name of
    each sub-folder that holds at least one digit picture."""
    styles = []
    for name in sorted(os.listdir(digits)):
        folder = os.path.join(digits, name)
        if os.path.isdir(folder) and any(os.path.isfile(os.path.join(folder, d)) for d in DIGIT_NAMES):
            if name == DEFAULT_STYLE:
                raise SystemExit("a style folder named %r would share the default's picture" % name)
            styles.append(name)
    return [DEFAULT_STYLE] + styles


def picture_name(style):
    return "style-%s.png" % style


def style_query(style):
    """The query that asks for the shown strip in style."""
    return QUERY if style == DEFAULT_STYLE else "%s&style=%s" % (QUERY, style)


def answer_picture(program, style):
    """The program's answer to style_query(style), decoded to RGB; program
    must have the digits to use beside it."""
    faketime = shutil.which("faketime")
    if faketime is None:
        raise SystemExit("faketime is needed (Debian package faketime)")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C",
           "SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": style_query(style)}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    # A sanitizer build refuses faketime's library ahead of its own runtime.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    result = subprocess.run([faketime, SHOWN_DAY, program], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 0 or not result.stdout.startswith(IMAGE_HEADER):
        raise SystemExit("%s gave no picture for %r (exit %d): %r %r"
                         % (program, style_query(style), result.returncode, result.stdout[:200],
                            result.stderr[:200]))
    body = result.stdout[len(IMAGE_HEADER):]
    if len(body) < 6 or struct.unpack_from("<I", body, 2)[0] != len(body):
        raise SystemExit("the answer for %r is not one whole BMP file" % style_query(style))
    with Image.open(io.BytesIO(body)) as picture:
        rgb = picture.convert("RGB")
    # A new image made from the pixels alone carries none of the BMP's
    # header fields (its resolution) into the PNG.
    return Image.frombytes("RGB", rgb.size, rgb.tobytes())


def png_bytes(picture):
    out = io.BytesIO()
    picture.save(out, format="PNG", optimize=False, compress_level=9)
    return out.getvalue()


def make_pictures(program, folder, digits=DIGITS_FOLDER):
    """Writes folder/style-<name>.png for every shipped style; returns the
    paths written, in style order."""
    os.makedirs(folder, exist_ok=True)
    written = []
    with tempfile.TemporaryDirectory(prefix="zendal-pictures-") as cgi_bin:
        copy = os.path.join(cgi_bin, "zendal")
        shutil.copy2(program, copy)
        shutil.copytree(digits, os.path.join(cgi_bin, "digits"))
        for style in shipped_styles(digits):
            path = os.path.join(folder, picture_name(style))
            with open(path, "wb") as f:
                f.write(png_bytes(answer_picture(copy, style)))
            written.append(path)
    return written


def main(argv):
    program = argv[1] if len(argv) > 1 else os.path.join(ROOT, "build", "zendal")
    folder = argv[2] if len(argv) > 2 else os.path.join(ROOT, "docs")
    if not os.path.isfile(program):
        raise SystemExit("no program at %s (build it first: cmake -S . -B build && cmake --build build)"
                         % program)
    for path in make_pictures(program, folder):
        print("wrote", os.path.relpath(path))


if __name__ == "__main__":
    main(sys.argv)
