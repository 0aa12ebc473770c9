"""The window's endings from Python: a closed window or a lost X connection is
an exception out of the wait (or the next display call), so that `finally`
and `with` run and the robot is stopped; the display opens again after it was
released, in a second block and in nested blocks."""

import os
import time

import pytest

import talvik
from conftest import Board, XServer, stderr_of, wait_for_line, xscript

PROGRAM = """
import talvik
try:
    with talvik.Robot() as robot:
        robot.lcd.print("driving")
        {start}
        print('waiting', flush=True)
        {wait}
finally:
    print('finally ran', flush=True)
"""

WAITS = {
    "key wait": ("robot.drive.set_speed(100, 0)", "robot.keys.wait()"),
    "drive wait": ("robot.drive.straight(5000, 50)", "robot.drive.wait()"),
    "xy wait": ("robot.drive.set_speed(100, 0)", "robot.keys.wait_xy()"),
}


def moving(board: Board, limit: float = 2) -> bool:
    """Whether the board's targets leave 0 0 within the limit (it takes a frame at its next tick)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if board.control("get target") != "ok 0 0":
            return True
        time.sleep(0.02)
    return False


def run_until_waiting(python_child, own: Board, display: str, name: str):
    start, wait = WAITS[name]
    child = python_child.start(PROGRAM.format(start=start, wait=wait),
                               {"TALVIK_ROOT": str(own.root), "DISPLAY": display})
    assert wait_for_line(child, "waiting")
    assert moving(own)
    return child


def ended(child, limit: float = 10) -> str:
    child.wait(timeout=limit)
    return stderr_of(child)


@pytest.mark.parametrize("name", WAITS)
def test_a_closed_window_raises_out_of_the_wait_and_the_robot_stops(python_child, own_board, xserver, name):
    child = run_until_waiting(python_child, own_board, xserver.display, name)
    xscript(xserver.display, "close")
    assert wait_for_line(child, "finally ran", 10)
    err = ended(child)
    assert child.returncode == 1
    assert "Traceback (most recent call last)" in err and "talvik.WindowClosed" in err
    assert own_board.target("ok 0 0") == "ok 0 0"
    assert "F8 00 00 00 00" in own_board.frames()[-3:]


DRAWING = """
import talvik
try:
    with talvik.Robot() as robot:
        robot.drive.set_speed(100, 0)
        print('waiting', flush=True)
        for i in range(1_000_000):
            robot.lcd.print(f"drawing {i}")
            robot.lcd.line(0, i % 400, 600, 400 - i % 400, talvik.RED)
            robot.lcd.area(i % 500, 20, i % 500 + 40, 60, (i * 7919) & 0xFFFFFF)  # a new colour: a round trip
finally:
    print('finally ran', flush=True)
"""


def test_a_window_destroyed_by_another_client_while_drawing_raises_and_the_robot_stops(python_child, own_board,
                                                                                        xserver):
    child = python_child.start(DRAWING, {"TALVIK_ROOT": str(own_board.root), "DISPLAY": xserver.display})
    assert wait_for_line(child, "waiting")
    assert moving(own_board)
    xscript(xserver.display, "sleep", 300, "destroy")  # well into the drawing
    assert wait_for_line(child, "finally ran", 10)
    err = ended(child)
    assert child.returncode == 1
    assert "Traceback (most recent call last)" in err and "talvik.WindowClosed" in err
    assert "X Error" not in err
    assert own_board.target("ok 0 0") == "ok 0 0"
    assert "F8 00 00 00 00" in own_board.frames()[-3:]


def test_a_lost_x_connection_raises_display_error_and_the_robot_stops(python_child, own_board):
    server = XServer()
    try:
        child = run_until_waiting(python_child, own_board, server.display, "key wait")
        server.close()
        assert wait_for_line(child, "finally ran", 10)
        err = ended(child)
        assert child.returncode == 1
        assert "talvik.DisplayError" in err and "Traceback (most recent call last)" in err
        assert own_board.target("ok 0 0") == "ok 0 0"
    finally:
        server.close()


@pytest.fixture(scope="module")
def display(xserver, board):
    yield xserver.display
    talvik.lcd.release()


def shows(colour: int) -> bool:
    talvik.lcd.area(0, 0, 20, 20, colour)
    return talvik.lcd.get_pixel(10, 10) == colour


def test_the_display_opens_again_after_a_release(display):
    assert shows(talvik.RED)
    talvik.lcd.release()
    assert shows(talvik.GREEN)
    xscript(display, "sleep", 1)  # a window is mapped again
    talvik.lcd.release()


def test_a_second_block_and_nested_blocks_have_the_display(display):
    with talvik.Robot() as robot:
        assert shows(talvik.BLUE)
    with talvik.Robot() as robot:
        assert shows(talvik.RED)
        with talvik.Robot():
            assert shows(talvik.GREEN)
        # The inner block's end stops the drive but leaves the outer block its window.
        assert robot.lcd.get_pixel(10, 10) == talvik.GREEN and shows(talvik.YELLOW)


def test_after_a_closed_window_the_next_display_call_raises_once_then_opens_it_again(display):
    assert shows(talvik.RED)
    xscript(display, "close")
    with pytest.raises(talvik.WindowClosed):
        for _ in range(100):  # the close reaches the program at its next display call
            talvik.lcd.get_pixel(0, 0)
            time.sleep(0.02)
    assert shows(talvik.GREEN)
    assert os.environ["DISPLAY"] == display
