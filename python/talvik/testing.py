"""talvik.testing: the simulated robot for a program's own tests.

Starts ``boardsim`` (the simulated I/O board, with a world of walls when you
give one) on a robot root of its own, and a private X server (Xvfb) for the
display, so that a test drives the real library against the real board
protocol, with no robot and no screen. As pytest fixtures::

    # conftest.py
    pytest_plugins = ["talvik.testing"]

    # test_follower.py
    import talvik

    def test_drives_ahead(talvik_robot):
        talvik_robot.board.control("place 500 1000 0")
        talvik.drive.straight(200, 100)
        talvik.drive.wait()
        assert talvik_robot.board.control("get target") == "ok 0 0"

``talvik_robot`` gives both (``.board``, ``.display``); ``talvik_board`` and
``talvik_display`` give one each. They live for the whole test session, as
the library keeps its state per process. Override the ``talvik_world``
fixture to return a world file (``BoardSim.world("corridor")`` finds the
worlds that come with boardsim). Without pytest, ``BoardSim`` and
``XServer`` are context managers.

Programs are found through TALVIK_BIN (a build's ``bin`` folder) or PATH;
the X server is ``Xvfb`` on PATH. Every process started here is ended by its
id, and every wait for one is bounded (20 s for a start, 10 s for a reply).
"""

from __future__ import annotations

import os
import queue
import select
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path
import typing
from typing import Any, Callable, Optional, Union

__all__ = ["BoardSim", "XServer", "Robot", "program"]

_START_LIMIT = 20.0  # seconds for a program to get ready
_REPLY_LIMIT = 10.0  # seconds for boardsim's reply to a control line


def program(name: str) -> str:
    """The path of one of the project's programs (boardsim, ...): in TALVIK_BIN
    when that is set, else on PATH; FileNotFoundError when it is in neither."""
    folder = os.environ.get("TALVIK_BIN")
    if folder:
        path = Path(folder) / name
        if path.is_file():
            return str(path)
    found = shutil.which(name)
    if found is None:
        raise FileNotFoundError(f"{name} is neither in TALVIK_BIN nor on PATH")
    return found


def _end(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.kill()
    process.wait(timeout=10)


class _Lines:
    """A child's output lines, read by a thread of their own, so that every
    wait for one is bounded."""

    def __init__(self, stream: typing.IO[str]) -> None:
        self._queue: queue.Queue[Optional[str]] = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream: typing.IO[str]) -> None:
        for line in stream:
            self._queue.put(line.rstrip("\n"))
        self._queue.put(None)

    def until(self, wanted: Callable[[str], bool], limit: float) -> Optional[str]:
        """The first line for which wanted(line) holds; None after limit seconds or at the end."""
        end = time.monotonic() + limit
        while True:
            try:
                line = self._queue.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                return None
            if line is None or wanted(line):
                return line


class XServer:
    """A private X server (Xvfb) of width x height pixels on a display number
    it picks itself; ``display`` is its name (":N"). ``close()`` ends it."""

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
        end = time.monotonic() + _START_LIMIT
        while time.monotonic() < end and not number.endswith("\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 16).decode() if ready else ""
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            _end(self.process)
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number.strip()}"

    def close(self) -> None:
        """Ends the server."""
        _end(self.process)

    def __enter__(self) -> "XServer":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


