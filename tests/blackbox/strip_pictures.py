"""Digit pictures and the strips joined from them, read with Pillow.

A strip is the answer picture: one digit picture per character, side by side,
left to right. Digits stand for themselves; ':', '/' and '.' stand for the
separator picture.
"""

import io
import os
import struct

from PIL import Image

SEPARATORS = ":/."
DIGITS = "0123456789"


def load_digit_pictures(folder):
    """{'0': image, ..., '9': image, 'separator': image} from a digit folder.

    Pictures are converted to RGB, the colours a 24-bit answer carries.
    A missing separator picture is left out of the mapping.
    """
    pictures = {}
    for name in list(DIGITS) + ["separator"]:
        path = os.path.join(folder, name + ".bmp")
        if os.path.exists(path):
            with Image.open(path) as picture:
                pictures[name] = picture.convert("RGB")
    missing = [d for d in DIGITS if d not in pictures]
    if missing:
        raise FileNotFoundError("digit pictures %s missing in %s" % (missing, folder))
    return pictures


def piece_for(character, pictures):
    if character in SEPARATORS:
        return pictures["separator"]
    return pictures[character]


def joined_strip(text, pictures):
    """The pictures of text's characters side by side, as one RGB image."""
    pieces = [piece_for(c, pictures) for c in text]
    heights = {p.height for p in pieces}
    assert len(heights) == 1, "digit pictures differ in height: %s" % heights
    strip = Image.new("RGB", (sum(p.width for p in pieces), pieces[0].height))
    x = 0
    for piece in pieces:
        strip.paste(piece, (x, 0))
        x += piece.width
    return strip


def strip_size(text, pictures):
    pieces = [piece_for(c, pictures) for c in text]
    return sum(p.width for p in pieces), pieces[0].height


def decode_bmp_answer(body):
    """Checks the BMP file header of an answer body and decodes it to RGB.

    The file must be a complete 24-bit BMP: "BM", bfSize equal to the number
    of bytes received, the pixel rows where bfOffBits says.
    """
    assert len(body) >= 54, "answer too short for a BMP: %r" % body[:80]
    assert body[:2] == b"BM", "answer is no BMP: %r" % body[:80]
    file_size, = struct.unpack_from("<I", body, 2)
    assert file_size == len(body), "bfSize %d, %d bytes received" % (file_size, len(body))
    bit_count, = struct.unpack_from("<H", body, 28)
    assert bit_count == 24, "biBitCount %d" % bit_count
    with Image.open(io.BytesIO(body)) as picture:
        assert picture.format == "BMP"
        return picture.convert("RGB")


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_END = b"\0\0\0\0IEND\xaeB`\x82"


def decode_png_answer(body):
    """Checks that an answer body is one whole PNG file and decodes it to RGB.

    The file must begin with the PNG signature and end with the IEND chunk.
    """
    assert body[:8] == PNG_SIGNATURE, "answer is no PNG: %r" % body[:80]
    assert body.endswith(PNG_END), "answer does not end with IEND: %r" % body[-40:]
    with Image.open(io.BytesIO(body)) as picture:
        assert picture.format == "PNG"
        picture.load()
        return picture.convert("RGB")


def same_pixels(a, b):
    return a.size == b.size and a.tobytes() == b.tobytes()


def read_strip(image, pictures, alphabet=DIGITS + ":"):
    """The text whose joined pictures make up image exactly, or None.

    alphabet lists the characters to try; a separator character in it stands
    for the separator picture. The first reading found is returned.
    """
    candidates = []
    for character in alphabet:
        if character in SEPARATORS and "separator" not in pictures:
            continue
        piece = piece_for(character, pictures)
        candidates.append((character, piece.width, piece.height, piece.tobytes()))

    def matches(x, width, height, data):
        if height != image.height or x + width > image.width:
            return False
        return image.crop((x, 0, x + width, image.height)).tobytes() == data

    def search(x, text):
        if x == image.width:
            return text
        if len(text) >= 20:
            return None
        for character, width, height, data in candidates:
            if width > 0 and matches(x, width, height, data):
                found = search(x + width, text + character)
                if found is not None:
                    return found
        return None

    if image.width == 0:
        return None
    return search(0, "")


def derived_pictures(pictures, colour_change):
    """New pictures made from pictures by changing every colour component
    value v into colour_change(v)."""
    return {name: Image.eval(picture, colour_change) for name, picture in pictures.items()}


def save_pictures(pictures, folder, mode="RGB"):
    """Writes pictures as folder/<name>.bmp: mode "RGB" gives 24-bit files,
    "P" 8-bit palette files."""
    os.makedirs(folder, exist_ok=True)
    for name, picture in pictures.items():
        out = picture if mode == "RGB" else picture.convert("P", palette=Image.ADAPTIVE,
                                                            colors=256)
        out.save(os.path.join(folder, name + ".bmp"), format="BMP")
