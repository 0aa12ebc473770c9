"""What editors and type checkers see matches the module: the stubs pass
mypy's stubtest against the built module, a user's program type-checks with
the areas' calls typed (also through Robot), and every public name has a
docstring of its own."""

import inspect
import os
import subprocess
import sys
import types
from pathlib import Path

import pytest

import talvik

PACKAGE_DIR = Path(talvik.__file__).resolve().parent.parent


def _mypy(*args: str, cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "mypy", *args], cwd=cwd, capture_output=True, text=True,
                          timeout=240, env={**os.environ, "PYTHONPATH": str(PACKAGE_DIR),
                                            "MYPY_CACHE_DIR": os.devnull})


def test_stubtest_is_clean():
    pytest.importorskip("mypy")
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "talvik"], cwd=PACKAGE_DIR, capture_output=True,
                          text=True, timeout=240, env={**os.environ, "MYPY_CACHE_DIR": os.devnull})
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_user_program_is_typed_through_robot(tmp_path):
    pytest.importorskip("mypy")
    program = tmp_path / "robot_program.py"
    program.write_text(
        "import talvik\n"
        "with talvik.Robot() as robot:\n"
        "    reveal_type(robot.hdt.psds())\n"
        "    reveal_type(robot.lcd.list_active())\n"
        "    reveal_type(robot.keys.wait(talvik.keys.ANY))\n"
        "    reveal_type(talvik.image.read('x.ppm'))\n"
        "    robot.drive.straight('far', 100)\n")
    done = _mypy(str(program), cwd=tmp_path)
    lines = [line.split(": ", 1)[1] for line in done.stdout.splitlines() if ": " in line]
    assert lines[:5] == [
        'note: Revealed type is "builtins.list[talvik.hdt.PSD]"',
        'note: Revealed type is "Union[builtins.int, None]"',
        'note: Revealed type is "talvik._talvik.Key"',
        'note: Revealed type is "numpy.ndarray[Any, numpy.dtype[numpy.unsignedinteger[numpy._typing._8Bit]]]"',
        'error: Argument 1 to "straight" of "_DriveArea" has incompatible type "str"; expected "float"  '
        '[arg-type]',
    ], done.stdout


def _own_doc(thing) -> str:
    """The docstring less what the binding generates (pybind11's signature
    line, a dataclass's field list)."""
    doc = inspect.getdoc(thing) or ""
    name = getattr(thing, "__name__", "")
    if doc.startswith(name + "("):
        doc = doc.split("\n", 1)[1] if "\n" in doc else ""
    return doc.strip()


def _public_names():
    for name in talvik.__all__:
        value = getattr(talvik, name)
        if isinstance(value, types.ModuleType):
            yield f"talvik.{name}", value
            for inner in dir(value):
                thing = getattr(value, inner)
                if inner.startswith("_") or not (callable(thing) or isinstance(thing, types.ModuleType)):
                    continue
                if isinstance(thing, types.ModuleType) and not thing.__name__.startswith("talvik."):
                    continue  # a module it uses
                if getattr(thing, "__module__", value.__name__) not in (value.__name__, None, "talvik"):
                    continue  # re-exported from elsewhere
                yield f"talvik.{name}.{inner}", thing
        elif callable(value):
            yield f"talvik.{name}", value
    for name in ("Robot", "TalvikError", "Key"):
        for inner, member in vars(getattr(talvik, name)).items():
            if not inner.startswith("_") and inspect.isfunction(member):
                yield f"talvik.{name}.{inner}", member


def test_every_public_name_has_a_docstring():
    names = dict(_public_names())
    assert {"talvik.lcd.line", "talvik.lcd.circle", "talvik.hdt.psds", "talvik.hdt.Motor",
            "talvik.drive.straight", "talvik.image.sobel", "talvik.BadReply"} <= names.keys()
    undocumented = sorted(name for name, thing in names.items() if len(_own_doc(thing)) < 12)
    assert undocumented == []


def test_version_and_the_any_key():
    assert talvik.__version__.count(".") == 2
    assert isinstance(talvik.keys.ANY, talvik.Key) and talvik.keys.ANY is talvik.Key.ANY
    assert all(k in talvik.Key.ANY for k in (talvik.Key.KEY1, talvik.Key.LIST_UP, talvik.Key.LIST_DOWN,
                                              talvik.Key(0x10 << 23)))
