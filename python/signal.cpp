// signal: one period of a tone set's test signal, as tonebins-plan signal
// makes it before writing it out.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "audio/test_signal.h"
#include "calls.h"
#include "core/converter/run_options.h"
#include "docstrings.h"
#include "interruptible.h"
#include "json_values.h"
#include "plan/signal_report.h"
#include "plan_keywords.h"
#include "values.h"

namespace {

// The two leading lines match the two signatures of signal_signature: bare frequencies need points
// and rate, a plan needs neither. A keyword added or renamed there has to be changed here by hand.
const char* const signal_doc = R"(signal(tones, points, rate, phases='optimized', seed=1, amplitudes=None, *, effort=None, time_limit=None, level=-1.0, title='', ratio=None)
signal(tones, points=None, rate=None, phases='optimized', seed=1, amplitudes=None, *, effort=None, time_limit=None, level=-1.0, title=None, ratio=None)

One period of the test signal of a tone set, as tonebins-plan signal makes
it: every tone on a bin centre of the points-point FFT, so that the period
repeats without a seam, with phases that keep its crest factor low.

tones: the frequencies in Hz, each exactly on a bin centre, the double
  nearest to bin * rate / points for a bin from 1 to points / 2 - 1, no
  two on one bin (ValueError naming the tone and its nearest centre); or
  the tones of a result.  Or a plan, as for check (read_daf's, or what
  search gives): its settings give the rate and the FFT length, and the
  keywords win over them, as the command's options win over a file's
  record (with a UserWarning where they differ).
points: the period, {points}; required of bare frequencies.
rate: the sampling rate in Hz, finite and above 0; required of bare
  frequencies.
phases: 'optimized' (searched for the lowest peak), 'schroeder', 'random'
  or 'zero'; or the phases themselves, in radians, one finite number for
  each tone (what a result's phases hold, to make the signal again).
seed: random phases, and the optimiser's starts, 0 to 2**64 - 1.
amplitudes: the tones' peak amplitudes, one finite number above 0 for each
  tone (relative ones when level scales the period); None for all equal.
effort: how many starts the optimiser makes, 1 to {effort_max}; None for
  16 up to 32768 points, fewer above.
time_limit: stop the optimiser after this many seconds, with the best
  phases so far; None for no limit.
level: the sample peak in dBFS (full scale 1.0), {level_min} to 0; None leaves
  the period as the amplitudes make it.
title: the result's title; None for the plan's, or ''.
ratio: for two tones, the lower's amplitude this many times the higher's,
  in place of amplitudes (4 for the SMPTE and DIN twin tones); None for
  none.  Realisations of a random-phase multisine, as signal
  --realizations writes them: phases='random', seed + k - 1 for the k-th,
  level=None so that every one keeps the same amplitudes.

Returns a dict:
  samples: the period, a NumPy float64 array of points samples;
  phases: the phases used, a NumPy float64 array, radians in [0, 2 pi);
  bins: each tone's bin;
  and, named as in `tonebins-plan signal --format json`: schema_version,
  title, settings (the plan's, with the rate and the FFT length given),
  tones (each with name, index, frequency_hz, bin,
  level_db below the loudest tone, level_dbfs and phase_degrees, as
  analyze reads them back), period_samples, period_seconds, phases_method,
  seed, optimizer_starts, optimizer_steps and optimizer_stopped_early (for
  'optimized'), crest_factor and crest_factor_db (at the samples),
  true_peak_crest_factor and true_peak_crest_factor_db (between them, by 4x
  interpolation), peak_dbfs, true_peak_dbfs and rms_dbfs.
The result is a plan for analyze.  The same arguments give the same bits
on any machine with the same FFTW.  The GIL is released while the phases
are sought and the period made; Ctrl-C stops the call with
KeyboardInterrupt.)";

// What the library's problems are about, named as the keywords are.
const char* keyword_of(SignalField field) {
    // The strings must equal the names in signal_signature, since they head the ValueError that
    // signal raises for a problem found by make_test_signal.
    switch (field) {
        case SignalField::rate:
            return "rate";
        case SignalField::points:
            return "points";
        case SignalField::amplitudes:
            return "amplitudes";
        case SignalField::ratio:
            return "ratio";
        case SignalField::phases:
            return "phases";
        case SignalField::effort:
            return "effort";
        case SignalField::time_limit:
            return "time_limit";
        case SignalField::level:
            return "level";
        // Apart from tones, these fields have no keyword in signal(), so a problem with one of
        // them is reported under tones.
        case SignalField::tones:
        case SignalField::seconds:
        case SignalField::periods:
        case SignalField::fade:
        case SignalField::file:
            break;
    }
    return "tones";
}

// Reads phases or amplitudes through frequencies(), which serves here as a plain reader of number
// sequences, and insists on one value for each tone. Three amplitudes for two tones give
// "amplitudes: holds 3 values for 2 tones".
std::vector<double> finite_values(py::handle value, const char* name, size_t count, bool positive) {
    const std::vector<long double> values = frequencies(value, name);
    if (values.size() != count)
        throw py::value_error(about(name) + "holds " + std::to_string(values.size()) + " values for " +
                              std::to_string(count) + (count == 1 ? " tone" : " tones"));
    std::vector<double> numbers;
    for (size_t i = 0; i < count; ++i) {
        const auto number = static_cast<double>(values[i]);
        // frequencies() lets NaN and infinity through, so they are refused here. Zero and negative
        // numbers fail only when positive is set: amplitudes=[1, 0] gives "amplitudes[1]: must be
        // a finite number above 0, not 0.0", while a phase of 0 is accepted.
        if (!std::isfinite(number) || (positive && !(number > 0)))
            throw py::value_error(std::string(name) + "[" + std::to_string(i) + "]: must be a finite number" +
                                  (positive ? " above 0" : "") + ", not " + shown(py::float_(number)));
        numbers.push_back(number);
    }
    return numbers;
}

// phases, seed and amplitudes may also come by place; the optimiser's
// work, the level and the title by keyword only.  The rate and the FFT
// length are required of bare frequencies; a plan gives them.
const Signature& signal_signature(bool bare) {
    // The number after the positional names is how many of them are required: tones, points and
    // rate here, tones alone below.
    static const Signature bare_tones{"signal",
                                      {"tones", "points", "rate", "phases", "seed", "amplitudes"},
                                      3,
                                      {"effort", "time_limit", "level", "title", "ratio"}};
    // Copies its name lists from bare_tones, so it must be declared after it. Both forms then take
    // the same arguments in the same places and differ only in what is required.
    static const Signature planned{"signal", bare_tones.positional, 1, bare_tones.keywords};
    return bare ? bare_tones : planned;
}

// Settles the plan first, then the bins, then the options that depend on the number of tones, and
// only then makes the signal with the GIL released. The Python result is put together after that.
py::object signal(const py::args& args, const py::kwargs& kwargs) {
    // The signature has to be chosen before the arguments can be matched to names, so
    // bare_tones_given looks at the raw args and kwargs.
    const Keywords k(signal_signature(bare_tones_given(args, kwargs, 0)), args, kwargs);
    const GivenPlan given = given_plan(k["tones"]);
    // The signature makes a caller of bare frequencies pass points and rate, but None would still
    // count as passed. With no plan record to supply them, None is refused here.
    if (!given.record) refuse_none(k, {"points", "rate"});
    // The plan of the result's settings: the commands' defaults, the
    // plan's, and the rate and the FFT length given.
    const PlanArguments arguments = plan_arguments(k, PlanCommand::signal, given);
    const SignalFiles files{plan_title(k, given), "", ""};
    SignalRequest request;
    // Both are taken from the merged plan, not from the keywords, so that the signal and the
    // settings reported with it agree whichever source won.
    request.points = arguments.plan.points;
    request.rate = static_cast<double>(arguments.plan.run.sample_rate);

    // Each tone on its bin centre, as the command takes a file's.
    const SignalTones found = signal_tones(frequencies(given.tones, "tones", true), request.rate, request.points);
    // Must be checked before the bins are used; the text names the problem and about() adds the
    // keyword.
    if (!found.problem.empty()) throw py::value_error(about("tones") + found.problem);
    // The bins fix the number of tones, against which amplitudes and phases are checked below.
    request.bins = found.bins;
    const size_t count = request.bins.size();
    if (!k["amplitudes"].is_none()) request.amplitudes = finite_values(k["amplitudes"], "amplitudes", count, true);
    // Only the type is checked here. A problem the library finds with the value comes back as
    // SignalField::ratio and is raised after the run.
    if (!k["ratio"].is_none()) request.ratio = real_number(k["ratio"], "ratio");
    // For this and the next two keywords, None leaves the default that SignalRequest starts with.
    if (!k["seed"].is_none()) request.seed = whole_number(k["seed"], "seed", 0, UINT64_MAX);
    if (!k["effort"].is_none()) request.effort = whole_number(k["effort"], "effort", 1, effort_max);
    if (!k["time_limit"].is_none()) request.time_limit = finite_positive(k["time_limit"], "time_limit");
    // There is no threads keyword for this call, so the environment alone is consulted.
    request.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    // Three cases are told apart: level left out keeps the request's default, level=None clears it
    // so that the period is not scaled, and a number is set below. Testing is_none() alone would
    // merge the first two.
    if (k.given("level")) request.level_dbfs.reset();
    if (!k["level"].is_none()) {
        const double level = real_number(k["level"], "level");
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. Both limits themselves are allowed.
        if (!(level <= signal_level_max_dbfs && level >= signal_level_min_dbfs))
            throw py::value_error(about("level") + "must be a sample peak from " + std::to_string(signal_level_min_dbfs) +
                                  " to " + std::to_string(signal_level_max_dbfs) + " dBFS, not " +
                                  shown(k["level"]));
        request.level_dbfs = level;
    }
    // A str names a method and anything else but None is read as the phases themselves. The str
    // test must come first, because finite_values refuses text with a message about sequences.
    const py::object phases = k["phases"];
    if (PyUnicode_Check(phases.ptr())) {
        const std::optional<PhaseMethod> method = phase_method_named(text(phases, "phases"));
        // PhaseMethod::given marks phases passed as numbers, so it is refused as a name: choosing
        // it by name would leave request.phases unfilled.
        if (!method || *method == PhaseMethod::given)
            throw py::value_error(about("phases") + "must be 'optimized', 'schroeder', 'random' or 'zero', not " +
                                  shown(phases));
        request.method = *method;
    } else if (!phases.is_none()) {
        // The method and the phases are set together. Negative phases, and those beyond one turn,
        // are accepted as long as they are finite.
        request.method = PhaseMethod::given;
        request.phases = finite_values(phases, "phases", count, false);
    }

    // Declared outside the body so that the results outlive it and can be turned into Python
    // objects once the GIL is held again.
    TestSignal made;
    json document;
    run_interruptibly([&](const StopCheck& stop) {
        // Interrupted, the call raises and nothing was made.
        request.stop = stop;
        made = make_test_signal(request);
        // The report reads made, so it is written before samples and phases are moved out below,
        // and only when there is a finished signal to describe.
        if (!made.problem && !made.interrupted) document = signal_report_json(arguments.plan, request, made, &files);
    });
    // Raised before any part of made is used, as a problem means there is no signal to return.
    if (made.problem) throw py::value_error(about(keyword_of(made.problem->field)) + made.problem->text);
    py::dict result;
    // The array takes over the vector's storage, so made.samples must not be read after this; the
    // same goes for phases on the next line.
    result["samples"] = numpy_array(std::move(made.samples));
    result["phases"] = numpy_array(std::move(made.phases));
    py::list bins;
    for (uint32_t bin : made.tones.bins) bins.append(bin);
    result["bins"] = bins;
    // The report's fields join the same dict last, so a report field named samples, phases or bins
    // would replace the entry set above.
    for (const auto& [field, value] : python_value(document).cast<py::dict>()) result[field] = value;
    return std::move(result);
}

}  // namespace

void add_signal(py::module_& module) {
    module.def("signal", &signal, documented(signal_doc).c_str());
}
