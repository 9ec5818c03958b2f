// analyze: the reading of a recorded test held in memory, as
// tonebins-plan analyze reads one from a file: the coherent average of its
// periods, the level of every tone and planned component, the noise floor
// and the spurs the plan did not predict.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/converter/run_options.h"
#include "audio/plan_analysis.h"
#include "calls.h"
#include "core/planner/fft_bins.h"
#include "docstrings.h"
#include "interruptible.h"
#include "json_values.h"
#include "plan/analysis_report.h"
#include "plan/plan_input.h"
#include "plan_keywords.h"

using namespace pybind11::literals;

namespace {

// Two signature lines head the text because the call has two forms: bare frequencies, where points
// and rate are required, and a plan, whose settings replace the keywords left out. Limits such as
// {rows_max} stand as names in braces, and add_analysis passes the text through documented()
// before pybind11 receives it.
const char* const analyze_doc = R"(analyze(samples, tones, points, rate, *, harmonics=5, odd_harmonics=0, start=2, im=3, mixing='all', three_tone=False, fold=False, guard=0, skip=None, end=None, periods=None, clock='follow', recording_rate=None, max_rows=None, title='', stimulus=None, reference=None, realizations=None)
analyze(samples, tones, points=None, rate=None, *, harmonics=None, odd_harmonics=None, start=None, im=None, mixing=None, three_tone=None, fold=None, guard=None, skip=None, end=None, periods=None, clock='follow', recording_rate=None, max_rows=None, title=None, stimulus=None, reference=None, realizations=None)

The analysis of a recorded test of a tone set, one channel held in memory,
as tonebins-plan analyze reads a recording: the test found in the samples,
their clock followed, the periods that agree averaged, and for the plan's
bins what the device produced, with the noise apart from the distortion.

samples: one channel, full scale 1.0: a one-dimensional array, or any
  object NumPy reads as one (ValueError for another number of dimensions;
  a channel of a recording of several is a column, samples[:, c]).  A
  float64 array, or any buffer of doubles, with a positive stride (a
  column of a C-ordered array too) is read in place, without a copy, and
  so are float32 ones (each widened exactly, as a float file's samples
  are read); other floating-point arrays (float16, longdouble, reversed
  or broadcast views) are converted to float64 first.  Integer, bool,
  complex and other samples are refused with TypeError: integers have no
  full scale here (divide 16-bit samples by 32768).  Any length that holds
  the skip and one period; whole periods are averaged, the tail is left
  out and counted.
tones: the plan's tones in Hz, checked as for check, and each exactly on
  its bin centre (bin * rate / points), so that the signal repeats every
  points samples.  Or the plan itself, as for check: what read_daf,
  search or signal gave, whose settings stand in for the keywords not
  given.
points: the FFT length, {points}; required of bare frequencies.
rate: the sampling rate in Hz, finite and above 0, at which the samples
  were taken; required of bare frequencies.
harmonics, ..., guard: the plan, as for check; a bin within guard bins of
  a tone or planned component counts as occupied, outside the noise.
skip: nothing before this many seconds is analysed, as the command's
  --skip, a lower bound (the test found may start later): a finite number
  of 0 or more, rounded to the nearest sample (at most {skip_max} samples);
  None for one period.
end: nothing after this many seconds is analysed (--end); None for all.
periods: lay at most this many periods from the test's start (--periods),
  2 and up; None for every one.
clock: 'follow' resamples the samples onto the plan's clock when their
  difference would show; 'as-recorded' never (--clock).
recording_rate: the samples' own rate in Hz, when it is not rate: they are
  resampled to rate (a finite number above 0; None for rate).
max_rows: list the strongest this many components, strongest first, 0 to
  {rows_max}; None for every one, in order of frequency.
title: the result's title; None for the plan's, or ''.
stimulus: the stimulus the samples are the device's output of, read as
  samples are (a whole number of periods: signal's samples, or a file's),
  to measure the response at each tone against; None for none.
reference: or the stimulus as recorded beside the samples (a loop-back),
  as many samples; None for none.
realizations: further realisations of the plan's random phases, each a
  pair (samples, stimulus), or (samples, reference) with reference; the
  result then holds the best linear approximation.

Returns a dict with the fields of `tonebins-plan analyze --format json` for
one channel: schema_version, title, settings, recording (file None,
rate_hz, channels 1, frames, format: the array's type), periods,
skip_frames, tail_frames, test (start_s, end_s, periods, dropped), clock
(ratio_ppm, ratio_error_ppm, corrected, recording_rate_hz), notes, damaged
(None), components_left_out, channel, checks (peak_dbfs, clipped_samples,
dc_dbfs, tone_power_share), tones (name, index, bin, frequency_hz,
level_dbfs, phase_degrees),
mean_tone_dbfs, components (as products', with level_dbfs, level_dbc,
shares_tone_bin, at_dc, sharing_bin), components_order, orders (order,
level_db, bins, noise_db, less_noise_db, at_noise, shared_bins, shared_orders,
shared_with_higher, higher_harmonic_orders, higher_im_orders),
order_sharing, noise_floor_dbfs, noise_p95_dbfs, noise_band_dbfs,
noise_bins, noise (floor_dbfs, p95_dbfs, band_dbfs, per_period_floor_dbfs,
bins), residual (floor_dbfs, band_dbfs, significant_bins, threshold,
false_alarm, expected_false_alarms), snr_db, free_bins_hold, unexpected
(bin, frequency_hz, level_dbfs, threshold_dbfs, aliased_from),
spur_bins_tested, expected_false_alarms, response_against, response (tone,
name, frequency_hz, gain_db, phase_degrees, phase_less_delay_degrees),
delay_samples, delay_s, polarity, figures (name, value_percent, value_db,
definition), realizations and best_linear_approximation; levels in dBFS of
a sine's peak, None where a level is minus infinity or not defined.  And
four NumPy float64 arrays: average (the averaged period, points samples),
spectrum_dbfs (the level of every bin from 0 to points / 2),
frequencies_hz (their centres) and noise_power (the noise left in the
average at each of those bins, a power in the sine-peak convention); and
component_arrays, the components' fields as NumPy arrays, one value a
component in the order of components: frequency_hz, level_dbfs and
level_dbc (float64; NaN where the component shares a tone's bin, minus
infinity for an empty bin), bin and order (int64).
The GIL is released while the library reads the samples, which must not
change meanwhile; Ctrl-C stops the call with KeyboardInterrupt.)";

// One channel of samples as the averaging reads it: doubles or floats in
// place, or a converted copy that this holds.
struct Samples {
    // The float64 array made when the caller's object could not be read in place. It stays empty
    // otherwise, since the view in buffer then belongs to the caller's own object.
    py::object converted;
    // The open view on the memory that doubles or floats points into. Its destructor releases the
    // view, so the pointers are good only while this Samples, or the one it was moved to, lives.
    // buffer_info cannot be copied, so a Samples can only be moved.
    py::buffer_info buffer;
    const double* doubles = nullptr;  // one of these two
    const float* floats = nullptr;
    size_t frames = 0;
    // Counted in elements, not bytes: one column of a C-ordered float64 array with two channels
    // has a byte stride of 16, which gives 16 / 8 = 2 here.
    size_t stride = 0;  // in samples
    std::string format;
};

// Whether a buffer's format names the native double, or the native float.
bool native(const std::string& format, char type) {
    // Accepts "d", "@d" and "=d" for a double. A format with an explicit byte order, such as ">d",
    // does not match, so swapped bytes are never read in place and the samples go through NumPy's
    // conversion instead.
    return format == std::string(1, type) || format == std::string("@") + type || format == std::string("=") + type;
}

// Returns false without touching samples, because the fields are set only after the last check.
// samples_of relies on this when it goes on to convert the same value, and calls this again on the
// converted array.
bool read_in_place(Samples& samples, py::handle value) {
    if (!PyObject_CheckBuffer(value.ptr())) return false;
    py::buffer_info buffer;
    try {
        buffer = py::reinterpret_borrow<py::buffer>(value).request();
    } catch (py::error_already_set&) {
        return false;  // a buffer without strides or a format: NumPy reads it, if anything does
    }
    // The item size is checked along with the format letter, since the pointer is later cast
    // straight to double or float.
    const bool doubles = buffer.itemsize == sizeof(double) && native(buffer.format, 'd');
    const bool floats = buffer.itemsize == sizeof(float) && native(buffer.format, 'f');
    if (buffer.ndim != 1 || !(doubles || floats)) return false;
    const py::ssize_t step = buffer.strides[0];
    // A zero stride (a broadcast view), a negative one (a reversed view) or one that is no
    // multiple of the item size cannot be walked as a positive count of elements. With one element
    // or none the stride is never used to step, so it is not checked and line up as 1 below.
    if (buffer.shape[0] > 1 && (step <= 0 || step % buffer.itemsize != 0)) return false;
    if (doubles)
        samples.doubles = static_cast<const double*>(buffer.ptr);
    else
        samples.floats = static_cast<const float*>(buffer.ptr);
    samples.frames = static_cast<size_t>(buffer.shape[0]);
    samples.stride = buffer.shape[0] > 1 ? static_cast<size_t>(step / buffer.itemsize) : 1;
    samples.format = std::string(doubles ? "float64" : "float32") + ", read in place";
    // Moved in last, after shape, strides and ptr have been read from the local view. The move
    // keeps the view open, so the pointer taken above stays good.
    samples.buffer = std::move(buffer);
    return true;
}

// Tries the caller's memory first and turns to NumPy only when that fails. The checks then go from
// type to shape, so a two-dimensional integer array is refused for its integers. name is the
// argument the messages blame, such as "stimulus" or "realizations[0] samples".
Samples samples_of(py::handle value, const char* name = "samples") {
    Samples samples;
    if (read_in_place(samples, value)) return samples;
    // Text and bytes are refused before NumPy sees them, so the message names the Python type that
    // was passed and not an array type NumPy would make of it.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw py::type_error(about(name) + "must be an array of samples, not " +
                             std::string(Py_TYPE(value.ptr())->tp_name));
    const py::object numpy = py::module_::import("numpy");
    py::array array;
    try {
        // Takes lists and other array-like objects too: a list of Python floats becomes a float64
        // array, while a list of ints becomes an integer one and is refused below.
        array = numpy.attr("asarray")(value);
    } catch (py::error_already_set& e) {
        throw py::type_error(about(name) + "cannot be read as an array: " + e.what());
    }
    const std::string type = py::str(array.dtype());
    const char kind = array.dtype().kind();
    if (kind == 'i' || kind == 'u' || kind == 'b')
        throw py::type_error(about(name) + type +
                             " samples have no full scale: give floating-point samples, full scale 1.0 (16-bit "
                             "ones divided by 32768)");
    if (kind != 'f') throw py::type_error(about(name) + "must be real floating-point samples, not " + type);
    if (array.ndim() != 1)
        throw py::value_error(about(name) + "must be one channel, a one-dimensional array, not an array of " +
                              std::to_string(array.ndim()) + " dimensions (a channel is a column: samples[:, c])");
    // The result is contiguous and float64, which is what read_in_place accepts. A reversed
    // float64 view is copied into order here, and a float16 array is widened.
    samples.converted = numpy.attr("ascontiguousarray")(array, "dtype"_a = numpy.attr("float64"));
    if (!read_in_place(samples, samples.converted))
        throw py::type_error(about(name) + type + " samples cannot be read as doubles");
    // Replaces the "read in place" text that the second read_in_place call has just set, so that
    // the result reports the caller's own type: "float16, converted to float64", or "float64,
    // copied".
    samples.format = type + (type == "float64" ? ", copied" : ", converted to float64");
    return samples;
}

