"""What the tests of the Python module share: the programs of the same
build, run through subprocess, and the files they read and write.

CTest names the programs in TONEBINS_BINARY and TONEBINS_PLAN_BINARY and
the source tree in TONEBINS_SOURCE; run by hand from the project root,
PYTHONPATH=build/python python3 -m pytest python/tests, they default to
build/.
"""
import json
import os
import re
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

SOURCE = Path(os.environ.get("TONEBINS_SOURCE", Path(__file__).resolve().parents[2]))
TONEBINS = os.environ.get("TONEBINS_BINARY", str(SOURCE / "build" / "tonebins"))
PLAN = os.environ.get("TONEBINS_PLAN_BINARY", str(SOURCE / "build" / "tonebins-plan"))
EXAMPLES = SOURCE / "examples"


def daf_number(tone):
    """The shortest decimal that reads back as the same double; an
    infinity as a number beyond the double range, as the reader knows no
    words for it."""
    tone = float(tone)
    return repr(tone) if np.isfinite(tone) else ("1e400" if tone > 0 else "-1e400")


def write_daf(path, tones, title="tones"):
    """A .daf of the tones, read back as the same doubles."""
    Path(path).write_text(title + "\n" + "".join(daf_number(t) + "\n" for t in tones))
    return str(path)


class PlanRun:
    """A run of tonebins-plan: its status, its report (read as JSON when it
    is JSON), its error without the program's name (of a run refused
    with status 2, or 3), and its notes."""

    def __init__(self, *arguments):
        done = subprocess.run([PLAN, *map(str, arguments)], capture_output=True, text=True)
        self.status = done.returncode
        self.report = json.loads(done.stdout) if done.stdout.startswith("{") else done.stdout
        lines = done.stderr.splitlines()
        self.notes = [line[len("tonebins-plan: note: "):] for line in lines
                      if line.startswith("tonebins-plan: note: ")]
        errors = [line[len("tonebins-plan: "):] for line in lines
                  if line.startswith("tonebins-plan: ") and line not in self.notes]
        self.error = errors[0] if errors and self.status in (2, 3) else None


def run_plan(*arguments):
    """The report of a run of tonebins-plan that must not be refused."""
    run = PlanRun(*arguments)
    assert run.status in (0, 1), run.error
    return run.report


def plan_error(*arguments):
    """The one line a refused run of tonebins-plan writes, without the
    program's name."""
    run = PlanRun(*arguments)
    assert run.status == 2 and run.error, run.report
    return run.error


def assert_as_command(call, arguments, place, words="tones"):
    """call() gives what the command gives for arguments, or, where the
    command refuses them, raises ValueError in its words, words in place
    of the file and its line."""
    run = PlanRun(*arguments)
    if run.status == 2:
        with pytest.raises(ValueError) as refused:
            call()
        assert str(refused.value) == re.sub(re.escape(place) + r"(: line \d+)?", words, run.error)
    else:
        assert call() == run.report


def write_float_wav(path, samples, rate):
    """A mono WAV of 32-bit float samples (format 3), as any recorder
    writes one; gives the samples as stored, widened to float64."""
    data = np.asarray(samples, dtype="<f4")
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + data.nbytes, b"WAVE", b"fmt ", 16, 3, 1,
                         int(rate), int(rate) * 4, 4, 32, b"data", data.nbytes)
    Path(path).write_bytes(header + data.tobytes())
    return data.astype(np.float64)


def read_float_wav(path):
    """The samples of a mono WAV of 32-bit floats, as stored."""
    data = Path(path).read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at = 12
    while at < len(data):
        name, size = struct.unpack("<4sI", data[at:at + 8])
        if name == b"data":
            return np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4")
        at += 8 + size + size % 2
    raise AssertionError(f"{path}: no data chunk")
