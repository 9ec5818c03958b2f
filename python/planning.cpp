// check and products, the planner's questions of a tone set, and read_daf,
// a tone set as the commands read it from a file.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "calls.h"
#include "core/planner/plan_limits.h"
#include "core/planner/product_listing.h"
#include "core/planner/tone_check.h"
#include "docstrings.h"
#include "json_values.h"
#include "plan/plan_input.h"
#include "plan/report.h"
#include "plan_keywords.h"
#include "platform/files.h"

namespace {

const char* const check_doc = R"(check(tones, *, rate=48000.0, points=16384, harmonics=5, odd_harmonics=0, start=2, im=3, mixing='all', three_tone=False, fold=False, guard=0, hits_shown=1000, title='')

Which components of a tone set land on its own tones, as tonebins-plan
check reports them.  A component hits a tone when its bin lies within
guard bins of the tone's bin; a tone within the guard of another hits it
too, as the component Fj of order 1.

tones: the frequencies in Hz, a sequence or a one-dimensional NumPy array
  of real numbers: 1 to {daf_tones_max}, as many as a .daf holds, each finite,
  above 0 Hz and in a bin of the spectrum other than bin 0 (ValueError in
  the command's words otherwise).
rate: the sampling rate in Hz, finite and above 0.
points: the FFT length, {points}.
harmonics, odd_harmonics, start, im: as for bins; start from {start_min}.  With
  mixing='all', im goes up to {all_im_order_max}.
mixing: 'all', every sum k1*F1 + k2*F2 + ... of two or more tones, as a
  device makes them; 'pairs', m*Fi +- n*Fj of each pair, as tonebins counts.
three_tone: with 'pairs', also Fi + Fj - Fk and Fi + Fj + Fk.
fold: components beyond the Nyquist frequency fold back, as sampled.
guard: 0 to {guard_max} bins.
hits_shown: the most hits listed for each tone, 0 to {rows_max}.
title: the result's title.

Returns a dict with the fields of `tonebins-plan check --format json`:
schema_version, title, settings, tones (each with name, index,
frequency_hz, bin, on_bin_centre, nearest_centre_hz, hit_count, hits and
hits_left_out; each hit a component with expression, terms (tone, name,
multiplier), order, frequency_hz, bin and distance_bins) and summary.
The GIL is released while the library checks.)";

const char* const products_doc = R"(products(tones, *, rate=48000.0, points=16384, harmonics=5, odd_harmonics=0, start=2, im=3, mixing='all', three_tone=False, fold=False, guard=0, order=None, max_order=None, from_hz=None, to_hz=None, near=None, max_rows=100000, title='')

Every component of a tone set, as tonebins-plan products lists them: where
each lands, the tone it comes nearest, and what shares its bin.

tones and the plan's keywords: as for check.
order: only the components of this order, 1 to {order_max}.
max_order: only those up to this order, 1 to {order_max}.
from_hz, to_hz: only bins whose centres lie from from_hz (0 or more) up to
  to_hz (above 0), each finite.
near: only the components within the guard of this tone, by its index
  (0 for F1, as the results' "tone" and "index" fields count; the
  command's --near counts from 1).
max_rows: list at most this many components, 1 to {rows_max}.
title: the result's title.

Returns a dict with the fields of `tonebins-plan products --format json`:
schema_version, title, settings, components (each with expression, terms,
order, frequency_hz, bin, bin_centre_hz, nearest_tone, distance_bins and
sharing_bin), rows_matching, rows_left_out and summary (orders,
components, bins_occupied, collision_bins, components_colliding,
counted_in_whole_bins).  The GIL is released while the library lists.)";

const char* const read_daf_doc = R"(read_daf(path)

A tone set's .daf file as tonebins and tonebins-plan read it: its title,
its tones, and the settings its title's record gives, so that a set can be
checked as it was made:

