"""talvik.hdt: the hardware description file and its devices as dataclasses.

Every function takes the file's path, or reads the robot's own file
(``path()``, under TALVIK_ROOT when that is set) when none is given. The
devices are plain Python objects: the file is read, copied and closed within
the call. A file that cannot be read raises the OSError ``open()`` would
(``FileNotFoundError``, ``PermissionError``, ``IsADirectoryError``), as a class
that is also an :class:`talvik.HDTError`.
"""

from __future__ import annotations

import os
import dataclasses
import typing
from dataclasses import dataclass
from typing import Optional, Union

from . import _talvik

PathLike = Union[str, "os.PathLike[str]", None]

__all__ = [
    "path", "validate", "psds", "motors", "servos", "encoders", "cams", "drives", "irtvs", "adcs", "coms",
    "PSD", "Motor", "Servo", "Encoder", "Camera", "Drive", "IRTV", "ADC", "COM",
]


@dataclass(frozen=True)
class PSD:
    """A distance sensor; ``table`` is its TABLE block's 128 distances, or None."""
    name: str
    number: int
    table_name: str
    table: Optional[list[int]] = dataclasses.field(default=None, repr=False)


@dataclass(frozen=True)
class Motor:
    """A motor: its output number on the I/O board; ``table`` is its TABLE block's speed values, or None."""
    name: str
    number: int
    table_name: str
    table: Optional[list[int]] = dataclasses.field(default=None, repr=False)


@dataclass(frozen=True)
class Servo:
    """A servo: its output number, its TABLE block (or None) and its range from ``low`` to ``high`` (board units)."""
    name: str
    number: int
    table_name: str
    table: Optional[list[int]] = dataclasses.field(default=None, repr=False)
    low: int = 0
    high: int = 0


@dataclass(frozen=True)
class Encoder:
    """A wheel encoder: its input number and ``clicks_per_m``, its clicks per metre of travel."""
    name: str
    number: int
    clicks_per_m: int


@dataclass(frozen=True)
class Camera:
    """A camera: its register address, its UCB1400 I/O line and its image ``width`` x ``height`` in pixels."""
    name: str
    regaddr: int
    ucb1400io: int
    width: int
    height: int


@dataclass(frozen=True)
class Drive:
    """The drive: its encoders' names, its type number and the wheel, axle and driving-wheel distances in mm."""
    name: str
    encoders: list[str]
    type: int
    wheel_dist: int
    axes_dist: int
    dwheel_dist: int


@dataclass(frozen=True)
class IRTV:
    """The infrared remote control: its code type, code length in bits, toggle and inversion masks, mode, buffer size and key delay (as the file gives them)."""
    name: str
    type: int
    length: int
    togmask: int
    invmask: int
    mode: int
    buffsize: int
    delay: int


@dataclass(frozen=True)
class ADC:
    """An analogue input: its name in the processor's interface (``proc_name``) and its scaling ``constant``."""
    name: str
    proc_name: str
    constant: int


@dataclass(frozen=True)
class COM:
    """A serial line: the ``device`` path it uses."""
    name: str
    device: str


def path() -> str:
    """The path of the robot's HDT file (under TALVIK_ROOT when that is set)."""
    return _talvik._hdt.path()


def validate(file: PathLike = None) -> int:
    """The number of device entries and TABLE blocks; HDTError when the file cannot be read or holds a line
    that no part of the library reads (the first such line is named). The lines the display, the serial
    paths and the drive set-up read (LCD, RPI, SOLVEN, USB, DRIVE, VOMEGA) are read, not invalid."""
    return _talvik._hdt.validate(file)


def _load(kind: str, cls: type, file: PathLike) -> list:
    return [cls(**record) for record in _talvik._hdt.load(kind, file)]


def psds(file: PathLike = None) -> list[PSD]:
    """The PSD entries in file order, each with its table."""
    return _load("PSD", PSD, file)


def motors(file: PathLike = None) -> list[Motor]:
    """The MOTOR entries in file order, each with its table."""
    return _load("MOTOR", Motor, file)


def servos(file: PathLike = None) -> list[Servo]:
    """The SERVO entries in file order, each with its table and range."""
    return _load("SERVO", Servo, file)


def encoders(file: PathLike = None) -> list[Encoder]:
    """The ENCODER entries in file order."""
    return _load("ENCODER", Encoder, file)


def cams(file: PathLike = None) -> list[Camera]:
    """The CAM entries in file order."""
    return _load("CAM", Camera, file)


def drives(file: PathLike = None) -> list[Drive]:
    """The DRIVE entries in file order."""
    return _load("DRIVE", Drive, file)


def irtvs(file: PathLike = None) -> list[IRTV]:
    """The IRTV entries in file order."""
    return _load("IRTV", IRTV, file)


def adcs(file: PathLike = None) -> list[ADC]:
    """The ADC entries in file order."""
    return _load("ADC", ADC, file)


def coms(file: PathLike = None) -> list[COM]:
    """The COM entries in file order."""
    return _load("COM", COM, file)


class _HdtArea(typing.Protocol):
    """This module as ``talvik.Robot.hdt``: the calls above, for type checkers."""

    def path(self) -> str: ...
    def validate(self, file: PathLike = None) -> int: ...
    def psds(self, file: PathLike = None) -> list[PSD]: ...
    def motors(self, file: PathLike = None) -> list[Motor]: ...
    def servos(self, file: PathLike = None) -> list[Servo]: ...
    def encoders(self, file: PathLike = None) -> list[Encoder]: ...
    def cams(self, file: PathLike = None) -> list[Camera]: ...
    def drives(self, file: PathLike = None) -> list[Drive]: ...
    def irtvs(self, file: PathLike = None) -> list[IRTV]: ...
    def adcs(self, file: PathLike = None) -> list[ADC]: ...
    def coms(self, file: PathLike = None) -> list[COM]: ...
