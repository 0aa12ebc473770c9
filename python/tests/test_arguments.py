"""Every error is an exception and every value is checked: wrong arguments
raise what the module documents, before the library sees them; the waits take
a timeout; a board that does not answer and one whose reply does not come
whole raise one class each, from every call; a turn's rest is in degrees."""

import errno
import math
import time

import pytest

import talvik
from conftest import bounded


@pytest.fixture(scope="module")
def window(xserver, board):
    talvik.lcd.clear()
    yield
    talvik.lcd.release()


@pytest.mark.parametrize("call, kind, words", [
    (lambda: talvik.psd.distance(7), ValueError, "distance: no sensor 7: the HDT file"),
    (lambda: talvik.psd.distance(0), ValueError, "PSD lines 1 to 3"),
    (lambda: talvik.psd.raw(4), ValueError, "raw: no sensor 4"),
    (lambda: talvik.psd.raw(-1), ValueError, "raw: psd -1 out of range 0..255"),
    (lambda: talvik.hdt.psds("/nonexistent"), FileNotFoundError, "No such file or directory"),
    (lambda: talvik.hdt.validate("/nonexistent"), FileNotFoundError, "No such file or directory"),
    (lambda: talvik.hdt.drives("/"), IsADirectoryError, "Is a directory"),
    (lambda: talvik.lcd.menu_item(5, "X"), ValueError, "menu_item: pos 5 out of range 1..4"),
    (lambda: talvik.lcd.menu_item(0, "X"), ValueError, "menu_item: pos 0 out of range 1..4"),
    (lambda: talvik.lcd.menu_label(5), ValueError, "menu_label: pos 5 out of range 1..4"),
    (lambda: talvik.lcd.set_font_size(13), ValueError, "set_font_size: size 13 is none of 8, 10, 12, 14, 18, 24"),
    (lambda: talvik.lcd.set_font(7), ValueError, "set_font: type 7 out of range 0..2"),
    (lambda: talvik.lcd.set_font(0, 2), ValueError, "set_font: variation 2 out of range 0..1"),
    (lambda: talvik.keys.wait(0), ValueError, "names no key"),
    (lambda: talvik.keys.wait(talvik.Key.NONE), ValueError, "names no key"),
    (lambda: talvik.keys.wait(1 << 40), ValueError, "names no key"),
    (lambda: talvik.keys.wait(-2), ValueError, "names no key"),
    (lambda: talvik.keys.wait(timeout=-1), ValueError, "timeout must be None or a number of seconds >= 0"),
    (lambda: talvik.keys.wait_xy(timeout=math.nan), ValueError, "timeout must be"),
    (lambda: talvik.drive.wait(timeout=-0.5), ValueError, "timeout must be"),
])
def test_a_wrong_argument_raises_the_documented_exception(window, call, kind, words):
    with pytest.raises(kind) as caught:
        call()
    assert words in str(caught.value)


def test_hdt_files_that_cannot_be_read_are_os_errors_and_hdt_errors():
    with pytest.raises(talvik.HDTError) as caught:
        talvik.hdt.psds("/nonexistent")
    assert isinstance(caught.value, FileNotFoundError)
    assert caught.value.errno == errno.ENOENT and caught.value.filename == "/nonexistent"


def test_image_file_errors_carry_errno_and_the_file_name(tmp_path):
    missing = str(tmp_path / "missing.ppm")
    with pytest.raises(FileNotFoundError) as caught:
        talvik.image.read(missing)
    assert isinstance(caught.value, talvik.ImageFileError)
    assert (caught.value.errno, caught.value.filename) == (errno.ENOENT, missing)
    assert "read file" in str(caught.value)

    with pytest.raises(IsADirectoryError) as caught:
        talvik.image.read(tmp_path)
    assert isinstance(caught.value, talvik.ImageFileError) and caught.value.filename == str(tmp_path)

    bad = tmp_path / "bad.ppm"
    bad.write_text("not an image\n")
    with pytest.raises(talvik.ImageFileError) as caught:
        talvik.image.read(bad)
    assert isinstance(caught.value, OSError) and not isinstance(caught.value, FileNotFoundError)
    assert (caught.value.errno, caught.value.filename) == (errno.EINVAL, str(bad))

    with pytest.raises(FileNotFoundError) as caught:
        talvik.image.write(tmp_path / "no" / "such.pgm", talvik.image.grey(talvik.image.colour(
            __import__("numpy").zeros((120, 160), "uint8"))))
    assert isinstance(caught.value, talvik.ImageFileError) and caught.value.errno == errno.ENOENT


def test_key_waits_end_at_their_timeout(window):
    start = time.monotonic()
    assert talvik.keys.wait(talvik.Key.KEY1, timeout=0.2) == talvik.Key.NONE
    assert 0.2 <= time.monotonic() - start < 2
    assert talvik.keys.wait_xy(timeout=0) is None
    assert talvik.keys.wait_xy(timeout=0.1) is None


def test_a_drive_wait_ends_at_its_timeout_and_the_manoeuvre_goes_on(board):
    board.control("place 1000 1000 0")
    talvik.drive.straight(2000, 50)
    try:
        start = time.monotonic()
        assert talvik.drive.wait(timeout=0.3) is False
        assert 0.3 <= time.monotonic() - start < 2
        assert not talvik.drive.done()
    finally:
        talvik.drive.stop()
    talvik.drive.straight(20, 100)
    with bounded():
        assert talvik.drive.wait(timeout=10) is True


def test_a_turns_rest_is_in_degrees_and_a_runs_in_mm(board):
    board.control("place 1000 1000 0")
    talvik.drive.turn(90, 10)
    try:
        rest = talvik.drive.remaining()
        hundredths = int(board.control("get remain").split()[1])
        assert rest == hundredths * 180 // 314 and 80 <= rest <= 90
    finally:
        talvik.drive.stop()
    talvik.drive.straight(500, 50)
    try:
        rest = talvik.drive.remaining()
        assert 400 <= rest <= 500 and rest == int(board.control("get remain").split()[1])
    finally:
        talvik.drive.stop()


CALLS = {
    "psd.raw": lambda: talvik.psd.raw(1),
    "psd.distance": lambda: talvik.psd.distance(2),
    "drive.get_speed": lambda: talvik.drive.get_speed(),
    "drive.get_position": lambda: talvik.drive.get_position(),
    "drive.remaining": lambda: talvik.drive.remaining(),
    "drive.done": lambda: talvik.drive.done(),
    "drive.wait": lambda: talvik.drive.wait(),
    "system.board_version": lambda: talvik.system.board_version(),
}


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("mode, kind", [
    ("wrongprompt", talvik.BoardTimeout),  # the probe gets no prompt: no answer
    ("noprompt", talvik.BadReply),         # the command went out, its reply never comes whole
])
def test_a_fault_raises_one_class_from_every_call(board, name, mode, kind):
    talvik.drive.set_speed(0, 0)
    board.control(f"mode {mode}")
    try:
        with pytest.raises(kind) as caught, bounded():
            CALLS[name]()
        other = talvik.BadReply if kind is talvik.BoardTimeout else talvik.BoardTimeout
        assert not isinstance(caught.value, other)
        assert str(caught.value) and "\n\n" not in str(caught.value)
    finally:
        board.control("mode normal")