// Hands over the bare pointers, so the Samples must outlive every use of what is returned. A rate
// of 0 stands for no recording rate given.
SamplesInMemory in_memory(const Samples& samples, const std::string& name, double rate = 0) {
    return SamplesInMemory{samples.doubles, samples.floats, samples.frames, samples.stride, name, samples.format, rate};
}

// The components' fields that a NumPy user computes with, one array each,
// in the order of the result's components: NaN where a component has no
// level of its own (it shares a tone's bin), minus infinity for an empty
// bin, where the dicts hold None.
py::dict component_arrays(const ChannelReport& channel) {
    // Filled side by side in one pass, so index i means the same component in all five arrays.
    std::vector<double> frequency, level, dbc;
    std::vector<int64_t> bin, order;
    for (const MeasuredComponent& c : channel.components) {
        // The sign is dropped: a component whose value is -5000 is listed at 5000 Hz.
        frequency.push_back(static_cast<double>(std::fabs(c.component.value)));
        bin.push_back(c.component.bin);
        order.push_back(static_cast<int64_t>(c.component.order));
        level.push_back(c.level_dbfs);
        dbc.push_back(c.level_dbc);
    }
    py::dict arrays;
    arrays["frequency_hz"] = numpy_array(std::move(frequency));
    arrays["bin"] = numpy_array(std::move(bin));
    arrays["order"] = numpy_array(std::move(order));
    arrays["level_dbfs"] = numpy_array(std::move(level));
    arrays["level_dbc"] = numpy_array(std::move(dbc));
    return arrays;
}

