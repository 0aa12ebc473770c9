"""Builds the extension talvik._talvik with the project's CMake build, for the
interpreter that runs this (pip's): the static library and the module, in a
build folder of its own, or in the existing build folder that TALVIK_BUILD_DIR
names (then only what is out of date is built)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent  # the project: lib/, python/, CMakeLists.txt


def project_version() -> str:
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(talvik VERSION ([0-9.]+)", text)
    if found is None:
        raise RuntimeError("no project version in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = os.environ.get("TALVIK_BUILD_DIR")
        if build:
            build_dir = Path(build).resolve()
        else:
            build_dir = Path(self.build_temp).resolve() / "cmake"
            build_dir.mkdir(parents=True, exist_ok=True)
            subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                            "-DTALVIK_TESTS=OFF", "-DTALVIK_BENCH=OFF", "-DTALVIK_PYTHON=ON",
                            f"-DTALVIK_PYTHON_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("TALVIK_BUILD_JOBS", "4")
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_talvik", "-j", jobs], check=True)
        built = list((build_dir / "python" / "talvik").glob("_talvik*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the build left {len(built)} modules in {build_dir / 'python' / 'talvik'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("talvik._talvik", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
