"""Every board call takes timeout=, which bounds the whole call: against a
silent board it raises as a silent board does (BoardTimeout) by then, and the
next call, with the board answering again, reads the right value; a timeout
longer than a late board's lateness succeeds; a timeout that is no time is a
ValueError."""

import math
import time

import pytest

import talvik
from conftest import Board

# Generous against a machine busy with the rest of the suite: asked are 0.3 s.
TIMEOUT = 0.3
BOUND = 1.5


def last_frame(board) -> str:
    return board.frames()[-1]


# Each board call with its timeout, and how to see that a call with the board
# answering again did what it says: (call, check of its result and the board).
CALLS = {
    "psd.raw": (lambda t: talvik.psd.raw(1, timeout=t), lambda board, got: got == 1234),
    "psd.distance": (lambda t: talvik.psd.distance(2, timeout=t),
                     lambda board, got: abs(got - int(board.control("get psd 2").split()[2])) <= 10),
    "drive.set_speed": (lambda t: talvik.drive.set_speed(30, 0, timeout=t),
                        lambda board, got: last_frame(board) == "F8 00 1E 00 00"),
    "drive.stop": (lambda t: talvik.drive.stop(timeout=t), lambda board, got: last_frame(board) == "F8 00 00 00 00"),
    "drive.get_speed": (lambda t: talvik.drive.get_speed(timeout=t), lambda board, got: got == (0, 0)),
    "drive.set_position": (lambda t: talvik.drive.set_position(10, 20, 0, timeout=t),
                           lambda board, got: last_frame(board) == "D1 00 0A 00 14 00 00"),
    "drive.get_position": (lambda t: talvik.drive.get_position(timeout=t), lambda board, got: got == (10, 20, 0)),
    "drive.straight": (lambda t: talvik.drive.straight(0, 100, timeout=t),
                       lambda board, got: last_frame(board) == "F9 00 64 00 00"),
    "drive.turn": (lambda t: talvik.drive.turn(0, 45, timeout=t),
                   lambda board, got: last_frame(board) == "D9 00 4E 00 00"),
    "drive.curve": (lambda t: talvik.drive.curve(0, 0, 100, timeout=t),
                    lambda board, got: last_frame(board) == "C3 00 00 00 00 00 64"),
    "drive.drive_to": (lambda t: talvik.drive.drive_to(0, 0, 100, timeout=t),
                       lambda board, got: last_frame(board)[:2] in ("F9", "C3")),
    "drive.control": (lambda t: talvik.drive.control(75, 45, 65, 10, timeout=t),
                      lambda board, got: last_frame(board) == "C1 4B 2D 41 0A"),
    "drive.control_off": (lambda t: talvik.drive.control_off(timeout=t),
                          lambda board, got: board.control("get control").startswith("ok")),
    "drive.remaining": (lambda t: talvik.drive.remaining(timeout=t), lambda board, got: got == 0),
    "drive.done": (lambda t: talvik.drive.done(timeout=t), lambda board, got: got is True),
    "drive.stalled": (lambda t: talvik.drive.stalled(timeout=t), lambda board, got: got is False),
    "drive.wait": (lambda t: talvik.drive.wait(timeout=t), lambda board, got: got is True),
    "system.board_version": (lambda t: talvik.system.board_version(timeout=t),
                             lambda board, got: got == bytes([1, 2, 3, 4])),
}


@pytest.fixture
def answering(board):
    """The module's board, set up as the checks of CALLS expect."""
    board.control("psd 1 1234")
    board.control("version 1 2 3 4")
    talvik.drive.control(75, 45, 65, 10)
    talvik.drive.stop()
    end = time.monotonic() + 5
    while talvik.drive.get_speed() != (0, 0) and time.monotonic() < end:
        time.sleep(0.01)  # the robot brakes to a stand from the call before
    talvik.drive.set_position(10, 20, 0)
    return board


@pytest.mark.parametrize("name", CALLS)
def test_a_silent_board_ends_the_call_by_its_timeout_and_the_next_call_reads_right(answering, name):
    call, check = CALLS[name]
    with answering.mode("silent"):
        start = time.monotonic()
        with pytest.raises(talvik.BoardTimeout) as caught:
            call(TIMEOUT)
        took = time.monotonic() - start
    print(f"{name}: BoardTimeout after {took:.3f} s")
    assert TIMEOUT * 0.9 <= took < BOUND, f"{name} took {took:.3f} s"
    assert f"timeout of {TIMEOUT} s" in str(caught.value)
    # The first call after a cut one skips the prompts the board still owed
    # (0.1 s or so, more on a busy machine): it is given 2 s.
    got = call(2.0)
    assert check(answering, got), f"{name} returned {got!r}, the board got {answering.frames()[-4:]}"
    if name.startswith("drive.") and name not in ("drive.stop", "drive.set_position"):
        talvik.drive.stop()


@pytest.mark.parametrize("name", ["psd.raw", "drive.get_position", "system.board_version", "drive.set_speed"])
def test_a_timeout_longer_than_the_boards_lateness_succeeds(answering, name):
    call, check = CALLS[name]
    answering.control("late 300")  # the probe's prompt and the reply each 0.3 s late
    try:
        start = time.monotonic()
        got = call(3.0)
        assert check(answering, got), f"{name} returned {got!r}"
        assert time.monotonic() - start >= 0.3
    finally:
        answering.control("late 0")
    talvik.drive.stop()


def test_after_a_timeout_shorter_than_the_lateness_a_late_prompt_is_not_read_as_the_next_reply(answering):
    # The probe that the timeout cut short still gets its prompt, late: the
    # next call must not take it for its own prompt, nor a prompt for a reply byte.
    answering.control("late 400")
    try:
        for value in (1234, 777, 4095):
            answering.control(f"psd 1 {value}")
            with pytest.raises(talvik.BoardTimeout):
                talvik.psd.raw(1, timeout=0.2)
            assert talvik.psd.raw(1, timeout=5) == value
    finally:
        answering.control("late 0")
    assert talvik.psd.raw(1) == 4095


@pytest.mark.parametrize("timeout, error", [
    (0, ValueError), (-1, ValueError), (math.nan, ValueError), (-math.inf, ValueError), ("1", TypeError),
])
def test_a_timeout_that_is_no_time_is_refused_before_anything_is_sent(board, timeout, error):
    talvik.drive.stop()
    before = board.frames()
    for call in (lambda: talvik.psd.raw(1, timeout=timeout), lambda: talvik.drive.stop(timeout=timeout),
                 lambda: talvik.system.board_version(timeout=timeout)):
        with pytest.raises(error):
            call()
    assert board.frames() == before


def test_none_and_infinity_are_the_librarys_own_limits_and_timeout_is_keyword_only(board):
    board.control("psd 1 321")
    assert talvik.psd.raw(1, timeout=None) == 321
    assert talvik.psd.raw(1, timeout=math.inf) == 321
    with pytest.raises(TypeError):
        talvik.psd.raw(1, 0.3)  # type: ignore[misc]


def test_a_board_that_went_silent_during_a_drive_wait_ends_it_by_its_timeout(board):
    talvik.drive.straight(5000, 50)
    try:
        with board.mode("silent"):
            start = time.monotonic()
            with pytest.raises(talvik.BoardTimeout):
                talvik.drive.wait(timeout=TIMEOUT)
            assert time.monotonic() - start < BOUND
    finally:
        talvik.drive.stop()
    assert board.control("get target") == "ok 0 0"
