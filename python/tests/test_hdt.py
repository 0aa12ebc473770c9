"""The HDT file from Python: validation and the device lists as dataclasses."""

import pytest

import talvik

FILE = """USB 1 Board
PSD 1 PSD_TableFront
PSD 2 PSD_TableMissing
ENCODER 1 3500
COM "Modem" /dev/ttyS0
TABLE PSD_TableFront
300 200 100 10
END TABLE
"""


@pytest.fixture
def hdt_file(tmp_path):
    path = tmp_path / "hdt.txt"
    path.write_text(FILE)
    return path


def test_devices_are_plain_objects(hdt_file):
    psds = talvik.hdt.psds(hdt_file)
    assert [(p.name, p.number, p.table_name) for p in psds] == [
        ("PSD 1", 1, "PSD_TableFront"), ("PSD 2", 2, "PSD_TableMissing")]
    assert psds[0].table == [300, 200, 100, 10] and psds[1].table is None
    assert talvik.hdt.encoders(hdt_file) == [talvik.hdt.Encoder("ENCODER 1", 1, 3500)]
    assert talvik.hdt.coms(str(hdt_file))[0].device == "/dev/ttyS0"
    assert talvik.hdt.servos(hdt_file) == []


def test_validation(hdt_file, tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text("PSD 1 T\nNOT A KEYWORD\n")
    with pytest.raises(talvik.HDTError) as caught:
        talvik.hdt.validate(bad)
    assert "NOT A KEYWORD" in str(caught.value)
    with pytest.raises(talvik.HDTError):
        talvik.hdt.validate(tmp_path / "missing.txt")


def test_the_robot_file_is_under_the_root(monkeypatch, tmp_path):
    monkeypatch.setenv("TALVIK_ROOT", str(tmp_path))
    assert talvik.hdt.path() == f"{tmp_path}/home/pi/talvik/bin/hdt.txt"


def test_lines_the_modules_read_are_valid(tmp_path):
    # The file boardsim writes starts with the serial paths' USB line; the
    # display's and the drive set-up's lines are the library's too.
    f = tmp_path / "hdt.txt"
    f.write_text("USB 1 Board\r\nLCD x 0 x 1\r\nVOMEGA 75 65 45 10\r\nDRIVE 90 600 1 0\r\nPSD 1 T\r\n"
                 "TABLE T\r\n1 2\r\nEND TABLE\r\n")
    assert talvik.hdt.validate(f) == 2
    f.write_text("USB 1 Board\nUSBX\nNOT A KEYWORD\n")
    with pytest.raises(talvik.HDTError) as caught:
        talvik.hdt.validate(f)
    assert str(caught.value) == "Invalid line 3: NOT A KEYWORD"
