// search: tones placed on bin centres near their targets, with no
// component on any tone.  The request and the result are wrapped here
// alone, field by field, so that a field the library's request gains is
// one keyword more in this file.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "calls.h"
#include "core/converter/run_options.h"
#include "core/planner/tone_search.h"
#include "docstrings.h"
#include "interruptible.h"
#include "json_values.h"
#include "plan/plan_input.h"
#include "plan/report.h"
#include "plan/tone_files.h"
#include "plan_keywords.h"

namespace {

// The function is bound with *args and **kwargs, so pybind11 cannot show its keywords; the first
// line of this text does that for help(). It is kept by hand in step with search_signature and
// with what search_request reads.
const char* const search_doc = R"(search(*, rate=48000.0, points=16384, harmonics=5, odd_harmonics=0, start=2, im=3, mixing='all', three_tone=False, fold=False, guard=0, tones=31, low=20.0, high=20000.0, targets=None, max_deviation=None, seed=1, time_limit=10.0, odd_bins=False, unordered=False, keep_best=False, threads=None)

Tones on bin centres near their targets with no component on any tone, as
tonebins-plan search places them: the set whose largest deviation from its
targets is smallest, or, when no clean set is found within the bounds,
the one with the fewest hits.

The plan's keywords: as for check; im goes up to {search_pairs_im_order_max}, with mixing='all' up
to {search_all_im_order_max}.
tones: how many, 1 to {targets_max}, at targets log-spaced from low to high (in Hz,
  finite, above 0, low below high, high at most the Nyquist frequency).
targets: the targets in Hz, a sequence of 1 to {targets_max} numbers each above 0
  and at most the Nyquist frequency, in place of tones, low and high.
max_deviation: a set farther than this percentage from its targets is no
  answer; None for no bound.
seed: breaks ties between equally near bins, 0 to 2**64 - 1.
time_limit: how long to search, in seconds, finite and above 0; the same
  request gives the same set unless the time cuts the search short.
odd_bins: every tone on an odd bin, so that the even-order products of
  tones on odd bins land on even bins.
unordered: the tones may leave the targets' order and span.
keep_best: when no set is found within max_deviation, the nearest clean
  set beyond it is given all the same (found stays False).
threads: how many threads search, from 1; 0 for every processor, None
  reads TONEBINS_THREADS as the command does.  A search that runs to its
  end gives the same set on any number of them.

Returns a dict with the fields of `tonebins-plan search --format json`:
schema_version, title, settings, found, clean, best_there_is,
largest_deviation_percent, tones (as check's, each with target_hz and
deviation_percent) and summary.  The GIL is released while it searches;
Ctrl-C stops it with KeyboardInterrupt.)";