// The samples and the tones come first, then the FFT length and the rate,
// by place or by keyword, which bare frequencies require and a plan
// gives; the rest by keyword.
const Signature& analyze_signature(bool bare) {
    // Both signatures are built once, on the first call. planned copies its names from bare_tones
    // and must come after it; the two differ only in how many places are required, 4 against 2,
    // which makes points and rate optional with a plan.
    static const Signature bare_tones{
        "analyze", {"samples", "tones", "points", "rate"}, 4,
        plan_keywords({"skip", "end", "periods", "clock", "recording_rate", "max_rows", "title", "stimulus",
                       "reference", "realizations"},
                      false)};
    static const Signature planned{"analyze", bare_tones.positional, 2, bare_tones.keywords};
    return bare ? bare_tones : planned;
}

// Works in three stages: all arguments are checked and turned into a request while the GIL is
// held, the library runs inside run_interruptibly, and the report is then either raised as an
// exception or turned into Python objects. Anything that touches Python belongs in the first or
// last stage.
py::object analyze(const py::args& args, const py::kwargs& kwargs) {
    // The signature has to be chosen before binding, because what tones holds decides whether
    // points and rate are required. tones has place 1, after samples at place 0.
    const Keywords k(analyze_signature(bare_tones_given(args, kwargs, 1)), args, kwargs);
    const GivenPlan given = given_plan(k["tones"]);
    // Keywords counts an argument passed as None as given, so points=None gets past its check for
    // missing arguments. Bare frequencies have no plan to supply the value, and the None is
    // refused here.
    if (!given.record) refuse_none(k, {"points", "rate"});
    PlanArguments arguments = plan_arguments(k, PlanCommand::analyze, given);
    const PlanSettings& plan = arguments.plan;
    const size_t points = plan.points;
    const std::string title = plan_title(k, given);
    AnalyzeRequest request;
    request.plan = plan;
    request.tones = planned_tones(given.tones, plan);
    // None leaves the request's own default in force, here and for the settings that follow.
    if (!k["skip"].is_none()) {
        const double skip = real_number(k["skip"], "skip");
        // isfinite turns away NaN as well as infinity; NaN would pass the test skip < 0 alone,
        // since comparisons with it are false.
        if (!std::isfinite(skip) || skip < 0)
            throw py::value_error(about("skip") + "must be a finite number of seconds, 0 or more, not " +
                                  shown(k["skip"]));
        request.skip_seconds = skip;
    }
    if (!k["end"].is_none()) {
        const double end = real_number(k["end"], "end");
        if (!std::isfinite(end) || end < 0)
            throw py::value_error(about("end") + "must be a finite number of seconds, 0 or more, not " +
                                  shown(k["end"]));
        request.end_seconds = end;
    }
    if (!k["periods"].is_none())
        request.max_periods = static_cast<int64_t>(whole_number(k["periods"], "periods", 2, int64_t{1} << 40));
    if (!k["clock"].is_none()) {
        const std::string clock = text(k["clock"], "clock");
        if (clock != "follow" && clock != "as-recorded")
            throw py::value_error(about("clock") + "must be 'follow' or 'as-recorded', not " + shown(k["clock"]));
        request.clock = clock == "follow" ? ClockMode::follow : ClockMode::as_recorded;
    }
    // Stays 0 when the keyword is absent. An explicit rate must be above 0, so the two cases
    // cannot be confused.
    double recording_rate = 0;
    if (!k["recording_rate"].is_none()) recording_rate = finite_positive(k["recording_rate"], "recording_rate");
    // There is no threads keyword in this call; the environment is the one place the count is
    // taken from.
    request.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    if (!k["max_rows"].is_none())
        request.max_rows = static_cast<size_t>(whole_number(k["max_rows"], "max_rows", 0, rows_max));
    // Read after the settings above, so a bad setting is reported before a long recording is
    // converted. It is a local of the whole function because request.samples points into it until
    // the analysis has ended.
    const Samples samples = samples_of(k["samples"]);
    request.samples = in_memory(samples, "samples", recording_rate);
    // Every array is held here while the library reads it.
    std::vector<std::unique_ptr<Samples>> held;
    // Stores the array in held and returns the view that goes into the request. Calling in_memory
    // on a temporary Samples instead would leave pointers to memory whose view had been released.
    const auto hold = [&](py::handle value, const std::string& name) {
        held.push_back(std::make_unique<Samples>(samples_of(value, name.c_str())));
        return in_memory(*held.back(), name);
    };
    // Checked before either array is read, so no conversion is done for a call that will be
    // refused.
    if (!k["stimulus"].is_none() && !k["reference"].is_none())
        throw py::value_error(about("reference") + "the response is measured against stimulus or reference, not both");
    if (!k["stimulus"].is_none()) request.stimulus.samples = hold(k["stimulus"], "stimulus");
    if (!k["reference"].is_none()) request.reference = hold(k["reference"], "reference");
    // The reference was recorded beside the samples, so it shares their rate. It must be set
    // before the realisations are read, as they look at request.reference to tell what their
    // second arrays are.
    if (request.reference) request.reference->rate = recording_rate;
    if (!k["realizations"].is_none()) {
        size_t r = 1;
        for (py::handle pair : k["realizations"]) {
            ++r;
            // r starts at 1 and has already been raised, so the first pair gives 2 - 2 = 0 and the
            // label "realizations[0]", matching Python's indexing.
            const std::string place = "realizations[" + std::to_string(r - 2) + "]";
            // The cast converts as Python's tuple() does, so a list of two arrays is accepted as
            // well as a tuple. A value that is not iterable raises TypeError.
            const py::tuple two = py::reinterpret_borrow<py::object>(pair).cast<py::tuple>();
            if (two.size() != 2)
                throw py::value_error(about("realizations") + "each realisation is a pair (samples, stimulus)");
            Realization realization;
            realization.samples = hold(two[0], place + " samples");
            realization.samples->rate = recording_rate;
            // The pair does not say what its second array is: it is a reference when the call
            // itself has one, and a stimulus otherwise, even if the call gave no stimulus.
            if (!request.reference)
                realization.stimulus.samples = hold(two[1], place + " stimulus");
            else
                realization.reference = hold(two[1], place + " reference");
            request.realizations.push_back(std::move(realization));
        }
    }

    // Declared outside the lambda because they are filled inside it and read after it returns.
    AnalysisReport report;
    json document;
    std::vector<double> levels;
    // The lambda handles C++ values only: request, report, the JSON document and the vector of
    // levels. Keep Python objects out of it, as the GIL is released while the library works.
    run_interruptibly([&](const StopCheck& stop) {
        request.stop = stop;
        report = analyze_recorded_test(request);
        // Only these two faults leave no result to read. With another fault the report is still
        // written out, and the call returns a dict.
        if (report.fault != AnalysisFault::bad_input && report.fault != AnalysisFault::refused) {
            // Going through the JSON text gives the dict the fields that analysis_json_text
            // writes, with no second list of them to keep in step here.
            document = json::parse(analysis_json_text(title, plan, report));
            const MeasuredSpectrum& measured = report.channels.front().spectrum;
            // Both ends count: with 8 points the bins are 0 to 4, so 5 levels, the same number as
            // the centres computed below.
            for (size_t b = 0; b <= points / 2; ++b) levels.push_back(measured.level_dbfs(static_cast<int64_t>(b)));
        }
    });
    // The specific refusals come first, the census and then a tone off its bin centre, so that the
    // general report.error is raised only when neither applies. All of them must precede
    // channels.front(), which needs a channel to exist.
    refuse_census(report.census, arguments, request.tones);
    if (report.off_centre_tone) {
        const size_t tone = *report.off_centre_tone;
        throw py::value_error(about("tones") + off_centre_text(tone, request.tones[tone], Spectrum(plan)));
    }
    if (report.fault == AnalysisFault::bad_input || report.fault == AnalysisFault::refused)
        throw py::value_error(report.error);
    py::dict result = python_value(document).cast<py::dict>();
    // Not const, because average and noise_power are moved out of it below. Neither may be read
    // from the report after that.
    ChannelReport& channel = report.channels.front();
    const Spectrum spectrum(plan);
    std::vector<double> centres;
    for (size_t b = 0; b <= points / 2; ++b)
        centres.push_back(static_cast<double>(spectrum.centre(static_cast<int64_t>(b))));
    result["component_arrays"] = component_arrays(channel);
    result["average"] = numpy_array(std::move(channel.average));
    result["spectrum_dbfs"] = numpy_array(std::move(levels));
    result["frequencies_hz"] = numpy_array(std::move(centres));
    result["noise_power"] = numpy_array(std::move(channel.noise_power));
    // The return type is py::object, so the dict is moved into it.
    return std::move(result);
}

}  // namespace

// Binds analyze as a function of (*args, **kwargs), so argument errors come from Keywords. The
// string from documented() lasts until the statement ends, which is enough because pybind11 keeps
// its own copy of a docstring.
void add_analysis(py::module_& module) {
    module.def("analyze", &analyze, documented(analyze_doc).c_str());
}
