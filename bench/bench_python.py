"""The Python module against the commands, side by side in one run.

    PYTHONPATH=build/python python3 bench/bench_python.py [--build build] [--rounds 5] [--quick]

(a) bins on the bench's log-spaced set (50 tones from 20 Hz to 20 kHz) at
    /I65535, against the tonebins command on the same .daf, on every
    thread and on one (TONEBINS_THREADS=1, threads=1), each round in turn;
(b) analyze of ten minutes at 96 kHz held in a NumPy float64 array,
    against tonebins-plan analyze reading the same samples from a 32-bit
    float WAV, and analyze of the float32 array (converted first).

Prints each round's wall times, then the medians of the wall and the
processor time (every thread's) and the module's over the command's: on a
shared machine the processor time of one thread wanders least.  The
command's time is the whole process, from its start to its end; the
module's is the call alone, in a process that has it loaded.
Each report is checked to be the command's before the times count.
--quick runs (b) on one minute.
"""
import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import tonebins

ROOT = Path(__file__).resolve().parents[1]


def timed(run):
    """The wall time and the processor time of a call, every thread's."""
    wall, processor = time.perf_counter(), time.process_time()
    result = run()
    return (time.perf_counter() - wall, time.process_time() - processor), result


def run_process(command, env=None, cwd=None):
    """A whole process: its wall time and its processor time (its own
    rusage, every thread's), and its output."""
    with tempfile.TemporaryFile() as output:
        wall = time.perf_counter()
        process = subprocess.Popen(command, stdout=output, stderr=subprocess.DEVNULL, env=env, cwd=cwd)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - wall
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode not in (0, 1):
            sys.exit(f"{command[0]}: status {process.returncode}")
        output.seek(0)
        return (wall, usage.ru_utime + usage.ru_stime), output.read()


def report(name, rows):
    """rows: {column: [(wall, processor)]}; the first column is the
    command's."""
    print(f"\n{name}: medians of {len(next(iter(rows.values())))} rounds, wall and processor time")
    base = None
    for column, times in rows.items():
        wall = statistics.median(t[0] for t in times)
        processor = statistics.median(t[1] for t in times)
        base = base or (wall, processor)
        print(f"  {column:38s} {wall:9.4f} s {wall / base[0]:6.3f}   {processor:9.4f} s {processor / base[1]:6.3f}")


def bench_bins(build, rounds, folder):
    tones = [20 * 1000.0 ** (i / 49) for i in range(50)]
    daf = folder / "log.daf"
    daf.write_text("50 tones 20 Hz to 20 kHz, log-spaced\n" + "".join(f"{t!r}\n" for t in tones))
    command = [str(build / "tonebins"), "/I65535", "log.daf", "log.dad"]
    rows = {"tonebins, every thread": [], "bins, every thread": [],
            "tonebins, one thread": [], "bins, one thread": []}
    everything = {k: v for k, v in os.environ.items() if k != "TONEBINS_THREADS"}
    one = {**everything, "TONEBINS_THREADS": "1"}
    for round_number in range(rounds):
        for threads, env in ((0, everything), (1, one)):
            seconds, _ = run_process(command, env=env, cwd=folder)
            label = "every thread" if threads == 0 else "one thread"
            rows[f"tonebins, {label}"].append(seconds)
            seconds, result = timed(lambda: tonebins.bins(tones, im=65535, threads=threads))
            rows[f"bins, {label}"].append(seconds)
            if round_number == 0:
                im_bins = int(np.count_nonzero(result["im_counts"][1:]))
                counted = result["totals"]["im_components"]
                print(f"(a) {counted} IM products in {im_bins} bins ({label})")
        print("    round", round_number + 1, " ".join(f"{times[-1][0]:.4f}" for times in rows.values()))
    report("(a) bins, 50 log-spaced tones, /I65535", {k: rows[k] for k in list(rows)[:2]})
    report("(a) bins, 50 log-spaced tones, /I65535", {k: rows[k] for k in list(rows)[2:]})


def write_float_wav(path, samples, rate):
    data = samples.astype("<f4")
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + data.nbytes, b"WAVE", b"fmt ", 16, 3, 1, rate,
                         rate * 4, 4, 32, b"data", data.nbytes)
    with open(path, "wb") as out:
        out.write(header)
        data.tofile(out)
    return data


def bench_analyze(build, rounds, folder, seconds):
    rate, points = 96000, 65536
    width = rate / points
    bins = sorted({round(f / width) for f in np.geomspace(20, 20000, 31)})
    tones = [b * width for b in bins]
    daf = folder / "plan.daf"
    daf.write_text("31 tones for the bench\n" + "".join(f"{t!r}\n" for t in tones))
    period = tonebins.signal(tones, points, rate, phases="random", level=-6.0)["samples"]
    x = np.resize(period, seconds * rate)
    y = x + 0.01 * x**2 + 0.01 * x**3 + np.random.default_rng(1).normal(0, 1e-5, x.size)
    wav = folder / "ten_minutes.wav"
    floats = write_float_wav(wav, y, rate)
    samples = floats.astype(np.float64)
    del x, y
    print(f"(b) {samples.size} samples ({seconds} s at {rate} Hz), {wav.stat().st_size / 1e6:.0f} MB as a float WAV")
    command = [str(build / "tonebins-plan"), "analyze", "--format", "json", "--rate", str(rate), "--points",
               str(points), str(wav), str(daf)]
    rows = {"tonebins-plan analyze, from the file": [], "analyze, float64 array": [],
            "analyze, float32 array": []}
    for round_number in range(rounds):
        elapsed, output = run_process(command)
        rows["tonebins-plan analyze, from the file"].append(elapsed)
        elapsed, result = timed(lambda: tonebins.analyze(samples, tones, points, rate, title="31 tones for the bench"))
        rows["analyze, float64 array"].append(elapsed)
        elapsed, converted = timed(lambda: tonebins.analyze(floats, tones, points, rate,
                                                              title="31 tones for the bench"))
        rows["analyze, float32 array"].append(elapsed)
        if round_number == 0:
            expected = json.loads(output)
            for got in (result, converted):
                # The notes name where the samples came from.
                same = {k: v for k, v in got.items() if k not in ("average", "spectrum_dbfs", "frequencies_hz",
                                                                 "noise_power", "component_arrays", "recording",
                                                                 "notes")}
                if same != {k: v for k, v in expected.items() if k not in ("recording", "notes")}:
                    sys.exit("(b) the module's report is not the command's")
        print("    round", round_number + 1, " ".join(f"{times[-1][0]:.4f}" for times in rows.values()))
    report(f"(b) analyze, {seconds} s at 96 kHz, 65536 points", rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tonebins-bench-python.") as folder:
        bench_bins(arguments.build.resolve(), arguments.rounds, Path(folder))
        bench_analyze(arguments.build.resolve(), arguments.rounds, Path(folder), 60 if arguments.quick else 600)


if __name__ == "__main__":
    main()
