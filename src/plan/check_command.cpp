#include <cstdio>

#include "core/tone_check.h"
#include "plan/commands.h"
#include "plan/errors.h"
#include "plan/report.h"
#include "plan/tone_files.h"
#include "platform/console.h"

int run_check(const PlanArguments& arguments) {
    const ToneFile file = read_tone_file(arguments.input, arguments.plan);
    if (!file.error.empty()) return report_error(file.error);
    const CheckReport report = check_tones(arguments.plan, file.tones);
    print_out(check_report(arguments.format, file.header, arguments.plan, report));
    return report.hit_tones > 0 ? 1 : 0;
}
