"""pip install . of python/ into a venv, offline and without build isolation
against Debian's pybind11, numpy, setuptools and wheel: the installed package
imports from the venv with its stubs and test kit. The build reuses the
project's build folder (TALVIK_BUILD_DIR), so it takes seconds."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]


def test_pip_install_into_a_venv(tmp_path):
    pytest.importorskip("ensurepip")
    build = os.environ.get("TALVIK_BUILD_DIR")
    if not build:
        pytest.skip("TALVIK_BUILD_DIR names no build folder")
    # A copy of the package's folder (pip writes its build files beside it),
    # with the project file it takes its version from.
    tree = tmp_path / "src"
    shutil.copytree(SOURCE / "python", tree / "python", ignore=shutil.ignore_patterns("build", "*.egg-info",
                                                                                      "__pycache__"))
    shutil.copy(SOURCE / "CMakeLists.txt", tree)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=60)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    done = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", "."],
                          cwd=tree / "python", env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    check = subprocess.run(
        [str(venv / "bin" / "python"), "-c",
         "import pathlib, talvik, talvik.testing\n"
         "here = pathlib.Path(talvik.__file__).parent\n"
         "print(talvik.__version__, here.is_relative_to(pathlib.Path(__import__('sys').prefix)),\n"
         "      (here / 'py.typed').exists(), (here / '_talvik' / 'lcd.pyi').exists())\n"],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
    version = next(line for line in (SOURCE / "CMakeLists.txt").read_text().splitlines()
                   if line.startswith("project(")).split()[2]
    assert check.stdout.split() == [version, "True", "True", "True"], check.stdout + check.stderr
