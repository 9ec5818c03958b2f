// The Python module tonebins: the library's calls, values in and out, for
// the notebooks and scripts that plan and analyse distortion tests.
#include <pybind11/pybind11.h>

#include "calls.h"
#include "core/converter/version.h"

namespace {

// This text is assigned as it stands, without documented(), so a {name} written here would appear
// literally in help().
const char* const module_doc = R"(Plans twin-tone and multitone distortion tests and reads their recordings,
through the library of the tonebins and tonebins-plan commands:

  bins(tones, ...)                      tonebins' table of occupied bins
  check(tones, ...)                     the components that hit a set's tones
  products(tones, ...)                  every component, where it lands
  search(...)                           tones near targets that nothing hits
  signal(tones, points, rate, ...)      one period of the test signal
  analyze(samples, tones, points, rate, ...)  a recorded test, read
  read_daf(path)                        a tone set's file, with its settings

A plan, what read_daf and search give, goes in place of the tones, and
its settings with it:

  plan = tonebins.search(tones=12, guard=1)
  period = tonebins.signal(plan)["samples"]
  report = tonebins.analyze(recorded, plan)

Keywords are named as the commands' options (--odd-harmonics is
odd_harmonics) and, but for a unit, as the JSON's fields (rate, rate_hz).
Results are dicts with the fields of the commands' --format json; tables
and signals are NumPy arrays.  Bad arguments raise TypeError (not the kind
of value taken, or an argument missing or unknown, in Python's words) or
ValueError (in the commands' words, the keyword in place of the option or
file); files raise OSError.  Each call releases the GIL while the library
works, so that threads can run several at once; Ctrl-C stops search, signal
and analyze with KeyboardInterrupt.)";

}  // namespace

// The first argument becomes part of the init function's name that import looks up, so the built
// extension must be called tonebins too. A std::logic_error thrown by documented() in here makes
// the import fail with ImportError.
PYBIND11_MODULE(tonebins, module) {
    // Each docstring begins with the call's signature, as Python writes it.
    py::options options;
    // Applies while options lives and is read at each def, so it must come before the add_ calls
    // and stay in scope until they are done. Otherwise pybind11 would put its own generic
    // signature line above the handwritten ones.
    options.disable_function_signatures();
    module.doc() = module_doc;
    // Taken from the library's constant, so the module has no version of its own to keep in step.
    module.attr("__version__") = tonebins_version;
    add_bins(module);
    add_planning(module);
    add_search(module);
    add_signal(module);
    add_analysis(module);
}
