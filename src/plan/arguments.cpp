#include "plan/arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <CLI/CLI.hpp>

#include "core/version.h"

namespace {

const char* const guard_help =
    "a component hits a tone when its bin lies within G bins of the tone's bin (default 0); "
    "how far an on-bin tone spreads each side: rectangular window 0, Hann 1, "
    "4-term Blackman-Harris 3, 5-term flat-top 4";

const CLI::Validator finite_positive(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || !(value > 0))
            return "must be a finite number above 0, not " + text;
        return "";
    },
    "POSITIVE");

const CLI::Validator whole_number(
    [](std::string& text) -> std::string {
        errno = 0;
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
            (std::strtoull(text.c_str(), nullptr, 10), errno == ERANGE))
            return "must be a whole number below 2^64, not " + text;
        return "";
    },
    "N");

const CLI::Validator power_of_two_points(
    [](std::string& text) -> std::string {
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
            errno == ERANGE || !valid_points(value))
            return "must be a power of two from 256 to 16777216, not " + text;
        return "";
    },
    "N");

// The options of every subcommand, with tonebins' meanings.
void add_shared_options(CLI::App& command, PlanArguments& a) {
    command.add_option("--rate", a.plan.run.sample_rate, "sampling rate in Hz (default 48000)")
        ->check(finite_positive)
        ->type_name("HZ");
    command.add_option("--harmonics", a.plan.run.harmonic_order,
                       "harmonics up to this order, 0 = none (default 5)")
        ->check(CLI::Range(0, 65535))
        ->type_name("D");
    command.add_option("--odd-harmonics", a.plan.run.odd_harmonic_order,
                       "only odd harmonics up to this order, in place of the harmonics (default 0)")
        ->check(CLI::Range(0, 65535))
        ->type_name("O");
    command.add_option("--start", a.plan.run.start_harmonic,
                       "first harmonic, at least 2; odd harmonics keep its parity (default 2)")
        ->check(CLI::Range(2, 65535))
        ->type_name("S");
    command.add_option("--im", a.plan.run.im_order,
                       "IM products m*F1 +- n*F2 up to this order m + n, 0 = none (default 3)")
        ->check(CLI::Range(0, 65535))
        ->type_name("K");
    command.add_option("--guard", a.plan.guard, guard_help)
        ->check(CLI::Range(0u, guard_max))
        ->type_name("G");
    command.add_flag("--three-tone", a.plan.three_tone,
                     "with --mixing pairs, also the three-tone products Fi + Fj - Fk and "
                     "Fi + Fj + Fk of distinct tones");
    command.add_option("--points", a.plan.points,
                       "the FFT length, a power of two from 256 to 16777216 (default 16384)")
        ->check(power_of_two_points)
        ->type_name("N");
    command.add_option("--mixing", a.mixing_name,
                       "all: IM products of every set of tones, k1*F1 + k2*F2 + ...; "
                       "pairs: of every pair alone (default all)")
        ->check(CLI::IsMember({"all", "pairs"}))
        ->type_name("MIXING");
    command.add_flag("--fold", a.plan.fold,
                     "components beyond the Nyquist frequency fold back into the spectrum, "
                     "as a sampled test sees them");
}

void add_format_option(CLI::App& command, PlanArguments& a) {
    command.add_option("--format", a.format_name, "text (default), json or csv")
        ->check(CLI::IsMember({"text", "json", "csv"}))
        ->type_name("FORMAT");
}

void add_search_options(CLI::App& search, PlanArguments& a) {
    CLI::Option* tones = search.add_option("--tones", a.tones, "how many tones, 1 to 50 (default 31)")
                             ->check(CLI::Range(1, 50))
                             ->type_name("N");
    search.add_option("--low", a.low, "lowest target in Hz, for log-spaced targets (default 20)")
        ->check(finite_positive)
        ->type_name("HZ");
    search.add_option("--high", a.high, "highest target in Hz (default 20000)")
        ->check(finite_positive)
        ->type_name("HZ");
    search.add_option("--targets", a.targets, "read the targets from a .daf file, in place of the band")
        ->excludes(tones)
        ->type_name("FILE.daf");
    search.add_option("--max-deviation", a.max_deviation,
                      "a set whose largest deviation from its targets is beyond this percentage "
                      "is no answer")
        ->check(finite_positive)
        ->type_name("PCT");
    search.add_option("--seed", a.seed, "breaks ties between equally near bins (default 1)")
        ->check(whole_number)
        ->type_name("N");
    search.add_option("--time-limit", a.time_limit, "search for at most this long (default 10)")
        ->check(finite_positive)
        ->type_name("SEC");
    search.add_option("-o,--output", a.output, "write the set to this .daf file")
        ->type_name("FILE.daf");
    search.add_flag("--odd-bins", a.odd_bins,
                    "tones on odd bins only: every product of even order then lands on an even bin");
    search.add_flag("--keep-best", a.keep_best,
                    "when no set meets the bounds, write the best set found anyway (status 1)");
    search.add_flag("--unordered", a.unordered,
                    "let tones leave the order and the span of their targets");
}

