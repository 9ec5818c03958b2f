// tonebins-plan: plans twin-tone and multitone tests on the bins of an
// FFT: checks tone sets, searches for clean ones, lists and draws where
// every component lands.
#include "plan/arguments.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/signals.h"

namespace {

int run(int argc, char** argv) {
    ParsedArguments parsed = parse_arguments(argc, argv);
    if (!parsed.arguments) {
        if (parsed.status != 0) return report_usage_error(parsed.error);
        print_out(parsed.help);
        return 0;
    }
    PlanArguments& arguments = *parsed.arguments;
    switch (arguments.command) {
        case PlanCommand::check:
            return run_check(arguments);
        case PlanCommand::search:
            return run_search(arguments);
        case PlanCommand::chart:
            return run_chart(arguments);
        case PlanCommand::products:
            return run_products(arguments);
        case PlanCommand::analyze:
            return run_analyze(arguments);
        case PlanCommand::signal:
            return run_signal(arguments);
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is written or any thread started.
    remove_temporaries_on_signals();
    keep_large_blocks_mapped();
    const int status = run(argc, argv);
    // A report that cannot be written is a failure, whatever the run found.
    std::string cause;
    if (!close_standard_output(cause)) return report_error("standard output: cannot write: " + cause);
    return status;
}
