"""The camera from Python: frames of a test pattern whose pixels are known, as
new arrays and into the caller's array (without a new one), grey frames equal
to talvik.image.grey of the colour frame, the CAM entry's size, timeouts and
the module's exceptions, and one camera at a time."""

import time

import numpy as np
import pytest

import talvik
from conftest import bounded

RED = "videotestsrc is-live=true pattern=red"
BARS = "videotestsrc is-live=true pattern=smpte100"


@pytest.fixture(autouse=True)
def no_environment_source(monkeypatch, tmp_path):
    monkeypatch.delenv("TALVIK_CAMERA_SOURCE", raising=False)
    monkeypatch.setenv("TALVIK_ROOT", str(tmp_path))
    with bounded(30):  # every capture of a test is bounded by its timeout; this bounds the test
        yield


@pytest.mark.parametrize("size, shape", [(0, (120, 160)), (1, (240, 320)), (2, (480, 640)), ((200, 100), (100, 200))])
def test_capture_gives_new_arrays_of_the_size_in_colour_and_grey(size, shape):
    with talvik.Camera(size, source=RED) as cam:
        assert (cam.width, cam.height) == (shape[1], shape[0])
        a = cam.capture()
        b = cam.capture()
        assert a.shape == shape + (3,) and a.dtype == np.uint8 and a.flags.c_contiguous
        assert a is not b and not np.shares_memory(a, b)
        assert (a == np.array([255, 0, 0], np.uint8)).all()
        g = cam.capture(grey=True)
        assert g.shape == shape and (g == 63).all()  # (255 + 0) / 4 + 0 / 2
    assert cam.closed and cam.width == 0


def test_a_grey_frame_is_the_grey_of_its_colour_frame_and_goes_to_the_image_calls():
    with talvik.Camera(1, source=BARS) as cam:
        rgb = cam.capture()
        assert np.array_equal(cam.capture(grey=True), talvik.image.grey(rgb))
        edges = talvik.image.sobel(cam.capture(grey=True))
        assert edges.shape == (240, 320) and edges.max() > 0


def test_out_is_filled_in_place_and_must_fit():
    with talvik.Camera(0, source=RED) as cam:
        out = np.zeros((120, 160, 3), np.uint8)
        assert cam.capture(out=out) is out
        assert (out[..., 0] == 255).all() and (out[..., 1:] == 0).all()
        grey = np.zeros((120, 160), np.uint8)
        assert cam.capture(grey=True, out=grey) is grey and (grey == 63).all()
        for wrong in (np.zeros((120, 160), np.uint8), np.zeros((120, 161, 3), np.uint8),
                      np.zeros((120, 160, 3), np.uint16), np.zeros((160, 120, 3), np.uint8).transpose(1, 0, 2)):
            with pytest.raises(ValueError):
                cam.capture(out=wrong)
        frozen = np.zeros((120, 160, 3), np.uint8)
        frozen.flags.writeable = False
        with pytest.raises(ValueError):
            cam.capture(out=frozen)


def test_the_frame_time_is_the_newest_frames():
    with talvik.Camera(0, source="videotestsrc is-live=true pattern=ball") as cam:
        assert cam.frame_time is None
        time.sleep(0.4)
        cam.capture()
        assert 0 <= time.monotonic() - cam.frame_time < 0.1


def test_the_size_comes_from_the_cam_entry(tmp_path):
    hdt = tmp_path / "home/pi/talvik/bin/hdt.txt"
    hdt.parent.mkdir(parents=True)
    hdt.write_text('CAM "front" 30 0 160 120\nVIDEO ' + RED + "\n")
    with talvik.Camera() as cam:
        assert cam.source == RED
        assert cam.capture().shape == (120, 160, 3)
    with talvik.Camera(source=BARS) as cam:
        assert cam.capture().shape == (120, 160, 3)


def test_failures_raise_the_modules_exceptions():
    with pytest.raises(talvik.CameraError, match='cannot open "nosuchsrc": no element "nosuchsrc"'):
        talvik.Camera(0, source="nosuchsrc")
    with pytest.raises(talvik.CameraError, match="no CAM entry"):
        talvik.Camera(source=RED)
    with pytest.raises(ValueError):
        talvik.Camera(6, source=RED)
    with pytest.raises(ValueError):
        talvik.Camera(0, source=RED, timeout=-1)
    with talvik.Camera(0, source=RED) as cam:
        with pytest.raises(talvik.CameraError, match="already open"):
            talvik.Camera(0, source=RED)
        assert cam.capture().shape == (120, 160, 3)  # the first one goes on
    with pytest.raises(talvik.CameraError, match="closed"):
        cam.capture()
    assert issubclass(talvik.CameraError, talvik.TalvikError)


def test_a_stream_that_ends_raises_and_a_timeout_is_a_camera_timeout():
    with talvik.Camera(0, source="videotestsrc is-live=true num-buffers=5") as cam:
        with pytest.raises(talvik.CameraError, match="stream ended"):
            for _ in range(20):
                cam.capture()
    # A 1 fps source: a capture that may wait 0.1 s gets no new frame.
    with talvik.Camera(0, source="videotestsrc is-live=true ! video/x-raw,framerate=1/1 ! identity") as cam:
        cam.capture(timeout=3)
        start = time.monotonic()
        with pytest.raises(talvik.CameraTimeout, match="within 100 ms") as caught:
            cam.capture(timeout=0.1)
        assert time.monotonic() - start < 0.9
        assert isinstance(caught.value, TimeoutError)
        cam.timeout = 3
        assert cam.capture().shape == (120, 160, 3)
