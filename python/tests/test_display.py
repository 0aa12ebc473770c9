"""The display and the keys from Python under Xvfb: text and drawing reach the
window's pixels, real touches come back as Key codes, waits release the GIL
and end on Ctrl-C, and the failures of the display are exceptions."""

import threading
import time

import numpy as np
import pytest

import talvik
from conftest import bounded, run_python, touch, wait_for_line, xscript


@pytest.fixture(scope="module")
def window(xserver, board):
    talvik.lcd.clear()
    yield talvik.lcd.size()
    talvik.lcd.release()


def test_drawing_reaches_the_pixels(window):
    talvik.lcd.area(10, 10, 40, 30, talvik.RED)
    assert talvik.lcd.get_pixel(20, 20) == talvik.RED
    talvik.lcd.line(50, 50, 90, 50, talvik.GREEN)
    assert talvik.lcd.get_pixel(70, 50) == talvik.GREEN
    img = np.zeros((20, 30, 3), np.uint8)
    img[:, :, 2] = 255
    talvik.lcd.image(img, 100, 100)
    assert talvik.lcd.get_pixel(110, 110) == talvik.BLUE


def test_text_is_not_a_format(window):
    talvik.lcd.print_at(2, 0, "100% %s %n done")  # a C format would read past its arguments
    talvik.lcd.print("line\n")
    assert talvik.lcd.get_pos()[0] >= 1


