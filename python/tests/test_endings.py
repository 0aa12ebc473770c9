"""Every ending of a Python program stops the robot, within a stated bound:
Ctrl-C against a board that has gone silent, a stop that the board does not
take, and the timeouts of the waits. Each program runs in an interpreter of
its own against a boardsim of its own."""

import signal
import time

import pytest

from conftest import stderr_of, wait_for_line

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


def moving_child(python_child, board, code: str):
    """A child interpreter running `code` against `board`, once it has said 'moving' and the board drives at 100 0."""
    child = python_child.start(code, {"TALVIK_ROOT": str(board.root)})
    assert wait_for_line(child, "moving")
    assert board.target("ok 100 0") == "ok 100 0"
    return child


def go_on(child) -> None:
    """Lets the child go past its readline()."""
    child.stdin.write("\n")
    child.stdin.flush()


@pytest.mark.parametrize("name", CALLS)
def test_ctrl_c_ends_a_call_on_a_silent_board_at_once_and_the_exit_is_bounded(python_child, own_board, name):
    child = moving_child(python_child, own_board, CHILD.format(call=CALLS[name]))
    if name == "drive.wait":
        # The manoeuvre is sent while the board answers; it goes silent during the wait.
        go_on(child)
        assert wait_for_line(child, "started")
        own_board.control("mode silent")
    else:
        own_board.control("mode silent")
        go_on(child)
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
    err = stderr_of(child)
    assert child.returncode != 0
    assert "Traceback (most recent call last)" in err and "\nKeyboardInterrupt\n" in err
    assert "lost sys.stderr" not in err and " object at 0x" not in err
    assert "StopWarning" in err and "the robot may still be moving" in err
    assert ended < 3.5, f"the exit took {ended:.3f} s"
    print(f"{name}: Ctrl-C ended the call after {took:.3f} s, the program after {ended:.3f} s")


def test_the_stop_goes_out_when_the_board_answers_again(python_child, own_board):
    # Silent during the call, answering again when the block is left: the stop lands.
    child = moving_child(python_child, own_board, CHILD.format(call=CALLS["psd.distance"]))
    own_board.control("mode silent")
    go_on(child)
    assert wait_for_line(child, "calling")
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    own_board.control("mode normal")
    assert wait_for_line(child, "interrupted", 5)
    child.wait(timeout=4)
    err = stderr_of(child)
    assert err.rstrip().endswith("\nKeyboardInterrupt") and "StopWarning" not in err
    assert own_board.target("ok 0 0") == "ok 0 0"


def test_a_failed_stop_after_an_exception_is_warned_and_noted(python_child, own_board):
    child = moving_child(
        python_child, own_board,
        "import talvik, warnings\n"
        "warnings.simplefilter('always')\n"
        "try:\n"
        "    with talvik.Robot() as robot:\n"
        "        robot.drive.set_speed(100, 0)\n"
        "        print('moving', flush=True)\n"
        "        input()\n"
        "        raise RuntimeError('the program failed')\n"
        "except RuntimeError as e:\n"
        "    print('caught:', e, getattr(e, '__notes__', None), flush=True)\n")
    own_board.control("mode silent")
    sent = time.monotonic()
    go_on(child)
    line = child.lines.until(lambda l: l.startswith("caught:"), 5)
    assert time.monotonic() - sent < 2.5  # the stop's bound
    assert line is not None and "the program failed" in line and "the robot may still be moving" in line
    child.wait(timeout=5)
    assert "StopWarning: the drive's stop on leaving the block was not taken" in stderr_of(child)
    assert own_board.control("get target") == "ok 100 0"  # what the warning says: it is still moving


def test_a_failed_stop_after_a_block_that_went_well_raises(python_child, own_board):
    child = moving_child(
        python_child, own_board,
        "import talvik\n"
        "with talvik.Robot() as robot:\n"
        "    robot.drive.set_speed(100, 0)\n"
        "    print('moving', flush=True)\n"
        "    input()\n")
    own_board.control("mode silent")
    go_on(child)
    child.wait(timeout=5)
    assert child.returncode == 1
    assert "talvik.BoardTimeout: the drive's stop on leaving the block was not taken" in stderr_of(child)