    plan = tonebins.read_daf("set.daf")
    tonebins.check(plan["tones"], title=plan["title"], **plan["settings"])

path: the file, a str, bytes or os.PathLike, as open() takes it (ValueError
  for a NUL in it); a name without a dot that names no file reads path.daf.

Returns a dict: name (the file read), title (without its record), tones (a
list of floats, of any value, as read), settings (rate, points, harmonics,
odd_harmonics, start, im, mixing, three_tone, fold and guard: the record's,
and the commands' defaults for what it leaves out) and notes (what the
commands say of lines that may not read as meant).  OSError when the file
cannot be opened or read; ValueError for a line too long, a 51st tone or a
record that cannot be read, in the commands' words.)";

py::object check(const py::object& tones, const py::kwargs& kwargs) {
    const Keywords k("check", kwargs, plan_keywords({"hits_shown", "title"}));
    const PlanArguments arguments = plan_arguments(k, PlanCommand::check);
    const std::string title = title_keyword(k);
    const size_t hits_shown = k["hits_shown"].is_none()
                                  ? default_hits_shown
                                  : static_cast<size_t>(whole_number(k["hits_shown"], "hits_shown", 0, rows_max));
    const std::vector<long double> planned = planned_tones(tones, arguments.plan);
    json document;
    CheckReport report;
    {
        py::gil_scoped_release unlocked;
        report = check_tones(arguments.plan, planned, hits_shown);
        if (report.problem == ComponentProblem::none) document = check_report_json(title, arguments.plan, report);
    }
    refuse_census(report.problem, arguments, planned);
    return python_value(document);
}

std::optional<double> frequency_bound(const Keywords& k, const char* name, bool zero_taken) {
    if (k[name].is_none()) return std::nullopt;
    const double value = real_number(k[name], name);
    if (!std::isfinite(value) || value < 0 || (!zero_taken && value == 0))
        throw py::value_error(about(name) + (zero_taken ? "must be a finite number of 0 or more, not "
                                                        : "must be a finite number above 0, not ") +
                              shown(k[name]));
    return value;
}

py::object products(const py::object& tones, const py::kwargs& kwargs) {
    const Keywords k("products", kwargs,
                     plan_keywords({"order", "max_order", "from_hz", "to_hz", "near", "max_rows", "title"}));
    const PlanArguments arguments = plan_arguments(k, PlanCommand::products);
    const std::string title = title_keyword(k);
    ProductFilter filter;
    if (!k["order"].is_none())
        filter.order = static_cast<uint32_t>(whole_number(k["order"], "order", 1, settings_order_max));
    if (!k["max_order"].is_none())
        filter.max_order = static_cast<uint32_t>(whole_number(k["max_order"], "max_order", 1, settings_order_max));
    if (filter.order && filter.max_order && *filter.order > *filter.max_order)
        throw py::value_error("order " + std::to_string(*filter.order) + " lies above max_order " +
                              std::to_string(*filter.max_order));
    filter.from_hz = frequency_bound(k, "from_hz", true);
    filter.to_hz = frequency_bound(k, "to_hz", false);
    if (filter.from_hz && filter.to_hz && !(*filter.from_hz < *filter.to_hz))
        throw py::value_error("from_hz must be below to_hz");
    if (!k["max_rows"].is_none())
        filter.max_rows = static_cast<size_t>(whole_number(k["max_rows"], "max_rows", 1, rows_max));
    const std::vector<long double> planned = planned_tones(tones, arguments.plan);
    if (!k["near"].is_none()) {
        const uint64_t last = planned.size() - 1;
        filter.near_tone = static_cast<int>(whole_number(k["near"], "near", 0, last));
    }
    json document;
    ProductListing listing;
    {
        py::gil_scoped_release unlocked;
        listing = list_products(arguments.plan, planned, filter);
        if (listing.problem == ComponentProblem::none)
            document = products_report_json(title, arguments.plan, listing);
    }
    refuse_census(listing.problem, arguments, planned);
    return python_value(document);
}

// A message that names a file, whose name may hold bytes that are no
// UTF-8: those shown as escapes, as Python shows such a name.
py::object message_text(const std::string& message) {
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace"));
}

// OSError carrying errno, as open() raises it: FileNotFoundError and the
// rest by their number.
[[noreturn]] void refuse_file(int number, const std::string& message) {
    PyErr_SetObject(PyExc_OSError, py::make_tuple(number, message_text(message)).ptr());
    throw py::error_already_set();
}

[[noreturn]] void refuse_value(const std::string& message) {
    PyErr_SetObject(PyExc_ValueError, message_text(message).ptr());
    throw py::error_already_set();
}

py::object read_plan_file(const py::object& path) {
    // A str, bytes or os.PathLike, as open() takes them: the file system's
    // own bytes, so that a name that is no UTF-8 opens all the same.
    const py::object os = py::module_::import("os");
    const py::bytes encoded = os.attr("fsencode")(path);
    PlanArguments arguments;
    arguments.input = encoded;
    if (arguments.input.find('\0') != std::string::npos) throw py::value_error("path: embedded null byte");
    const std::string name = input_name(arguments.input);
    {
        // A file that cannot be opened is an OSError; the reading's own
        // open then fails alike.
        InputFile file;
        if (!file.open(name)) {
            const int number = errno;
            refuse_file(number, name + ": cannot open: " + std::strerror(number));
        }
    }
    const PlanInput input = read_plan_input(arguments, false);
    if (!input.error.empty()) {
        if (input.error.rfind(name + ": cannot ", 0) == 0) refuse_file(0, input.error);
        refuse_value(input.error);
    }
    // The settings as the calls' keywords: the reports' fields, rate_hz
    // named as the keyword and the bin width, which follows, left out.
    const json settings = settings_json(arguments.plan);
    json keywords = json::object();
    for (const auto& [field, value] : settings.items())
        if (field == "rate_hz")
            keywords["rate"] = value;
        else if (field != "bin_width_hz")
            keywords[field] = value;
    json tones = json::array();
    for (long double tone : input.tones) tones.push_back(static_cast<double>(tone));
    py::dict result = python_value({{"name", input.name},
                                    {"title", input.title},
                                    {"tones", tones},
                                    {"settings", keywords},
                                    {"notes", input.notes}});
    // The name as os functions give it back: a str of the file system's
    // bytes, undecodable ones as surrogates, so that it opens again.
    result["name"] = os.attr("fsdecode")(py::bytes(input.name));
    return std::move(result);
}

}  // namespace

void add_planning(py::module_& module) {
    module.def("check", &check, documented(check_doc).c_str(), py::arg("tones"));
    module.def("products", &products, documented(products_doc).c_str(), py::arg("tones"));
    module.def("read_daf", &read_plan_file, read_daf_doc, py::arg("path"));
}
