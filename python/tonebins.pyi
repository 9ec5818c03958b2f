"""Plans twin-tone and multitone distortion tests and reads their recordings,
through the library of the tonebins and tonebins-plan commands.

A plan (what read_daf and search give, or any result that lists tones) goes
in place of the tones, its settings standing in for the keywords not given.
Keywords are named as the commands' options and, but for a unit, as the
JSON's fields.  Results are dicts with the fields of the commands' --format
json; tables and signals are NumPy arrays.  Bad arguments raise TypeError
(not the kind of value a keyword takes, or an argument missing or unknown)
or ValueError (in the commands' words, the keyword in place of the option or
the file); files raise OSError.  Every call releases the GIL while the
library works.
"""
import os
from typing import Any, List, Literal, Mapping, Optional, Sequence, Tuple, TypedDict, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

class ToneOfAResult(TypedDict, total=False):
    frequency_hz: float  # all that a tone needs; a result's tones have more


Numbers = Union[Sequence[float], npt.NDArray[np.floating], npt.NDArray[np.integer]]
Frequencies = Union[Numbers, Sequence[ToneOfAResult]]
Mixing = Literal["all", "pairs"]
Clock = Literal["follow", "as-recorded"]
# A plan: a mapping with "tones" (frequencies, or a result's tones) and, if
# it likes, "settings" (named as the keywords or as the JSON: "rate" or
# "rate_hz"; "bin_width_hz" is read past) and "title", as read_daf gives
# one, and the results of search, check, signal and analyze are.
Plan = Mapping[str, Any]


class Totals(TypedDict):
    harmonic_bins: int
    harmonic_components: int
    im_bins: int
    im_components: int
    total_bins: int
    total_components: int


class Bins(TypedDict):
    rate_hz: float
    bin_width_hz: float
    harmonic_counts: npt.NDArray[np.int64]  # 8192 bins
    im_counts: npt.NDArray[np.int64]
    totals: Totals


def bins(tones: Frequencies, rate: float = 48000.0, fundamentals: bool = False, harmonics: int = 5,
         odd_harmonics: int = 0, start: int = 2, im: int = 3, threads: Optional[int] = None) -> Bins:
    """Which bins of a 16384-point spectrum receive the tones, their harmonics
    and their IM products: exactly what tonebins counts for the same tones and
    options (/R, /F, /D, /O, /S, /I).  Tones of any value and number; orders 0
    to 65535 (start 2 to 65535), ValueError beyond.  threads None reads
    TONEBINS_THREADS; 0 is every processor."""


class PlanFields(TypedDict):
    """The plan's settings that the results and read_daf name alike."""
    points: int
    harmonics: int
    odd_harmonics: int
    start: int
    im: int
    mixing: Mixing
    three_tone: bool
    fold: bool
    guard: int


class Settings(PlanFields):
    rate_hz: float
    bin_width_hz: float


class Term(TypedDict):
    tone: int  # 0 for F1
    name: str  # "F1"
    multiplier: int


class Hit(TypedDict):
    expression: str  # "2·F1 − F3"
    terms: List[Term]
    order: int
    frequency_hz: float
    bin: int
    distance_bins: int


class CheckedTone(TypedDict):
    name: str
    index: int
    frequency_hz: float
    bin: int
    on_bin_centre: bool
    nearest_centre_hz: float
    hit_count: int
    hits: List[Hit]
    hits_left_out: int


class CheckSummary(TypedDict):
    tones: int
    clean: int
    hit: int
    components_hitting: int
    counted_in_whole_bins: bool


class Check(TypedDict):
    schema_version: int
    title: str
    settings: Settings
    tones: List[CheckedTone]
    summary: CheckSummary


@overload
def check(tones: Frequencies, *, rate: float = 48000.0, points: int = 16384, harmonics: int = 5,
          odd_harmonics: int = 0, start: int = 2, im: int = 3, mixing: Mixing = "all",
          three_tone: bool = False, fold: bool = False, guard: int = 0, max_hits: int = 1000,
          title: str = "") -> Check:
    """The components that land within guard bins of each tone, as
    tonebins-plan check reports them.  Tones: 1 to 50, each finite, above 0 Hz
    and in a bin other than bin 0."""
@overload
def check(tones: Plan, *, rate: Optional[float] = None, points: Optional[int] = None,
          harmonics: Optional[int] = None, odd_harmonics: Optional[int] = None, start: Optional[int] = None,
          im: Optional[int] = None, mixing: Optional[Mixing] = None, three_tone: Optional[bool] = None,
          fold: Optional[bool] = None, guard: Optional[int] = None, max_hits: int = 1000,
          title: Optional[str] = None) -> Check:
    """The same of a plan: its settings where no keyword is given (a
    UserWarning where one given differs), its title where none is."""


