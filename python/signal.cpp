// signal: one period of a tone set's test signal, as tonebins-plan signal
// makes it before writing it out.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "audio/crest_factor.h"
#include "audio/multitone.h"
#include "audio/phase_methods.h"
#include "audio/phase_optimizer.h"
#include "audio/portable_math.h"
#include "audio/sound_file.h"
#include "calls.h"
#include "core/converter/run_options.h"
#include "core/planner/plan_settings.h"
#include "plan/plan_input.h"
#include "plan/signal_command.h"
#include "values.h"

namespace {

const char* const signal_doc = R"(signal(tones, points, rate, phases='optimized', seed=1, amplitudes=None, *, effort=None, time_limit=None, level=-1.0)

One period of the test signal of a tone set, as tonebins-plan signal makes
it: every tone on a bin centre of the points-point FFT, so that the period
repeats without a seam, with phases that keep its crest factor low.

tones: the frequencies in Hz, each exactly on a bin centre, the double
  nearest to bin * rate / points for a bin from 1 to points / 2 - 1, no
  two on one bin (ValueError naming the tone and its nearest centre).
points: the period, a power of two from 256 to 16777216.
rate: the sampling rate in Hz, finite and above 0.
phases: 'optimized' (searched for the lowest peak), 'schroeder', 'random'
  or 'zero'; or the phases themselves, in radians, one finite number for
  each tone (what a result's phases hold, to make the signal again).
seed: random phases, and the optimiser's starts, 0 to 2**64 - 1.
amplitudes: the tones' peak amplitudes, one finite number above 0 for each
  tone (relative ones when level scales the period); None for all equal.
effort: how many starts the optimiser makes, 1 to 2**32; None for
  16 up to 32768 points, fewer above.
time_limit: stop the optimiser after this many seconds, with the best
  phases so far; None for no limit.
level: the sample peak in dBFS (full scale 1.0), -200 to 0; None leaves
  the period as the amplitudes make it.

Returns a dict:
  samples: the period, a NumPy float64 array of points samples;
  phases: the phases used, a NumPy float64 array, radians in [0, 2 pi);
  bins: each tone's bin;
  and, named as in `tonebins-plan signal --format json`: tones, rate_hz,
  points, bin_width_hz, period_samples, period_seconds, phases_method,
  seed, optimizer_starts, optimizer_steps and optimizer_stopped_early (for
  'optimized'), crest_factor and crest_factor_db (at the samples),
  true_peak_crest_factor and true_peak_crest_factor_db (between them, by 4x
  interpolation), peak_dbfs, true_peak_dbfs and rms_dbfs.
The same arguments give the same bits on any machine with the same FFTW.
The GIL is released while the phases are sought and the period made.)";

constexpr double level_dbfs_min = -200;

double db_of(double ratio) { return 20 * std::log10(ratio); }

std::vector<double> finite_values(py::handle value, const char* name, size_t count, bool positive) {
    const std::vector<long double> values = frequencies(value, name);
    if (values.size() != count)
        throw py::value_error(about(name) + "holds " + std::to_string(values.size()) + " values for " +
                              std::to_string(count) + (count == 1 ? " tone" : " tones"));
    std::vector<double> numbers;
    for (size_t i = 0; i < count; ++i) {
        const auto number = static_cast<double>(values[i]);
        if (!std::isfinite(number) || (positive && !(number > 0)))
            throw py::value_error(std::string(name) + "[" + std::to_string(i) + "]: must be a finite number" +
                                  (positive ? " above 0" : "") + ", not " + shown(py::float_(number)));
        numbers.push_back(number);
    }
    return numbers;
}

py::object signal(const py::object& tones, const py::object& points_value, const py::object& rate_value,
                  const py::args& placed, const py::kwargs& kwargs) {
    // phases, seed and amplitudes may also come by place; the optimiser's
    // work and the level by keyword only.
    const Keywords k("signal", placed, 3, 3, kwargs, {"phases", "seed", "amplitudes", "effort", "time_limit", "level"});
    const uint64_t points = whole_number(points_value, "points", points_min, points_max);
    if (!valid_points(points))
        throw py::value_error(about("points") + "must be a power of two from 256 to 16777216, not " +
                              std::to_string(points));
    const double rate = finite_positive(rate_value, "rate");

    // Each tone on its bin centre, as the command takes a file's.
    Multitone multitone;
    multitone.points = static_cast<size_t>(points);
    const std::vector<long double> frequencies_hz = frequencies(tones, "tones");
    if (frequencies_hz.empty()) throw py::value_error(about("tones") + no_tones_text);
    for (size_t i = 0; i < frequencies_hz.size(); ++i) {
        uint32_t bin = 0;
        const std::string problem =
            signal_tone_problem(i, static_cast<double>(frequencies_hz[i]), rate, points, multitone.bins, bin);
        if (!problem.empty()) throw py::value_error(about("tones") + problem);
        multitone.bins.push_back(bin);
    }
    const size_t count = multitone.bins.size();
    multitone.amplitudes = k["amplitudes"].is_none() ? std::vector<double>(count, 1.0)
                                                     : finite_values(k["amplitudes"], "amplitudes", count, true);
    const uint64_t seed = k["seed"].is_none() ? 1 : whole_number(k["seed"], "seed", 0, UINT64_MAX);
    PhaseSearchSettings search;
    search.seed = seed;
    search.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    if (!k["effort"].is_none()) search.effort = whole_number(k["effort"], "effort", 1, uint64_t{1} << 32);
    if (!k["time_limit"].is_none()) search.time_limit = finite_positive(k["time_limit"], "time_limit");
    std::optional<double> level = -1.0;
    if (k.given("level")) level.reset();
    if (!k["level"].is_none()) {
        level = real_number(k["level"], "level");
        if (!(*level <= 0 && *level >= level_dbfs_min))
            throw py::value_error(about("level") + "must be a sample peak from -200 to 0 dBFS, not " +
                                  shown(k["level"]));
    }
    std::string method = "optimized";
    std::vector<double> phases;
    const py::object phases_value = k["phases"];
    if (PyUnicode_Check(phases_value.ptr())) {
        method = text(phases_value, "phases");
        if (method != "optimized" && method != "schroeder" && method != "random" && method != "zero")
            throw py::value_error(about("phases") + "must be 'optimized', 'schroeder', 'random' or 'zero', not " +
                                  shown(phases_value));
    } else if (!phases_value.is_none()) {
        method = "given";
        phases = finite_values(phases_value, "phases", count, false);
    }

    std::optional<PhaseSearchResult> searched;
    std::vector<double> period;
    PeakMeasures measures;
    double gain = 1;
    {
        py::gil_scoped_release unlocked;
        if (method == "zero") {
            phases = zero_phases(count);
        } else if (method == "random") {
            phases = random_phases(count, seed);
        } else if (method == "schroeder") {
            phases = schroeder_phases(multitone.amplitudes);
        } else if (method == "optimized") {
            searched = optimize_phases(multitone, search);
            phases = searched->phases;
        }
        RealFft fft(multitone.points);
        period = synthesize_period(multitone, phases, fft);
        measures = measure_peaks(period);
        if (level) {
            // As the command scales its samples: each times the gain.
            gain = level_gain(period, *level);
            for (double& sample : period) sample = gain * sample;
        }
    }
    py::dict result;
    result["samples"] = numpy_array(std::move(period));
    result["phases"] = numpy_array(std::vector<double>(phases));
    py::list bins;
    for (uint32_t bin : multitone.bins) bins.append(bin);
    result["bins"] = bins;
    const double period_seconds = static_cast<double>(points) / rate;
    result["tones"] = count;
    result["rate_hz"] = rate;
    result["points"] = points;
    result["bin_width_hz"] = rate / static_cast<double>(points);
    result["period_samples"] = points;
    result["period_seconds"] = period_seconds;
    result["phases_method"] = method;
    result["seed"] = seed;
    if (searched) {
        result["optimizer_starts"] = searched->starts;
        result["optimizer_steps"] = searched->iterations;
        result["optimizer_stopped_early"] = searched->stopped_early;
    }
    result["crest_factor"] = measures.crest_factor();
    result["crest_factor_db"] = db_of(measures.crest_factor());
    result["true_peak_crest_factor"] = measures.true_crest_factor();
    result["true_peak_crest_factor_db"] = db_of(measures.true_crest_factor());
    result["peak_dbfs"] = level ? *level : db_of(measures.sample_peak);
    result["true_peak_dbfs"] = db_of(measures.true_peak * gain);
    result["rms_dbfs"] = db_of(measures.rms * gain);
    return std::move(result);
}

}  // namespace

void add_signal(py::module_& module) {
    module.def("signal", &signal, signal_doc, py::arg("tones"), py::arg("points"), py::arg("rate"));
}
