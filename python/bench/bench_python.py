"""Call overhead of the Python module against the C calls on the same work, in one run.

    PYTHONPATH=build/python TALVIK_BIN=build/bin /usr/bin/python3 python/bench/bench_python.py

- a board exchange: one distance reading (talvik.psd.raw) against boardsim on a
  paced line, against PSDGetRaw called from the same process on a second
  boardsim of its own (a port serves one opener: the module and libtalvik.so
  each hold their own);
- IPSobel on a 640 x 480 grey image (talvik.image.sobel, which allocates its
  result) against the C operation on preallocated buffers.

The C calls go through ctypes into libtalvik.so (a few hundred nanoseconds a
call, which favours neither side noticeably at these durations). The two sides
alternate in rounds and each figure is the median of its rounds; the ratio is
Python / C.
"""

import ctypes
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))
from conftest import BIN, Board  # noqa: E402

import talvik  # noqa: E402


def timed(call, repeat):
    start = time.perf_counter()
    for _ in range(repeat):
        call()
    return (time.perf_counter() - start) / repeat


def compare(name, python_call, c_call, repeat, rounds=15):
    py_times, c_times = [], []
    python_call()
    c_call()
    for _ in range(rounds):
        py_times.append(timed(python_call, repeat))
        c_times.append(timed(c_call, repeat))
    py, c = statistics.median(py_times), statistics.median(c_times)
    print(f"{name:28s} python {py * 1e6:9.1f} us   C {c * 1e6:9.1f} us   ratio {py / c:5.3f}")


def main():
    lib = ctypes.CDLL(str(BIN.parent / "lib" / "libtalvik.so"))
    boards = [Board(Path(tempfile.mkdtemp(prefix="talvik-bench-"))) for _ in range(2)]
    try:
        # Each copy of the library finds its board's port at its first call, under the root set then.
        for board, first_call in zip(boards, (lambda: talvik.psd.raw(2), lambda: lib.PSDGetRaw(2))):
            board.control("psd 2 1234")
            os.environ["TALVIK_ROOT"] = str(board.root)
            first_call()
        assert talvik.psd.raw(2) == 1234 and lib.PSDGetRaw(2) == 1234
        compare("sensor reading (paced)", lambda: talvik.psd.raw(2), lambda: lib.PSDGetRaw(2), repeat=50)

        grey = np.random.default_rng(1).integers(0, 256, (480, 640), dtype=np.uint8)
        out = np.zeros_like(grey)
        gin, gout = grey.ctypes.data_as(ctypes.c_void_p), out.ctypes.data_as(ctypes.c_void_p)

        def c_sobel():
            lib.IPSetSize(2)
            lib.IPSobel(gin, gout)

        compare("sobel 640x480", lambda: talvik.image.sobel(grey), c_sobel, repeat=200)
    finally:
        for board in boards:
            board.close()


if __name__ == "__main__":
    main()
