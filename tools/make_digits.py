#!/usr/bin/python3
"""Draws the digit pictures that Zendal ships: '0.bmp' to '9.bmp' and
'separator.bmp' for each set.

    tools/make_digits.py [FOLDER]      (default: the digits/ folder beside tools/)

Sets (all pictures of a set share one height):
    FOLDER/         8-bit colour table: light digits on dark rounded tiles
    FOLDER/mono/    1-bit: a seven-segment liquid-crystal display
    FOLDER/amber/   4-bit: an amber dot-matrix display
    FOLDER/blue/    24-bit: white digits on glossy blue tiles

The separator is one picture for ':' in a time, '/' in a date and '.' in a
version, so it is drawn as a point on the baseline: '1.13', '25.12.2026' and
'12.34.56' all read naturally.

Needs only the Python standard library; the output is the same on every run.
"""
import math
import os
import struct
import sys

SUPERSAMPLE = 5  # samples per pixel side for the anti-aliased sets

# --- Digit shapes -----------------------------------------------------------
# Centre lines of the strokes in a box 1 wide and 1.6 high, y growing down.


def arc(cx, cy, rx, ry, start, end, steps_per_turn=96):
    """Points along an ellipse from angle start to end (degrees, counter-
    clockwise as seen, 0 pointing right)."""
    steps = max(2, int(abs(end - start) / 360 * steps_per_turn) + 1)
    points = []
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        points.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return points


def bezier(p0, p1, p2, steps=16):
    """Points along a quadratic curve from p0 to p2 pulled towards p1."""
    points = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        points.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                       u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))
    return points


def _rotated(paths):
    return [[(1 - x, 1.6 - y) for x, y in path] for path in paths]


def _six():
    return [arc(0.5, 1.1, 0.5, 0.5, 0, 360),
            arc(0.5, 1.1, 0.5, 1.1, 180, 62)]


def _two():
    top = arc(0.5, 0.5, 0.5, 0.5, 160, -28)
    return [top + bezier(top[-1], (0.55, 1.08), (0.0, 1.6))[1:] + [(1.0, 1.6)]]


def _three():
    return [arc(0.5, 0.42, 0.46, 0.42, 155, -90),
            arc(0.5, 1.22, 0.5, 0.38, 90, -155),
            [(0.3, 0.84), (0.5, 0.84)]]


def _five():
    bowl = arc(0.5, 1.1, 0.5, 0.5, 145, -150)
    return [[(0.95, 0.0), (0.12, 0.0), bowl[0]] + bowl[1:]]


GLYPHS = {
    "0": [arc(0.5, 0.5, 0.5, 0.5, 180, 0) + arc(0.5, 1.1, 0.5, 0.5, 0, -180) + [(0.0, 0.5)]],
    "1": [[(0.16, 0.34), (0.58, 0.0), (0.58, 1.6)], [(0.2, 1.6), (0.96, 1.6)]],
    "2": _two(),
    "3": _three(),
    "4": [[(0.74, 1.6), (0.74, 0.0), (0.0, 1.14), (1.0, 1.14)]],
    "5": _five(),
    "6": _six(),
    "7": [[(0.0, 0.0), (1.0, 0.0)] + bezier((1.0, 0.0), (0.55, 0.7), (0.4, 1.6))[1:]],
    "8": [arc(0.5, 0.37, 0.4, 0.37, 0, 360), arc(0.5, 1.17, 0.5, 0.43, 0, 360)],
    "9": _rotated(_six()),
}
DIGITS = "0123456789"


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    ex, ey = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(ex * ex + ey * ey)


def stroke_coverage(paths, box, width, height, stroke):
    """Coverage (0 to 1) of each pixel of a width x height picture by the
    strokes of paths, drawn stroke pixels wide with their outer edges inside
    box = (left, top, right, bottom) in pixels."""
    left, top, right, bottom = box
    half = stroke / 2
    sx = (right - left - stroke) / 1.0
    sy = (bottom - top - stroke) / 1.6
    segments = []
    for path in paths:
        pixels = [(left + half + x * sx, top + half + y * sy) for x, y in path]
        segments.extend(zip(pixels, pixels[1:]))
    coverage = []
    for j in range(height):
        row = []
        for i in range(width):
            near = [s for s in segments
                    if min(s[0][0], s[1][0]) - half - 1 <= i + 1 and max(s[0][0], s[1][0]) + half + 1 >= i
                    and min(s[0][1], s[1][1]) - half - 1 <= j + 1 and max(s[0][1], s[1][1]) + half + 1 >= j]
            hits = 0
            if near:
                for v in range(SUPERSAMPLE):
                    for u in range(SUPERSAMPLE):
                        px = i + (u + 0.5) / SUPERSAMPLE
                        py = j + (v + 0.5) / SUPERSAMPLE
                        if any(segment_distance(px, py, a[0], a[1], b[0], b[1]) <= half for a, b in near):
                            hits += 1
            row.append(hits / (SUPERSAMPLE * SUPERSAMPLE))
        coverage.append(row)
    return coverage


