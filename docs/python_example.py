"""A distortion test from plan to picture with the tonebins module.

Plans 12 tones from 100 Hz to 10 kHz that no harmonic, nor any IM
product of order 2 or 3 of all the tones (folded back from beyond the
Nyquist frequency, as a sampled device makes them), lands within a bin of;
makes one period of their test signal; passes ten seconds of it through a
small polynomial with a little noise (a device under test, made up);
reads what came out; and plots its spectrum with the tones, the planned
products by order and any unexpected spur.

    PYTHONPATH=build/python python3 docs/python_example.py [OUT.png]

The picture goes to OUT.png, by default docs/python-example.png.
"""
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import tonebins  # noqa: E402

RATE = 48000
POINTS = 16384


def main(picture):
    # The plan: tones on bin centres that every product of order 2 and 3
    # misses by more than a bin (guard 1, what a Hann window needs).  What
    # search gives is a plan: its tones, its settings and its title, which
    # the next calls take as they are.
    plan = tonebins.search(tones=12, low=100, high=10000, guard=1, mixing="all", im=3, fold=True,
                           points=POINTS, rate=RATE)
    if not plan["found"]:
        sys.exit("no clean set found")
    print(f"{len(plan['tones'])} tones, clean, largest deviation {plan['largest_deviation_percent']:.2f} % from "
          f"their targets")

    # One period at -10 dBFS, repeated for ten seconds, through the device:
    # y = x + 0.02 x^2 + 0.05 x^3, and noise 100 dB below full scale.
    signal = tonebins.signal(plan, level=-10.0, effort=4)
    print(f"crest factor {signal['crest_factor_db']:.2f} dB")
    x = np.tile(signal["samples"], 10 * RATE // POINTS + 1)
    y = x + 0.02 * x**2 + 0.05 * x**3 + np.random.default_rng(1).normal(0, 1e-5, x.size)

    # What the device made of it, read against the same plan: its
    # harmonics, IM order, mixing, folding and guard.
    analysis = tonebins.analyze(y, plan)
    print(f"{analysis['periods']} periods averaged; noise floor {analysis['noise_floor_dbfs']:.1f} dBFS a bin")
    for order in analysis["orders"]:
        print(f"  order {order['order']}: {order['level_db']:.1f} dB against the tones")

    figure, axes = plt.subplots(figsize=(11, 5.5), dpi=100)
    axes.semilogx(analysis["frequencies_hz"][1:], analysis["spectrum_dbfs"][1:], color="0.6", linewidth=0.6,
                  label="spectrum")
    # The components as NumPy arrays: a level is NaN in a tone's bin and
    # minus infinity in an empty one, neither of which is drawn.
    components = analysis["component_arrays"]
    colours = {2: "#E69F00", 3: "#009E73"}
    for order, colour in colours.items():
        found = (components["order"] == order) & np.isfinite(components["level_dbfs"])
        axes.plot(analysis["frequencies_hz"][components["bin"][found]], components["level_dbfs"][found], "o",
                  markersize=3, color=colour, label=f"order {order} products")
    axes.plot([t["frequency_hz"] for t in analysis["tones"]], [t["level_dbfs"] for t in analysis["tones"]],
              "o", markersize=6, markerfacecolor="none", markeredgecolor="#0072B2", label="tones")
    spurs = analysis["unexpected"]
    if spurs:
        axes.plot([s["frequency_hz"] for s in spurs], [s["level_dbfs"] for s in spurs], "x", color="#D00000",
                  label="unexpected")
    axes.axhline(analysis["noise_floor_dbfs"], color="0.3", linestyle=":", linewidth=0.8, label="noise floor")
    axes.set_xlim(RATE / POINTS, RATE / 2)
    axes.set_ylim(np.floor(analysis["noise_floor_dbfs"] / 20) * 20 - 20, 0)
    axes.set_xlabel("frequency, Hz")
    axes.set_ylabel("level, dBFS (sine peak)")
    axes.set_title(f"{len(plan['tones'])} tones through y = x + 0.02x² + 0.05x³, {analysis['periods']} periods of "
                   f"{POINTS} averaged")
    axes.grid(True, which="both", color="0.92")
    axes.legend(loc="upper right", fontsize=8)
    figure.tight_layout()
    figure.savefig(picture)
    print(f"wrote {picture}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("python-example.png"))
