#!/usr/bin/env python3
"""A synthetic device under test for the README's worked example.

Reads a 16-bit mono WAV file, passes it through y = x + a2 x^2 + a3 x^3,
adds white noise, and writes the result as a 16-bit WAV file with TPDF
dither.  Python's standard library and NumPy.

    python3 docs/synthetic_device.py IN.wav OUT.wav [a2 a3 noise_dbfs]
        [--latency SEC] [--tail SEC] [--clock-ppm PPM --points N]

--latency and --tail put that many seconds of the device's noise alone
before the signal and after it, as a playback's latency and a recording
stopped late do.  --clock-ppm records the device with a clock of its own,
PPM parts per million fast (negative: slow): the input, a test that
repeats every N samples (--points, the plan's FFT length), is taken as the
sum of its tones (its bins within 80 dB of the strongest, from one period's
FFT) and each tone is evaluated at the recorder's instants, n / (1 + PPM
10^-6) of the input's samples, before the device; nothing is resampled.
The input's own dither, below the tones, is not carried over.
"""
import argparse
import wave

import numpy as np


def tones_of(x, points):
    """The tones of one period of a test that repeats every points
    samples: bins, amplitudes and phases of the bins within 80 dB of the
    strongest (the dither of a 16-bit signal lies far below)."""
    period = x[points:2 * points] if x.size >= 2 * points else x[:points]
    spectrum = np.fft.rfft(period) / points
    strongest = np.abs(spectrum).max()
    bins = np.nonzero(np.abs(spectrum) > strongest * 1e-4)[0]
    bins = bins[(bins > 0) & (bins < points // 2)]
    return bins, 2 * np.abs(spectrum[bins]), np.angle(spectrum[bins])


def drifted(x, points, ppm, frames):
    """The input's tones at the recorder's instants, frames of them,
    starting where the input starts."""
    bins, amplitudes, phases = tones_of(x, points)
    t = np.arange(frames, dtype=np.float64) / (1 + ppm * 1e-6)
    y = np.zeros(frames)
    for k, a, p in zip(bins, amplitudes, phases):
        # The turns reduced to a fraction first, so that the phase keeps
        # its precision however long the recording.
        turns = np.mod(k * t / points, 1.0)
        y += a * np.cos(2 * np.pi * turns + p)
    return y


def main():
    parser = argparse.ArgumentParser(description="A synthetic device: y = x + a2 x^2 + a3 x^3 plus white noise.")
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("a2", nargs="?", type=float, default=0.01)
    parser.add_argument("a3", nargs="?", type=float, default=0.003)
    parser.add_argument("noise_dbfs", nargs="?", type=float, default=-100)
    parser.add_argument("--latency", type=float, default=0, metavar="SEC")
    parser.add_argument("--tail", type=float, default=0, metavar="SEC")
    parser.add_argument("--clock-ppm", type=float, default=0, metavar="PPM")
    parser.add_argument("--points", type=int, default=0, metavar="N")
    options = parser.parse_args()
    if options.clock_ppm and options.points <= 0:
        parser.error("--clock-ppm needs --points, the plan's FFT length")
    with wave.open(options.source, "rb") as f:
        if f.getsampwidth() != 2 or f.getnchannels() != 1:
            parser.exit(1, "%s: a 16-bit mono WAV file, please\n" % options.source)
        rate = f.getframerate()
        x = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(np.float64) / 32768
    if options.clock_ppm:
        # The recorder takes (1 + ppm 10^-6) samples where the input has one.
        x = drifted(x, options.points, options.clock_ppm, int(x.size * (1 + options.clock_ppm * 1e-6)))
    y = x + options.a2 * x ** 2 + options.a3 * x ** 3
    y = np.concatenate([np.zeros(int(options.latency * rate)), y, np.zeros(int(options.tail * rate))])
    rng = np.random.default_rng(1)
    y = y + 10 ** (options.noise_dbfs / 20) * rng.standard_normal(y.size)
    # TPDF dither of one step each side, then the steps of 16 bits.
    dither = rng.uniform(-0.5, 0.5, y.size) + rng.uniform(-0.5, 0.5, y.size)
    codes = np.clip(np.round(y * 32768 + dither), -32768, 32767).astype("<i2")
    with wave.open(options.target, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(codes.tobytes())


if __name__ == "__main__":
    main()
