"""Images from Python: every operation gives what the C call gives on the same
bytes (the C library called through ctypes), files round-trip through the
library's Netpbm reader and writer, and wrong shapes and dtypes are ValueErrors."""

import ctypes
import os
from pathlib import Path

import numpy as np
import pytest

import talvik
from conftest import BIN

LIB = ctypes.CDLL(str(Path(os.environ.get("TALVIK_LIB", BIN.parent / "lib" / "libtalvik.so"))))
RNG = np.random.default_rng(7)
SIZE_CODE = {(w, h): code for code, (w, h) in enumerate(talvik.image.SIZES)}


def c_call(name, *arrays, outputs):
    """Runs the C operation on copies of the arrays; returns its output arrays."""
    LIB.IPSetSize(SIZE_CODE[(arrays[0].shape[1], arrays[0].shape[0])])
    ins = [np.ascontiguousarray(a).copy() for a in arrays]
    outs = [np.zeros(shape, np.uint8) for shape in outputs]
    ptr = [a.ctypes.data_as(ctypes.c_void_p) for a in ins + outs]
    getattr(LIB, name)(*ptr)
    return outs


GREY = RNG.integers(0, 256, (480, 640), dtype=np.uint8)
RGB = RNG.integers(0, 256, (240, 320, 3), dtype=np.uint8)


def test_sobel_and_grey_equal_the_c_results():
    assert np.array_equal(talvik.image.sobel(GREY), c_call("IPSobel", GREY, outputs=[GREY.shape])[0])
    assert np.array_equal(talvik.image.grey(RGB), c_call("IPCol2Gray", RGB, outputs=[RGB.shape[:2]])[0])


def test_hsi_equals_the_c_result():
    h, s, i = talvik.image.hsi(RGB)
    ch, cs, ci = c_call("IPCol2HSI", RGB, outputs=[RGB.shape[:2]] * 3)
    assert np.array_equal(h, ch) and np.array_equal(s, cs) and np.array_equal(i, ci)


def test_a_strided_view_is_read_as_its_values():
    view = np.zeros((480, 1280), np.uint8)[:, ::2]
    view[:] = GREY
    assert np.array_equal(talvik.image.sobel(view), talvik.image.sobel(GREY))


def test_files_round_trip(tmp_path):
    talvik.image.write(tmp_path / "c.ppm", RGB)
    assert np.array_equal(talvik.image.read(tmp_path / "c.ppm", size=(320, 240)), RGB)
    talvik.image.write(tmp_path / "g.pgm", GREY)
    back = talvik.image.read(tmp_path / "g.pgm")
    assert back.shape == (480, 640) and np.array_equal(back, GREY)


def test_file_errors(tmp_path):
    with pytest.raises(talvik.ImageFileError) as caught:
        talvik.image.read(tmp_path / "missing.ppm")
    assert isinstance(caught.value, OSError) and "read file" in str(caught.value)
    with pytest.raises(talvik.ImageFileError):
        talvik.image.write(tmp_path / "no" / "such" / "dir.ppm", RGB)


@pytest.mark.parametrize("call, array, words", [
    (talvik.image.sobel, np.zeros((480, 640), np.float32), "dtype uint8"),
    (talvik.image.sobel, np.zeros((480, 640, 3), np.uint8), "shape (height, width)"),
    (talvik.image.sobel, np.zeros((100, 100), np.uint8), "image sizes"),
    (talvik.image.grey, np.zeros((480, 640), np.uint8), "shape (height, width, 3)"),
    (talvik.image.grey, np.zeros((480, 640, 4), np.uint8), "shape (height, width, 3)"),
    (talvik.image.hsi, np.zeros((120, 160, 3), np.int64), "dtype uint8"),
    (lambda a: talvik.image.overlay(a, RGB), np.zeros((480, 640, 3), np.uint8), "same height and width"),
    (lambda a: talvik.image.read("x.ppm", size=a), (100, 100), "image sizes"),
])
def test_wrong_shapes_and_dtypes_are_value_errors(call, array, words):
    with pytest.raises(ValueError) as caught:
        call(array)
    assert words in str(caught.value)
