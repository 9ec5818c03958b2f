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

// Passes through documented() when the call is added, so each { here must open a name that
// limit_text() knows; a literal brace would stop the import. The first signature shows the
// defaults that apply in the end, the second the None that lets a plan's setting through.
const char* const check_doc = R"(check(tones, *, rate=48000.0, points=16384, harmonics=5, odd_harmonics=0, start=2, im=3, mixing='all', three_tone=False, fold=False, guard=0, max_hits=1000, title='')
check(tones, *, rate=None, points=None, harmonics=None, odd_harmonics=None, start=None, im=None, mixing=None, three_tone=None, fold=None, guard=None, max_hits=1000, title=None)

Which components of a tone set land on its own tones, as tonebins-plan
check reports them.  A component hits a tone when its bin lies within
guard bins of the tone's bin; a tone within the guard of another hits it
too, as the component Fj of order 1.

tones: the frequencies in Hz, a sequence or a one-dimensional NumPy array
  of real numbers (or the tones of a result, each with its frequency_hz):
  1 to {daf_tones_max}, as many as a .daf holds, each finite, above 0 Hz and
  in a bin of the spectrum other than bin 0 (ValueError in the command's
  words otherwise).  Or a plan: a dict with
  tones and, if it likes, settings and title, as read_daf and the results
  of search, check, signal and analyze give them.  Its settings (named as
  the keywords or as the JSON: rate or rate_hz) stand in for the keywords
  not given, as a file's record stands in for the options; a keyword given
  wins, with a UserWarning where it differs from the plan's ("points 16384
  differs from the plan's 65536").  The defaults of the first signature
  are the commands', for what neither gives.
rate: the sampling rate in Hz, finite and above 0.
points: the FFT length, {points}.
harmonics, odd_harmonics, start, im: as for bins; start from {start_min}.  With
  mixing='all', im goes up to {all_im_order_max}.
mixing: 'all', every sum k1*F1 + k2*F2 + ... of two or more tones, as a
  device makes them; 'pairs', m*Fi +- n*Fj of each pair, as tonebins counts.
three_tone: with 'pairs', also Fi + Fj - Fk and Fi + Fj + Fk.
fold: components beyond the Nyquist frequency fold back, as sampled.
guard: 0 to {guard_max} bins.
max_hits: the most hits listed for each tone, 0 to {rows_max}, as the
  command's --max-hits (hits_shown, its former name, is still taken).
title: the result's title; None for the plan's, or ''.

Returns a dict with the fields of `tonebins-plan check --format json`:
schema_version, title, settings, tones (each with name, index,
frequency_hz, bin, on_bin_centre, nearest_centre_hz, hit_count, hits and
hits_left_out; each hit a component with expression, terms (tone, name,
multiplier), order, frequency_hz, bin and distance_bins) and summary:
itself a plan for the next call.  The GIL is released while the library
checks.)";

// Also expanded by documented(). {order_max} comes from settings_order_max, the same bound that
// products() passes for order and max_order, so the text and the check change together.
const char* const products_doc = R"(products(tones, *, rate=48000.0, points=16384, harmonics=5, odd_harmonics=0, start=2, im=3, mixing='all', three_tone=False, fold=False, guard=0, order=None, max_order=None, from_hz=None, to_hz=None, near=None, max_rows=100000, title='')
products(tones, *, rate=None, points=None, harmonics=None, odd_harmonics=None, start=None, im=None, mixing=None, three_tone=None, fold=None, guard=None, order=None, max_order=None, from_hz=None, to_hz=None, near=None, max_rows=100000, title=None)

Every component of a tone set, as tonebins-plan products lists them: where
each lands, the tone it comes nearest, and what shares its bin.

tones (the frequencies, or a plan) and the plan's keywords: as for check.
order: only the components of this order, 1 to {order_max}.
max_order: only those up to this order, 1 to {order_max}.
from_hz, to_hz: only bins whose centres lie from from_hz (0 or more) up to
  to_hz (above 0), each finite: the command's --from and --to, named with
  their unit, as from is a word of Python's.