class BoardSim:
    """boardsim on a ready robot root (``root``: the HDT file, the board's
    port, the fonts), in a world file when one is given. ``control(line)``
    sends boardsim a control line ("place X Y HEADING", "get pose", "psd N MM",
    "hangup", ...: see boardsim's manual) and returns its reply;
    ``frames()`` gives the frames the robot library sent. ``close()`` ends it
    and removes a root that it made."""

    def __init__(self, root: Union[str, os.PathLike[str], None] = None,
                 world: Union[str, os.PathLike[str], None] = None, *args: str) -> None:
        self._own_root = root is None
        self.root = Path(tempfile.mkdtemp(prefix="talvik-sim-")) if root is None else Path(root)
        command = [program("boardsim"), "--sysroot", str(self.root), *args]
        if world is not None:
            command += ["--world", str(world)]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        assert self.process.stdout is not None
        self._lines = _Lines(self.process.stdout)
        if self._lines.until(lambda line: line == "ready", _START_LIMIT) != "ready":
            self.close()
            raise RuntimeError("boardsim did not get ready")

    @staticmethod
    def world(name: str) -> Path:
        """One of the worlds that come with boardsim ("empty", "corridor", "boxes"):
        from the source tree beside TALVIK_BIN's build, or from the installed share folder."""
        candidates = []
        if os.environ.get("TALVIK_BIN"):
            candidates.append(Path(os.environ["TALVIK_BIN"]).resolve().parents[1] / "sim" / "worlds")
        boardsim = Path(program("boardsim")).resolve()
        candidates += [boardsim.parents[1] / "share" / "talvik" / "worlds",
                       boardsim.parents[2] / "sim" / "worlds"]
        for folder in candidates:
            path = folder / f"{name}.world"
            if path.is_file():
                return path
        raise FileNotFoundError(f"no world {name!r} in " + ", ".join(map(str, candidates)))

    def control(self, line: str) -> str:
        """Sends one control line; returns boardsim's "ok ..." or "error ..." reply."""
        assert self.process.stdin is not None
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self._lines.until(lambda l: l.startswith("ok") or l.startswith("error"), _REPLY_LIMIT)
        if reply is None:
            raise RuntimeError(f"boardsim gave no reply to {line!r}")
        return reply

    def frames(self) -> list[str]:
        """The frames the board has received so far, each as hex bytes ("F8 00 64 00 00"), probes left out."""
        self.control("frames")  # a round trip: everything sent before is logged
        frames = []
        for line in (self.root / "boardsim.log").read_text().splitlines():
            parts = line.split()
            if len(parts) > 1 and parts[1:] != ["0D"]:
                frames.append(" ".join(parts[1:]))
        return frames

    def close(self) -> None:
        """Ends boardsim (and removes the root when it made it)."""
        _end(self.process)
        if self._own_root:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self) -> "BoardSim":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()


class Robot:
    """The simulated robot of a test: ``board`` (a BoardSim) and ``display`` (an XServer)."""

    def __init__(self, board: BoardSim, display: XServer) -> None:
        self.board = board
        self.display = display


class _Environment:
    """Sets environment variables for as long as it lives; restores them at close()."""

    def __init__(self, **values: str) -> None:
        self._old = {name: os.environ.get(name) for name in values}
        os.environ.update(values)

    def close(self) -> None:
        for name, value in self._old.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


try:
    import pytest
except ImportError:  # the classes work without pytest
    pytest = None  # type: ignore[assignment]

if pytest is not None:

    @pytest.fixture(scope="session")
    def talvik_world() -> Optional[Path]:
        """The world file boardsim starts in; None (an empty room) unless a conftest.py overrides it."""
        return None

    @pytest.fixture(scope="session")
    def talvik_display() -> typing.Iterator[XServer]:
        """A private X server for the session; DISPLAY names it meanwhile."""
        with XServer() as server:
            env = _Environment(DISPLAY=server.display)
            try:
                yield server
            finally:
                env.close()

    @pytest.fixture(scope="session")
    def talvik_board(talvik_world: Optional[Path]) -> typing.Iterator[BoardSim]:
        """boardsim for the session on a robot root of its own; TALVIK_ROOT names the root meanwhile."""
        with BoardSim(world=talvik_world) as sim:
            env = _Environment(TALVIK_ROOT=str(sim.root))
            try:
                yield sim
            finally:
                env.close()

    @pytest.fixture(scope="session")
    def talvik_robot(talvik_board: BoardSim, talvik_display: XServer) -> Robot:
        """The simulated robot: boardsim and a private X server, for the session."""
        return Robot(talvik_board, talvik_display)