def area_coverage(inside, width, height):
    """Coverage of each pixel by the region where inside(x, y) holds."""
    coverage = []
    for j in range(height):
        row = []
        for i in range(width):
            hits = sum(1 for v in range(SUPERSAMPLE) for u in range(SUPERSAMPLE)
                       if inside(i + (u + 0.5) / SUPERSAMPLE, j + (v + 0.5) / SUPERSAMPLE))
            row.append(hits / (SUPERSAMPLE * SUPERSAMPLE))
        coverage.append(row)
    return coverage


def rounded_rectangle(left, top, right, bottom, radius):
    def inside(x, y):
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return left <= x <= right and top <= y <= bottom and (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def mix(a, b, t):
    return tuple(round(a[k] + (b[k] - a[k]) * t) for k in range(3))


def levels(coverage, steps):
    """Coverage rounded to steps levels, so a set needs few colours."""
    return [[round(c * steps) / steps for c in row] for row in coverage]


# --- BMP files ----------------------------------------------------------------


def write_bmp(path, rows, depth, palette=None):
    """Writes rows (top row first, each a list of (r, g, b)) as an uncompressed
    BMP of depth 1, 4, 8 (with palette, a list of (r, g, b)) or 24 bits."""
    height = len(rows)
    width = len(rows[0])
    stride = (width * depth + 31) // 32 * 4
    data = bytearray()
    index = {colour: i for i, colour in enumerate(palette or [])}
    for row in reversed(rows):
        line = bytearray(stride)
        for x, colour in enumerate(row):
            if depth == 24:
                line[3 * x:3 * x + 3] = bytes((colour[2], colour[1], colour[0]))
                continue
            value = index[colour]
            per_byte = 8 // depth
            shift = 8 - depth * (x % per_byte + 1)
            line[x // per_byte] |= value << shift
        data += line
    table = bytearray()
    if depth <= 8:
        entries = list(palette) + [(0, 0, 0)] * ((1 << depth) - len(palette))
        for r, g, b in entries:
            table += bytes((b, g, r, 0))
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, 0, len(data), 2835, 2835,
                       (1 << depth) if depth <= 8 else 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + data)


def palette_of(pictures, limit):
    colours = sorted({colour for rows in pictures.values() for row in rows for colour in row})
    if len(colours) > limit:
        raise SystemExit("a set needs %d colours, more than %d" % (len(colours), limit))
    return colours


def write_set(folder, pictures, depth):
    os.makedirs(folder, exist_ok=True)
    palette = palette_of(pictures, 1 << depth) if depth <= 8 else None
    heights = {len(rows) for rows in pictures.values()}
    assert len(heights) == 1, "all pictures of a set share one height"
    for name, rows in pictures.items():
        write_bmp(os.path.join(folder, name + ".bmp"), rows, depth, palette)


# --- The sets ------------------------------------------------------------------

WHITE = (255, 255, 255)


def tile_set(width, height, separator_width, glyph_box, stroke, radius, tile_colour, ink, dot_colour, steps):
    """Digits on rounded tiles with white around them; the separator is a
    point on the page between tiles. tile_colour(y) gives the tile's colour in
    pixel row y."""
    tile = levels(area_coverage(rounded_rectangle(1, 0, width - 1, height, radius), width, height), steps)
    pictures = {}
    for digit in DIGITS:
        ink_cover = levels(stroke_coverage(GLYPHS[digit], glyph_box, width, height, stroke), steps)
        pictures[digit] = [[mix(mix(WHITE, tile_colour(y), tile[y][x]), ink, ink_cover[y][x])
                            for x in range(width)] for y in range(height)]
    dot_radius = stroke * 0.8
    baseline = glyph_box[3]
    dot = levels(area_coverage(disc(separator_width / 2, baseline - dot_radius, dot_radius),
                               separator_width, height), steps)
    pictures["separator"] = [[mix(WHITE, dot_colour, dot[y][x]) for x in range(separator_width)]
                             for y in range(height)]
    return pictures


def default_set():
    height = 30

    def slate(y):
        # A quiet fall from a lighter top to a darker bottom, in 6 bands.
        return mix((66, 72, 82), (34, 38, 45), round(y / (height - 1) * 5) / 5)

    return tile_set(20, height, 8, (4.0, 6.0, 16.0, 24.0), 2.4, 3.5, slate, (246, 242, 232), (52, 57, 66), 12)


def blue_set():
    height = 32

    def gloss(y):
        # A brighter upper half over a deeper lower half, each a gradient.
        if y < height / 2:
            return mix((110, 160, 240), (58, 112, 212), y / (height / 2))
        return mix((28, 78, 178), (20, 52, 128), (y - height / 2) / (height / 2))

    return tile_set(22, height, 8, (4.5, 6.0, 17.5, 26.0), 2.1, 5.0, gloss, WHITE, (28, 78, 178), 32)


# Seven segments: a top, b upper right, c lower right, d bottom, e lower left,
# f upper left, g middle.
SEGMENTS = {
    "0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc",
    "5": "afgcd", "6": "afgedc", "7": "abc", "8": "abcdefg", "9": "abcdfg",
}


def mono_set():
    """A liquid-crystal display: dark segments on a pale green-grey panel,
    two colours only."""
    width, height, thick = 18, 30, 3
    left, right, top, bottom = 3.5, 14.5, 3.5, 26.5
    middle = (top + bottom) / 2
    ink, panel = (28, 36, 24), (196, 208, 172)

    def horizontal(y):
        # A bar with pointed ends between the two vertical bars.
        def inside(x, py):
            d = abs(py - y)
            return d <= thick / 2 and left + 0.6 + d <= x <= right - 0.6 - d
        return inside

    def vertical(x, y0, y1):
        def inside(px, y):
            d = abs(px - x)
            return d <= thick / 2 and y0 + 0.6 + d <= y <= y1 - 0.6 - d
        return inside

    shapes = {
        "a": horizontal(top), "g": horizontal(middle), "d": horizontal(bottom),
        "f": vertical(left, top, middle), "b": vertical(right, top, middle),
        "e": vertical(left, middle, bottom), "c": vertical(right, middle, bottom),
    }
    pictures = {}
    for digit in DIGITS:
        lit = [shapes[s] for s in SEGMENTS[digit]]
        cover = area_coverage(lambda x, y: any(shape(x, y) for shape in lit), width, height)
        pictures[digit] = [[ink if c >= 0.5 else panel for c in row] for row in cover]
    separator_width = 6
    dot = area_coverage(lambda x, y: 1.5 <= x <= 4.5 and bottom - thick / 2 <= y <= bottom + thick / 2,
                        separator_width, height)
    pictures["separator"] = [[ink if c >= 0.5 else panel for c in row] for row in dot]
    return pictures


# 5 x 7 dot-matrix characters, top row first.
MATRIX = {
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": [".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    "separator": ["."] * 6 + ["#"],
}


def amber_set():
    """An amber dot-matrix display: lit and unlit dots on a dark panel, in
    at most 16 colours."""
    pitch, margin, radius = 4, 2, 1.55
    panel, unlit, lit = (20, 12, 4), (54, 33, 7), (255, 176, 0)
    pictures = {}
    for name, rows in MATRIX.items():
        columns = len(rows[0])
        width = 2 * margin + pitch * columns
        height = 2 * margin + pitch * len(rows)
        centres = [(margin + pitch * c + pitch / 2, margin + pitch * r + pitch / 2, rows[r][c] == "#")
                   for r in range(len(rows)) for c in range(columns)]

        def shade(x, y):
            for cx, cy, on in centres:
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    return 2 if on else 1
            return 0

        samples = SUPERSAMPLE * SUPERSAMPLE
        picture = []
        for j in range(height):
            row = []
            for i in range(width):
                found = [shade(i + (u + 0.5) / SUPERSAMPLE, j + (v + 0.5) / SUPERSAMPLE)
                         for v in range(SUPERSAMPLE) for u in range(SUPERSAMPLE)]
                on = round(found.count(2) / samples * 6) / 6
                off = round(found.count(1) / samples * 6) / 6
                row.append(mix(mix(panel, unlit, off), lit, on))
            picture.append(row)
        pictures[name] = picture
    return pictures


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "digits")
    write_set(folder, default_set(), 8)
    write_set(os.path.join(folder, "mono"), mono_set(), 1)
    write_set(os.path.join(folder, "amber"), amber_set(), 4)
    write_set(os.path.join(folder, "blue"), blue_set(), 24)


if __name__ == "__main__":
    main(sys.argv)
