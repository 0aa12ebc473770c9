"""The Python examples run as a user runs them, against boardsim in the worlds
the guides offer them for: the wall follower with its defaults goes along the
corridor of sim/worlds/corridor.world, through its door, beside the wall."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import Board, _end

SOURCE = Path(__file__).resolve().parents[2]
CORRIDOR = SOURCE / "sim" / "worlds" / "corridor.world"


@pytest.fixture
def corridor(robot_root):
    sim = Board(robot_root, "--world", str(CORRIDOR))
    yield sim
    sim.close()


def pose(board: Board) -> tuple[int, int, int]:
    x, y, heading = (int(v) for v in board.control("get pose").split()[1:])
    return x, y, heading


def test_wall_follower_goes_along_the_corridor_with_its_defaults(xserver, robot_root, corridor):
    # corridor.world: the robot at (300, 500) facing +x between walls at y 300 and 700,
    # a door frame narrowing the corridor at x 1200 to 1260 (y 600 to 700).
    env = {**os.environ, "DISPLAY": xserver.display, "TALVIK_ROOT": str(robot_root)}
    follower = subprocess.Popen([sys.executable, str(SOURCE / "examples" / "python" / "wall_follower.py"),
                                 "--seconds", "14"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
    poses = []
    start = time.monotonic()
    try:
        while follower.poll() is None and time.monotonic() - start < 60:
            poses.append((time.monotonic() - start, *pose(corridor)))
            time.sleep(0.5)
        output = follower.communicate(timeout=10)[0]
    finally:
        _end(follower)
    assert follower.returncode == 0, output
    assert "stopped at" in output
    x, y, heading = pose(corridor)
    assert x > 1500, poses            # through the door and on along the corridor
    assert corridor.control("get status") != "ok 2", poses  # never stalled against a wall
    for t, _, py, ph in poses:
        assert 390 < py < 510, poses  # never nearer a wall than it is at the start, nor in the door frame
        if t > 4:
            assert abs(ph) <= 20, poses  # settled along the wall, not weaving or spinning
    # The robot comes to a stand once the program has ended (the board brakes for a
    # moment after the stop), and stays there.
    deadline = time.monotonic() + 2
    while corridor.control("get speed") != "ok 0 0" and time.monotonic() < deadline:
        time.sleep(0.05)
    assert corridor.control("get speed") == "ok 0 0", poses
    # Its controllers may still settle by a millimetre once the speed reads 0 (whole mm/s),
    # and a pose on a millimetre's edge shows that as one.
    stand = pose(corridor)[:2]
    time.sleep(0.3)
    later = pose(corridor)[:2]
    assert all(abs(a - b) <= 2 for a, b in zip(later, stand)), (stand, later)