near: only the components within the guard of this tone, by its index
  (0 for F1, as the results' "tone" and "index" fields count; the
  command's --near counts from 1).
max_rows: list at most this many components, 1 to {rows_max}.
title: the result's title; None for the plan's, or ''.

Returns a dict with the fields of `tonebins-plan products --format json`:
schema_version, title, settings, components (each with expression, terms,
order, frequency_hz, bin, bin_centre_hz, nearest_tone, distance_bins and
sharing_bin), rows_matching, rows_left_out and summary (orders,
components, bins_occupied, collision_bins, components_colliding,
counted_in_whole_bins).  The GIL is released while the library lists.)";

// Registered without documented(), unlike the two above: a {name} added here would be shown as
// typed unless add_planning() is changed as well.
const char* const read_daf_doc = R"(read_daf(path)

A tone set's .daf file as tonebins and tonebins-plan read it: its title,
its tones, and the settings its title's record gives: a plan, which check,
products, signal and analyze take in place of the tones, so that a set is
checked as it was made:

    plan = tonebins.read_daf("set.daf")
    tonebins.check(plan)                 # as tonebins-plan check set.daf
    tonebins.check(plan, guard=2)        # as ... --guard 2 set.daf

path: the file, a str, bytes or os.PathLike, as open() takes it (ValueError
  for a NUL in it); a name without a dot that names no file reads path.daf.

Returns a dict: name (the file read), title (without its record), tones (a
list of floats, of any value, as read), settings (rate, points, harmonics,
odd_harmonics, start, im, mixing, three_tone, fold and guard: the record's,
and the commands' defaults for what it leaves out; named as the keywords,
so that **plan["settings"] passes them on too) and notes (what the
commands say of lines that may not read as meant).  OSError when the file
cannot be opened or read; ValueError for a line too long, a 51st tone or a
record that cannot be read, in the commands' words.)";

// The tones argument comes first, by place or by keyword; the rest by
// keyword.  hits_shown was max_hits' name before the keywords took the
// options' names.
const Signature& check_signature() {
    // Made at the first call, since plan_keywords() reads the settings table. The last pair maps
    // the former name hits_shown to max_hits, so the code below asks for max_hits alone.
    static const Signature signature{
        "check", {"tones"}, 1, plan_keywords({"max_hits", "title"}), {{"hits_shown", "max_hits"}}};
    return signature;
}

// A local static for the same reason as check's. These names must match the strings that
// products() looks up in k.
const Signature& products_signature() {
    static const Signature signature{
        "products", {"tones"}, 1,
        plan_keywords({"order", "max_order", "from_hz", "to_hz", "near", "max_rows", "title"})};
    return signature;
}

// The order of steps matters: the plan's settings are settled first, because planned_tones() needs
// the rate and FFT length to tell which bin a tone falls in. All Python values are read before the
// GIL is released, and the result is turned into Python values after it is back.
py::object check(const py::args& args, const py::kwargs& kwargs) {
    const Keywords k(check_signature(), args, kwargs);
    const GivenPlan plan = given_plan(k["tones"]);
    const PlanArguments arguments = plan_arguments(k, PlanCommand::check, plan);
    const std::string title = plan_title(k, plan);
    // Messages about this value use the name that spelt() returns rather than a fixed "max_hits",
    // because the signature accepts hits_shown for it as well.
    const char* max_hits = k.spelt("max_hits");
    // None means the default, while 0 is a real value that asks for no hits to be listed.
    const size_t hits_shown = k["max_hits"].is_none()
                                  ? default_hits_shown
                                  : static_cast<size_t>(whole_number(k["max_hits"], max_hits, 0, rows_max));
    const std::vector<long double> planned = planned_tones(plan.tones, arguments.plan);
    // Stays null when the components cannot be had. refuse_census() then throws, so that null
    // never reaches python_value(), which would return it as None.
    json document;
    CheckReport report;
    {
        // Nothing in this block may touch a Python object; the report and its JSON are plain C++
        // values. The work stays on the calling thread, without run_interruptibly(), so Python
        // handles a Ctrl-C only after the block ends.
        py::gil_scoped_release unlocked;
        report = check_tones(arguments.plan, planned, hits_shown);
        if (report.problem == ComponentProblem::none) document = check_report_json(title, arguments.plan, report);
    }
    refuse_census(report.problem, arguments, planned);
    return python_value(document);
}

