#!/usr/bin/env python3
"""A synthetic device with a response, a delay, distortion and noise, for
the worked example of docs/measurement.md.

Reads a 16- or 24-bit mono WAV file and passes it through, in turn: a
peaking filter (RBJ's biquad, +6 dB at 2 kHz, Q 1), a delay of 480 samples
(10 ms at 48 kHz), a soft odd clipper y = tanh(g x) / g with g = 0.5 (odd
orders only), and white noise at -110 dBFS RMS; writes a 24-bit WAV file.
NumPy and SciPy.

    python3 docs/measured_device.py IN.wav OUT.wav
"""
import sys
import wave

import numpy as np
from scipy.signal import lfilter


def peaking(rate, hz=2000.0, gain_db=6.0, q=1.0):
    """The biquad's coefficients, normalised by a0."""
    a = 10 ** (gain_db / 40)
    w = 2 * np.pi * hz / rate
    alpha = np.sin(w) / (2 * q)
    b = np.array([1 + alpha * a, -2 * np.cos(w), 1 - alpha * a])
    den = np.array([1 + alpha / a, -2 * np.cos(w), 1 - alpha / a])
    return b / den[0], den / den[0]


def main():
    source, target = sys.argv[1], sys.argv[2]
    with wave.open(source, "rb") as f:
        width, rate = f.getsampwidth(), f.getframerate()
        if width not in (2, 3) or f.getnchannels() != 1:
            sys.exit("%s: a 16- or 24-bit mono WAV file, please" % source)
        raw = np.frombuffer(f.readframes(f.getnframes()), dtype=np.uint8)
    if width == 2:
        x = raw.view("<i2").astype(np.float64) / 32768
    else:
        words = raw.reshape(-1, 3).astype(np.int32)
        x = ((words[:, 0] | words[:, 1] << 8 | words[:, 2] << 16) << 8 >> 8) / 8388608.0
    b, a = peaking(rate)
    y = np.concatenate([np.zeros(480), lfilter(b, a, x)])[:x.size]
    gain = 0.5
    y = np.tanh(gain * y) / gain + 10 ** (-110 / 20) * np.random.default_rng(1).standard_normal(y.size)
    codes = np.clip(np.round(y * 8388608), -8388608, 8388607).astype("<i4")
    out = np.stack([codes & 0xFF, codes >> 8 & 0xFF, codes >> 16 & 0xFF], axis=1).astype(np.uint8)
    with wave.open(target, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(3)
        f.setframerate(rate)
        f.writeframes(out.tobytes())


if __name__ == "__main__":
    main()
