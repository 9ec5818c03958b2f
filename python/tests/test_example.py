"""docs/python_example.py runs to its end and draws its picture, here into
a folder of the test's own, so that the example in the README keeps
working."""
import os
import subprocess
import sys

import pytest

from conftest import SOURCE

pytest.importorskip("matplotlib", reason="the example plots with Matplotlib (python3-matplotlib)")


def test_the_example_plans_signals_analyses_and_plots(tmp_path):
    picture = tmp_path / "example.png"
    done = subprocess.run([sys.executable, str(SOURCE / "docs" / "python_example.py"), str(picture)],
                          capture_output=True, text=True, env={**os.environ, "MPLCONFIGDIR": str(tmp_path)})
    assert done.returncode == 0, done.stderr
    assert "12 tones, clean" in done.stdout and f"wrote {picture}" in done.stdout
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert picture.stat().st_size > 20000