def test_a_touch_on_a_soft_key_is_its_key(window, xserver):
    width, height = window
    talvik.lcd.menu("A", "B", "C", "END")
    assert talvik.lcd.menu_label(4) == "END"
    with bounded():
        touch(xserver.display, width * 7 // 8, height - 8)
        assert talvik.keys.wait() == talvik.Key.KEY4
        touch(xserver.display, width // 8, height - 8)
        assert talvik.keys.wait(talvik.Key.KEY1 | talvik.Key.KEY2) == talvik.Key.KEY1


def _wheel(x, y):
    """Turns of the wheel (buttons 4 to 7) at x, y, as xscript commands."""
    return [word for button in (4, 5, 6, 7) for word in ("press", x, y, button)]


@pytest.mark.parametrize("case", ["wait", "wait_xy", "expose"])
def test_wheel_and_exposure_are_no_touches(window, xserver, case):
    width, height = window
    talvik.lcd.menu("A", "B", "C", "D")
    key2 = (width * 3 // 8, height - 8)
    key4 = (width * 7 // 8, height - 8)
    with bounded():
        assert talvik.keys.read() == talvik.Key.NONE  # nothing left from earlier tests
        if case == "wait":  # a wheel turn after a touch neither hides it nor counts
            xscript(xserver.display, "touch", *key2, *_wheel(*key4))
            assert talvik.keys.wait() == talvik.Key.KEY2
            assert talvik.keys.read() == talvik.Key.NONE
        elif case == "wait_xy":
            xscript(xserver.display, "touch", 100, 50, *_wheel(200, 60))
            assert talvik.keys.wait_xy() == (100, 50)
            assert talvik.keys.read_xy() is None
        else:  # an exposure after a taken touch gives it back to no call
            xscript(xserver.display, "touch", *key4)
            assert talvik.keys.wait() == talvik.Key.KEY4
            xscript(xserver.display, "expose", *_wheel(*key4), "touch", *key2)
            assert talvik.keys.wait() == talvik.Key.KEY2
            xscript(xserver.display, "expose")
            assert talvik.keys.read() == talvik.Key.NONE
            assert talvik.keys.read_xy() is None


def test_list_rows_are_the_rows_drawn_and_touched(window, xserver):
    width, height = window
    talvik.lcd.clear()
    talvik.lcd.list("Pick", [f"item {i}" for i in range(40)], scroll=True, active=4)
    rows = talvik.lcd.list_rows()
    x = width - 5
    R = next(y for y in range(height) if talvik.lcd.get_pixel(x, y) == talvik.RED) - 1  # SCROLL UP is row 1

    def row_y(r):  # the middle of item row r: after the title and SCROLL UP
        return (r + 2) * R + R // 2

    def marked():
        return [r for r in range(rows) if talvik.lcd.get_pixel(x, row_y(r)) == talvik.WHITE]

    assert talvik.lcd.get_pixel(x, row_y(rows)) == talvik.RED  # SCROLL DOWN right below the last item row
    assert marked() == [4]
    with bounded():
        for r in (0, rows - 1):
            touch(xserver.display, width // 2, row_y(r))
            key = talvik.keys.wait()
            assert key == 0x10 << r
            assert talvik.lcd.list_item(key) == r
        touch(xserver.display, width // 2, row_y(rows))
        assert talvik.keys.wait() == talvik.Key.LIST_DOWN
    talvik.lcd.list_scroll(3)
    assert (talvik.lcd.list_start(), talvik.lcd.list_active()) == (3, 4)  # the same item stays active
    assert marked() == [1]
    with bounded():
        touch(xserver.display, width // 2, row_y(0))
        assert talvik.lcd.list_item(talvik.keys.wait()) == 3
    talvik.lcd.list_select(0)  # scrolled out of sight: no row is marked
    assert (talvik.lcd.list_active(), marked()) == (0, [])
    talvik.lcd.list_scroll(-10)
    assert talvik.lcd.list_start() == 0 and marked() == [0]
    talvik.lcd.list_close()


@pytest.mark.parametrize("call", [
    lambda: talvik.lcd.list("T", [f"{i}" for i in range(talvik.lcd.list_rows(False) + 1)]),
    lambda: talvik.lcd.list("T", []),
    lambda: talvik.lcd.list("T", ["a", "b"], active=2),
    lambda: talvik.lcd.list("T", ["a", "b"], scroll=True, start=-1),
    lambda: talvik.lcd.list_select(0),
    lambda: talvik.lcd.list_start(),
])
def test_list_refuses_what_it_cannot_show(window, call):
    talvik.lcd.list_close()
    with pytest.raises(ValueError):
        call()


def test_key_wait_releases_the_gil(window, xserver):
    width, height = window
    talvik.lcd.menu("A", "B", "C", "D")
    counted = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted.append(1)
            time.sleep(0.001)

    def press_later():
        time.sleep(0.5)
        touch(xserver.display, width * 3 // 8, height - 8)

    threads = [threading.Thread(target=count), threading.Thread(target=press_later)]
    for t in threads:
        t.start()
    before = len(counted)
    with bounded():
        assert talvik.keys.wait() == talvik.Key.KEY2
    stop.set()
    for t in threads:
        t.join(timeout=20)
    assert len(counted) - before > 50  # the counter ran while the main thread waited


def test_a_second_thread_gets_busy_error(window, xserver):
    width, height = window
    errors = []

    def meanwhile():
        time.sleep(0.3)
        try:
            talvik.lcd.print_at(0, 0, "from another thread")
        except talvik.BusyError as e:
            errors.append(e)
        touch(xserver.display, width // 8, height - 8)

    t = threading.Thread(target=meanwhile)
    t.start()
    with bounded():
        talvik.keys.wait()
    t.join(timeout=20)
    assert len(errors) == 1 and isinstance(errors[0], RuntimeError)


def test_ctrl_c_ends_a_key_wait(xserver, board, python_child):
    child = python_child.start(
        "import talvik\n"
        "talvik.lcd.menu('A', 'B', 'C', 'D')\n"
        "print('waiting', flush=True)\n"
        "talvik.keys.wait()\n",
        {"TALVIK_ROOT": str(board.root), "DISPLAY": xserver.display})
    assert wait_for_line(child, "waiting")
    time.sleep(0.2)
    done = python_child.interrupt(child)
    assert "KeyboardInterrupt" in done.stderr


@pytest.mark.parametrize("env, error, words", [
    ({"DISPLAY": ":999"}, "DisplayError", "display"),
    ({"TALVIK_ROOT": "/nonexistent-robot-root"}, "HDTError", "No HDT file"),
])
def test_display_failures_are_exceptions(xserver, board, env, error, words):
    done = run_python(
        "import talvik\n"
        "try:\n"
        "    talvik.lcd.print('x')\n"
        f"except talvik.{error} as e:\n"
        "    print('caught', e)\n",
        {"TALVIK_ROOT": str(board.root), "DISPLAY": xserver.display, **env})
    assert done.returncode == 0, done.stderr
    assert "caught" in done.stdout and words in done.stdout
