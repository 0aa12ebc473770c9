"""The sensors, the drive and the board version from Python against boardsim:
the frames on the wire are the ones the C calls send, failures are exceptions,
and Ctrl-C or an exception in a with block stops the robot."""

import os

import pytest

import talvik
from conftest import bounded, run_python, wait_for_line


def test_sensor_reading_sends_the_c_frame_and_reads_the_table(board):
    assert board.control("psd 2 1234") == "ok"
    assert talvik.psd.raw(2) == 1234
    assert board.frames()[-1] == "F0 02"
    board.control("psd 2 auto")
    board.control("place 1000 1000 0")
    true_mm = int(board.control("get psd 2").split()[2])
    assert abs(talvik.psd.distance(2) - true_mm) <= 10


@pytest.mark.parametrize("call, frame", [
    (lambda: talvik.drive.control(75, 45, 65, 10), "C1 4B 2D 41 0A"),
    (lambda: talvik.drive.set_speed(100, 0), "F8 00 64 00 00"),
    (lambda: talvik.drive.straight(200, 100), "F9 00 64 00 C8"),
    (lambda: talvik.drive.set_position(0, 0, 0), "D1 00 00 00 00 00 00"),
])
def test_drive_commands_send_the_c_frames(board, call, frame):
    call()
    assert board.frames()[-1] == frame


def wire_bytes(board) -> int:
    """Every line of the board's log, probes included: what has come over the wire."""
    board.control("frames")  # a round trip: everything sent before is logged
    return len((board.root / "boardsim.log").read_text().splitlines())


@pytest.mark.parametrize("call, message", [
    (lambda: talvik.drive.straight(40000, 100), "straight: dist 40000 out of range -32768..32767 mm"),
    (lambda: talvik.drive.straight(100, -32769), "straight: v -32769 out of range -32768..32767 mm/s"),
    (lambda: talvik.drive.set_speed(100000, 0), "set_speed: v 100000 out of range -32768..32767 mm/s"),
    (lambda: talvik.drive.set_speed(0, 20000), "set_speed: w 20000 out of range -18784..18784 degrees/s"),
    (lambda: talvik.drive.set_speed(32767.5, 0), "set_speed: v 32768 out of range -32768..32767 mm/s"),
    (lambda: talvik.drive.set_speed(float("nan"), 0), "set_speed: v nan out of range"),
    (lambda: talvik.drive.set_position(0, 0, -18785), "set_position: phi -18785 out of range -18784..18784 degrees"),
    (lambda: talvik.drive.turn(18785, 45), "turn: angle 18785 out of range -18784..18784 degrees"),
    (lambda: talvik.drive.curve(200, 90, 1e20), "curve: v 100000000000000000000 out of range -32768..32767 mm/s"),
    (lambda: talvik.drive.drive_to(40000, 0, 100), "VWDrive arc length 40000 out of range -32768..32767 mm"),
    (lambda: talvik.drive.control(300, 45, 65, 10), "control: Vv 300 out of range 0..255"),
    (lambda: talvik.drive.control(75, 45, 65, -1), "control: Tw -1 out of range 0..255"),
    (lambda: talvik.drive.control(75, 2**70, 65, 10), "control: Tv inf out of range 0..255"),
    (lambda: talvik.psd.raw(256), "raw: psd 256 out of range 0..255"),
    (lambda: talvik.psd.distance(-1), "distance: psd -1 out of range 0..255"),
])
def test_a_value_outside_its_wire_field_is_a_value_error_and_sends_nothing(board, call, message):
    talvik.drive.set_speed(0, 0)  # the drive set up, so that nothing else is due on the wire
    before = wire_bytes(board)
    with pytest.raises(ValueError) as caught:
        call()
    assert message in str(caught.value)
    assert wire_bytes(board) == before


@pytest.mark.parametrize("call, frame", [
    (lambda: talvik.drive.straight(200.4, 99.6), "F9 00 64 00 C8"),
    (lambda: talvik.drive.straight(0.5, 1.5), "F9 00 02 00 00"),  # halves to even, as round() does
    (lambda: talvik.drive.set_speed(32767.4, -18784.0), "F8 7F FF 80 01"),
    (lambda: talvik.drive.turn(-18784.4, 45.0), "D9 00 4E 80 01"),
])
def test_floats_are_rounded_and_the_edges_of_a_field_go_out_exactly(board, call, frame):
    call()
    assert board.frames()[-1] == frame


