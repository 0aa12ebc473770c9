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
    TalvikError,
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
    "DisplayError", "HDTError", "ImageFileError", "BusyError",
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
    was made in it, and the display is closed, when it was opened.
    """

    # Typed by protocols that the modules match, so that checkers see their calls.
    lcd: _talvik._LcdArea = lcd
    keys: _talvik._KeysArea = keys
    psd: _talvik._PsdArea = psd
    drive: _talvik._DriveArea = drive
    hdt: _HdtArea = hdt
    system: _talvik._SystemArea = system
    image: _talvik._ImageArea = image

    def __enter__(self) -> "Robot":
        return self

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        try:
            if _talvik._drive_used():
                drive.stop()
        except BoardError:
            if kind is None:
                raise  # the block went well, but the robot may still be moving
        finally:
            lcd.release()
