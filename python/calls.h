// The module's calls, each file adding its own to the module.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

void add_bins(py::module_& module);      // bins: tonebins' tables
void add_planning(py::module_& module);  // check, products, read_daf
void add_search(py::module_& module);    // search
void add_signal(py::module_& module);    // signal
void add_analysis(py::module_& module);  // analyze
