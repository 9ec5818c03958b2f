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
    """The fields that do not depend on where the samples came from (the
    notes name it)."""
    report = dict(report)
    for name in ("average", "spectrum_dbfs", "frequencies_hz", "noise_power", "component_arrays", "notes"):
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
    # Of a recording of that plan: another plan's recording is refused.
    pair = [5 * RATE / POINTS, 10 * RATE / POINTS]
    octave = tonebins.analyze(np.tile(tonebins.signal(pair, POINTS, RATE, phases="random")["samples"], 4), pair,
                              POINTS, RATE)
    second = [i for i, row in enumerate(octave["components"]) if row["expression"] == "2·F1"]
    assert len(second) == 1 and octave["components"][second[0]]["level_dbfs"] is None
    assert np.isnan(octave["component_arrays"]["level_dbfs"][second[0]])


def test_the_response_and_the_realizations_are_the_commands(tmp_path):
    """stimulus=, reference= and realizations= give what --stimulus,
    --reference-channel and several recordings give; a device that
    delays by 7 samples reads a delay of 7 and its gain."""
    daf = write_daf(tmp_path / "plan.daf", TONES)
    runs, stimuli, recordings = [], [], []
    for seed in (1, 2, 3):
        period = tonebins.signal(TONES, POINTS, RATE, phases="random", seed=seed, level=None)["samples"] * 0.3
        x = np.tile(period, 5)
        y = np.roll(0.5 * x + 0.01 * x**2, 7) + np.random.default_rng(seed).normal(0, 1e-6, x.size)
        x, y = x.astype(np.float32).astype(np.float64), y.astype(np.float32).astype(np.float64)
        write_float_wav(tmp_path / f"x{seed}.wav", x, RATE)
        write_float_wav(tmp_path / f"y{seed}.wav", y, RATE)
        stimuli.append(x)
        recordings.append(y)
        runs += [str(tmp_path / f"y{seed}.wav")]
    words = [w for seed in (1, 2, 3) for w in ("--stimulus", str(tmp_path / f"x{seed}.wav"))]
    run = PlanRun("analyze", "--format", "json", "--points", POINTS, *words, *runs, daf)
    assert run.status == 0, run.error
    result = tonebins.analyze(recordings[0], TONES, POINTS, RATE, title="tones", stimulus=stimuli[0],
                              realizations=list(zip(recordings[1:], stimuli[1:])))
    for report in (run.report, result):
        report.pop("response_against")
        report.pop("realizations")
    assert without_the_file(result) == without_the_file(run.report)
    assert result["delay_samples"] == pytest.approx(7, abs=1e-6)
    assert result["polarity"] == "positive"
    assert all(tone["gain_db"] == pytest.approx(20 * np.log10(0.5), abs=0.01) for tone in result["response"])
    assert result["best_linear_approximation"]["realizations"] == 3
    # The stimulus recorded beside the output: the same response.
    referenced = tonebins.analyze(recordings[0], TONES, POINTS, RATE, reference=stimuli[0])
    assert referenced["delay_samples"] == pytest.approx(7, abs=1e-6)
    assert [t["gain_db"] for t in referenced["response"]] == pytest.approx([t["gain_db"] for t in result["response"]])


def drifted_recording(ppm, lead_s=0.3, periods=8, rate=RATE):
    """The tones' period through the same device, taken by a recorder whose
    clock runs ppm fast, at rate, after lead_s seconds of its noise alone:
    each tone evaluated at the recorder's instants."""
    period = tonebins.signal(TONES, POINTS, RATE, phases="random", level=-3.0)["samples"]
    spectrum = np.fft.rfft(period) / POINTS
    bins = [round(t * POINTS / RATE) for t in TONES]
    frames = int(periods * POINTS * rate / RATE * (1 + ppm * 1e-6))
    t = np.arange(frames) * RATE / rate / (1 + ppm * 1e-6)
    x = sum(2 * np.abs(spectrum[k]) * np.cos(2 * np.pi * np.mod(k * t / POINTS, 1) + np.angle(spectrum[k])) for k in bins)
    y = x + 0.01 * x**2 + 0.02 * x**3
    y = np.concatenate([np.zeros(int(lead_s * rate)), y])
    return y + np.random.default_rng(4).normal(0, 1e-5, y.size)