// What CLI11 cannot check alone: the band against the spectrum, and the
// kind of a chart's output.
std::string check_band(const PlanArguments& a, bool band_given) {
    const double nyquist = static_cast<double>(a.plan.run.sample_rate) / 2;
    if (a.command == PlanCommand::chart && !a.output.empty() && !ends_with(a.output, ".svg") &&
        !ends_with(a.output, ".html"))
        return "--output: " + a.output + " ends in neither .svg nor .html";
    if (a.command != PlanCommand::search) return "";
    if (a.plan.run.im_order > search_im_order_max)
        return "--im: search takes IM orders up to " + std::to_string(search_im_order_max);
    if (!a.targets.empty() && band_given) return "--targets replaces --low and --high";
    if (!a.targets.empty()) return "";
    if (!(a.low < a.high)) return "--low must be below --high";
    if (a.high > nyquist) {
        std::ostringstream text;
        text << "--high " << a.high << " lies beyond the Nyquist frequency, " << nyquist << " Hz";
        return text.str();
    }
    return "";
}

}  // namespace

ParsedArguments parse_arguments(int argc, const char* const* argv) {
    PlanArguments a;
    CLI::App app{"Checks tone sets for components that land on their own tones, and searches "
                 "for clean ones, on the bins of a 16384-point FFT.",
                 "tonebins-plan"};
    app.set_version_flag("--version", std::string("tonebins-plan ") + tonebins_version);
    app.require_subcommand(1);
    CLI::App* check = app.add_subcommand(
        "check", "report every component that hits a tone of FILE.daf; status 1 when any does");
    add_shared_options(*check, a);
    add_format_option(*check, a);
    check->add_option("FILE.daf", a.input, "the tone set")->required();
    CLI::App* search = app.add_subcommand(
        "search", "place tones on bin centres near their targets, with no component on any tone");
    add_shared_options(*search, a);
    add_format_option(*search, a);
    add_search_options(*search, a);
    CLI::App* chart = app.add_subcommand(
        "chart", "draw where every component lands, as SVG or as a self-contained HTML page");
    add_shared_options(*chart, a);
    chart->add_flag("--linear", a.linear, "a linear frequency axis, in place of the logarithmic");
    chart->add_option("-o,--output", a.output,
                      "OUT.svg for an SVG file, OUT.html for a page with a table of the hits "
                      "(default FILE.svg beside the input)")
        ->type_name("OUT");
    chart->add_option("FILE", a.input,
                      "a .daf tone set, or a .dad table that tonebins wrote (by its name's ending)")
        ->required();

    ParsedArguments parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        parsed.status = app.exit(e, out, err);
        if (parsed.status == 0) {
            parsed.help = out.str();
            return parsed;
        }
        parsed.status = 2;
        parsed.error = e.what();
        return parsed;
    }
    a.command = search->parsed()  ? PlanCommand::search
                : chart->parsed() ? PlanCommand::chart
                                  : PlanCommand::check;
    a.plan.mixing = a.mixing_name == "pairs" ? Mixing::pairs : Mixing::all;
    a.format = a.format_name == "json" ? ReportFormat::json
               : a.format_name == "csv" ? ReportFormat::csv
                                        : ReportFormat::text;
    const bool band_given = search->count("--low") > 0 || search->count("--high") > 0;
    const std::string band = check_band(a, band_given);
    if (!band.empty()) {
        parsed.status = 2;
        parsed.error = band;
        return parsed;
    }
    parsed.arguments = a;
    return parsed;
}

bool ends_with(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}
