"""What the Python tests share: a private X server, the simulated board on a
robot root of its own, and real touches through the test kit's xscript.

Every process a fixture starts is ended by its id; every wait is bounded.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

from talvik.testing import BoardSim, XServer, _end, _Lines

BIN = Path(os.environ.get("TALVIK_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))
os.environ.setdefault("TALVIK_BIN", str(BIN))  # where talvik.testing finds boardsim


# The X server, the board and the bounded reading of a child's lines are the
# test kit that robot builders get too (talvik.testing).
Lines = _Lines


class Board(BoardSim):
    """boardsim with a ready robot root (--sysroot) that the caller owns; ideal
    (--ideal: exact sensors and encoders), as the tests compare exact values."""

    def __init__(self, root: Path, *args: str) -> None:
        super().__init__(root, None, "--ideal", *args)
        self.lines = self._lines

    def target(self, wanted: str, limit: float = 2) -> str:
        """The speed targets ("ok V W") once they are `wanted` (the board takes a frame at its next tick), or at the limit."""
        end = time.monotonic() + limit
        while True:
            got = self.control("get target")
            if got == wanted or time.monotonic() > end:
                return got
            time.sleep(0.02)

    @contextlib.contextmanager
    def mode(self, name: str):
        """The board in fault mode `name` (silent, wrongprompt, noprompt, ...) for the block, normal after it."""
        assert self.control(f"mode {name}") == "ok"
        try:
            yield self
        finally:
            self.control("mode normal")


def touch(display: str, x: int, y: int) -> None:
    """A real press and release at window coordinates, through XTest."""
    xscript(display, "touch", x, y)


def xscript(display: str, *commands) -> None:
    """Runs the test kit's xscript commands on the library's window (touch X Y,
    press X Y BUTTON, expose, close, destroy, sleep MS)."""
    subprocess.run([str(BIN / "xscript"), "wait", *map(str, commands)], check=True, timeout=20,
                   env={**os.environ, "DISPLAY": display})


@pytest.fixture(scope="module")
def robot_root():
    root = Path(tempfile.mkdtemp(prefix="talvik-py-"))
    yield root
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture(scope="module")
def xserver():
    server = XServer()
    with pytest.MonkeyPatch.context() as env:
        env.setenv("DISPLAY", server.display)
        yield server
    server.close()


@pytest.fixture(scope="module")
def board(robot_root):
    sim = Board(robot_root)
    with pytest.MonkeyPatch.context() as env:
        env.setenv("TALVIK_ROOT", str(robot_root))
        yield sim
    sim.close()


@pytest.fixture
def own_board(tmp_path):
    """A board of its own for a child interpreter: this interpreter may hold the
    module's board's port, and a port serves one program at a time."""
    sim = Board(tmp_path)
    yield sim
    sim.close()


def run_python(code: str, env: dict, limit: float = 60) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter (the library's state is per process)."""
    return subprocess.run([sys.executable, "-c", code], env={**os.environ, **env}, capture_output=True, text=True,
                          timeout=limit)


def start_python(code: str, env: dict) -> subprocess.Popen:
    """A fresh interpreter running code; its input in .stdin, its output lines in .lines, its stderr in a file."""
    err = tempfile.TemporaryFile(mode="w+")
    child = subprocess.Popen([sys.executable, "-u", "-c", code], env={**os.environ, **env}, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=err, text=True)
    child.lines = Lines(child.stdout)
    child.err = err
    return child


def stderr_of(process: subprocess.Popen) -> str:
    """All that a child of start_python has written to its stderr so far."""
    process.err.seek(0)
    return process.err.read()


def wait_for_line(process: subprocess.Popen, wanted: str, limit: float = 30) -> bool:
    return process.lines.until(lambda line: line.strip() == wanted, limit) is not None


@contextlib.contextmanager
def bounded(seconds: float = 30):
    """A library wait in the block ends with KeyboardInterrupt after `seconds`
    (a touch that never came, a manoeuvre that never ends) instead of hanging."""
    timer = threading.Timer(seconds, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        yield
    finally:
        timer.cancel()


@pytest.fixture
def python_child():
    """Starts fresh interpreters (start) and ends one with SIGINT (interrupt);
    every child is ended by its id when the test ends, whatever happened."""
    children = []

    class Children:
        @staticmethod
        def start(code: str, env: dict) -> subprocess.Popen:
            child = start_python(code, env)
            children.append(child)
            return child

        @staticmethod
        def interrupt(process: subprocess.Popen, limit: float = 10) -> subprocess.CompletedProcess:
            process.send_signal(signal.SIGINT)
            process.wait(timeout=limit)
            return subprocess.CompletedProcess(process.args, process.returncode, "", stderr_of(process))

    yield Children
    for p in children:
        _end(p)
