"""bins against the tonebins command: the .dad table and the totals that
the command writes for the same tones and options, on the bundled
examples, on random sets and at the highest IM order."""
import random
import re
import shutil
import subprocess
import sys
import threading

import numpy as np
import pytest

import tonebins
from conftest import EXAMPLES, TONEBINS, write_daf


def command_tables(daf, options, tmp_path):
    """What tonebins writes: {bin: (harmonic, IM)} from the .dad, and the
    totals it prints."""
    # Every word that begins with "/" is an option: the files go by
    # relative names, from the folder that holds them.
    shutil.copyfile(daf, tmp_path / "in.daf")
    out = tmp_path / "out.dad"
    done = subprocess.run([TONEBINS, *options, "in.daf", "out.dad"], cwd=tmp_path, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    rate = float(re.search(r"Sample rate = (\S+) Hz", done.stdout).group(1))
    width = rate / 16384
    rows = {}
    for line in out.read_bytes().split(b"\r\n")[1:]:
        if line:
            centre, harmonic, im = (float(field) for field in line.split(b","))
            rows[round(centre / width)] = (int(harmonic), int(im))
    totals = [int(n) for n in re.findall(r"(\d+) (?:Fundamental & Harmonic|IM|Total) Bins filled with (\d+)",
                                         done.stdout) for n in n]
    return rows, totals


def module_tables(result):
    h, i = result["harmonic_counts"], result["im_counts"]
    rows = {b: (int(h[b]), int(i[b])) for b in range(1, 8192) if h[b] or i[b]}
    t = result["totals"]
    totals = [t["harmonic_bins"], t["harmonic_components"], t["im_bins"], t["im_components"],
              t["total_bins"], t["total_components"]]
    return rows, totals


KEYWORDS = {"/R": "rate", "/D": "harmonics", "/O": "odd_harmonics", "/S": "start", "/I": "im"}


def keywords_of(options):
    """The keywords that mean what the command's options mean."""
    keywords = {}
    for option in options:
        if option == "/F":
            keywords["fundamentals"] = True
        else:
            name = KEYWORDS[option[:2]]
            keywords[name] = float(option[2:]) if name == "rate" else int(option[2:])
    return keywords


def assert_same(tones, options, tmp_path, daf=None):
    daf = daf or write_daf(tmp_path / "set.daf", tones)
    result = tonebins.bins(tones, **keywords_of(options))
    assert result["harmonic_counts"].dtype == np.int64 and result["harmonic_counts"].shape == (8192,)
    assert result["im_counts"].dtype == np.int64 and result["im_counts"].shape == (8192,)
    assert module_tables(result) == command_tables(daf, options, tmp_path), (tones, options)


@pytest.mark.parametrize("example", sorted(p.stem for p in EXAMPLES.glob("*.daf")))
@pytest.mark.parametrize("options", [[], ["/F", "/I7"], ["/R44100", "/O9", "/S3"], ["/D0", "/I25"]])
def test_the_bundled_examples_as_tonebins_counts_them(example, options, tmp_path):
    daf = str(EXAMPLES / f"{example}.daf")
    assert_same(tonebins.read_daf(daf)["tones"], options, tmp_path, daf)


def test_random_sets_as_tonebins_counts_them(tmp_path):
    # Any frequencies: random ones, multiples of half a bin (whose products
    # fall on half-bin boundaries), negative ones, 0 Hz, beyond the spectrum
    # and beyond the double range (an infinity, as a .daf reads 1e400).
    chance = random.Random(20240611)
    for case in range(24):
        count = chance.randint(1, 50)
        width = 48000 / 16384
        tones = [chance.choice([chance.uniform(1, 24000), chance.randint(1, 16383) * width / 2,
                                chance.uniform(-3000, 0), 0.0, chance.uniform(24000, 90000), float("inf")])
                 for _ in range(count)]
        options = [f"/R{chance.choice([48000, 44100, 96000, 8000])}", f"/I{chance.randint(0, 60)}",
                   f"/S{chance.randint(2, 7)}"]
        options.append(chance.choice([f"/D{chance.randint(0, 40)}", f"/O{chance.randint(0, 40)}"]))
        if chance.random() < 0.5:
            options.append("/F")
        assert_same(tones, options, tmp_path)


def test_the_highest_orders_on_the_benchs_log_spaced_set(tmp_path):
    tones = [20 * 1000.0 ** (i / 49) for i in range(50)]
    assert_same(tones, ["/I65535"], tmp_path)
    assert_same(tones[:8], ["/D65535", "/O65535", "/I65535", "/F"], tmp_path)


def test_the_counts_never_depend_on_the_threads():
    tones = [1000 + 397 * i for i in range(50)]
    one = tonebins.bins(tones, im=400, threads=1)
    for threads in (0, 3, None):
        other = tonebins.bins(tones, im=400, threads=threads)
        assert np.array_equal(one["im_counts"], other["im_counts"])
        assert one["totals"] == other["totals"]


def test_the_gil_is_released_while_the_library_counts():
    # While a long count runs in another thread, this one keeps running
    # Python.  Were the GIL held, it could run only in the moments before
    # the call and after it, a switch interval each (0.1 ms here): about a
    # thousand turns of the loop, against millions while the library
    # counts without it.  Nothing is timed; the turns are counted.
    tones = [20 * 1000.0 ** (i / 49) for i in range(50)]
    started, done = threading.Event(), threading.Event()
    results = []

    def count():
        started.set()
        results.append(tonebins.bins(tones, im=2000, threads=1))
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        worker = threading.Thread(target=count)
        worker.start()
        started.wait()
        turns = 0
        while not done.is_set():
            turns += 1
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert results and turns > 100000
