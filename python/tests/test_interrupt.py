"""Ctrl-C during a long call: SIGINT, sent by a thread while the library
works with the GIL released, ends the call with KeyboardInterrupt within
half a second, rather than when the work is done (a search's time limit,
an optimiser's starts, the averaging of a long recording)."""
import mmap
import os
import signal
import threading
import time

import numpy as np
import pytest

import tonebins

TONES = [999.0234375, 1500.0]

# The most an interrupted call may take to end, after the signal: half a
# second, or two under a sanitizer's runtime, whose threads run several
# times slower and share the processors with the other tests' (each work
# below takes far longer whole, so the bound still tells a stop from an
# end).
WITHIN = 2.0 if "san" in os.environ.get("LD_PRELOAD", "") else 0.5


def interrupted(call, after=0.3):
    """Sends SIGINT to this process after `after` seconds of call, and
    gives how long the call went on once it was sent."""
    sent = []

    def send():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(after, send)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        timer.cancel()
    assert sent, "the call ended before the signal was sent"
    return time.monotonic() - sent[0]


def zeros(frames):
    """frames samples of silence, read in place: an anonymous mapping of the
    zero page, which takes no memory however long it is."""
    return np.frombuffer(mmap.mmap(-1, frames * 8), dtype=np.float64)


def test_analyze_stops_while_it_averages():
    # 2**30 samples: about two seconds of averaging, longer under the
    # sanitizers.
    samples = zeros(2**30)
    assert interrupted(lambda: tonebins.analyze(samples, TONES, 16384, 48000)) < WITHIN


def test_a_call_not_interrupted_is_whole():
    # The watcher changes nothing of a call that runs to its end.
    period = tonebins.signal(TONES, 16384, 48000, phases="schroeder")["samples"]
    result = tonebins.analyze(np.tile(period, 4), TONES, 16384, 48000)
    assert result["periods"] == 3


def test_search_stops_before_its_time_limit():
    # Fifty tones from 20 Hz to 20 kHz with a guard of a bin hold no clean
    # set near their targets at 16384 points: the walk would go on for its
    # whole minute.
    assert interrupted(lambda: tonebins.search(tones=50, guard=1, time_limit=60)) < WITHIN


def test_signal_stops_while_it_optimises():
    # A million starts of the optimiser take hours; its time limit, ten
    # seconds, is what the call would wait for without the stop.
    tones = [b * 48000 / 16384 for b in range(7, 4000, 97)]
    assert interrupted(lambda: tonebins.signal(tones, 16384, 48000, effort=10**6, time_limit=10)) < WITHIN
