"""The library's messages from Python: they go to logging.getLogger("talvik")
and into the exception texts, never through the process's file descriptors,
so another thread's output stays out of them; TALVIK_QUIET drops the notes."""

import logging
import os
import sys
import threading

import numpy as np
import pytest

import talvik
from conftest import run_python


def test_exception_text_holds_only_the_library_message_while_a_thread_writes(board):
    stop = threading.Event()

    def chatter():
        while not stop.is_set():
            sys.stderr.write("thread noise on sys.stderr\n")
            os.write(2, b"thread noise on fd 2\n")
            os.write(1, b"thread noise on fd 1\n")
            logging.getLogger("app").warning("thread noise in logging")

    writer = threading.Thread(target=chatter)
    board.control("hangup")
    writer.start()
    try:
        texts = []
        for _ in range(3):
            with pytest.raises(talvik.BoardTimeout) as caught:
                talvik.psd.raw(1)
            texts.append(str(caught.value))
    finally:
        stop.set()
        writer.join(timeout=10)
        board.control("open")
    assert texts == ["error opening port"] * 3


def test_messages_reach_the_talvik_logger_once(board, tmp_path, caplog):
    picture = tmp_path / "one.ppm"
    picture.write_bytes(b"P6\n2 1\n255\n" + bytes(6))
    board.control("hangup")
    caplog.set_level(logging.DEBUG, logger="talvik")
    try:
        talvik.image.read(picture, (160, 120))
        with pytest.raises(talvik.BoardTimeout):
            talvik.psd.raw(1)
    finally:
        board.control("open")
    heard = [(r.name, r.levelno, r.getMessage()) for r in caplog.records]
    assert heard == [
        ("talvik", logging.INFO, "image code 6"),
        ("talvik", logging.INFO, f"Read P6 file {picture}: W2 H1"),
        ("talvik", logging.DEBUG, "error opening port"),  # the exception carries it
    ]


@pytest.mark.parametrize("quiet, notes", [("1", False), ("0", True), ("", True)])
def test_quiet_drops_the_notes_but_not_the_failures(board, tmp_path, quiet, notes):
    picture = tmp_path / "one.ppm"
    picture.write_bytes(b"P6\n2 1\n255\n" + bytes(6))
    done = run_python(
        "import logging, talvik\n"
        "logging.basicConfig(level=logging.INFO, format='%(levelname)s %(message)s')\n"
        f"talvik.image.read({str(picture)!r}, (160, 120))\n"
        "talvik.hdt.validate('/nonexistent/hdt.txt')\n",
        {"TALVIK_ROOT": str(board.root), "TALVIK_QUIET": quiet})
    assert done.stdout == ""  # nothing the library says is written on its own
    assert ("INFO image code 6" in done.stderr) == notes, done.stderr
    assert "HDTValidate: Cannot open file '/nonexistent/hdt.txt'!" in done.stderr
