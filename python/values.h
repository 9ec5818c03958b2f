// Python values in, the library's values out: each argument read and
// checked, and refused with TypeError (not the kind of value the keyword
// takes) or ValueError (the right kind, out of range) in a message that
// names the keyword it came through.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "call_arguments.h"
#include "core/converter/extended.h"

namespace py = pybind11;

// "rate: " and so on, the head of a message about an argument.
std::string about(const char* name);

// A real number: a Python int or float, or whatever converts as float()
// does without reading text (a NumPy scalar, a Fraction); not a bool.
double real_number(py::handle value, const char* name);

// A real number that is finite and above 0.
double finite_positive(py::handle value, const char* name);

// A whole number (a Python int, or a NumPy integer; not a bool) from low
// to high.
uint64_t whole_number(py::handle value, const char* name, uint64_t low, uint64_t high);

// An order, or a starting harmonic: a whole number from low to
// settings_order_max;
// fallback when the keyword is not given (or None).
uint16_t order_keyword(const Keywords& keywords, const char* name, uint16_t fallback, uint16_t low = 0);

// True or False (a Python or NumPy bool).
bool truth(py::handle value, const char* name);

// A str.
std::string text(py::handle value, const char* name);

// Frequencies in Hz, widened to extended precision: a one-dimensional
// sequence (a list, a tuple, a NumPy array of integers or floats) of real
// numbers, of any value.  With tones_taken, an item may also be a tone
// of a result (a mapping with frequency_hz), so that the tones a result
// lists are tones to the next call.
std::vector<long double> frequencies(py::handle value, const char* name, bool tones_taken = false);

// The repr of a value, for "not ..." in a message.
std::string shown(py::handle value);

// A NumPy array that takes over values, without copying them.
template <typename T>
py::array_t<T> numpy_array(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule owner(owned, [](void* held) { delete static_cast<std::vector<T>*>(held); });
    return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}
