/*
 * Turns Python arguments into C++ numbers, strings and vectors, refusing what does not fit with a
 * message headed by the keyword's name. The scalar readers check the type before the range, and
 * finite_positive, order_keyword and frequencies build on real_number and whole_number. Errors
 * left by the Python C API are cleared before a pybind11 exception replaces them. These functions
 * create or inspect Python objects, so the caller must hold the GIL.
 */
#include "values.h"

#include <cmath>

#include "core/converter/settings.h"

namespace {

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

bool is_bool(py::handle value) {
    // Tested first so that a plain bool needs no import of NumPy.
    if (PyBool_Check(value.ptr())) return true;
    // NumPy's bool is no subclass of Python's.
    const py::object numpy_bool = py::module_::import("numpy").attr("bool_");
    return py::isinstance(value, numpy_bool);
}

}  // namespace

std::string about(const char* name) { return std::string(name) + ": "; }

std::string shown(py::handle value) { return py::repr(value); }

double real_number(py::handle value, const char* name) {
    // Python's bool is a subclass of int, so without this test True would be read as 1.0.
    if (is_bool(value) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
        throw py::type_error(about(name) + "must be a number, not " + type_name(value));
    // float() of anything but text: __float__, else __index__.
    const double number = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a valid value and the C API's error mark, so only a pending exception tells
    // them apart; level=-1.0 passes here.
    if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(about(name) + "must be a number, not " + type_name(value));
    }
    return number;
}

double finite_positive(py::handle value, const char* name) {
    const double number = real_number(value, name);
    if (!std::isfinite(number) || !(number > 0))
        throw py::value_error(about(name) + "must be a finite number above 0, not " + shown(value));
    return number;
}

uint64_t whole_number(py::handle value, const char* name, uint64_t low, uint64_t high) {
    // Builds the exception without throwing it, so that the three range checks below share one
    // message.
    const auto refuse = [&] {
        return py::value_error(about(name) + "must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high) + ", not " + shown(value));
    };
    // A bool also has an index value, and True would otherwise pass as 1.
    if (is_bool(value)) throw py::type_error(about(name) + "must be a whole number, not " + type_name(value));
    // An int, or what stands for one (a NumPy integer): never a float.
    PyObject* index = PyNumber_Index(value.ptr());
    // Floats end here, even whole ones such as 3.0.
    if (index == nullptr) {
        PyErr_Clear();
        throw py::type_error(about(name) + "must be a whole number, not " + type_name(value));
    }
    // Takes over the new reference, so it is released on each return and throw below.
    const py::object whole = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    const long long signed_value = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    // Negatives must go before the cast, which would turn -1 into 2**64 - 1, a valid seed.
    if (overflow < 0 || (overflow == 0 && signed_value < 0)) throw refuse();
    uint64_t number = static_cast<uint64_t>(signed_value);
    // Values from 2**63 up do not fit the signed read and are read again as unsigned. 2**64 - 1
    // succeeds; 2**64 raises an OverflowError, which becomes the range message.
    if (overflow > 0) {
        number = PyLong_AsUnsignedLongLong(whole.ptr());
        if (PyErr_Occurred()) {
            PyErr_Clear();
            throw refuse();
        }
    }
    if (number < low || number > high) throw refuse();
    return number;
}

uint16_t order_keyword(const Keywords& keywords, const char* name, uint16_t fallback, uint16_t low) {
    // The fallback is returned as it is, without being checked against low.
    if (keywords[name].is_none()) return fallback;
    return static_cast<uint16_t>(whole_number(keywords[name], name, low, settings_order_max));
}

bool truth(py::handle value, const char* name) {
    // Integers are refused, so 1 does not stand for True.
    if (!is_bool(value)) throw py::type_error(about(name) + "must be True or False, not " + type_name(value));
    return PyObject_IsTrue(value.ptr()) == 1;
}

std::string text(py::handle value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) throw py::type_error(about(name) + "must be a str, not " + type_name(value));
    return py::str(value);
}

std::vector<long double> frequencies(py::handle value, const char* name, bool tones_taken) {
    const py::object numpy = py::module_::import("numpy");
    std::vector<long double> values;
    if (py::isinstance(value, numpy.attr("ndarray"))) {
        const py::array array = py::reinterpret_borrow<py::array>(value);
        if (array.ndim() != 1)
            throw py::value_error(about(name) + "must be one-dimensional, not an array of " +
                                  std::to_string(array.ndim()) + " dimensions");
        const char kind = array.dtype().kind();
        // Checked before the cast below, since forcecast would also convert booleans and complex
        // numbers.
        if (kind != 'f' && kind != 'i' && kind != 'u')
            throw py::type_error(about(name) + "must hold real numbers, not " + std::string(py::str(array.dtype())));
        // Asking for C order gives contiguous data, so plain indexing is right even for a view
        // such as a[::2]. Integers beyond 2**53 may be rounded to the nearest double.
        const auto doubles = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
        for (py::ssize_t i = 0; i < doubles.size(); ++i) values.push_back(doubles.data()[i]);
        return values;
    }
    // Text is a sequence too: "440" would otherwise be taken as three items.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr()))
        throw py::type_error(about(name) + "must be a sequence of frequencies in Hz, not " + type_name(value));
    const py::sequence items = py::reinterpret_borrow<py::sequence>(value);
    const py::object mapping = py::module_::import("collections.abc").attr("Mapping");
    for (size_t i = 0; i < items.size(); ++i) {
        // Names the item in messages, as in "tones[2]: must be a number, not str".
        const std::string item = std::string(name) + "[" + std::to_string(i) + "]";
        const py::object tone = items[i];
        // Without tones_taken a mapping goes to real_number, which refuses a dict with TypeError.
        if (tones_taken && py::isinstance(tone, mapping)) {
            if (!tone.contains("frequency_hz"))
                throw py::type_error(about(item.c_str()) + "a tone of a result has a frequency_hz, and this " +
                                     type_name(tone) + " has none");
            values.push_back(real_number(tone["frequency_hz"], (item + "['frequency_hz']").c_str()));
        } else {
            values.push_back(real_number(tone, item.c_str()));
        }
    }
    return values;
}
