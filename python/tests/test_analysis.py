"""analyze against tonebins-plan analyze: a synthetic device's recording
written as a float WAV, read by the command from the file and by the call
from memory, in place or converted, gives the same report to the bit."""
import numpy as np
import pytest

import tonebins
from conftest import PlanRun, write_daf, write_float_wav

POINTS = 4096
RATE = 48000
TONES = [bin * RATE / POINTS for bin in (5, 37, 151, 402, 977)]


def device_recording(periods=6, tail=123, seed=3):
    """The tones' period through y = x + 0.01 x^2 + 0.02 x^3, repeated,
    with white noise, as a float32 recording holds it."""
    period = tonebins.signal(TONES, POINTS, RATE, phases="random", level=-3.0)["samples"]
    x = np.concatenate([np.tile(period, periods), period[:tail]])
    y = x + 0.01 * x**2 + 0.02 * x**3 + np.random.default_rng(seed).normal(0, 1e-5, x.size)
    return y.astype(np.float32).astype(np.float64)


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    folder = tmp_path_factory.mktemp("analysis")
    samples = device_recording()
    path = folder / "device.wav"
    assert np.array_equal(write_float_wav(path, samples, RATE), samples)
    return samples, str(path), write_daf(folder / "plan.daf", TONES)


def without_the_file(report):
    """The fields that do not depend on where the samples came from."""
    report = dict(report)
    for name in ("average", "spectrum_dbfs", "frequencies_hz", "component_arrays"):
        report.pop(name, None)
    report["recording"] = {k: v for k, v in report["recording"].items() if k not in ("file", "format")}
    return report


@pytest.mark.parametrize("keywords, options", [
    ({}, []),
    ({"skip": 0, "guard": 2}, ["--skip", 0, "--guard", 2]),
    ({"skip": 1000 / RATE, "mixing": "all", "im": 4, "max_rows": 20}, ["--skip", 1000 / RATE, "--mixing", "all",
                                                                        "--im", 4, "--max-rows", 20]),
])
def test_the_report_is_the_commands(recording, keywords, options):
    samples, path, daf = recording
    run = PlanRun("analyze", "--format", "json", "--points", POINTS, *options, path, daf)
    assert run.status == 0, run.error
    expected = without_the_file(run.report)
    # In place, and from floats converted: the same samples, the same bits.
    for given in (samples, samples.astype(np.float32), list(samples)):
        result = tonebins.analyze(given, TONES, POINTS, RATE, title="tones", **keywords)
        assert without_the_file(result) == expected
    assert result["recording"]["file"] is None


def test_a_column_is_read_in_place_and_reads_as_its_copy(recording):
    samples, _, _ = recording
    expected = without_the_file(tonebins.analyze(samples, TONES, POINTS, RATE))
    for kind in (np.float64, np.float32):
        column = np.stack([samples, -samples], axis=1).astype(kind)[:, 0]
        assert not column.flags.c_contiguous
        in_place = tonebins.analyze(column, TONES, POINTS, RATE)
        assert in_place["recording"]["format"] == f"{np.dtype(kind)}, read in place"
        assert without_the_file(in_place) == expected
    # A view of negative stride is copied, and reads the same.
    backwards = samples[::-1].copy()
    copied = tonebins.analyze(backwards[::-1], TONES, POINTS, RATE)
    assert copied["recording"]["format"] == "float64, copied"
    assert without_the_file(copied) == expected


def test_the_average_and_the_spectrum_come_with_the_report(recording):
    samples, _, _ = recording
    result = tonebins.analyze(samples, TONES, POINTS, RATE)
    periods = samples[POINTS:POINTS + result["periods"] * POINTS].reshape(result["periods"], POINTS)
    assert result["average"] == pytest.approx(periods.mean(axis=0), abs=1e-15)
    assert result["spectrum_dbfs"].shape == result["frequencies_hz"].shape == (POINTS // 2 + 1,)
    for tone in result["tones"]:
        assert result["spectrum_dbfs"][tone["bin"]] == tone["level_dbfs"]
        assert result["frequencies_hz"][tone["bin"]] == tone["frequency_hz"]
    assert result["tail_frames"] == 123


def test_refusals_are_the_commands(recording, tmp_path):
    samples, _, daf = recording
    # Too short, in the command's words, the array named in place of the file.
    short = samples[:2 * POINTS - 1]
    path = tmp_path / "short.wav"
    write_float_wav(path, short, RATE)
    words = PlanRun("analyze", "--points", POINTS, path, daf).error
    with pytest.raises(ValueError) as refused:
        tonebins.analyze(short, TONES, POINTS, RATE)
    assert str(refused.value) == words.replace(str(path), "samples")
    # A tone off its bin centre.
    off = write_daf(tmp_path / "off.daf", TONES + [1000.0])
    words = PlanRun("analyze", "--points", POINTS, path, off).error
    with pytest.raises(ValueError) as refused:
        tonebins.analyze(samples, TONES + [1000.0], POINTS, RATE)
    assert str(refused.value) == words.replace(f"{off}: line 7", "tones")


def test_the_components_come_as_arrays_too(recording):
    """component_arrays hold the components' fields in their order, and
    their levels are those of a NumPy FFT of the averaged periods."""
    samples, _, _ = recording
    result = tonebins.analyze(samples, TONES, POINTS, RATE, harmonics=4, im=4)
    arrays, rows = result["component_arrays"], result["components"]
    assert set(arrays) == {"frequency_hz", "bin", "order", "level_dbfs", "level_dbc"}
    assert all(a.shape == (len(rows),) for a in arrays.values()) and len(rows) > 100
    assert arrays["bin"].dtype == arrays["order"].dtype == np.int64
    for name in ("frequency_hz", "bin", "order"):
        assert arrays[name].tolist() == [row[name] for row in rows], name
    shared = np.array([row["shares_tone_bin"] for row in rows])
    assert not shared.any()
    periods = samples[POINTS:POINTS + result["periods"] * POINTS].reshape(result["periods"], POINTS)
    spectrum = np.fft.rfft(periods.mean(axis=0))
    own = ~shared & (arrays["bin"] > 0) & (arrays["bin"] < POINTS // 2)
    expected = 20 * np.log10(2 * np.abs(spectrum[arrays["bin"][own]]) / POINTS)
    assert arrays["level_dbfs"][own] == pytest.approx(expected, abs=1e-6)
    assert arrays["level_dbc"][own] == pytest.approx(expected - result["mean_tone_dbfs"], abs=1e-6)
    assert [row["level_dbfs"] for row in rows] == arrays["level_dbfs"].tolist()
    # A component in a tone's bin has no level of its own: None, and NaN.
    octave = tonebins.analyze(samples, [5 * RATE / POINTS, 10 * RATE / POINTS], POINTS, RATE)
    second = [i for i, row in enumerate(octave["components"]) if row["expression"] == "2·F1"]
    assert len(second) == 1 and octave["components"][second[0]]["level_dbfs"] is None
    assert np.isnan(octave["component_arrays"]["level_dbfs"][second[0]])
