"""talvik.hdt: the hardware description file and its devices as dataclasses.

Every function takes the file's path, or reads the robot's own file
(``path()``, under TALVIK_ROOT when that is set) when none is given. The
devices are plain Python objects: the file is read, copied and closed within
the call.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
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
    table: Optional[list[int]] = field(default=None, repr=False)


@dataclass(frozen=True)
class Motor:
    name: str
    number: int
    table_name: str
    table: Optional[list[int]] = field(default=None, repr=False)


@dataclass(frozen=True)
class Servo:
    name: str
    number: int
    table_name: str
    table: Optional[list[int]] = field(default=None, repr=False)
    low: int = 0
    high: int = 0


@dataclass(frozen=True)
class Encoder:
    name: str
    number: int
    clicks_per_m: int


@dataclass(frozen=True)
class Camera:
    name: str
    regaddr: int
    ucb1400io: int
    width: int
    height: int


@dataclass(frozen=True)
class Drive:
    name: str
    encoders: list[str]
    type: int
    wheel_dist: int
    axes_dist: int
    dwheel_dist: int


@dataclass(frozen=True)
class IRTV:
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
    name: str
    proc_name: str
    constant: int


@dataclass(frozen=True)
class COM:
    name: str
    device: str


def path() -> str:
    """The robot's HDT file."""
    return _talvik._hdt.path()


def validate(file: PathLike = None) -> int:
    """The number of device entries and TABLE blocks; HDTError when the file cannot be read or holds a line
    that no part of the library reads (the first such line is named). The lines the display, the serial
    paths and the drive set-up read (LCD, RPI, SOLVEN, USB, DRIVE, VOMEGA) are read, not invalid."""
    return _talvik._hdt.validate(file)


def _load(kind: str, cls, file: PathLike):
    return [cls(**record) for record in _talvik._hdt.load(kind, file)]


def psds(file: PathLike = None) -> list[PSD]:
    """The PSD entries in file order, each with its table."""
    return _load("PSD", PSD, file)


def motors(file: PathLike = None) -> list[Motor]:
    return _load("MOTOR", Motor, file)


def servos(file: PathLike = None) -> list[Servo]:
    return _load("SERVO", Servo, file)


def encoders(file: PathLike = None) -> list[Encoder]:
    return _load("ENCODER", Encoder, file)


def cams(file: PathLike = None) -> list[Camera]:
    return _load("CAM", Camera, file)


def drives(file: PathLike = None) -> list[Drive]:
    return _load("DRIVE", Drive, file)


def irtvs(file: PathLike = None) -> list[IRTV]:
    return _load("IRTV", IRTV, file)


def adcs(file: PathLike = None) -> list[ADC]:
    return _load("ADC", ADC, file)


def coms(file: PathLike = None) -> list[COM]:
    return _load("COM", COM, file)
