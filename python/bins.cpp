// bins: the tables and totals of a tonebins run, from the library that the
// command runs.
#include <cstdlib>

#include "calls.h"
#include "core/converter/generator.h"
#include "core/converter/run_options.h"
#include "docstrings.h"
#include "values.h"

namespace {

// Limits stand as names in braces, such as {order_max}, and the text passes through documented()
// when add_bins registers the function.
const char* const bins_doc = R"(bins(tones, rate=48000.0, fundamentals=False, harmonics=5, odd_harmonics=0, start=2, im=3, threads=None)

Which bins of a 16384-point spectrum receive the tones, their harmonics and
their IM products: exactly what the tonebins command counts and writes to
its .dad table for the same tones and options.

tones: the frequencies in Hz, a sequence or a one-dimensional NumPy array
  of real numbers (or the tones of a result, each with its frequency_hz),
  taken as tonebins takes a .daf file's: any number of
  them, of any value (NaN, infinite, negative or beyond the spectrum, where
  the arithmetic puts them; the command stops at {daf_tones_max}, which a .daf holds).
rate: the sampling rate in Hz, above 0 (infinity is taken, as /R1e5000 is).
fundamentals: bin the tones themselves (/F).
harmonics: harmonics up to this order, 0 for none (/D).
odd_harmonics: only odd harmonics up to this order, in place of the
  harmonics (/O).
start: the first harmonic, from {start_min} (/S).
im: IM products m*F1 +- n*F2 of every pair up to the order m + n, 0 for
  none (/I).  Orders are whole numbers from 0 to {order_max} (start from {start_min});
  beyond, ValueError: the command takes them modulo 65536.
threads: how many threads count the IM products, from 1; 0 or None for
  every processor.  None reads TONEBINS_THREADS as the command does.  The
  counts never depend on it, nor on TONEBINS_LANES, which is read too.

Returns a dict:
  rate_hz, bin_width_hz: the rate, and rate / 16384;
  harmonic_counts, im_counts: NumPy int64 arrays of 8192 counts, bin b
    centred on b * bin_width_hz: the fundamentals and harmonics, and the IM
    products, in each bin (bin 0 counts too, though no table shows it);
  totals: a dict of harmonic_bins, harmonic_components, im_bins,
    im_components, total_bins and total_components, as tonebins prints them
    (over bins 1 to 8191; a bin holding both kinds counts in both).

The GIL is released while the library counts.)";

// Only None consults TONEBINS_THREADS. An explicit 0 is handed on as 0 and so overrides the
// environment.
unsigned thread_count(const py::object& threads) {
    if (threads.is_none()) return threads_named(std::getenv("TONEBINS_THREADS"));
    return static_cast<unsigned>(whole_number(threads, "threads", 0, 4096));
}

// An unset variable and a name that lanes_named does not know both end as Lanes::best, so a
// misspelt value raises no error.
Lanes lanes_choice() {
    const char* text = std::getenv("TONEBINS_LANES");
    return text != nullptr ? lanes_named(text).value_or(Lanes::best) : Lanes::best;
}

// Only tones is required, and the keyword-only list is empty since all eight names may come by
// place. Reordering them would change the meaning of calls such as bins(tones, 48000.0, True).
const Signature& bins_signature() {
    // Every setting may also come by place, in this order.
    static const Signature signature{
        "bins", {"tones", "rate", "fundamentals", "harmonics", "odd_harmonics", "start", "im", "threads"}, 1, {}};
    return signature;
}

// Reads every Python argument into C++ values first, counts without the GIL, then builds the dict
// with the GIL held again.
py::dict bins(const py::args& args, const py::kwargs& kwargs) {
    const Keywords k(bins_signature(), args, kwargs);
    Settings settings;
    if (!k["rate"].is_none()) {
        // As tonebins takes /R: any value above 0, infinity too.
        const double rate = real_number(k["rate"], "rate");
        // Written as !(rate > 0) so that NaN is refused too: rate <= 0 would be false for it.
        // Infinity passes.
        if (!(rate > 0)) throw py::value_error(about("rate") + "must be greater than zero, not " + shown(k["rate"]));
        settings.sample_rate = rate;
    }
    if (!k["fundamentals"].is_none()) settings.do_fundamentals = truth(k["fundamentals"], "fundamentals");
    settings.harmonic_order = order_keyword(k, "harmonics", settings.harmonic_order);
    settings.odd_harmonic_order = order_keyword(k, "odd_harmonics", settings.odd_harmonic_order);
    // The only order given a lower limit of its own, start_harmonic_min.
    settings.start_harmonic = order_keyword(k, "start", settings.start_harmonic, start_harmonic_min);
    settings.im_order = order_keyword(k, "im", settings.im_order);
    const std::vector<long double> frequencies_hz = frequencies(k["tones"], "tones", true);
    const RunOptions options{thread_count(k["threads"]), lanes_choice()};

    BinResult result;
    {
        // Lets other Python threads run during the count, so nothing in this block may touch a
        // Python object. The GIL is taken back at the closing brace, also when generate_components
        // throws, and that is why result is declared outside.
        py::gil_scoped_release unlocked;
        result = generate_components(settings, frequencies_hz, nullptr, options);
    }
    const BinTotals& t = result.totals;
    py::dict totals;
    totals["harmonic_bins"] = t.harmonic_bins;
    totals["harmonic_components"] = t.harmonic_components;
    totals["im_bins"] = t.im_bins;
    totals["im_components"] = t.im_components;
    // A plain sum, so a bin that holds both kinds counts twice: 10 harmonic bins and 20 IM bins
    // with 5 in common give 30, not 25.
    totals["total_bins"] = t.harmonic_bins + t.im_bins;
    totals["total_components"] = t.harmonic_components + t.im_components;
    py::dict tables;
    tables["rate_hz"] = static_cast<double>(settings.sample_rate);
    tables["bin_width_hz"] = static_cast<double>(result.bin_width);
    // The counts are moved out of result, which must not be read for them afterwards.
    tables["harmonic_counts"] = numpy_array(std::move(result.harmonic_counts));
    tables["im_counts"] = numpy_array(std::move(result.im_counts));
    tables["totals"] = totals;
    return tables;
}

}  // namespace

// The function is registered as taking (*args, **kwargs); names, places and defaults are settled
// inside bins.
void add_bins(py::module_& module) { module.def("bins", &bins, documented(bins_doc).c_str()); }