def test_gains_set_before_a_set_up_run_anew_are_what_the_board_runs_with(board):
    talvik.drive.control(7, 30, 8, 10)
    # The board misses a probe: the next command sends the whole set-up again,
    # the HDT's gains (75 45 65 10) with it, and then the caller's.
    with board.mode("wrongprompt"), pytest.raises(talvik.BoardTimeout):
        talvik.drive.set_speed(0, 0)
    talvik.drive.set_speed(0, 0)
    assert board.frames()[-4:] == ["C1 4B 2D 41 0A", "F7 0D AC 00 5A 02 58 02", "C1 07 1E 08 0A", "F8 00 00 00 00"]
    assert board.control("get control") == "ok 7 30 8 10"
    talvik.drive.control(75, 45, 65, 10)


def test_done_raises_when_the_board_does_not_answer(board):
    talvik.drive.set_speed(0, 0)
    assert talvik.drive.done()  # nothing running: finished
    with board.mode("wrongprompt"), pytest.raises(talvik.BoardTimeout):
        talvik.drive.done()


def test_straight_run_waits_and_ends_where_asked(board):
    board.control("place 500 1000 0")
    talvik.drive.set_position(0, 0, 0)
    talvik.drive.straight(300, 200)
    with bounded():
        talvik.drive.wait()
    assert talvik.drive.done()
    x, y, phi = talvik.drive.get_position()
    assert abs(x - 300) <= 10 and abs(y) <= 10
    assert board.control("get target") == "ok 0 0"  # braking covers the last millimetres


def test_board_version_is_the_four_reply_bytes(board):
    board.control("version 1 2 3 4")
    assert talvik.system.board_version() == bytes([1, 2, 3, 4])


def test_stall_raises_drive_stalled(board):
    board.control("place 1850 1000 0")  # 60 mm from the wall ahead
    talvik.drive.straight(500, 200)
    with pytest.raises(talvik.DriveStalled), bounded():
        talvik.drive.wait()
    assert talvik.drive.stalled()
    board.control("place 1000 1000 0")


def test_a_query_without_its_reply_is_bad_reply(board):
    with board.mode("noprompt"), pytest.raises(talvik.BadReply) as caught:
        talvik.psd.raw(1)
    assert "PSD" in str(caught.value)


def test_a_line_that_is_down_is_board_timeout(board):
    board.control("hangup")
    try:
        with pytest.raises(talvik.BoardTimeout):
            talvik.drive.get_speed()
    finally:
        board.control("open")


def test_with_block_stops_the_drive_after_an_exception(board):
    talvik.drive.set_speed(0, 0)
    with pytest.raises(ZeroDivisionError):
        with talvik.Robot() as robot:
            robot.drive.set_speed(80, 0)
            1 / 0
    assert board.frames()[-1] == "F8 00 00 00 00"
    assert board.control("get target") == "ok 0 0"


def test_ctrl_c_ends_a_drive_wait_and_stops_the_robot(python_child, own_board):
    child = python_child.start(
        "import talvik\n"
        "talvik.drive.straight(5000, 50)\n"
        "print('driving', flush=True)\n"
        "talvik.drive.wait()\n",
        {"TALVIK_ROOT": str(own_board.root)})
    assert wait_for_line(child, "driving")
    done = python_child.interrupt(child)
    assert "KeyboardInterrupt" in done.stderr
    assert done.returncode != 0
    assert "F8 00 00 00 00" in own_board.frames()[-3:]  # the stop after the last status query
    assert own_board.control("get target") == "ok 0 0"


def test_a_second_program_on_the_port_is_refused_and_sends_nothing(board):
    talvik.psd.raw(2)  # this interpreter has the port
    before = board.frames()
    done = run_python("import talvik\ntalvik.psd.raw(2)\n", {"TALVIK_ROOT": str(board.root)})
    assert done.returncode != 0
    assert f"is in use by process {os.getpid()}" in done.stderr
    assert board.frames() == before
