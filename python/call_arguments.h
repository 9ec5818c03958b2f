// The arguments of one call bound to its names as Python binds a def's:
// by place, then by keyword, and refused in Python's own words, naming
// the argument ("check() missing required argument: 'tones'", "check()
// got an unexpected keyword argument 'rat'; did you mean 'rate'?").
// Every call takes (*args, **kwargs) and binds them here, so that pybind's
// own refusal, which prints every argument given, arrays and all, is
// never reached.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace py = pybind11;

struct Signature {
    const char* call;
    // The arguments that may come by place or by keyword, in their order;
    // the first `required` of them must be given.
    std::vector<const char*> positional;
    size_t required = 0;
    // Those that come by keyword only.
    std::vector<const char*> keywords;
    // Former names still taken, each for the name it became: the value is
    // bound to the new name, with a DeprecationWarning.
    std::vector<std::pair<const char*, const char*>> former = {};
};

class Keywords {
public:
    Keywords(const Signature& signature, const py::args& placed, const py::kwargs& named);
    // Whether name was given, None or not.
    bool given(const char* name) const;
    // Its value, or None when it was not given.
    py::object operator[](const char* name) const;
    // The name it was given by, for messages: its former name when it came
    // by that.
    const char* spelt(const char* name) const;

private:
    py::dict values_;
    std::vector<std::pair<const char*, const char*>> spelt_;  // name, and the former name it came by
};
