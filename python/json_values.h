// The JSON documents of the commands' reports as plain Python values, so
// that a call's result holds the same fields, in the same order, with the
// same values, as the command's --format json.
#pragma once

#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>

namespace py = pybind11;

// Objects become dicts (in their order), arrays lists, strings str,
// numbers int or float (the same double: JSON as the commands print it
// reads back as exactly this value), true and false bool, null None.
py::object python_value(const nlohmann::ordered_json& value);
