"""talvik: the robot library from Python.

The display (``talvik.lcd``), touch keys (``talvik.keys``), the distance
sensors (``talvik.psd``), v-omega driving (``talvik.drive``), the hardware
description file (``talvik.hdt``), system figures (``talvik.system``),
image operations on numpy arrays (``talvik.image``) and the camera
(``talvik.Camera``, whose frames are such arrays).

The library keeps its state per process (one window, one serial port, one
drive), so this module is a process-wide singleton: every area is a module,
not an object, and only one thread may be inside the library at a time (a
second one gets :class:`BusyError`). Failures raise exceptions derived from
:class:`TalvikError` carrying the library's own message.

Typical use::

    import talvik

    with talvik.Robot() as robot:
        robot.lcd.print_at(0, 0, f"front: {robot.psd.distance(2)} mm")
        robot.lcd.menu("GO", "", "", "END")
        if robot.keys.wait(talvik.Key.KEY1 | talvik.Key.KEY4) == talvik.Key.KEY1:
            robot.drive.straight(300, 100)
            robot.drive.wait()

Leaving the ``with`` block, normally or by an exception, stops the drive (if
it was used) and closes the window.
"""

from __future__ import annotations

import warnings
from types import TracebackType
from typing import TYPE_CHECKING, Optional

from . import _talvik
from ._talvik import (
    BadReply,
    BoardError,
    BoardTimeout,
    BusyError,
    Camera,
    CameraError,
    CameraTimeout,
    DisplayError,
    DriveStalled,
    HDTError,
    ImageFileError,
    Key,
    StopWarning,
    TalvikError,
    WindowClosed,
    drive,
    image,
    keys,
    lcd,
    psd,
    system,
)
from . import hdt

__version__: str = _talvik.__version__

__all__ = [
    "__version__", "Robot", "Key", "lcd", "keys", "psd", "drive", "hdt", "system", "image",
    "TalvikError", "BoardError", "BoardTimeout", "BadReply", "DriveStalled",
    "DisplayError", "WindowClosed", "HDTError", "ImageFileError", "BusyError", "StopWarning",
    "Camera", "CameraError", "CameraTimeout",
    "BLACK", "WHITE", "RED", "GREEN", "BLUE", "YELLOW", "CYAN", "MAGENTA", "GREY",
]

if TYPE_CHECKING:
    from .hdt import _HdtArea

# Colours as 0xRRGGBB, as every display call takes them.
BLACK = 0x000000
WHITE = 0xFFFFFF
RED = 0xFF0000
GREEN = 0x00FF00
BLUE = 0x0000FF
YELLOW = 0xFFFF00
CYAN = 0x00FFFF
MAGENTA = 0xFF00FF
GREY = 0x808080


class Robot:
    """The robot for one ``with`` block: its areas as attributes.

    There is one robot per process; a ``Robot`` only marks the block in which
    it is used. On leaving the block the drive is stopped, when a drive call
    was made, and the display is closed, when it was opened (by the outermost
    block only, when blocks are nested; the next display call opens it again). The stop is
    tried for 1 s (each exchange at most 0.3 s) and ends within 2 s against a
    board that does not answer; when the board did not take it, leaving the
    block normally raises the board's error, and leaving it by an exception
    warns (:class:`StopWarning`) and notes it on that exception.
    """

    # Typed by protocols that the modules match, so that checkers see their calls.
    lcd: _talvik._LcdArea = lcd
    keys: _talvik._KeysArea = keys
    psd: _talvik._PsdArea = psd
    drive: _talvik._DriveArea = drive
    hdt: _HdtArea = hdt
    system: _talvik._SystemArea = system
    image: _talvik._ImageArea = image

    _open_blocks = 0  # blocks entered and not yet left, nested ones included

    def __enter__(self) -> "Robot":
        Robot._open_blocks += 1
        return self

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        Robot._open_blocks -= 1
        try:
            if _talvik._drive_used() and not drive._stop():
                note = ("the drive's stop on leaving the block was not taken by the I/O board: "
                        "the robot may still be moving")
                if value is None:
                    raise BoardTimeout(note)  # the block went well, but the robot may be moving
                warnings.warn(note, StopWarning, stacklevel=2)
                add_note = getattr(value, "add_note", None)  # Python 3.11 and later
                if add_note is not None:
                    add_note(note)
        finally:
            if Robot._open_blocks == 0:
                lcd.release()  # a nested block leaves the outer one its window
