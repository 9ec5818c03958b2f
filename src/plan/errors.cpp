#include "plan/errors.h"

#include "platform/console.h"

namespace {

constexpr int bad_input_status = 2;

}  // namespace

int report_error(const std::string& message) {
    print_err("tonebins-plan: " + message + "\n");
    return bad_input_status;
}

int report_usage_error(const std::string& message) {
    print_err("tonebins-plan: " + message + "\nTry 'tonebins-plan --help' for more information.\n");
    return bad_input_status;
}

void report_warning(const std::string& message) { print_err("tonebins-plan: warning: " + message + "\n"); }

void report_note(const std::string& message) { print_err("tonebins-plan: note: " + message + "\n"); }

int report_input(const std::string& problem, const std::vector<std::string>& notes) {
    const int status = problem.empty() ? 0 : report_error(problem);
    for (const std::string& note : notes) report_note(note);
    return status;
}
