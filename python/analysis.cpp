// analyze: the reading of a recorded test held in memory, as
// tonebins-plan analyze reads one from a file: the coherent average of its
// periods, the level of every tone and planned component, the noise floor
// and the spurs the plan did not predict.
#include <climits>
#include <cmath>

#include "audio/recording_analysis.h"
#include "calls.h"
#include "core/planner/fft_bins.h"
#include "core/planner/product_listing.h"
#include "docstrings.h"
#include "json_values.h"
#include "plan/analysis_report.h"
#include "plan/plan_input.h"
#include "plan_keywords.h"

using namespace pybind11::literals;

namespace {

const char* const analyze_doc = R"(analyze(samples, tones, points, rate, *, harmonics=5, odd_harmonics=0, start=2, im=3, mixing='all', three_tone=False, fold=False, guard=0, skip=None, max_rows=100000, title='')

The analysis of a recorded test of a tone set, one channel held in memory,
as tonebins-plan analyze reads a recording: its periods of points samples
after the skip averaged coherently, then one FFT, and for the plan's bins
what the device produced.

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
  points samples.
points: the FFT length, {points}.
rate: the sampling rate in Hz, finite and above 0.
harmonics, ..., guard: the plan, as for check; a bin within guard bins of
  a tone or planned component counts as occupied, outside the noise.
skip: samples dropped at the start, to let the device settle, 0 to {skip_max};
  None for one period.
max_rows: list at most this many components, 1 to {rows_max}.
title: the result's title.

Returns a dict with the fields of `tonebins-plan analyze --format json` for
one channel: schema_version, title, settings, recording (file None,
rate_hz, channels 1, frames, format: the array's type), periods,
skip_frames, tail_frames, damaged (None), components_left_out, channel,
tones (name, index, bin, frequency_hz, level_dbfs, phase_degrees),
mean_tone_dbfs, components (as products', with level_dbfs, level_dbc,
shares_tone_bin, at_dc, sharing_bin), orders, noise_floor_dbfs,
noise_p95_dbfs, noise_band_dbfs, noise_bins, unexpected (bin,
frequency_hz, level_dbfs, threshold_dbfs), spur_bins_tested and
expected_false_alarms; levels in dBFS of a sine's peak, None where a
level is minus infinity or not defined.  And three NumPy float64 arrays:
average (the averaged period, points samples), spectrum_dbfs (the level of
every bin from 0 to points / 2) and frequencies_hz (their centres).
The GIL is released while the library reads the samples, which must not
change meanwhile.)";

// One channel of samples as the averaging reads it: doubles or floats in
// place, or a converted copy that this holds.
struct Samples {
    py::object converted;
    py::buffer_info buffer;
    const double* doubles = nullptr;  // one of these two
    const float* floats = nullptr;
    size_t frames = 0;
    size_t stride = 0;  // in samples
    std::string format;
};

// Whether a buffer's format names the native double, or the native float.
bool native(const std::string& format, char type) {
    return format == std::string(1, type) || format == std::string("@") + type || format == std::string("=") + type;
}

bool read_in_place(Samples& samples, py::handle value) {
    if (!PyObject_CheckBuffer(value.ptr())) return false;
    py::buffer_info buffer;
    try {
        buffer = py::reinterpret_borrow<py::buffer>(value).request();
    } catch (py::error_already_set&) {
        return false;  // a buffer without strides or a format: NumPy reads it, if anything does
    }
    const bool doubles = buffer.itemsize == sizeof(double) && native(buffer.format, 'd');
    const bool floats = buffer.itemsize == sizeof(float) && native(buffer.format, 'f');
    if (buffer.ndim != 1 || !(doubles || floats)) return false;
    const py::ssize_t step = buffer.strides[0];
    if (buffer.shape[0] > 1 && (step <= 0 || step % buffer.itemsize != 0)) return false;
    if (doubles)
        samples.doubles = static_cast<const double*>(buffer.ptr);
    else
        samples.floats = static_cast<const float*>(buffer.ptr);
    samples.frames = static_cast<size_t>(buffer.shape[0]);
    samples.stride = buffer.shape[0] > 1 ? static_cast<size_t>(step / buffer.itemsize) : 1;
    samples.format = std::string(doubles ? "float64" : "float32") + ", read in place";
    samples.buffer = std::move(buffer);
    return true;
}

Samples samples_of(py::handle value) {
    Samples samples;
    if (read_in_place(samples, value)) return samples;
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw py::type_error(about("samples") + "must be an array of samples, not " +
                             std::string(Py_TYPE(value.ptr())->tp_name));
    const py::object numpy = py::module_::import("numpy");
    py::array array;
    try {
        array = numpy.attr("asarray")(value);
    } catch (py::error_already_set& e) {
        throw py::type_error(about("samples") + "cannot be read as an array: " + e.what());
    }
    const std::string type = py::str(array.dtype());
    const char kind = array.dtype().kind();
    if (kind == 'i' || kind == 'u' || kind == 'b')
        throw py::type_error(about("samples") + type +
                             " samples have no full scale: give floating-point samples, full scale 1.0 (16-bit "
                             "ones divided by 32768)");
    if (kind != 'f') throw py::type_error(about("samples") + "must be real floating-point samples, not " + type);
    if (array.ndim() != 1)
        throw py::value_error(about("samples") + "must be one channel, a one-dimensional array, not an array of " +
                              std::to_string(array.ndim()) + " dimensions (a channel is a column: samples[:, c])");
    samples.converted = numpy.attr("ascontiguousarray")(array, "dtype"_a = numpy.attr("float64"));
    if (!read_in_place(samples, samples.converted))
        throw py::type_error(about("samples") + type + " samples cannot be read as doubles");
    samples.format = type + (type == "float64" ? ", copied" : ", converted to float64");
    return samples;
}

// The recording the samples stand for, as its messages name it.
RecordingInfo samples_info(double rate, const std::string& format) {
    RecordingInfo about;
    about.path = "samples";
    // A whole rate tells lengths in seconds; another tells them in frames.
    about.rate = rate == std::floor(rate) && rate <= INT_MAX ? static_cast<int>(rate) : 0;
    about.format = format;
    return about;
}

py::object analyze(const py::object& samples_value, const py::object& tones, const py::object& points_value,
                   const py::object& rate_value, const py::kwargs& kwargs) {
    std::vector<const char*> known = plan_keywords({"skip", "max_rows", "title"});
    known.erase(known.begin(), known.begin() + 2);  // rate and points come first, by place
    const Keywords k("analyze", kwargs, known);
    PlanArguments arguments = plan_arguments(k, PlanCommand::analyze);
    PlanSettings& plan = arguments.plan;
    const uint64_t points = points_keyword(points_value, "points");
    plan.points = static_cast<uint32_t>(points);
    const double rate = finite_positive(rate_value, "rate");
    plan.run.sample_rate = rate;
    const std::string title = title_keyword(k);
    const std::vector<long double> planned = planned_tones(tones, plan);
    const Spectrum spectrum(plan);
    for (size_t i = 0; i < planned.size(); ++i) {
        const std::string problem = off_centre_text(i, planned[i], spectrum);
        if (!problem.empty()) throw py::value_error(about("tones") + problem);
    }
    AnalysisSettings settings;
    settings.average.points = points;
    settings.average.channel = 1;
    settings.average.skip_frames =
        k["skip"].is_none() ? static_cast<int64_t>(points)
                            : static_cast<int64_t>(whole_number(k["skip"], "skip", 0, skip_frames_max));
    settings.guard = plan.guard;
    ProductFilter filter;
    if (!k["max_rows"].is_none())
        filter.max_rows = static_cast<size_t>(whole_number(k["max_rows"], "max_rows", 1, rows_max));
    const Samples samples = samples_of(samples_value);

    ProductListing listing;
    RecordingAnalysis analysis;
    json document;
    std::vector<double> levels;
    {
        py::gil_scoped_release unlocked;
        listing = list_products(plan, planned, filter);
        if (listing.problem == ComponentProblem::none) {
            for (const OccupiedBin& bin : listing.occupied) settings.occupied.push_back(bin.bin);
            const RecordingInfo about = samples_info(rate, samples.format);
            analysis = samples.doubles != nullptr
                           ? analyze_samples(samples.doubles, samples.frames, samples.stride, about, rate, settings)
                           : analyze_samples(samples.floats, samples.frames, samples.stride, about, rate, settings);
        }
        if (listing.problem == ComponentProblem::none && analysis.error.empty()) {
            const AnalysisReport report = build_analysis_report(plan, planned, listing, analysis);
            document = analysis_report_json(title, plan, report);
            const MeasuredSpectrum& measured = analysis.channels.front().spectrum;
            for (size_t b = 0; b <= points / 2; ++b) levels.push_back(measured.level_dbfs(static_cast<int64_t>(b)));
        }
    }
    refuse_census(listing.problem, arguments, planned);
    if (!analysis.error.empty()) throw py::value_error(analysis.error);
    // No file: the array's rate as given, whole or not.
    document["recording"]["file"] = nullptr;
    document["recording"]["rate_hz"] = rate;
    py::dict result = python_value(document).cast<py::dict>();
    std::vector<double> centres;
    for (size_t b = 0; b <= points / 2; ++b) centres.push_back(static_cast<double>(spectrum.centre(static_cast<int64_t>(b))));
    result["average"] = numpy_array(std::move(analysis.average.periods.front()));
    result["spectrum_dbfs"] = numpy_array(std::move(levels));
    result["frequencies_hz"] = numpy_array(std::move(centres));
    return std::move(result);
}

}  // namespace

void add_analysis(py::module_& module) {
    module.def("analyze", &analyze, documented(analyze_doc).c_str(), py::arg("samples"), py::arg("tones"), py::arg("points"),
               py::arg("rate"));
}
