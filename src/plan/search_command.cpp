#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>

#include "core/general_format.h"
#include "core/tone_search.h"
#include "plan/commands.h"
#include "core/plan_record.h"
#include "plan/errors.h"
#include "plan/plan_input.h"
#include "plan/report.h"
#include "plan/report_parts.h"
#include "plan/tone_files.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

// On a terminal, one line that keeps being rewritten.
class Progress {
public:
    Progress() : shown_(is_terminal(stderr)) {}
    void show(const SearchProgress& p) {
        if (!shown_) return;
        char line[128];
        std::snprintf(line, sizeof line, "\rplaced %d of %d tones, best %s, %.1f s   ", p.placed,
                      p.tones, p.best_deviation ? percent_text(*p.best_deviation).c_str() : "none yet",
                      p.seconds);
        print_err(line);
        flush_errors();
        written_ = true;
    }
    ~Progress() {
        if (written_) print_err("\r" + std::string(72, ' ') + "\r");
    }
    bool active() const { return shown_; }

private:
    bool shown_;
    bool written_ = false;
    static std::string percent_text(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f %%", value);
        return text;
    }
};

}  // namespace

int run_search(PlanArguments& a) {
    SearchRequest request;
    request.plan = a.plan;
    request.max_deviation = a.max_deviation;
    request.seed = a.seed;
    request.time_limit = a.time_limit;
    if (a.targets.empty()) {
        request.targets = log_spaced_targets(a.tones, a.low, a.high);
    } else {
        const ToneFile file = read_target_file(a.targets, a.plan.run);
        if (!file.error.empty()) return report_error(file.error);
        for (long double target : file.tones) request.targets.push_back(static_cast<double>(target));
    }
    // A name without a dot gets .daf; a folder that cannot take the file
    // is found out before the search, not after it.
    const std::string output = a.output.empty() ? "" : output_name(a.output, ".daf");
    std::string cause;
    if (!output.empty() && is_folder(output))
        return report_error(output + ": cannot write: " + std::strerror(EISDIR));
    if (!output.empty() && !can_create_beside(output, cause))
        return report_error(output + ": cannot write: " + cause);

    SearchResult result;
    {
        Progress progress;
        if (progress.active()) request.progress = [&](const SearchProgress& p) { progress.show(p); };
        result = search_tones(request);
    }
    const std::string heading = search_title(a, request.targets.size());
    print_out(search_report(a.format, heading, a.plan, result, a.time_limit, text_spelling()));
    if (!result.found) return 1;
    // The settings go with the set, in its title's record.
    if (!output.empty() && !replace_file(output, daf_text(heading + plan_record_text(a.plan, a.odd_bins), result), cause))
        return report_error(output + ": cannot write: " + cause);
    return 0;
}
