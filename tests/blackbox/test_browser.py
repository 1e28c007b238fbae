"""A real browser shows zendal's pictures: headless Chromium loads a page from
the Apache test server whose <img> elements point at the CGI program, and the
page writes what the browser made of each picture into its own DOM, which
Chromium prints when the page has settled (--dump-dom).

An image counts as shown when the browser decoded it: img.decode() resolved
and its natural width and height are those of the strip the program draws.
PNG answers are checked closer: the page draws each picture on a canvas and
reports its pixels, which must be those of the strip and of the BMP answer.
"""

import base64
import contextlib
import datetime
import html
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile

import pytest

from apache_server import zendal_server  # noqa: F401
import strip_pictures as strips

CHROMIUM_CANDIDATES = ("/usr/lib/chromium/chromium", "chromium", "chromium-browser")

# The count: days to a fixed date, shown in weeks.
TARGET = datetime.date(2035, 12, 31)

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>zendal in a browser</title></head>
<body>
<img id="count" src="/cgi-bin/zendal?%(target)s&amp;unit=weeks" alt="count">
<img id="time" src="/cgi-bin/zendal?time" alt="time">
<img id="help" src="/cgi-bin/zendal?style=blue" alt="not a picture">
<pre id="report">pending</pre>
<script>
window.addEventListener("load", function () {
  var ids = ["count", "time", "help"];
  Promise.all(ids.map(function (id) {
    var img = document.getElementById(id);
    return img.decode().then(
      function () { return id + " decoded " + img.naturalWidth + " " + img.naturalHeight; },
      function () { return id + " failed " + img.naturalWidth + " " + img.naturalHeight; });
  })).then(function (lines) {
    document.getElementById("report").textContent = "done\\n" + lines.join("\\n");
  });
});
</script>
</body></html>
"""


def find_chromium():
    for candidate in CHROMIUM_CANDIDATES:
        path = candidate if os.path.isabs(candidate) else shutil.which(candidate)
        if path and os.access(path, os.X_OK):
            return path
    return None


def dump_dom(url):
    """Loads url in headless Chromium and returns the DOM it printed.

    The browser gets a profile of its own in a temporary folder and every
    feature that would reach out to the network switched off; it only talks
    to the loopback server.
    """
    chromium = find_chromium()
    if chromium is None:
        pytest.skip("Chromium is not installed (Debian package chromium)")
    with tempfile.TemporaryDirectory(prefix="zendal-chromium-") as profile:
        env = dict(os.environ, HOME=profile, XDG_CONFIG_HOME=profile,
                   XDG_CACHE_HOME=profile)
        command = [
            chromium, "--headless", "--no-sandbox", "--disable-gpu",
            "--disable-dev-shm-usage", "--disable-quic", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--disable-default-apps", "--disable-breakpad", "--no-proxy-server",
            "--mute-audio", "--user-data-dir=" + profile,
            "--virtual-time-budget=15000", "--dump-dom", url,
        ]
        browser = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            out, err = browser.communicate(timeout=180)
        finally:
            # Helper processes the browser left behind are in its process group.
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(browser.pid, signal.SIGKILL)
            if browser.returncode is None:
                browser.communicate()
    dom = out.decode("utf-8", "replace")
    assert browser.returncode == 0 and "</html>" in dom, (
        "Chromium failed (exit %d):\n%s\n%s" % (
            browser.returncode, dom[-3000:], err.decode("utf-8", "replace")[-3000:]))
    return dom


def read_report(dom):
    """{id: (state, natural width, natural height)} from the page's report."""
    found = re.search(r'<pre id="report">(.*?)</pre>', dom, re.DOTALL)
    assert found, "no report element in the DOM:\n" + dom[-3000:]
    lines = html.unescape(found.group(1)).split("\n")
    assert lines[0] == "done", "the page did not finish its report:\n" + found.group(1)
    report = {}
    for line in lines[1:]:
        name, state, width, height = line.split()
        report[name] = (state, int(width), int(height))
    return report


