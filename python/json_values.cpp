/*
 * Turns a JSON tree into Python objects by recursion, one call for each value. Containers are
 * filled with converted members, and scalars map to the matching Python type. It creates Python
 * objects throughout, so the caller must hold the GIL.
 */
#include "json_values.h"

#include <cstdint>
#include <string>

using json = nlohmann::ordered_json;

py::object python_value(const json& value) {
    switch (value.type()) {
        case json::value_t::object: {
            py::dict object;
            for (const auto& [key, member] : value.items()) object[py::str(key)] = python_value(member);
            return std::move(object);
        }
        case json::value_t::array: {
            py::list array;
            for (const json& element : value) array.append(python_value(element));
            return std::move(array);
        }
        case json::value_t::string: {
            // Invalid UTF-8 (a title read from a file) as the commands
            // print it: replaced.
            const std::string& text = value.get_ref<const std::string&>();
            PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
            if (decoded == nullptr) throw py::error_already_set();
            // The decoder returns a new reference, which steal takes over without counting it
            // again.
            return py::reinterpret_steal<py::str>(decoded);
        }
        case json::value_t::boolean:
            return py::bool_(value.get<bool>());
        case json::value_t::number_integer:
            return py::int_(value.get<int64_t>());
        // Kept apart from the signed case, since a value of 2**63 or more does not fit int64_t.
        case json::value_t::number_unsigned:
            return py::int_(value.get<uint64_t>());
        case json::value_t::number_float:
            return py::float_(value.get<double>());
        // JSON null becomes None, and so do the two kinds that JSON text cannot hold.
        case json::value_t::null:
        case json::value_t::binary:
        case json::value_t::discarded:
            break;
    }
    return py::none();
}
