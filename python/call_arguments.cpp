/*
 * Binding is done entirely in the Keywords constructor: placed arguments are stored under their
 * signature names, each keyword is then matched to a current or former name, and the required
 * names are checked last. A failure goes through refuse, which puts the call's name in front and
 * throws TypeError. After construction the lookups only read. Names are kept as pointers and not
 * copied, so the strings in a Signature must outlive the Keywords made from it.
 */
#include "call_arguments.h"

#include <string>

namespace {

std::string quoted(const char* name) { return std::string("'") + name + "'"; }

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'", as Python lists names.
std::string listed(const std::vector<const char*>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name is joined by "and", earlier ones by commas; a single name gets neither.
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += quoted(names[i]);
    }
    return text;
}

[[noreturn]] void refuse(const Signature& s, const std::string& words) {
    throw py::type_error(std::string(s.call) + "() " + words);
}

// "takes from 1 to 6 positional arguments but 7 were given", or "takes 0
// positional arguments but 1 was given", as Python counts them.
[[noreturn]] void refuse_placed(const Signature& s, size_t placed) {
    const size_t most = s.positional.size();
    // The range appears only when some places are optional: a ninth argument to bins gives "takes
    // from 1 to 8 positional arguments but 9 were given".
    const std::string takes = s.required == most ? std::to_string(most)
                                                 : "from " + std::to_string(s.required) + " to " + std::to_string(most);
    refuse(s, "takes " + takes + (most == 1 && s.required == most ? " positional argument" : " positional arguments") +
                  " but " + std::to_string(placed) + (placed == 1 ? " was given" : " were given"));
}

}  // namespace

Keywords::Keywords(const Signature& s, const py::args& placed, const py::kwargs& named) {
    // Must come first: it keeps s.positional[i] within range in the loop below.
    if (placed.size() > s.positional.size()) refuse_placed(s, placed.size());
    std::vector<const char*> names(s.positional);
    names.insert(names.end(), s.keywords.begin(), s.keywords.end());
    for (size_t i = 0; i < placed.size(); ++i) values_[s.positional[i]] = placed[i];
    for (const auto& item : named) {
        const std::string name = py::str(item.first);
        const char* bound = nullptr;
        for (const char* known : names)
            if (name == known) bound = known;
        for (const auto& [former, now] : s.former)
            if (name == former) {
                bound = now;
                spelt_.emplace_back(now, former);
                const std::string warning = std::string(s.call) + "(): " + former + " is now " + now;
                // A negative result means the warning filters turned the warning into an
                // exception, which is already set and is passed on.
                if (PyErr_WarnEx(PyExc_DeprecationWarning, warning.c_str(), 1) < 0) throw py::error_already_set();
            }
        if (bound == nullptr) {
            // Python's own words for a keyword a function does not take,
            // and the nearest one it does, as difflib finds it; a former
            // name's successor, which is seldom near enough for difflib.
            py::list known;
            for (const char* n : names) known.append(n);
            std::string words = "got an unexpected keyword argument " + quoted(name.c_str());
            // Asks for one match at difflib's default cutoff of 0.6: 'rat' against 'rate' scores
            // 6/7, about 0.86, and is suggested.
            const py::list near = py::module_::import("difflib").attr("get_close_matches")(name, known, 1);
            if (!near.empty()) words += "; did you mean '" + std::string(py::str(near[0])) + "'?";
            refuse(s, words);
        }
        // Catches an argument given by place and again by keyword, and a former name used together
        // with its new one.
        if (values_.contains(bound)) refuse(s, "got multiple values for argument " + quoted(bound));
        values_[bound] = item.second;
    }
    std::vector<const char*> missing;
    // Tests presence, not value: an explicit None satisfies a required argument here.
    for (size_t i = 0; i < s.required; ++i)
        if (!given(s.positional[i])) missing.push_back(s.positional[i]);
    if (!missing.empty())
        refuse(s, std::string("missing required ") + (missing.size() == 1 ? "argument: " : "arguments: ") +
                      listed(missing));
}

bool Keywords::given(const char* name) const { return values_.contains(name); }

py::object Keywords::operator[](const char* name) const {
    // Tested first because subscripting the dict with an absent key would raise KeyError.
    return given(name) ? py::reinterpret_borrow<py::object>(values_[name]) : py::none();
}

const char* Keywords::spelt(const char* name) const {
    for (const auto& [now, former] : spelt_)
        if (std::string(now) == name) return former;
    return name;
}