def test_browser_decodes_count_and_time(zendal_server):
    digits = strips.load_digit_pictures(os.path.join(zendal_server.root, "cgi-bin", "digits"))
    path = zendal_server.add_page("browser.html", PAGE % {"target": TARGET.strftime("%Y/%m/%d")})

    before = datetime.datetime.now()
    report = read_report(dump_dom(zendal_server.url(path)))
    after = datetime.datetime.now()

    counts = {str(max(0, (TARGET - day).days) // 7) for day in (before.date(), after.date())}
    count_sizes = {strips.strip_size(text, digits) for text in counts}
    assert report["count"][0] == "decoded", report
    assert report["count"][1:] in count_sizes, (report, counts)

    times = []
    moment = before.replace(microsecond=0)
    while moment <= after:
        times.append(moment.strftime("%H:%M:%S"))
        moment += datetime.timedelta(seconds=1)
    time_sizes = {strips.strip_size(text, digits) for text in times}
    assert report["time"][0] == "decoded", report
    assert report["time"][1:] in time_sizes, (report, times)

    # The help page is HTML, not a picture: the browser must not take it for one,
    # which shows that the checks above look at real decoding.
    assert report["help"] == ("failed", 0, 0), report


# Each picture is drawn on a canvas of its natural size and read back; the
# page reports its RGB bytes in base64 and whether any pixel was not opaque.
PIXELS_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>zendal pixels in a browser</title></head>
<body>
<pre id="report">pending</pre>
<script>
var sources = %(sources)s;
function readPixels(name, source) {
  var img = new Image();
  img.src = source;
  return img.decode().then(function () {
    var canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    var context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    var data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    var rgb = "";
    var opaque = true;
    for (var i = 0; i < data.length; i += 4) {
      rgb += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
      opaque = opaque && data[i + 3] === 255;
    }
    return name + " decoded " + img.naturalWidth + " " + img.naturalHeight + " " +
           (opaque ? "opaque" : "translucent") + " " + btoa(rgb);
  }, function () { return name + " failed 0 0 - -"; });
}
window.addEventListener("load", function () {
  Promise.all(Object.keys(sources).map(function (name) {
    return readPixels(name, sources[name]);
  })).then(function (lines) {
    document.getElementById("report").textContent = "done\\n" + lines.join("\\n");
  });
});
</script>
</body></html>
"""


def test_browser_shows_png_answers_with_the_pixels_of_the_bmp_answers(zendal_server):
    digit_folder = os.path.join(zendal_server.root, "cgi-bin", "digits")
    styles = [""] + sorted(entry for entry in os.listdir(digit_folder)
                           if os.path.isdir(os.path.join(digit_folder, entry)))
    sources = {"help-png": "/cgi-bin/zendal?format=png"}
    for style in styles:
        option = "&style=" + style if style else ""
        sources["version-png-" + style] = "/cgi-bin/zendal?version%s&format=png" % option
        sources["version-bmp-" + style] = "/cgi-bin/zendal?version%s&x" % option
    count = "/cgi-bin/zendal?%s&unit=weeks" % TARGET.strftime("%Y/%m/%d")
    sources["count-png"] = count + "&format=png"
    sources["count-bmp"] = count
    path = zendal_server.add_page("pixels.html", PIXELS_PAGE % {"sources": json.dumps(sources)})

    before = datetime.date.today()
    dom = dump_dom(zendal_server.url(path))
    after = datetime.date.today()
    found = re.search(r'<pre id="report">(.*?)</pre>', dom, re.DOTALL)
    assert found, "no report element in the DOM:\n" + dom[-3000:]
    lines = html.unescape(found.group(1)).split("\n")
    assert lines[0] == "done", "the page did not finish its report:\n" + found.group(1)[:3000]
    report = {}
    for line in lines[1:]:
        name, state, width, height, alpha, data = line.split(" ")
        report[name] = (state, (int(width), int(height)), alpha,
                        base64.b64decode(data) if state == "decoded" else None)

    # The help page is HTML whatever the format: no picture for the browser.
    assert report["help-png"][0] == "failed", report["help-png"][:3]

    def expected(style, texts):
        pictures = strips.load_digit_pictures(os.path.join(digit_folder, style) if style else digit_folder)
        return [strips.joined_strip(text, pictures) for text in texts]

    def shown_as_one_of(name, candidates):
        state, size, alpha, data = report[name]
        assert (state, alpha) == ("decoded", "opaque"), (name, report[name][:3])
        assert any(size == c.size and data == c.tobytes() for c in candidates), (
            "%s: the browser shows %dx%d pixels that are no expected strip" % ((name,) + size))
        assert data == report[name.replace("-png", "-bmp")][3], name + ": PNG and BMP pixels differ"

    for style in styles:
        shown_as_one_of("version-png-" + style, expected(style, ["1.13"]))
    counts = {str(max(0, (TARGET - day).days) // 7) for day in (before, after)}
    shown_as_one_of("count-png", expected("", sorted(counts)))
