// tonebins-plan: checks tone sets for components that land on their own
// tones, and searches for clean sets, on the bins of a 16384-point FFT.
#include "plan/arguments.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    const ParsedArguments parsed = parse_arguments(argc, argv);
    if (!parsed.arguments) {
        if (parsed.status != 0) return report_usage_error(parsed.error);
        print_out(parsed.help);
        return 0;
    }
    switch (parsed.arguments->command) {
        case PlanCommand::check:
            return run_check(*parsed.arguments);
        case PlanCommand::search:
            return run_search(*parsed.arguments);
        case PlanCommand::chart:
            return run_chart(*parsed.arguments);
    }
    return 2;
}