def test_a_recording_as_it_comes_is_found_and_its_clock_followed():
    result = tonebins.analyze(drifted_recording(40), TONES, POINTS, RATE)
    assert result["clock"]["corrected"] is True
    assert result["clock"]["ratio_ppm"] == pytest.approx(40, abs=0.01)
    assert result["test"]["start_s"] >= 0.3
    assert result["test"]["dropped"][0]["reason"] == "lead-in: silence"
    assert result["periods"] == result["test"]["periods"] >= 5
    assert result["noise_power"].shape == (POINTS // 2 + 1,)
    assert set(result["noise"]) == {"floor_dbfs", "p95_dbfs", "band_dbfs", "per_period_floor_dbfs", "bins"}
    assert result["checks"]["clipped_samples"] == 0
    # As recorded, the clock is measured and left.
    left = tonebins.analyze(drifted_recording(40), TONES, POINTS, RATE, clock="as-recorded")
    assert left["clock"]["corrected"] is False
    assert left["clock"]["ratio_ppm"] == pytest.approx(40, abs=0.01)
    # At another rate, resampled with a note; end and periods bound the test.
    other = tonebins.analyze(drifted_recording(0, rate=44100), TONES, POINTS, RATE, recording_rate=44100, periods=4,
                             end=2.0)
    assert other["clock"]["recording_rate_hz"] == 44100 and other["clock"]["corrected"] is True
    assert other["notes"] == ["samples: recorded at 44100 Hz: resampled to the plan's 48000 Hz"]
    assert other["periods"] <= 4 and other["test"]["end_s"] <= 2.0


@pytest.mark.parametrize("keywords, error", [
    ({"clock": "drift"}, r"^clock: must be 'follow' or 'as-recorded', not 'drift'$"),
    ({"periods": 0}, r"^periods: "),
    ({"end": -1}, r"^end: must be a finite number of seconds, 0 or more, not -1$"),
    ({"recording_rate": 0}, r"^recording_rate: "),
])
def test_the_new_keywords_are_checked(recording, keywords, error):
    samples, _, _ = recording
    with pytest.raises(ValueError, match=error):
        tonebins.analyze(samples, TONES, POINTS, RATE, **keywords)


def test_a_recording_that_is_no_test_of_the_plan_is_refused_in_the_commands_words(tmp_path):
    daf = write_daf(tmp_path / "plan.daf", TONES)
    silence = np.zeros(6 * POINTS)
    path = tmp_path / "silence.wav"
    write_float_wav(path, silence, RATE)
    run = PlanRun("analyze", "--points", POINTS, path, daf)
    assert run.status == 3
    with pytest.raises(ValueError) as refused:
        tonebins.analyze(silence, TONES, POINTS, RATE)
    assert str(refused.value) == run.error.replace(str(path), "samples")


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_an_ideal_recording_of_a_planned_device_holds_nothing_beyond_the_plan(dtype):
    # Periods alike to the bit and no noise: the free bins hold the
    # arithmetic's rounding alone, which is neither distortion nor a spur,
    # in doubles as in floats.
    x = np.tile(tonebins.signal(TONES, POINTS, RATE, phases="schroeder")["samples"], 6)
    y = (0.5 * x + 0.01 * x**2 + 0.02 * x**3).astype(dtype)
    result = tonebins.analyze(y, TONES, POINTS, RATE, fold=True)
    assert result["free_bins_hold"] == "noise"
    assert result["residual"]["significant_bins"] == 0
    assert result["unexpected"] == []
    assert result["orders"][0]["level_db"] > -60  # the device's own orders are there