class ProductRow(TypedDict):
    expression: str
    terms: List[Term]
    order: int
    frequency_hz: float
    bin: int
    bin_centre_hz: float
    nearest_tone: Optional[str]
    distance_bins: int
    sharing_bin: int


class OrderCount(TypedDict):
    order: int
    harmonics: int
    products: int


class ProductsSummary(TypedDict):
    orders: List[OrderCount]
    components: int
    bins_occupied: int
    collision_bins: int
    components_colliding: int
    counted_in_whole_bins: bool


class Products(TypedDict):
    schema_version: int
    title: str
    settings: Settings
    components: List[ProductRow]
    rows_matching: int
    rows_left_out: int
    summary: ProductsSummary


@overload
def products(tones: Frequencies, *, rate: float = 48000.0, points: int = 16384, harmonics: int = 5,
             odd_harmonics: int = 0, start: int = 2, im: int = 3, mixing: Mixing = "all",
             three_tone: bool = False, fold: bool = False, guard: int = 0, order: Optional[int] = None,
             max_order: Optional[int] = None, from_hz: Optional[float] = None, to_hz: Optional[float] = None,
             near: Optional[int] = None, max_rows: int = 100000, title: str = "") -> Products:
    """Every component of a tone set, by frequency, as tonebins-plan products
    lists them.  near: a tone's index, 0 for F1 (the command's --near counts
    from 1)."""
@overload
def products(tones: Plan, *, rate: Optional[float] = None, points: Optional[int] = None,
             harmonics: Optional[int] = None, odd_harmonics: Optional[int] = None, start: Optional[int] = None,
             im: Optional[int] = None, mixing: Optional[Mixing] = None, three_tone: Optional[bool] = None,
             fold: Optional[bool] = None, guard: Optional[int] = None, order: Optional[int] = None,
             max_order: Optional[int] = None, from_hz: Optional[float] = None, to_hz: Optional[float] = None,
             near: Optional[int] = None, max_rows: int = 100000, title: Optional[str] = None) -> Products:
    """The same of a plan, its settings where no keyword is given."""


class SearchedTone(CheckedTone):
    target_hz: float
    deviation_percent: float


class Search(TypedDict):
    schema_version: int
    title: str
    settings: Settings
    found: bool
    clean: bool
    best_there_is: bool
    largest_deviation_percent: float
    tones: List[SearchedTone]
    summary: CheckSummary


def search(*, rate: float = 48000.0, points: int = 16384, harmonics: int = 5, odd_harmonics: int = 0,
           start: int = 2, im: int = 3, mixing: Mixing = "all", three_tone: bool = False, fold: bool = False,
           guard: int = 0, tones: int = 31, low: float = 20.0, high: float = 20000.0,
           targets: Optional[Numbers] = None, max_deviation: Optional[float] = None, seed: int = 1,
           time_limit: float = 10.0, odd_bins: bool = False, unordered: bool = False,
           keep_best: bool = False, threads: Optional[int] = None) -> Search:
    """Tones on bin centres near their targets with no component on any tone,
    as tonebins-plan search places them: tones targets log-spaced from low to
    high, or the targets given (1 to 64).  im up to 20, with mixing 'all' up
    to 5.  threads None reads TONEBINS_THREADS; a search that runs to its end
    gives the same set on any number of threads."""


class SignalTone(TypedDict):
    name: str
    index: int
    frequency_hz: float
    bin: int
    level_db: float       # below the loudest tone
    level_dbfs: float     # sine-peak convention, as analyze reads it
    phase_degrees: float  # -180 to 180, as analyze reads it


class Signal(TypedDict, total=False):
    samples: npt.NDArray[np.float64]  # points samples
    phases: npt.NDArray[np.float64]   # radians, one a tone
    bins: List[int]
    schema_version: int
    title: str
    settings: Settings
    tones: List[SignalTone]
    period_samples: int
    period_seconds: float
    phases_method: str  # "optimized", "schroeder", "random", "zero" or "given"
    seed: int
    optimizer_starts: int  # these three for "optimized" only
    optimizer_steps: int
    optimizer_stopped_early: bool
    crest_factor: float
    crest_factor_db: float
    true_peak_crest_factor: float
    true_peak_crest_factor_db: float
    peak_dbfs: float
    true_peak_dbfs: float
    rms_dbfs: float


