"""talvik.testing as a robot builder uses it: a test folder of their own
whose conftest.py loads the plugin, run by pytest in a fresh interpreter,
drives the library against boardsim (in a world) and draws on a private X
server; every process it started is gone afterwards."""

import os
import subprocess
import sys
from pathlib import Path

import talvik

SOURCE = Path(__file__).resolve().parents[2]

USER_TEST = '''
import talvik


def test_drive_and_display(talvik_robot):
    board = talvik_robot.board
    assert board.control("get pose").split()[1:3] == ["300", "500"]  # the corridor's start
    talvik.drive.set_position(0, 0, 0)
    talvik.drive.straight(100, 100)
    talvik.drive.wait()
    assert abs(talvik.drive.get_position()[0] - 100) <= 10
    assert board.frames()[-1].startswith("F9 00 64 00 64") or "F9 00 64 00 64" in board.frames()
    talvik.lcd.area(0, 0, 10, 10, talvik.RED)
    assert talvik.lcd.get_pixel(5, 5) == talvik.RED
    assert talvik_robot.display.display == __import__("os").environ["DISPLAY"]
'''


def test_a_users_tests_run_on_the_simulated_robot(tmp_path):
    (tmp_path / "conftest.py").write_text(
        "import pytest\n"
        "from talvik.testing import BoardSim\n"
        "pytest_plugins = ['talvik.testing']\n\n"
        "@pytest.fixture(scope='session')\n"
        "def talvik_world():\n"
        "    return BoardSim.world('corridor')\n")
    (tmp_path / "test_mine.py").write_text(USER_TEST)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "TALVIK_ROOT")}
    env["PYTHONPATH"] = str(Path(talvik.__file__).resolve().parents[1])
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(tmp_path)],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "1 passed" in done.stdout
    left = subprocess.run(["pgrep", "-f", f"--sysroot {tmp_path}"], capture_output=True, text=True)
    assert left.stdout == ""
