"""signal against tonebins-plan signal: the period the command writes as
32-bit floats, its phases file and its summary in the reports' vocabulary,
for every way of choosing the phases; and the tones it refuses, in its
words."""
import csv

import numpy as np
import pytest

import tonebins
from conftest import PlanRun, assert_as_command, read_float_wav, write_daf

# Tones on bin centres of 16384 points at 48 kHz, and of 4096 at 44.1 kHz.
CENTRED = [bin * 48000 / 16384 for bin in (7, 23, 101, 347, 1013, 3000)]
CENTRED_44K = [bin * 44100 / 4096 for bin in (3, 50, 400, 1500)]


@pytest.mark.parametrize("tones, points, rate", [(CENTRED, 16384, 48000.0), (CENTRED_44K, 4096, 44100.0)])
@pytest.mark.parametrize("phases, options", [
    ({"phases": "optimized", "effort": 2, "seed": 5}, ["--phases", "optimized", "--effort", 2, "--seed", 5]),
    ({"phases": "schroeder"}, ["--phases", "schroeder"]),
    ({"phases": "random", "seed": 9}, ["--phases", "random", "--seed", 9]),
    ({"phases": "zero", "level": -6.0}, ["--phases", "zero", "--level", -6]),
])
def test_the_period_the_phases_and_the_summary_are_the_commands(tones, points, rate, phases, options, tmp_path):
    daf = write_daf(tmp_path / "set.daf", tones)
    run = PlanRun("signal", daf, "--points", points, "--rate", rate, "--bits", "32f", "--periods", 1, "--format",
                  "json", "--phases-out", tmp_path / "phases.csv", "-o", tmp_path / "set.wav", *options)
    assert run.status == 0, run.error
    result = tonebins.signal(tones, points, rate, title="tones", **phases)
    assert result["samples"].dtype == np.float64 and result["samples"].shape == (points,)
    # The file holds the samples rounded to floats, nothing else done.
    assert np.array_equal(result["samples"].astype(np.float32), read_float_wav(tmp_path / "set.wav"))
    with open(tmp_path / "phases.csv") as written:
        rows = list(csv.DictReader(written))
    assert [float(row["phase_rad"]) for row in rows] == result["phases"].tolist()
    assert [int(row["bin"]) for row in rows] == result["bins"]
    # The reports' vocabulary: the plan's settings and a list of tones,
    # each with its bin, as the command gives them.
    assert [tone["bin"] for tone in result["tones"]] == result["bins"]
    assert [tone["name"] for tone in result["tones"]] == [f"F{k + 1}" for k in range(len(tones))]
    assert result["settings"]["points"] == points and result["settings"]["rate_hz"] == rate
    assert {"schema_version", "settings", "tones"} <= result.keys() & run.report.keys()
    assert run.report["schema_version"] == 2 and run.report["title"] == "tones"
    for name, value in run.report.items():
        if name in result:
            assert result[name] == value, name


def test_the_phases_of_a_result_make_the_same_period_again():
    first = tonebins.signal(CENTRED, 16384, 48000.0, effort=2)
    again = tonebins.signal(CENTRED, 16384, 48000.0, phases=first["phases"])
    assert again["phases_method"] == "given"
    assert np.array_equal(first["samples"], again["samples"])


def test_amplitudes_are_each_tones_peak_without_a_level():
    amplitudes = [0.5, 0.25, 0.125, 0.1, 0.05, 0.01]
    result = tonebins.signal(CENTRED, 16384, 48000.0, phases="random", amplitudes=amplitudes, level=None)
    # A tone of peak amplitude A reads 20 log10 A in its own bin.
    analysis = tonebins.analyze(np.tile(result["samples"], 2), CENTRED, 16384, 48000.0, skip=0)
    levels = [tone["level_dbfs"] for tone in analysis["tones"]]
    assert levels == pytest.approx(list(20 * np.log10(amplitudes)), abs=1e-9)
    # Each tone's level and phase as the result gives them is what the
    # analysis reads back.
    assert [tone["level_dbfs"] for tone in result["tones"]] == pytest.approx(levels, abs=1e-9)
    below_loudest = 20 * np.log10(np.array(amplitudes) / max(amplitudes))
    assert [tone["level_db"] for tone in result["tones"]] == pytest.approx(list(below_loudest), abs=1e-12)
    for made, read in zip(result["tones"], analysis["tones"]):
        assert (made["phase_degrees"] - read["phase_degrees"] + 180) % 360 - 180 == pytest.approx(0, abs=1e-6)
    assert result["peak_dbfs"] == pytest.approx(20 * np.log10(np.max(np.abs(result["samples"]))))


@pytest.mark.parametrize("tones", [
    [1000.0],                        # off its bin centre
    [CENTRED[0], CENTRED[0]],        # two on one bin
    [1.0],                           # below the first bin
    [23999.0],                       # beyond the last
    [float("inf")],
    [],
])
def test_tones_are_refused_in_the_commands_words(tones, tmp_path):
    daf = write_daf(tmp_path / "set.daf", tones)
    assert_as_command(lambda: tonebins.signal(tones, 16384, 48000.0, phases="zero"),
                      ["signal", daf, "--phases", "zero", "-o", tmp_path / "out.wav"], daf)
