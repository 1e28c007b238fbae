"""The picture answer on standard output, the size-limit answer with exit
status 255, and exit status 1 when memory for a conversion runs out."""
import io
import struct

from PIL import Image

from bitmap_tools import (IMAGE_HEADER, check_rows, decode, header, image_error_page, load_results, run_join,
                          side_by_side)

LIMIT_ANSWER = (b"Content-type: text/html\r\n\r\n"
                b"Graphics processing error: Resulting image size of %d > MAX_IMAGE_SIZE (65536)<br>\r\n")


def eight_bit_digit(path, seed):
    image = Image.new("P", (5, 7))
    image.putpalette([(seed * 40 + i * 3) % 256 for i in range(768)])
    image.putdata([(x * 31 + seed * 7) % 256 for x in range(35)])
    image.save(path)
    assert header(path.read_bytes())["biBitCount"] == 8
    return path


def plain(path, width, height):
    Image.new("RGB", (width, height), (width % 256, 10, 200)).save(path)
    return path


def test_three_eight_bit_digits_answer_with_a_390_byte_picture(tmp_path):
    digits = [eight_bit_digit(tmp_path / ("%d.bmp" % i), i) for i in range(3)]
    completed = run_join(["send", *digits])
    assert completed.returncode == 0
    assert completed.stdout.startswith(IMAGE_HEADER)
    body = completed.stdout[len(IMAGE_HEADER):]
    assert len(body) == 390
    fields = header(body)
    assert (fields["bfSize"], fields["biWidth"], fields["biHeight"], fields["biBitCount"],
            fields["biSizeImage"]) == (390, 15, 7, 24, 336)
    for r in range(7):
        assert body[54 + 48 * r + 45:54 + 48 * (r + 1)] == b"\0\0\0"
    check_rows(body)
    picture = Image.open(io.BytesIO(body)).convert("RGB")
    assert (picture.width, picture.height, list(picture.getdata())) == side_by_side([decode(d) for d in digits])


def test_a_picture_that_does_not_load_answers_with_the_error_page_naming_it(tmp_path):
    # Never an empty picture: the driver, as the count strip, stops at the
    # first picture it cannot use.
    assert run_join(["send"]).returncode == 2
    foreign = tmp_path / "foreign.bmp"
    foreign.write_bytes(b"MB" + bytes(100))
    completed = run_join(["send", foreign, tmp_path / "missing.bmp"])
    assert load_results(completed) == [4]
    assert (completed.returncode, completed.stdout) == (0, image_error_page(str(foreign)))
    completed = run_join(["send", tmp_path / "missing.bmp", foreign])
    assert load_results(completed) == [1]
    assert completed.stdout == image_error_page(str(tmp_path / "missing.bmp"))


def test_a_picture_of_another_height_answers_with_the_error_page(tmp_path):
    # It loads, but joined it would leave a digit out of the strip.
    first = plain(tmp_path / "a.bmp", 5, 7)
    taller = plain(tmp_path / "b.bmp", 5, 8)
    for pictures in ([first, taller], [first, first, taller, first]):
        completed = run_join(["send", *pictures])
        assert load_results(completed) == [0] * (pictures.index(taller) + 1)
        assert (completed.returncode, completed.stdout) == (0, image_error_page(str(taller)))


def test_a_join_of_exactly_65536_bytes_is_sent(tmp_path):
    completed = run_join(["send", plain(tmp_path / "a.bmp", 1000, 16), plain(tmp_path / "b.bmp", 365, 16)])
    assert completed.returncode == 0
    body = completed.stdout[len(IMAGE_HEADER):]
    assert header(body)["biSizeImage"] == 65536
    assert len(body) == 54 + 65536


def test_a_join_over_the_limit_answers_with_the_error_page_and_status_255(tmp_path):
    completed = run_join(["send", plain(tmp_path / "a.bmp", 1000, 16), plain(tmp_path / "b.bmp", 366, 16),
                          plain(tmp_path / "c.bmp", 1, 16)])
    assert completed.returncode == 255
    assert completed.stdout == LIMIT_ANSWER % 65600
    # The process ended at the second picture: the third was never loaded.
    assert load_results(completed) == [0, 0]


def test_no_memory_for_a_conversion_ends_with_status_1_and_an_error_answer(tmp_path):
    # A 4 MiB 1-bit picture needs 96 MiB as 24-bit pixels.
    width, height = 8192, 4096
    stride = width // 8
    big = tmp_path / "big.bmp"
    with open(big, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 62 + stride * height, 0, 0, 62))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, stride * height, 0, 0, 2, 0))
        f.write(bytes([0, 0, 0, 0, 255, 255, 255, 0]))
        f.write(bytes([0x55]) * (stride * height))
    completed = run_join(["send", big], memory_mb=48)
    assert completed.returncode == 1
    # Not a silent end: the visitor reads why there is no picture.
    assert completed.stdout == b"Content-type: text/html\r\n\r\nGraphics processing error: out of memory<br>\r\n"