Phases = Union[Literal["optimized", "schroeder", "random", "zero"], Sequence[float], npt.NDArray[np.floating]]


@overload
def signal(tones: Frequencies, points: int, rate: float, phases: Phases = "optimized", seed: int = 1,
           amplitudes: Optional[Numbers] = None, *, effort: Optional[int] = None,
           time_limit: Optional[float] = None, level: Optional[float] = -1.0, title: str = "",
           ratio: Optional[float] = None) -> Signal:
    """One period of the test signal, as tonebins-plan signal makes it: each
    tone exactly on a bin centre, phases chosen or given, the sample peak at
    level dBFS (None: unscaled, each tone at its amplitude)."""
@overload
def signal(tones: Plan, points: Optional[int] = None, rate: Optional[float] = None, phases: Phases = "optimized",
           seed: int = 1, amplitudes: Optional[Numbers] = None, *, effort: Optional[int] = None,
           time_limit: Optional[float] = None, level: Optional[float] = -1.0,
           title: Optional[str] = None, ratio: Optional[float] = None) -> Signal:
    """The same of a plan, whose settings give the rate and the FFT length."""


class Recording(TypedDict):
    file: None
    rate_hz: float
    channels: int
    frames: int
    format: str


class MeasuredTone(TypedDict):
    name: str
    index: int
    bin: int
    frequency_hz: float
    level_dbfs: Optional[float]
    phase_degrees: float


class MeasuredComponent(TypedDict):
    expression: str
    terms: List[Term]
    order: int
    frequency_hz: float
    bin: int
    level_dbfs: Optional[float]
    level_dbc: Optional[float]
    shares_tone_bin: bool
    at_dc: bool
    sharing_bin: int


class OrderLevel(TypedDict):
    order: int
    level_db: Optional[float]
    bins: int
    noise_db: Optional[float]
    less_noise_db: Optional[float]
    at_noise: bool
    shared_bins: int
    shared_orders: List[int]
    shared_with_higher: Optional[int]
    higher_harmonic_orders: List[int]
    higher_im_orders: List[int]


class OrderSharing(TypedDict):
    counted: bool
    harmonics_to: int
    im_to: int
    even_odd_bins: int
    even_odd_orders: List[int]
    note: Optional[str]


class ToneResponse(TypedDict):
    tone: int
    name: str
    frequency_hz: float
    gain_db: Optional[float]
    phase_degrees: float
    phase_less_delay_degrees: float


class Figure(TypedDict):
    name: str
    value_percent: Optional[float]
    value_db: Optional[float]
    definition: str


class ToneApproximation(TypedDict):
    tone: int
    name: str
    frequency_hz: float
    gain_db: Optional[float]
    phase_degrees: float
    noise_variance: Optional[float]
    total_variance: float
    nonlinear_variance: Optional[float]
    nonlinear_db: Optional[float]
    noise_db: Optional[float]


class BestLinearApproximation(TypedDict):
    realizations: int
    nonlinear_db: Optional[float]
    noise_db: Optional[float]
    tones: List[ToneApproximation]


class Aliased(TypedDict):
    expression: str
    order: int


class Spur(TypedDict):
    bin: int
    frequency_hz: float
    level_dbfs: float
    threshold_dbfs: float
    aliased_from: Optional[Aliased]


class DroppedPart(TypedDict):
    start_s: float
    end_s: float
    reason: str


class TestPlace(TypedDict):
    start_s: float
    end_s: float
    periods: int
    dropped: List[DroppedPart]


class ClockFigures(TypedDict):
    ratio_ppm: float
    ratio_error_ppm: float
    corrected: bool
    recording_rate_hz: float


class Checks(TypedDict):
    peak_dbfs: Optional[float]
    clipped_samples: int
    dc_dbfs: Optional[float]
    tone_power_share: float


class NoiseFigures(TypedDict):
    floor_dbfs: Optional[float]
    p95_dbfs: Optional[float]
    band_dbfs: Optional[float]
    per_period_floor_dbfs: Optional[float]
    bins: int


class ResidualFigures(TypedDict):
    floor_dbfs: Optional[float]
    band_dbfs: Optional[float]
    significant_bins: int
    threshold: Optional[float]
    false_alarm: float
    expected_false_alarms: float


class ComponentArrays(TypedDict):
    frequency_hz: npt.NDArray[np.float64]
    bin: npt.NDArray[np.int64]
    order: npt.NDArray[np.int64]
    level_dbfs: npt.NDArray[np.float64]  # NaN in a tone's bin
    level_dbc: npt.NDArray[np.float64]