// The request of the keywords, as the command makes it of its options.
SearchRequest search_request(const Keywords& k, PlanArguments& arguments) {
    // Filled by one of the two branches below, from the targets given or from tones, low and high,
    // and moved into the request once that is built.
    std::vector<double> targets_hz;
    const double nyquist = static_cast<double>(arguments.plan.run.sample_rate) / 2;
    // None counts as not given, so targets beside tones=None is accepted, while a value for any of
    // the three beside targets is refused.
    const bool band_given = !k["tones"].is_none() || !k["low"].is_none() || !k["high"].is_none();
    if (!k["targets"].is_none()) {
        if (band_given) throw py::value_error("targets replaces tones, low and high");
        const std::vector<long double> targets = frequencies(k["targets"], "targets");
        if (targets.empty()) throw py::value_error(about("targets") + no_targets_text);
        if (targets.size() > search_targets_max)
            throw py::value_error(about("targets") + "more than " + std::to_string(search_targets_max) +
                                  " targets, which is the most a search takes");
        // Each target is judged in long double, before it is narrowed to double, and the first one
        // with a problem ends the call.
        for (size_t i = 0; i < targets.size(); ++i) {
            const std::string problem = target_problem_text(i, targets[i], arguments.plan.run);
            if (!problem.empty()) throw py::value_error(about("targets") + problem);
            targets_hz.push_back(static_cast<double>(targets[i]));
        }
        arguments.targets = "targets";
    } else {
        // A keyword left out keeps the value already in arguments, so the checks on low and high
        // below run on the final pair, whether given or default.
        if (!k["tones"].is_none())
            arguments.tones = static_cast<int>(whole_number(k["tones"], "tones", 1, search_targets_max));
        if (!k["low"].is_none()) arguments.low = finite_positive(k["low"], "low");
        if (!k["high"].is_none()) arguments.high = finite_positive(k["high"], "high");
        // The test is strict: with the documented default high of 20000, low=20000 alone is
        // refused.
        if (!(arguments.low < arguments.high)) throw py::value_error("low must be below high");
        // This applies to a default as well: at a rate of 32000 the Nyquist frequency is 16000, so
        // the documented high of 20000 is refused until the caller lowers it. A high equal to the
        // Nyquist frequency passes.
        if (arguments.high > nyquist) {
            char text[128];
            std::snprintf(text, sizeof text, "high %g lies beyond the Nyquist frequency, %g Hz", arguments.high,
                          nyquist);
            throw py::value_error(text);
        }
        targets_hz = log_spaced_targets(arguments.tones, arguments.low, arguments.high);
    }
    // finite_positive refuses both 0 and infinity, so a caller who wants no bound passes None or
    // leaves the keyword out.
    if (!k["max_deviation"].is_none()) arguments.max_deviation = finite_positive(k["max_deviation"], "max_deviation");
    if (!k["seed"].is_none()) arguments.seed = whole_number(k["seed"], "seed", 0, UINT64_MAX);
    if (!k["time_limit"].is_none()) arguments.time_limit = finite_positive(k["time_limit"], "time_limit");
    if (!k["odd_bins"].is_none()) arguments.odd_bins = truth(k["odd_bins"], "odd_bins");
    if (!k["unordered"].is_none()) arguments.unordered = truth(k["unordered"], "unordered");
    if (!k["keep_best"].is_none()) arguments.keep_best = truth(k["keep_best"], "keep_best");
    // The request is derived from arguments, so the overrides above must come first. The targets
    // and the thread count are then set on the request itself.
    SearchRequest request = search_request_of(arguments);
    request.targets = std::move(targets_hz);
    // An explicit 0 is a value and wins over the environment; only None reads the variable. When
    // it is unset, getenv's null pointer goes to threads_named as it is.
    request.threads = k["threads"].is_none()
                          ? threads_named(std::getenv("TONEBINS_THREADS"))
                          : static_cast<unsigned>(whole_number(k["threads"], "threads", 0, 4096));
    return request;
}

// No names are listed for arguments by place, which makes each argument keyword-only. The object
// is built on the first call and kept, so the reference stays valid for the Keywords that use it.
const Signature& search_signature() {
    static const Signature signature{"search",
                                     {},
                                     0,
                                     plan_keywords({"tones", "low", "high", "targets", "max_deviation", "seed",
                                                    "time_limit", "odd_bins", "unordered", "keep_best", "threads"})};
    return signature;
}

// Arguments are read and checked first, while Python objects may be touched; the search then runs
// on C++ data alone, and its report becomes a Python value last. A refused argument therefore
// raises before any searching starts.
py::object search(const py::args& args, const py::kwargs& kwargs) {
    const Keywords k(search_signature(), args, kwargs);
    PlanArguments arguments = plan_arguments(k, PlanCommand::search, GivenPlan{});
    SearchRequest request = search_request(k, arguments);
    json document;
    // The GIL is released while this body runs, so it must not touch Python objects. It works on
    // locals captured by reference, and sets request.stop here because the stop check is handed
    // over only now.
    run_interruptibly([&](const StopCheck& stop) {
        request.stop = stop;
        const SearchResult result = search_tones(request);
        // Interrupted: the call raises, and the result is no set.
        if (!result.interrupted)
            document = search_report_json(search_title(arguments, request.targets.size()), arguments.plan, result);
    });
    // This creates Python objects, so it has to stay outside the body above.
    return python_value(document);
}

}  // namespace

void add_search(py::module_& module) { module.def("search", &search, documented(search_doc).c_str()); }
