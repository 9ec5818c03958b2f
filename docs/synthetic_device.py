#!/usr/bin/env python3
"""A synthetic device under test for the README's worked example.

Reads a 16-bit mono WAV file, passes it through y = x + a2 x^2 + a3 x^3,
adds white noise, and writes the result as a 16-bit WAV file with TPDF
dither.  Python's standard library and NumPy.

    python3 docs/synthetic_device.py IN.wav OUT.wav [a2 a3 noise_dbfs]
"""
import sys
import wave

import numpy as np


def main():
    source, target = sys.argv[1], sys.argv[2]
    a2, a3, noise_dbfs = (float(v) for v in (sys.argv[3:6] if len(sys.argv) > 5 else (0.01, 0.003, -100)))
    with wave.open(source, "rb") as f:
        if f.getsampwidth() != 2 or f.getnchannels() != 1:
            sys.exit("%s: a 16-bit mono WAV file, please" % source)
        rate = f.getframerate()
        x = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2").astype(np.float64) / 32768
    rng = np.random.default_rng(1)
    y = x + a2 * x ** 2 + a3 * x ** 3 + 10 ** (noise_dbfs / 20) * rng.standard_normal(x.size)
    # TPDF dither of one step each side, then the steps of 16 bits.
    dither = rng.uniform(-0.5, 0.5, x.size) + rng.uniform(-0.5, 0.5, x.size)
    codes = np.clip(np.round(y * 32768 + dither), -32768, 32767).astype("<i2")
    with wave.open(target, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(codes.tobytes())


if __name__ == "__main__":
    main()