class Analysis(TypedDict):
    schema_version: int
    title: str
    settings: Settings
    recording: Recording
    periods: int
    skip_frames: int
    tail_frames: int
    test: TestPlace
    clock: ClockFigures
    notes: List[str]
    damaged: None
    components_left_out: int
    components_order: Literal["frequency", "strongest"]
    response_against: Optional[str]
    realizations: List[str]
    channel: int
    checks: Checks
    tones: List[MeasuredTone]
    mean_tone_dbfs: Optional[float]
    components: List[MeasuredComponent]
    orders: List[OrderLevel]
    order_sharing: OrderSharing
    noise_floor_dbfs: Optional[float]
    noise_p95_dbfs: Optional[float]
    noise_band_dbfs: Optional[float]
    noise_bins: int
    noise: NoiseFigures
    residual: ResidualFigures
    snr_db: Optional[float]
    free_bins_hold: Literal["noise", "distortion"]
    unexpected: List[Spur]
    spur_bins_tested: int
    expected_false_alarms: float
    response: Optional[List[ToneResponse]]
    delay_samples: Optional[float]
    delay_s: Optional[float]
    polarity: Optional[Literal["positive", "inverted"]]
    figures: List[Figure]
    best_linear_approximation: Optional[BestLinearApproximation]
    average: npt.NDArray[np.float64]         # the averaged period
    spectrum_dbfs: npt.NDArray[np.float64]   # bins 0 to points / 2
    frequencies_hz: npt.NDArray[np.float64]  # their centres
    noise_power: npt.NDArray[np.float64]     # the noise left in the average at each
    component_arrays: ComponentArrays        # the components' fields, in their order


@overload
def analyze(samples: Union[npt.ArrayLike, memoryview], tones: Frequencies, points: int, rate: float, *,
            harmonics: int = 5, odd_harmonics: int = 0, start: int = 2, im: int = 3, mixing: Mixing = "all",
            three_tone: bool = False, fold: bool = False, guard: int = 0, skip: Optional[float] = None,
            end: Optional[float] = None, periods: Optional[int] = None, clock: Clock = "follow",
            recording_rate: Optional[float] = None, max_rows: Optional[int] = None, title: str = "",
            stimulus: Optional[npt.ArrayLike] = None, reference: Optional[npt.ArrayLike] = None,
            realizations: Optional[Sequence[Tuple[npt.ArrayLike, npt.ArrayLike]]] = None) -> Analysis:
    """A recorded test, one channel in memory, read as tonebins-plan analyze
    reads a recording.  float64 and float32 samples of a positive stride are
    read in place; other floating-point ones are converted; integer, bool and
    complex ones are refused (TypeError).  skip: seconds, as the command's
    --skip, a lower bound on where the test starts, rounded to the nearest
    sample; None for one period.  end, periods and clock as --end,
    --periods and --clock; recording_rate: the samples' own rate when it
    is not rate.  A recording that is no test of the plan is refused with
    ValueError, in the command's words.  component_arrays: the components'
    fields as NumPy arrays; noise_power: the noise left in the average at
    each bin."""
@overload
def analyze(samples: Union[npt.ArrayLike, memoryview], tones: Plan, points: Optional[int] = None,
            rate: Optional[float] = None, *, harmonics: Optional[int] = None, odd_harmonics: Optional[int] = None,
            start: Optional[int] = None, im: Optional[int] = None, mixing: Optional[Mixing] = None,
            three_tone: Optional[bool] = None, fold: Optional[bool] = None, guard: Optional[int] = None,
            skip: Optional[float] = None, end: Optional[float] = None, periods: Optional[int] = None,
            clock: Clock = "follow", recording_rate: Optional[float] = None, max_rows: Optional[int] = None,
            title: Optional[str] = None, stimulus: Optional[npt.ArrayLike] = None,
            reference: Optional[npt.ArrayLike] = None,
            realizations: Optional[Sequence[Tuple[npt.ArrayLike, npt.ArrayLike]]] = None) -> Analysis:
    """The same against a plan (read_daf's, search's, or signal's result),
    its settings where no keyword is given."""


class DafSettings(PlanFields):
    rate: float  # named as the keyword, where the results' settings have rate_hz


class Daf(TypedDict):
    name: str
    title: str
    tones: List[float]
    settings: DafSettings
    notes: List[str]


def read_daf(path: Union[str, os.PathLike]) -> Daf:
    """A .daf as the commands read it: title, tones, the settings of its
    record (the defaults for what it leaves out) and the notes on its lines:
    a plan for check, products, signal and analyze.  OSError when it cannot
    be opened or read."""