// Reads one end of the frequency range, with nullopt for an end left open. zero_taken separates
// the two uses: from_hz=0 is accepted, to_hz=0 is refused.
std::optional<double> frequency_bound(const Keywords& k, const char* name, bool zero_taken) {
    if (k[name].is_none()) return std::nullopt;
    const double value = real_number(k[name], name);
    // The isfinite test is what catches NaN, for which both comparisons with 0 are false.
    if (!std::isfinite(value) || value < 0 || (!zero_taken && value == 0))
        throw py::value_error(about(name) + (zero_taken ? "must be a finite number of 0 or more, not "
                                                        : "must be a finite number above 0, not ") +
                              shown(k[name]));
    return value;
}

// Follows the same path as check(), with a ProductFilter gathered on the way. A keyword left at
// None leaves its field of the filter untouched, so that the filter's own default holds.
py::object products(const py::args& args, const py::kwargs& kwargs) {
    const Keywords k(products_signature(), args, kwargs);
    const GivenPlan plan = given_plan(k["tones"]);
    const PlanArguments arguments = plan_arguments(k, PlanCommand::products, plan);
    const std::string title = plan_title(k, plan);
    ProductFilter filter;
    if (!k["order"].is_none())
        filter.order = static_cast<uint32_t>(whole_number(k["order"], "order", 1, settings_order_max));
    if (!k["max_order"].is_none())
        filter.max_order = static_cast<uint32_t>(whole_number(k["max_order"], "max_order", 1, settings_order_max));
    // Equal values pass: order=3 with max_order=3 lists order 3, while order=4 with max_order=3
    // could match nothing and is refused.
    if (filter.order && filter.max_order && *filter.order > *filter.max_order)
        throw py::value_error("order " + std::to_string(*filter.order) + " lies above max_order " +
                              std::to_string(*filter.max_order));
    filter.from_hz = frequency_bound(k, "from_hz", true);
    filter.to_hz = frequency_bound(k, "to_hz", false);
    // Unlike the orders, equal bounds are refused: from_hz=1000 with to_hz=1000 raises ValueError.
    if (filter.from_hz && filter.to_hz && !(*filter.from_hz < *filter.to_hz))
        throw py::value_error("from_hz must be below to_hz");
    if (!k["max_rows"].is_none())
        filter.max_rows = static_cast<size_t>(whole_number(k["max_rows"], "max_rows", 1, rows_max));
    // Must come before near is read, whose range depends on the number of tones.
    const std::vector<long double> planned = planned_tones(plan.tones, arguments.plan);
    if (!k["near"].is_none()) {
        // planned_tones() refuses an empty set, so the subtraction cannot wrap round. With 12
        // tones, near may be 0 to 11.
        const uint64_t last = planned.size() - 1;
        filter.near_tone = static_cast<int>(whole_number(k["near"], "near", 0, last));
    }
    json document;
    ProductListing listing;
    {
        py::gil_scoped_release unlocked;
        // The listing outlives the block, so that its problem can be turned into a Python
        // exception once the GIL is held again.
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
    // A byte 0xFF in a name comes out as the four characters \xff instead of failing the decoding.
    // The decoder's new reference passes to the returned object.
    return py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace"));
}

// OSError carrying errno, as open() raises it: FileNotFoundError and the
// rest by their number.
[[noreturn]] void refuse_file(int number, const std::string& message) {
    // Python calls OSError with the tuple as its arguments, and OSError picks the subclass from
    // the number: ENOENT gives FileNotFoundError. error_already_set then carries the exception
    // just set through the C++ frames.
    PyErr_SetObject(PyExc_OSError, py::make_tuple(number, message_text(message)).ptr());
    throw py::error_already_set();
}

// Sets the exception by hand because py::value_error would have its text decoded as strict UTF-8,
// and a file name with other bytes would then raise a decoding error in place of the message.
[[noreturn]] void refuse_value(const std::string& message) {
    PyErr_SetObject(PyExc_ValueError, message_text(message).ptr());
    throw py::error_already_set();
}

// Takes no settings keywords, so it can be a plain constant where the other two signatures wait
// for their first use.
const Signature read_daf_signature{"read_daf", {"path"}, 1, {}};

// Implements read_daf in three steps: the path becomes bytes and then a file name, a trial open
// sorts out files that cannot be opened, and the reader's result is copied into a dict whose keys
// given_plan() understands. It keeps the GIL throughout.
py::object read_plan_file(const py::args& args, const py::kwargs& kwargs) {
    const Keywords k(read_daf_signature, args, kwargs);
    // A str, bytes or os.PathLike, as open() takes them: the file system's
    // own bytes, so that a name that is no UTF-8 opens all the same.
    const py::object os = py::module_::import("os");
    // fsencode raises TypeError for any other kind of value, so path needs no type check here.
    const py::bytes encoded = os.attr("fsencode")(k["path"]);
    PlanArguments arguments;
    arguments.input = encoded;
    // The string keeps embedded NULs, but C file calls end a name at the first one, so "a.daf", a
    // NUL and "b" would open a.daf.
    if (arguments.input.find('\0') != std::string::npos) throw py::value_error("path: embedded null byte");
    // The name actually read, which may have .daf added to the path given. The trial open and the
    // test of the error's beginning below both depend on it.
    const std::string name = input_name(arguments.input);
    {
        // A file that cannot be opened is an OSError; the reading's own
        // open then fails alike.
        InputFile file;
        if (!file.open(name)) {
            // Saved before the message is built, since the calls that build it may change errno.
            const int number = errno;
            refuse_file(number, name + ": cannot open: " + std::strerror(number));
        }
    }
    const PlanInput input = read_plan_input(arguments, false);
    if (!input.error.empty()) {
        // An error that starts with the name and ": cannot " is a failure of the file, such as a
        // read that breaks off, and becomes an OSError. The number is 0 because only text comes
        // back from the reader. Other errors concern the contents and become ValueError.
        if (input.error.rfind(name + ": cannot ", 0) == 0) refuse_file(0, input.error);
        refuse_value(input.error);
    }
    json tones = json::array();
    // Narrowed from long double because a Python float is a double. The values go from the JSON
    // tree to Python without being printed, so an infinite tone stays infinite.
    for (long double tone : input.tones) tones.push_back(static_cast<double>(tone));
    py::dict plan;
    // The name as os functions give it back: a str of the file system's
    // bytes, undecodable ones as surrogates, so that it opens again.
    plan["name"] = os.attr("fsdecode")(py::bytes(input.name));
    plan["title"] = python_value(input.title);
    plan["tones"] = python_value(tones);
    // The settings as the calls' keywords, so that they can be passed on
    // as keywords too.
    plan["settings"] = settings_keywords(arguments.plan);
    plan["notes"] = python_value(input.notes);
    return std::move(plan);
}

}  // namespace

// The three functions take raw args and kwargs and leave the checking of names to Keywords, so
// pybind11 knows nothing of their parameters and the docstrings are where a user finds them.
void add_planning(py::module_& module) {
    // The expanded string is a temporary that lasts until the end of this statement, which is
    // enough because pybind11 copies the docstring during def.
    module.def("check", &check, documented(check_doc).c_str());
    module.def("products", &products, documented(products_doc).c_str());
    module.def("read_daf", &read_plan_file, read_daf_doc);
}
