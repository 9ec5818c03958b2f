"""Bad arguments to every call: a clear TypeError (not the kind of value
the keyword takes) or ValueError (the right kind, out of range), naming
the keyword, and never a crash.  The sanitizer build runs this table too."""
import math

import numpy as np
import pytest

import tonebins

CENTRED = [341 * 48000 / 16384, 1013 * 48000 / 16384]
SAMPLES = np.zeros(3 * 16384)

CASES = [
    # bins: tones of any value, but sequences of real numbers.
    (lambda: tonebins.bins("1000"), TypeError, r"^tones: must be a sequence of frequencies in Hz, not str$"),
    (lambda: tonebins.bins(1000.0), TypeError, r"^tones: must be a sequence"),
    (lambda: tonebins.bins(None), TypeError, r"^tones: must be a sequence"),
    (lambda: tonebins.bins([1000, "2000"]), TypeError, r"^tones\[1\]: must be a number, not str$"),
    (lambda: tonebins.bins([[1000, 2000]]), TypeError, r"^tones\[0\]: must be a number, not list$"),
    (lambda: tonebins.bins([1000, 2000j]), TypeError, r"^tones\[1\]: must be a number, not complex$"),
    (lambda: tonebins.bins([True]), TypeError, r"^tones\[0\]: must be a number, not bool$"),
    (lambda: tonebins.bins(np.zeros((2, 2))), ValueError, r"^tones: must be one-dimensional, not an array of 2"),
    (lambda: tonebins.bins(np.array([1j])), TypeError, r"^tones: must hold real numbers, not complex128$"),
    (lambda: tonebins.bins(np.array(["1000"])), TypeError, r"^tones: must hold real numbers, not <U4$"),
    (lambda: tonebins.bins([1000], im=65536), ValueError,
     r"^im: must be a whole number from 0 to 65535, not 65536$"),
    (lambda: tonebins.bins([1000], im=-1), ValueError, r"^im: must be a whole number from 0 to 65535, not -1$"),
    (lambda: tonebins.bins([1000], im=2**70), ValueError, r"^im: must be a whole number from 0 to 65535"),
    (lambda: tonebins.bins([1000], im=3.0), TypeError, r"^im: must be a whole number, not float$"),
    # Settings by place: no more than there are, and none given twice.
    (lambda: tonebins.bins([1000], 48000.0, False, 5, 0, 2, 3, None, 1), TypeError,
     r"^bins\(\) takes from 1 to 8 positional arguments but 9 were given$"),
    (lambda: tonebins.bins([1000], 44100.0, rate=48000.0), TypeError,
     r"^bins\(\) got multiple values for argument 'rate'$"),
    (lambda: tonebins.bins([1000], "44100"), TypeError, r"^rate: "),
    (lambda: tonebins.signal(CENTRED, 16384, 48000.0, "zero", 1, None, -1.0), TypeError,
     r"^signal\(\) takes from 3 to 6 positional arguments but 7 were given$"),
    (lambda: tonebins.bins([1000], im=True), TypeError, r"^im: must be a whole number, not bool$"),
    (lambda: tonebins.bins([1000], harmonics="5"), TypeError, r"^harmonics: must be a whole number, not str$"),
    (lambda: tonebins.bins([1000], start=1), ValueError, r"^start: must be a whole number from 2 to 65535, not 1$"),
    (lambda: tonebins.bins([1000], rate=0), ValueError, r"^rate: must be greater than zero, not 0$"),
    (lambda: tonebins.bins([1000], rate=math.nan), ValueError, r"^rate: must be greater than zero, not nan$"),
    (lambda: tonebins.bins([1000], rate="48000"), TypeError, r"^rate: must be a number, not str$"),
    (lambda: tonebins.bins([1000], fundamentals=1), TypeError, r"^fundamentals: must be True or False, not int$"),
    (lambda: tonebins.bins([1000], threads=-1), ValueError, r"^threads: must be a whole number from 0 to 4096"),
    (lambda: tonebins.bins([1000], thread=2), TypeError,
     r"^bins\(\) got an unexpected keyword argument 'thread'; did you mean 'threads'\?$"),
    (lambda: tonebins.bins(), TypeError, r""),
    # The planner's tones and settings.
    (lambda: tonebins.check([]), ValueError, r"^tones: holds no tones$"),
    (lambda: tonebins.check([1000, math.inf]), ValueError, r"^tones: F2 is not a finite frequency \(inf Hz\)$"),
    (lambda: tonebins.check([-math.inf]), ValueError, r"^tones: F1 is not a finite frequency \(-inf Hz\)$"),
    (lambda: tonebins.products([30000]), ValueError, r"^tones: F1 at 30000 Hz lies beyond the last bin, 8191 at"),
    (lambda: tonebins.check([1.0]), ValueError, r"^tones: F1 at 1 Hz lies in bin 0, below half a bin"),
    (lambda: tonebins.check([1000], points=1000), ValueError,
     r"^points: must be a power of two from 256 to 16777216, not 1000$"),
    (lambda: tonebins.check([1000], points=2**25), ValueError, r"^points: must be a whole number from 256 to"),
    (lambda: tonebins.check([1000], rate=-1), ValueError, r"^rate: must be a finite number above 0, not -1$"),
    (lambda: tonebins.check([1000], rate=math.inf), ValueError, r"^rate: must be a finite number above 0, not inf$"),
    (lambda: tonebins.check([1000], guard=101), ValueError, r"^guard: must be a whole number from 0 to 100, not 101$"),
    (lambda: tonebins.check([1000], mixing="some"), ValueError, r"^mixing: must be 'all' or 'pairs', not 'some'$"),
    (lambda: tonebins.check([1000], mixing=1), TypeError, r"^mixing: must be a str, not int$"),
    (lambda: tonebins.check([1000], fold="no"), TypeError, r"^fold: must be True or False, not str$"),
    (lambda: tonebins.check([1000], mixing="all", im=8), ValueError,
     r"^--im: products of all tones go up to order 7, not 8; --mixing pairs goes up to 65535$"),
    (lambda: tonebins.check([1000], hits_shown=-1), ValueError, r"^hits_shown: must be a whole number from 0"),
    (lambda: tonebins.check([1000], title=3), TypeError, r"^title: must be a str, not int$"),
    (lambda: tonebins.check([1000], order=3), TypeError, r"unexpected keyword argument 'order'"),
    (lambda: tonebins.products([1000], order=0), ValueError, r"^order: must be a whole number from 1 to 65535"),
    (lambda: tonebins.products([1000], order=5, max_order=3), ValueError, r"^order 5 lies above max_order 3$"),
    (lambda: tonebins.products([1000], from_hz=-1), ValueError,
     r"^from_hz: must be a finite number of 0 or more, not -1$"),
    (lambda: tonebins.products([1000], to_hz=0), ValueError, r"^to_hz: must be a finite number above 0, not 0$"),
    (lambda: tonebins.products([1000], from_hz=100, to_hz=50), ValueError, r"^from_hz must be below to_hz$"),
    (lambda: tonebins.products([1000, 2000], near=2), ValueError, r"^near: must be a whole number from 0 to 1, not 2$"),
    (lambda: tonebins.products([1000], max_rows=0), ValueError, r"^max_rows: must be a whole number from 1"),
    # search
    (lambda: tonebins.search(low=100, high=50), ValueError, r"^low must be below high$"),
    (lambda: tonebins.search(high=30000), ValueError, r"^high 30000 lies beyond the Nyquist frequency, 24000 Hz$"),
    (lambda: tonebins.search(targets=[]), ValueError, r"^targets: holds no targets$"),
    (lambda: tonebins.search(targets=[0]), ValueError,
     r"^targets: F1 target 0 Hz lies outside 0 to the Nyquist frequency, 24000 Hz$"),
    (lambda: tonebins.search(targets=[math.nan]), ValueError, r"^targets: F1 target nan Hz lies outside"),
    (lambda: tonebins.search(targets=[1000] * 65), ValueError, r"^targets: more than 64 targets"),
    (lambda: tonebins.search(targets=[1000], low=20), ValueError, r"^targets replaces tones, low and high$"),
    (lambda: tonebins.search(tones=0), ValueError, r"^tones: must be a whole number from 1 to 64, not 0$"),
    (lambda: tonebins.search(seed=2**64), ValueError, r"^seed: must be a whole number from 0 to 18446744073709551615"),
    (lambda: tonebins.search(time_limit=0), ValueError, r"^time_limit: must be a finite number above 0, not 0$"),
    (lambda: tonebins.search(max_deviation=math.inf), ValueError, r"^max_deviation: must be a finite number above 0"),
    (lambda: tonebins.search(im=21), ValueError, r"^--im: search takes IM orders up to 20$"),
    (lambda: tonebins.search(mixing="all", im=6), ValueError,
     r"^--im: search takes IM orders up to 5 with --mixing all, not 6$"),
    (lambda: tonebins.search([1000]), TypeError, r""),
    # signal
    (lambda: tonebins.signal([1000.0], 16384, 48000), ValueError,
     r"^tones: F1 at 1000 Hz is not on a bin centre; the nearest is 999.0234375 Hz, bin 341$"),
    (lambda: tonebins.signal(CENTRED, 1000, 48000), ValueError, r"^points: must be a power of two"),
    (lambda: tonebins.signal(CENTRED, 16384.0, 48000), TypeError, r"^points: must be a whole number, not float$"),
    (lambda: tonebins.signal(CENTRED, 16384, 0), ValueError, r"^rate: must be a finite number above 0, not 0$"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, phases="best"), ValueError,
     r"^phases: must be 'optimized', 'schroeder', 'random' or 'zero', not 'best'$"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, phases=[0.0]), ValueError,
     r"^phases: holds 1 values for 2 tones$"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, phases=[0.0, math.nan]), ValueError,
     r"^phases\[1\]: must be a finite number, not nan$"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, phases=3), TypeError, r"^phases: must be a sequence"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, amplitudes=[1, 0]), ValueError,
     r"^amplitudes\[1\]: must be a finite number above 0, not 0.0$"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, level=1), ValueError,
     r"^level: must be a sample peak from -200 to 0 dBFS, not 1$"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, effort=0), ValueError, r"^effort: must be a whole number from 1"),
    (lambda: tonebins.signal(CENTRED, 16384, 48000, time_limit=-1), ValueError, r"^time_limit: must be a finite"),
    # analyze: one channel of real floating-point samples.
    (lambda: tonebins.analyze(SAMPLES.astype(np.int16), CENTRED, 16384, 48000), TypeError,
     r"^samples: int16 samples have no full scale: give floating-point samples, full scale 1.0"),
    (lambda: tonebins.analyze(SAMPLES.astype(bool), CENTRED, 16384, 48000), TypeError, r"^samples: bool samples"),
    (lambda: tonebins.analyze(SAMPLES.astype(complex), CENTRED, 16384, 48000), TypeError,
     r"^samples: must be real floating-point samples, not complex128$"),
    (lambda: tonebins.analyze(SAMPLES.reshape(3, -1), CENTRED, 16384, 48000), ValueError,
     r"^samples: must be one channel, a one-dimensional array, not an array of 2 dimensions"),
    (lambda: tonebins.analyze(np.float64(0.5), CENTRED, 16384, 48000), ValueError, r"not an array of 0 dimensions"),
    (lambda: tonebins.analyze("samples", CENTRED, 16384, 48000), TypeError,
     r"^samples: must be an array of samples, not str$"),
    (lambda: tonebins.analyze(None, CENTRED, 16384, 48000), TypeError,
     r"^samples: must be real floating-point samples, not object$"),
    (lambda: tonebins.analyze([0.0, [1.0]], CENTRED, 16384, 48000), TypeError, r"^samples: cannot be read as an array"),
    (lambda: tonebins.analyze(SAMPLES[:1000], CENTRED, 16384, 48000), ValueError,
     r"^samples: 1000 frames \(0.0208333 s\) long; the analysis needs at least 32768 frames \(0.682667 s\): "
     r"16384 skipped and one period of 16384$"),
    # skip is in seconds, as the command's --skip.
    (lambda: tonebins.analyze(SAMPLES, CENTRED, 16384, 48000, skip=-1), ValueError,
     r"^skip: must be a finite number of seconds, 0 or more, not -1$"),
    (lambda: tonebins.analyze(SAMPLES, CENTRED, 16384, 48000, skip=math.inf), ValueError,
     r"^skip: must be a finite number of seconds, 0 or more, not inf$"),
    (lambda: tonebins.analyze(SAMPLES, CENTRED, 16384, 48000, skip=1e300), ValueError,
     r"^samples: a skip of 1e\+300 s is 4.8e\+304 frames, beyond the 72057594037927936 that can be skipped$"),
    (lambda: tonebins.analyze(SAMPLES, CENTRED, 16384, 48000, skip=1.0), ValueError,
     r"^samples: 49152 frames \(1.024 s\) long; the analysis needs at least 64384 frames \(1.34133 s\): "
     r"48000 skipped and one period of 16384$"),
    (lambda: tonebins.analyze(SAMPLES, [1000.0], 16384, 48000), ValueError,
     r"^tones: F1 at 1000 Hz is off its bin centre \(the nearest is 999.0234375 Hz\)"),
    (lambda: tonebins.analyze(SAMPLES, CENTRED, 16384, 48000, points=4096), TypeError, r""),
    (lambda: tonebins.analyze(np.full(3 * 16384, math.nan), CENTRED, 16384, 48000), ValueError,
     r"^samples: channel 1 holds samples that are not finite numbers, or average beyond 1e30$"),
    # read_daf
    (lambda: tonebins.read_daf(3), TypeError, r""),
    (lambda: tonebins.read_daf("a\0zzz"), ValueError, r"^path: embedded null byte$"),
    (lambda: tonebins.read_daf(b"a\0zzz"), ValueError, r"^path: embedded null byte$"),
    # A tone below 0 Hz, in every call that plans tones, as the commands
    # word it; and no more tones than a .daf holds.
    (lambda: tonebins.check([-1000.0]), ValueError,
     r"^tones: F1 at -1000 Hz lies below 0 Hz: a negative frequency is not a tone$"),
    (lambda: tonebins.products([1000.0, -999.0234375]), ValueError,
     r"^tones: F2 at -999.023438 Hz lies below 0 Hz: a negative frequency is not a tone$"),
    (lambda: tonebins.analyze(SAMPLES, [-CENTRED[0]], 16384, 48000), ValueError,
     r"^tones: F1 at -999.023438 Hz lies below 0 Hz: a negative frequency is not a tone$"),
    (lambda: tonebins.signal([-CENTRED[0]], 16384, 48000), ValueError,
     r"^tones: F1 at -999.023438 Hz lies below 0 Hz: a negative frequency is not a tone$"),
    (lambda: tonebins.analyze(SAMPLES, [CENTRED[0]] * 1000, 16384, 48000), ValueError,
     r"^tones: 1000 tones, more than the 50 a plan holds$"),
    (lambda: tonebins.check(CENTRED * 26), ValueError, r"^tones: 52 tones, more than the 50 a plan holds$"),
]


@pytest.mark.parametrize("call, error, message", CASES)
def test_bad_arguments_are_refused_clearly(call, error, message):
    with pytest.raises(error, match=message):
        call()
