"""Every ending of a Python program stops the robot, within a stated bound:
Ctrl-C against a board that has gone silent, a stop that the board does not
take, and the timeouts of the waits. Each program runs in an interpreter of
its own against a boardsim of its own."""

import signal
import time

import pytest

from conftest import Board, wait_for_line

# What the child does before the board goes silent, and the call it is in when Ctrl-C comes.
CALLS = {
    "psd.distance": "robot.psd.distance(1)",
    "drive.wait": "robot.drive.straight(5000, 50); print('started', flush=True); robot.drive.wait()",
    "drive.get_speed": "robot.drive.get_speed()",
    "system.board_version": "robot.system.board_version()",
}

CHILD = """
import sys, time, talvik
with talvik.Robot() as robot:
    robot.drive.set_speed(100, 0)
    print('moving', flush=True)
    sys.stdin.readline()  # the board goes silent meanwhile
    print('calling', flush=True)
    try:
        {call}
    except KeyboardInterrupt:
        print('interrupted', flush=True)
        raise
"""


def target(board, wanted: str, limit: float = 2) -> str:
    """The board's speed targets once they are `wanted` (the board takes a frame at its next tick), or at the limit."""
    end = time.monotonic() + limit
    while True:
        got = board.control("get target")
        if got == wanted or time.monotonic() > end:
            return got
        time.sleep(0.02)


def silent_board_child(python_child, tmp_path, call):
    own = Board(tmp_path)
    child = python_child.start(CHILD.format(call=call), {"TALVIK_ROOT": str(own.root)})
    assert wait_for_line(child, "moving")
    assert target(own, "ok 100 0") == "ok 100 0"
    return own, child


@pytest.mark.parametrize("name", CALLS)
def test_ctrl_c_ends_a_call_on_a_silent_board_at_once_and_the_exit_is_bounded(python_child, tmp_path, name):
    own, child = silent_board_child(python_child, tmp_path, CALLS[name])
    try:
        if name == "drive.wait":
            # The manoeuvre is sent while the board answers; it goes silent during the wait.
            child.stdin.write("\n")
            child.stdin.flush()
            assert wait_for_line(child, "started")
            own.control("mode silent")
        else:
            own.control("mode silent")
            child.stdin.write("\n")
            child.stdin.flush()
            assert wait_for_line(child, "calling")
        time.sleep(0.5)  # well inside the call's wait for the board
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        assert wait_for_line(child, "interrupted", 5)
        took = time.monotonic() - sent
        # Asked: within 0.2 s; the margin covers this test's own line reading on a busy machine.
        # A drive wait tries the stop once before it raises: 0.9 s at most more.
        assert took < (1.2 if name == "drive.wait" else 0.3), f"Ctrl-C took {took:.3f} s"
        # The stop on leaving the block is bounded (2 s), then the interpreter ends.
        child.wait(timeout=4)
        ended = time.monotonic() - sent
        child.err.seek(0)
        err = child.err.read()
        assert child.returncode != 0
        assert "Traceback (most recent call last)" in err and "\nKeyboardInterrupt\n" in err
        assert "lost sys.stderr" not in err and " object at 0x" not in err
        assert "StopWarning" in err and "the robot may still be moving" in err
        assert ended < 3.5, f"the exit took {ended:.3f} s"
        print(f"{name}: Ctrl-C ended the call after {took:.3f} s, the program after {ended:.3f} s")
    finally:
        own.close()


def test_the_stop_goes_out_when_the_board_answers_again(python_child, tmp_path):
    # Silent during the call, answering again when the block is left: the stop lands.
    own, child = silent_board_child(python_child, tmp_path, CALLS["psd.distance"])
    try:
        own.control("mode silent")
        child.stdin.write("\n")
        child.stdin.flush()
        assert wait_for_line(child, "calling")
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        own.control("mode normal")
        assert wait_for_line(child, "interrupted", 5)
        child.wait(timeout=4)
        child.err.seek(0)
        err = child.err.read()
        assert err.rstrip().endswith("\nKeyboardInterrupt") and "StopWarning" not in err
        assert target(own, "ok 0 0") == "ok 0 0"
    finally:
        own.close()


def test_a_failed_stop_after_an_exception_is_warned_and_noted(python_child, tmp_path):
    own = Board(tmp_path)
    try:
        child = python_child.start(
            "import talvik, warnings\n"
            "warnings.simplefilter('always')\n"
            "try:\n"
            "    with talvik.Robot() as robot:\n"
            "        robot.drive.set_speed(100, 0)\n"
            "        print('moving', flush=True)\n"
            "        input()\n"
            "        raise RuntimeError('the program failed')\n"
            "except RuntimeError as e:\n"
            "    print('caught:', e, getattr(e, '__notes__', None), flush=True)\n",
            {"TALVIK_ROOT": str(own.root)})
        assert wait_for_line(child, "moving")
        assert target(own, "ok 100 0") == "ok 100 0"
        own.control("mode silent")
        sent = time.monotonic()
        child.stdin.write("\n")
        child.stdin.flush()
        line = child.lines.until(lambda l: l.startswith("caught:"), 5)
        assert time.monotonic() - sent < 2.5  # the stop's bound
        assert line is not None and "the program failed" in line and "the robot may still be moving" in line
        child.wait(timeout=5)
        child.err.seek(0)
        assert "StopWarning: the drive's stop on leaving the block was not taken" in child.err.read()
        assert own.control("get target") == "ok 100 0"  # what the warning says: it is still moving
    finally:
        own.close()


def test_a_failed_stop_after_a_block_that_went_well_raises(python_child, tmp_path):
    own = Board(tmp_path)
    try:
        child = python_child.start(
            "import talvik\n"
            "with talvik.Robot() as robot:\n"
            "    robot.drive.set_speed(100, 0)\n"
            "    print('moving', flush=True)\n"
            "    input()\n",
            {"TALVIK_ROOT": str(own.root)})
        assert wait_for_line(child, "moving")
        own.control("mode silent")
        child.stdin.write("\n")
        child.stdin.flush()
        child.wait(timeout=5)
        child.err.seek(0)
        err = child.err.read()
        assert child.returncode == 1
        assert "talvik.BoardTimeout: the drive's stop on leaving the block was not taken" in err
    finally:
        own.close()
