"""What the Python tests share: a private X server, the simulated board on a
robot root of its own, and real touches through the test kit's xscript.

Every process a fixture starts is ended by its id; every wait is bounded.
"""

from __future__ import annotations

import contextlib
import os
import queue
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

BIN = Path(os.environ.get("TALVIK_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))


class Lines:
    """A child's output lines, read by a thread of their own, so that a wait
    for one is bounded without the pitfalls of select on a buffered pipe."""

    def __init__(self, stream) -> None:
        self._queue: queue.Queue = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream) -> None:
        for line in stream:
            self._queue.put(line.rstrip("\n"))
        self._queue.put(None)

    def until(self, wanted, limit: float):
        """The first line for which wanted(line) holds, or None after limit seconds or at the end."""
        end = time.monotonic() + limit
        while True:
            try:
                line = self._queue.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                return None
            if line is None:
                return None
            if wanted(line):
                return line


def _end(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.kill()
    process.wait(timeout=10)


class XServer:
    """Xvfb on a display number it picks itself (-displayfd)."""

    def __init__(self, width: int = 640, height: int = 480) -> None:
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            # -noreset: without it the server resets whenever its last client leaves,
            # and a connection made during the reset fails.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset", "+extension", "XTEST"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = ""
        end = time.monotonic() + 20
        while time.monotonic() < end and not number.endswith("\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 16).decode() if ready else ""
            if not chunk:
                break
            number += chunk
        number = number.strip()
        os.close(read_end)
        if not number:
            _end(self.process)
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def close(self) -> None:
        _end(self.process)


class Board:
    """boardsim with a ready robot root (--sysroot): HDT file, usbSearch, fonts.
    Ideal (--ideal: exact sensors and encoders), as the tests compare exact values."""

    def __init__(self, root: Path, *args: str) -> None:
        self.root = root
        self.process = subprocess.Popen(
            [str(BIN / "boardsim"), "--sysroot", str(root), "--ideal", *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = Lines(self.process.stdout)
        if self.lines.until(lambda line: line == "ready", 20) is None:
            _end(self.process)
            raise RuntimeError("boardsim did not get ready")

    def control(self, line: str) -> str:
        """One control line; its "ok ..." or "error ..." reply."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.lines.until(lambda l: l.startswith("ok") or l.startswith("error"), 10)
        assert reply is not None, f"no reply to {line!r}"
        return reply

    def frames(self) -> list[str]:
        """The frames the board has received, as hex, probes left out."""
        self.control("frames")  # a round trip: everything sent before is logged
        frames = []
        for line in (self.root / "boardsim.log").read_text().splitlines():
            parts = line.split()
            if len(parts) > 1 and parts[1:] != ["0D"]:
                frames.append(" ".join(parts[1:]))
        return frames

    def close(self) -> None:
        _end(self.process)


def touch(display: str, x: int, y: int) -> None:
    """A real press and release at window coordinates, through XTest."""
    xscript(display, "touch", x, y)


def xscript(display: str, *commands) -> None:
    """Runs the test kit's xscript commands on the library's window (touch X Y,
    press X Y BUTTON, expose, sleep MS)."""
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
    old = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = server.display
    yield server
    if old is None:
        os.environ.pop("DISPLAY", None)
    else:
        os.environ["DISPLAY"] = old
    server.close()


@pytest.fixture(scope="module")
def board(robot_root):
    sim = Board(robot_root)
    old = os.environ.get("TALVIK_ROOT")
    os.environ["TALVIK_ROOT"] = str(robot_root)
    yield sim
    if old is None:
        os.environ.pop("TALVIK_ROOT", None)
    else:
        os.environ["TALVIK_ROOT"] = old
    sim.close()


def run_python(code: str, env: dict, limit: float = 60) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter (the library's state is per process)."""
    return subprocess.run([sys.executable, "-c", code], env={**os.environ, **env}, capture_output=True, text=True,
                          timeout=limit)


def start_python(code: str, env: dict) -> subprocess.Popen:
    """A fresh interpreter running code; its output lines in .lines, its stderr in a file."""
    err = tempfile.TemporaryFile(mode="w+")
    child = subprocess.Popen([sys.executable, "-u", "-c", code], env={**os.environ, **env}, stdout=subprocess.PIPE,
                             stderr=err, text=True)
    child.lines = Lines(child.stdout)
    child.err = err
    return child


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
            process.err.seek(0)
            return subprocess.CompletedProcess(process.args, process.returncode, "", process.err.read())

    yield Children
    for p in children:
        _end(p)
