#include <cstdlib>

#include "core/converter/run_options.h"
#include "core/planner/product_listing.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/plan_input.h"
#include "plan/report.h"
#include "plan/report_parts.h"
#include "platform/console.h"

int run_products(PlanArguments& arguments) {
    const PlanInput input = read_plan_input(arguments);
    if (const int status = report_input(input.error, input.notes); status != 0) return status;
    ProductFilter filter;
    filter.order = arguments.only_order;
    filter.max_order = arguments.max_order;
    filter.from_hz = arguments.from_hz;
    filter.to_hz = arguments.to_hz;
    filter.near_tone = arguments.near_tone;
    filter.max_rows = arguments.max_rows;
    if (filter.near_tone && static_cast<size_t>(*filter.near_tone) >= input.tones.size())
        return report_error("--near " + std::to_string(*filter.near_tone + 1) + ": " + input.name +
                            " holds " + std::to_string(input.tones.size()) +
                            (input.tones.size() == 1 ? " tone" : " tones"));
    // TONEBINS_THREADS as tonebins reads it: the threads change no byte.
    SelectionWay way;
    way.threads = threads_named(std::getenv("TONEBINS_THREADS"));
    const ProductSelection selection = select_products(arguments.plan, input.tones, filter, way);
    if (selection.problem() != ComponentProblem::none)
        return report_error(census_problem_text(selection.problem(), arguments, input));
    if (!write_products_report(arguments.format, input.title, arguments.plan, selection, text_spelling(), write_out,
                               way.threads) ||
        !flush_out())
        return output_failed_status;
    return 0;
}
