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


def test_dataclasses_follow_the_table_of_kinds():
    # The binding fills each record from the library's table of kinds; the
    # dataclasses and list functions here must name the same kinds and fields.
    import dataclasses
    kinds = talvik._talvik._hdt.kinds()
    assert {k["keyword"] for k in kinds} == {"PSD", "MOTOR", "SERVO", "ENCODER", "CAM", "DRIVE", "IRTV", "ADC", "COM"}
    for kind in kinds:
        cls = getattr(talvik.hdt, kind["cls"])
        fields = [(f.name, f.type) for f in dataclasses.fields(cls)]
        assert fields == [tuple(f) for f in kind["fields"]], kind["keyword"]
        assert callable(getattr(talvik.hdt, kind["function"])), kind["keyword"]
    exported = [getattr(talvik.hdt, name) for name in talvik.hdt.__all__]
    assert {c.__name__ for c in exported if dataclasses.is_dataclass(c)} == {k["cls"] for k in kinds}
    listers = {f.__name__ for f in exported if callable(f) and not dataclasses.is_dataclass(f)} - {"path", "validate"}
    assert listers == {k["function"] for k in kinds}


def test_each_list_function_reads_its_own_kind(tmp_path):
    # One line of every kind: each list function returns exactly its own record.
    f = tmp_path / "hdt.txt"
    f.write_text('PSD 1 T\nMOTOR 2 T\nSERVO 3 10 20 T\nENCODER 4 3500\nCAM "cam" 30 1 640 480\n'
                 'DRIVE base DIFFERENTIAL 90 "ENCODER 1" "ENCODER 2"\nIRTV "ir" 1 2 ff 0x10 3 4 5\n'
                 'ADC "adc" 7 "proc"\nCOM "modem" /dev/ttyS0\nTABLE T\n1 2\nEND TABLE\n')
    for kind in talvik._talvik._hdt.kinds():
        records = getattr(talvik.hdt, kind["function"])(f)
        assert len(records) == 1 and type(records[0]).__name__ == kind["cls"], kind["keyword"]
    assert talvik.hdt.servos(f) == [talvik.hdt.Servo("SERVO 3", 3, "T", [1, 2], 10, 20)]
    assert talvik.hdt.drives(f) == [talvik.hdt.Drive("DRIVE base", ["ENCODER 1", "ENCODER 2"], 0, 90, 0, 0)]
    assert talvik.hdt.irtvs(f)[0].togmask == 255 and talvik.hdt.irtvs(f)[0].invmask == 16
    assert talvik.hdt.adcs(f) == [talvik.hdt.ADC("adc", "proc", 7)]
    assert talvik.hdt.cams(f) == [talvik.hdt.Camera("cam", 0x30, 1, 640, 480)]
