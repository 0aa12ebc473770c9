"""The Python colour follower (examples/python/colour_follower.py) end to end
against boardsim with its camera on, in sim/worlds/redbox.world: from three
start poses it stops in front of the red box, facing it, within 30 s."""

import math
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

from conftest import Board, _end

SOURCE = Path(__file__).resolve().parents[2]
WORLD = SOURCE / "sim" / "worlds" / "redbox.world"
BOX = (1900, 900, 2000, 1100)  # the red box of the world: x1 y1 x2 y2


@pytest.mark.parametrize("start", [(700, 1000, 0), (1300, 600, 90), (1000, 1600, 180)],
                         ids=["ahead", "aside", "behind"])
def test_it_stops_in_front_of_the_red_box_facing_it(start):
    with tempfile.TemporaryDirectory(prefix="talvik-py-") as root:
        board = Board(Path(root), "--world", str(WORLD), "--camera", "320x240")
        try:
            assert board.control("place %d %d %d" % start) == "ok"
            env = {**os.environ, "TALVIK_ROOT": root}
            env.pop("TALVIK_CAMERA_SOURCE", None)
            began = time.monotonic()
            follower = subprocess.Popen([sys.executable, str(SOURCE / "examples" / "python" / "colour_follower.py")],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            try:
                output = follower.communicate(timeout=40)[0]
            finally:
                _end(follower)
            seconds = time.monotonic() - began
            assert follower.returncode == 0, output
            x, y, heading = (int(v) for v in board.control("get pose").split()[1:])
            nx, ny = min(max(x, BOX[0]), BOX[2]), min(max(y, BOX[1]), BOX[3])
            distance = math.hypot(nx - x, ny - y)
            to_box = math.degrees(math.atan2((BOX[1] + BOX[3]) / 2 - y, (BOX[0] + BOX[2]) / 2 - x))
            off = math.remainder(to_box - heading, 360)
            print(f"stopped {distance:.0f} mm from the box, {off:.1f} degrees off, after {seconds:.1f} s")
            assert 90 < distance <= 150, output
            # Facing it: the line straight ahead of the robot meets the box, not far off its middle.
            h = math.radians(heading)
            assert any(BOX[0] <= x + t * math.cos(h) <= BOX[2] and BOX[1] <= y + t * math.sin(h) <= BOX[3]
                       for t in range(0, 400, 2)), output
            assert abs(off) <= 15, output
            assert seconds <= 30
            assert board.control("get status") != "ok 2", output
        finally:
            board.close()
