#include "plan/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <CLI/CLI.hpp>

#include "audio/test_signal.h"
#include "core/converter/general_format.h"
#include "core/converter/version.h"
#include "plan/file_names.h"
#include "plan/option_checks.h"

namespace {

// A number as the helps give it: "16384", "48000".
std::string number(long double value) { return format_general(value, 0, 12); }

// " (default 16384)": what an option is when not given, as the arguments
// hold it before parsing.
std::string by_default(long double value) { return " (default " + number(value) + ")"; }

// What CLI11 parses into before the run's settings take it.
struct Words {
    std::string format = "text";
    std::string mixing;
    double from = 0, to = 0, skip = 0, end = 0;
    int64_t periods = 0;
    std::string clock = "follow";
    std::string channel = "1";
    std::vector<std::string> analyzed;  // analyze's recordings, then its plan
    int near = 0;
    uint32_t order = 0, max_order = 0;
};

// The options of every subcommand, with tonebins' meanings.
void add_shared_options(CLI::App& command, PlanArguments& a, Words& w) {
    const PlanSettings& plan = a.plan;
    const int order_max = settings_order_max;
    const std::string orders = " to " + number(order_max);
    command.add_option("--rate", a.plan.run.sample_rate,
                       "sampling rate in Hz, above 0" + by_default(plan.run.sample_rate))
        ->check(finite_positive)
        ->type_name("HZ");
    command.add_option("--points", a.plan.points, "the FFT length, " + points_range_text() + by_default(plan.points))
        ->check(power_of_two_points)
        ->type_name("N");
    command.add_option("--harmonics", a.plan.run.harmonic_order,
                       "harmonics up to this order, 0" + orders + ", 0 = none" + by_default(plan.run.harmonic_order))
        ->check(quiet(CLI::Range(0, order_max)))
        ->type_name("D");
    command.add_option("--odd-harmonics", a.plan.run.odd_harmonic_order,
                       "only odd harmonics up to this order, 0" + orders + ", in place of the harmonics" +
                           by_default(plan.run.odd_harmonic_order))
        ->check(quiet(CLI::Range(0, order_max)))
        ->type_name("O");
    command.add_option("--start", a.plan.run.start_harmonic,
                       "first harmonic, " + number(start_harmonic_min) + orders + "; odd harmonics keep its parity" +
                           by_default(plan.run.start_harmonic))
        ->check(quiet(CLI::Range(int{start_harmonic_min}, order_max)))
        ->type_name("S");
    command.add_option("--im", a.plan.run.im_order,
                       "IM products up to this order, the sum of the multipliers' sizes, 0 = none" +
                           by_default(plan.run.im_order) + "; with --mixing all up to " +
                           number(im_order_max(Mixing::all)) + " (search: " +
                           number(search_im_order_max(Mixing::all)) + "), with pairs up to " +
                           number(im_order_max(Mixing::pairs)) + " (search: " +
                           number(search_im_order_max(Mixing::pairs)) + ")")
        ->check(quiet(CLI::Range(0, order_max)))
        ->type_name("K");
    command.add_option("--mixing", w.mixing,
                       std::string("all: the IM products k1*F1 + k2*F2 + ... of every set of two or more tones, "
                                   "as a device makes them; pairs: m*Fi +- n*Fj of each pair alone (default ") +
                           mixing_name(plan.mixing) + ")")
        ->check(quiet(CLI::IsMember({mixing_name(Mixing::all), mixing_name(Mixing::pairs)})))
        ->type_name("MIXING");
    command.add_flag("--three-tone", a.plan.three_tone,
                     "with --mixing pairs, also Fi + Fj - Fk and Fi + Fj + Fk of three distinct tones");
    command.add_flag("--fold", a.plan.fold,
                     "components beyond the Nyquist frequency fold back into the spectrum, as a "
                     "sampled test sees them");
    command.add_option("--guard", a.plan.guard,
                       "a component hits a tone when its bin lies within G bins of the tone's bin, 0 to " +
                           number(plan_guard_max) + by_default(plan.guard) +
                           "; how far an on-bin tone spreads each side: rectangular window 0, Hann 1, "
                           "4-term Blackman-Harris 3, 5-term flat-top 4")
        ->check(quiet(CLI::Range(0u, plan_guard_max)))
        ->type_name("G");
}

void add_format_option(CLI::App& command, Words& w, bool csv) {
    command.add_option("--format", w.format, csv ? "text (default), json or csv" : "text (default) or json")
        ->check(quiet(csv ? CLI::IsMember({"text", "json", "csv"}) : CLI::IsMember({"text", "json"})))
        ->type_name("FORMAT");
}

void add_search_options(CLI::App& search, PlanArguments& a) {
    CLI::Option* tones =
        search.add_option("--tones", a.tones, "how many tones, 1 to " + number(plan_tones_max) + by_default(a.tones))
            ->check(quiet(CLI::Range(1, plan_tones_max)))
            ->type_name("N");
    search.add_option("--low", a.low, "lowest target in Hz, for log-spaced targets" + by_default(a.low))
        ->check(finite_positive)
        ->type_name("HZ");
    search.add_option("--high", a.high, "highest target in Hz" + by_default(a.high))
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
    search.add_option("--seed", a.seed, "breaks ties between equally near bins" + by_default(a.seed))
        ->check(whole_number)
        ->type_name("N");
    search.add_option("--time-limit", a.time_limit, "search for at most this long" + by_default(a.time_limit))
        ->check(finite_positive)
        ->type_name("SEC");
    search.add_option("-o,--output", a.output,
                      "write the set, with its settings, to this .daf file (a name without a dot "
                      "gets .daf)")
        ->type_name("FILE");
    search.add_flag("--odd-bins", a.odd_bins,
                    "tones on odd bins only: every product of even order then lands on an even bin");
    search.add_flag("--keep-best", a.keep_best,
                    "when no set meets the bounds, write the best set found anyway (status 1)");
    search.add_flag("--unordered", a.unordered,
                    "let tones leave the order and the span of their targets");
}

void add_range_options(CLI::App& command, Words& w) {
    command.add_option("--from", w.from, "the lowest frequency shown, in Hz")->check(finite_not_negative)->type_name("HZ");
    command.add_option("--to", w.to, "the highest frequency shown, in Hz")->check(finite_positive)->type_name("HZ");
}

void add_products_options(CLI::App& products, PlanArguments& a, Words& w) {
    add_range_options(products, w);
    const int order_max = settings_order_max;
    const std::string orders = " to " + number(order_max);
    products.add_option("--order", w.order, "only the components of this order, 1" + orders)
        ->check(quiet(CLI::Range(1, order_max)))
        ->type_name("K");
    products.add_option("--max-order", w.max_order, "only the components up to this order, 1" + orders)
        ->check(quiet(CLI::Range(1, order_max)))
        ->type_name("K");
    products.add_option("--near", w.near, "only the components within the guard of this tone (1 for F1)")
        ->check(quiet(CLI::Range(1, plan_tones_max)))
        ->type_name("TONE");
    products.add_option("--max-rows", a.max_rows, "list at most this many rows" + by_default(a.max_rows))
        ->check(quiet(CLI::Range(size_t{1}, rows_max)))
        ->type_name("N");
}

// signal's options, with help texts of its own: its rate must be a whole
// number of Hz, which is all a sound file's header holds.  CLI11 checks the
// form of each value (numbers, choices); make_test_signal checks what
// depends on several (the length against the period, the bits against the
// container).
void add_signal_options(CLI::App& signal, PlanArguments& a, Words& w) {
    SignalArguments& s = a.signal;
    signal.add_option("FILE.daf", a.input, "the tone set; every tone on a bin centre")->required();
    signal.add_option("-o,--output", a.output,
                      "the sound file: OUT.wav, OUT.flac, OUT.aif or OUT.aiff, by its ending")
        ->required()
        ->type_name("OUT");
    signal.add_option("--rate", a.plan.run.sample_rate, "sampling rate in Hz, a whole number (default 48000)")
        ->check(finite_positive)
        ->type_name("HZ");
    signal.add_option("--points", a.plan.points,
                      "the FFT length N, whose period the signal repeats: " + points_range_text() +
                          by_default(a.plan.points))
        ->check(power_of_two_points)
        ->type_name("N");
    CLI::Option* method =
        signal.add_option("--phases", s.phases, "optimized (default), schroeder, random or zero")
            ->check(CLI::IsMember({"optimized", "schroeder", "random", "zero"}))
            ->type_name("METHOD");
    signal.add_option("--seed", a.seed, "random phases, and the optimiser's starts (default 1)")
        ->check(whole_number)
        ->type_name("N");
    signal.add_option("--effort", s.effort,
                      "how many starts the optimiser makes, 1 to " + number(effort_max) +
                          " (default 16 up to 32768 points, 12 * 65536 / N above, at least 1)")
        ->check(quiet(CLI::Range(uint64_t{1}, effort_max)))
        ->type_name("N");
    signal.add_option("--time-limit", s.time_limit,
                      "stop the optimiser after this long, with the best phases so far")
        ->check(finite_positive)
        ->type_name("SEC");
    signal.add_option("--amplitudes", s.amplitudes,
                      "the tones' relative levels in dB, one a line, one for each tone")
        ->type_name("FILE");
    signal.add_option("--ratio", s.ratio,
                      "for two tones, the lower's amplitude this many times the higher's, in place of "
                      "--amplitudes (4 for the SMPTE and DIN twin tones)")
        ->check(finite_positive)
        ->type_name("R");
    signal.add_option("--realizations", s.realizations,
                      "write M signals that differ only in their random phases, OUT-r1.wav ... OUT-rM.wav, each "
                      "with its phases in OUT-rK-phases.csv; realisation K takes the seed --seed + K - 1")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1000}))
        ->type_name("M");
    signal.add_option("--level", s.level, "the sample peak in dBFS, at most 0 (default -1)")
        ->check(finite_number)
        ->type_name("DBFS");
    CLI::Option* seconds =
        signal.add_option("--seconds", s.seconds, "the length, rounded up to whole periods (default 10)")
            ->check(finite_number)
            ->type_name("S");
    signal.add_option("--periods", s.periods, "the length in whole periods, in place of --seconds")
        ->check(whole_number)
        ->excludes(seconds)
        ->type_name("P");
    signal.add_option("--channels", s.channels, "1 (default) or 2, both alike")
        ->check(CLI::IsMember({1, 2}))
        ->type_name("C");
    signal.add_option("--fade", s.fade,
                      "a raised-cosine fade in and out of this many ms (default 0); the first and "
                      "the last period are then not exactly periodic")
        ->check(finite_number)
        ->type_name("MS");
    signal.add_option("--bits", s.bits, "16, 24 (default) or 32f for 32-bit float")
        ->check(CLI::IsMember({"16", "24", "32f"}))
        ->type_name("BITS");
    signal.add_option("--dither", s.dither, "tpdf (default) or none, for 16 and 24 bits")
        ->check(CLI::IsMember({"tpdf", "none"}))
        ->type_name("KIND");
    signal.add_option("--phases-out", s.phases_out, "write the phases to this CSV file")
        ->type_name("FILE.csv");
    signal.add_option("--phases-in", s.phases_in,
                      "take the phases from a CSV file that --phases-out wrote, in place of --phases")
        ->excludes(method)
        ->type_name("FILE.csv");
    signal.add_option("--plot", s.plot, "draw one period of the waveform into this SVG file")
        ->type_name("FILE.svg");
    signal.add_option("--format", w.format, "the summary as text (default) or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->type_name("FORMAT");
}

// The distance between two words, in inserted, deleted or changed letters.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean --guard?" when a known word lies near enough.
std::string suggestion(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    size_t nearest = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& candidate : known) {
        const size_t distance = edit_distance(word, candidate);
        if (distance < nearest) {
            nearest = distance;
            best = candidate;
        }
    }
    return best.empty() ? "" : "; did you mean " + best + "?";
}

// The first word that is neither a known option nor an option's value:
// an unknown command or option, named with the nearest known one.
std::string unknown_word(int argc, const char* const* argv, CLI::App& app) {
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        commands.push_back(sub->get_name());
    CLI::App* command = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (command == nullptr) {
            if (word == "-h" || word == "--help" || word == "--version") return "";
            if (word.rfind("-", 0) == 0) return "unknown option " + word;
            if (std::find(commands.begin(), commands.end(), word) == commands.end())
                return "unknown command " + word + suggestion(word, commands);
            command = app.get_subcommand(word);
            continue;
        }
        if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9') || word[1] == '.')
            continue;
        const std::string name = word.substr(0, word.find('='));
        std::vector<std::string> options;
        const CLI::Option* found = nullptr;
        for (const CLI::Option* option : command->get_options()) {
            for (const std::string& lname : option->get_lnames()) {
                options.push_back("--" + lname);
                if ("--" + lname == name) found = option;
            }
            for (const std::string& sname : option->get_snames())
                if ("-" + sname == name) found = option;
        }
        if (found == nullptr) return "unknown option " + name + suggestion(name, options);
        // An option's value is no option of its own, whatever it looks like.
        if (found->get_items_expected_min() > 0 && name == word) ++i;
    }
    return "";
}

// What CLI11 cannot check alone: the band against the spectrum, and the
// kind of each output by its ending (the sound file's: make_test_signal).
std::string check_band(const PlanArguments& a, bool band_given) {
    const double nyquist = static_cast<double>(a.plan.run.sample_rate) / 2;
    if (a.command == PlanCommand::chart && has_ending(a.output) && !ends_with(a.output, ".svg") &&
        !ends_with(a.output, ".html"))
        return "--output: " + a.output + " ends in neither .svg nor .html";
    if (!a.chart.empty() && !ends_with(a.chart, ".svg") && !ends_with(a.chart, ".html"))
        return "--chart: " + a.chart + " ends in neither .svg nor .html";
    if (!a.signal.plot.empty() && !ends_with(a.signal.plot, ".svg"))
        return "--plot: " + a.signal.plot + " does not end in .svg";
    if (!a.signal.phases_out.empty() && !ends_with(a.signal.phases_out, ".csv"))
        return "--phases-out: " + a.signal.phases_out + " does not end in .csv";
    if (a.command == PlanCommand::products && a.only_order && a.max_order && *a.only_order > *a.max_order)
        return "--order " + std::to_string(*a.only_order) + " lies above --max-order " +
               std::to_string(*a.max_order);
    if (a.from_hz && a.to_hz && !(*a.from_hz < *a.to_hz)) return "--from must be below --to";
    if (a.command != PlanCommand::search) return "";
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

ParsedArguments usage_error(const std::string& message) {
    ParsedArguments parsed;
    parsed.status = 2;
    parsed.error = message;
    return parsed;
}

}  // namespace

ParsedArguments parse_arguments(int argc, const char* const* argv) {
    PlanArguments a;
    Words w;
    CLI::App app{"Plans twin-tone and multitone tests: which bins of an FFT receive the tones, "
                 "their harmonics and their IM products, which of those hit a tone, and tone sets "
                 "where none does.",
                 "tonebins-plan"};
    const std::string version = std::string("tonebins-plan ") + tonebins_version;
    app.set_version_flag("--version", version);
    app.require_subcommand(1);
    CLI::App* check = app.add_subcommand(
        "check", "report every component that hits a tone of FILE.daf; status 1 when any does");
    CLI::App* search = app.add_subcommand(
        "search", "place tones on bin centres near their targets, with no component on any tone");
    CLI::App* chart = app.add_subcommand(
        "chart", "draw where every component lands, as SVG or as a self-contained HTML page");
    CLI::App* products = app.add_subcommand(
        "products", "list every component of FILE.daf: where it lands and what shares its bin");
    CLI::App* analyze = app.add_subcommand(
        "analyze", "read a recording of the test: the level of every tone and component, the noise "
                   "floor, and spurs the plan did not predict");
    for (CLI::App* command : {check, search, chart, products, analyze}) {
        add_shared_options(*command, a, w);
        command->set_version_flag("--version", version);
    }
    CLI::App* signal = app.add_subcommand(
        "signal", "write the test signal of FILE.daf as a sound file: every tone on a bin centre, "
                  "phases that keep the crest factor low, the peak at a level in dBFS");
    add_signal_options(*signal, a, w);
    signal->set_version_flag("--version", version);
    add_format_option(*check, w, true);
    add_format_option(*search, w, true);
    add_format_option(*products, w, true);
    check->add_option("--max-hits", a.hits_shown, "list at most this many hits of each tone" + by_default(a.hits_shown))
        ->check(quiet(CLI::Range(size_t{0}, rows_max)))
        ->type_name("N");
    check->add_option("--centred", a.centred,
                      "write the set, each tone moved to its nearest bin centre, to this .daf file")
        ->type_name("FILE");
    check->add_option("FILE", a.input, "the tone set, FILE or FILE.daf")->required();
    add_search_options(*search, a);
    chart->add_flag("--linear", a.linear, "a linear frequency axis, in place of the logarithmic");
    add_range_options(*chart, w);
    chart->add_option("-o,--output", a.output,
                      "OUT.svg for an SVG file, OUT.html for a page with tables of the tones and the "
                      "hits; a name without a dot gets .svg (default: FILE.svg beside a .daf, "
                      "FILE.dad.svg beside a .dad)")
        ->type_name("OUT");
    chart->add_option("FILE", a.input,
                      "a .daf tone set, or a .dad table that tonebins wrote (by its name's ending; "
                      "FILE alone reads FILE.daf, or FILE.dad when only that exists)")
        ->required();
    add_products_options(*products, a, w);
    products->add_option("FILE", a.input, "the tone set, FILE or FILE.daf")->required();
    add_format_option(*analyze, w, true);
    analyze->add_option("--channel", w.channel, "the channel to analyse, from 1, or all for each in turn (default 1)")
        ->type_name("C");
    analyze->add_option("--skip", w.skip, "nothing before this many seconds is analysed, to let the device "
                                          "settle; the test found may start later (default one period)")
        ->check(finite_not_negative)
        ->type_name("SEC");
    analyze->add_option("--end", w.end, "nothing after this many seconds is analysed")
        ->check(finite_not_negative)
        ->type_name("SEC");
    analyze->add_option("--periods", w.periods, "lay at most this many periods from the test's start, 2 and up")
        ->check(quiet(CLI::Range(int64_t{2}, int64_t{1} << 40)))
        ->type_name("N");
    analyze->add_option("--clock", w.clock, "follow: resample the recording onto the plan's clock when their "
                                            "difference would show (default); as-recorded: never")
        ->check(quiet(CLI::IsMember({"follow", "as-recorded"})))
        ->type_name("WAY");
    analyze->add_option("--max-rows", a.max_rows,
                        "list the strongest N components, 0 for the summary alone (default 50 in text; JSON "
                        "and CSV list every one)")
        ->check(quiet(CLI::Range(size_t{0}, rows_max)))
        ->type_name("N");
    analyze->add_option("--chart", a.chart, "draw the measured spectrum with the plan's components to "
                                            "OUT.svg or OUT.html (OUT-ch1.svg, ... with --channel all)")
        ->type_name("OUT");
    analyze->add_option("--stimulus", a.stimuli,
                        "the signal file that signal wrote, to measure the response against: one for each "
                        "recording, in their order")
        ->allow_extra_args(false)
        ->type_name("SIGNAL");
    analyze->add_option("--reference-channel", a.reference_channel,
                        "the channel of the recording that holds the stimulus as recorded (a loop-back), to "
                        "measure the response against")
        ->check(quiet(CLI::Range(1, 1 << 20)))
        ->type_name("C");
    analyze->add_option("RECORDING... FILE", w.analyzed,
                        "the recording (WAV, FLAC, AIFF or what else libsndfile reads), or several: "
                        "realisations of the plan's random phases; then the plan, FILE or FILE.daf")
        ->required();

    const std::string unknown = unknown_word(argc, argv, app);
    if (!unknown.empty()) return usage_error(unknown);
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
        return usage_error(e.what());
    }
    const std::pair<CLI::App*, PlanCommand> commands[] = {{check, PlanCommand::check},
                                                          {search, PlanCommand::search},
                                                          {chart, PlanCommand::chart},
                                                          {products, PlanCommand::products},
                                                          {analyze, PlanCommand::analyze},
                                                          {signal, PlanCommand::signal}};
    CLI::App* chosen = check;
    for (const auto& [command, kind] : commands)
        if (command->parsed()) {
            a.command = kind;
            chosen = command;
        }
    for (const CLI::Option* option : chosen->get_options())
        if (option->count() > 0 && !option->get_lnames().empty()) a.given.insert("--" + option->get_lnames()[0]);
    if (!w.mixing.empty()) mixing_of(w.mixing, a.plan.mixing);
    a.format = w.format == "json" ? ReportFormat::json : w.format == "csv" ? ReportFormat::csv : ReportFormat::text;
    if (a.given.count("--from")) a.from_hz = w.from;
    if (a.given.count("--to")) a.to_hz = w.to;
    if (a.given.count("--near")) a.near_tone = w.near - 1;
    if (a.given.count("--order")) a.only_order = w.order;
    if (a.given.count("--max-order")) a.max_order = w.max_order;
    if (a.given.count("--skip")) a.skip_seconds = w.skip;
    if (a.given.count("--end") && a.command == PlanCommand::analyze) a.end_seconds = w.end;
    if (a.given.count("--periods") && a.command == PlanCommand::analyze) a.max_periods = w.periods;
    a.clock_as_recorded = w.clock == "as-recorded";
    if (a.command == PlanCommand::analyze) {
        if (w.analyzed.size() < 2) return usage_error("analyze needs RECORDING and FILE: the recording, then the plan");
        a.input = w.analyzed.back();
        a.recording = w.analyzed.front();
        a.more_recordings.assign(w.analyzed.begin() + 1, w.analyzed.end() - 1);
        if (!a.stimuli.empty() && a.stimuli.size() != w.analyzed.size() - 1)
            return usage_error("--stimulus: " + std::to_string(a.stimuli.size()) + " given for " +
                               std::to_string(w.analyzed.size() - 1) + " recordings: one for each, in their order");
        if (!a.stimuli.empty() && a.reference_channel > 0)
            return usage_error("--stimulus and --reference-channel: the response is measured against one");
        if (!a.more_recordings.empty() && a.stimuli.empty() && a.reference_channel == 0)
            return usage_error("several recordings are realisations: give each its --stimulus, or "
                               "--reference-channel");
    }
    if (w.channel == "all") {
        a.channel = 0;
    } else if (w.channel.empty() || w.channel.size() > 6 || w.channel.find_first_not_of("0123456789") != std::string::npos ||
               std::stoi(w.channel) < 1) {
        return usage_error("--channel: must be a channel number from 1, or all, not " + w.channel);
    } else {
        a.channel = std::stoi(w.channel);
    }
    const bool band_given = a.given.count("--low") > 0 || a.given.count("--high") > 0;
    const std::string band = check_band(a, band_given);
    if (!band.empty()) return usage_error(band);
    // Settings that the file's record does not give are checked now.
    if (a.command == PlanCommand::search) {
        const std::string problem = settings_problem(a);
        if (!problem.empty()) return usage_error(problem);
    }
    parsed.arguments = a;
    return parsed;
}

std::vector<std::string> take_record(PlanArguments& a, const PlanRecord& r) {
    std::vector<std::string> notes;
    // Each setting: the command line's when given (with a note when it
    // differs), else the record's.
    const auto take = [&](const char* option, const auto& recorded, auto& setting, auto shown) {
        if (!recorded) return;
        if (a.given.count(option) == 0) {
            setting = *recorded;
        } else if (!(setting == *recorded)) {
            notes.push_back(std::string(option) + " " + shown(setting) + " differs from the file's " +
                            shown(*recorded));
        }
    };
    const auto number = [](auto value) { return std::to_string(value); };
    const auto rate = [](long double value) { return format_general(value, 0, 12); };
    const auto mixing = [](Mixing m) { return std::string(mixing_name(m)); };
    const auto flag = [](bool on) { return std::string(on ? "on" : "off"); };
    take("--rate", r.rate, a.plan.run.sample_rate, rate);
    take("--points", r.points, a.plan.points, number);
    take("--guard", r.guard, a.plan.guard, number);
    take("--start", r.start, a.plan.run.start_harmonic, number);
    take("--harmonics", r.harmonics, a.plan.run.harmonic_order, number);
    take("--odd-harmonics", r.odd_harmonics, a.plan.run.odd_harmonic_order, number);
    take("--im", r.im, a.plan.run.im_order, number);
    take("--mixing", r.mixing, a.plan.mixing, mixing);
    take("--three-tone", r.three_tone, a.plan.three_tone, flag);
    take("--fold", r.fold, a.plan.fold, flag);
    return notes;
}

std::string settings_problem(const PlanArguments& a) {
    // signal forms no products: the limits of the mixing are not its own,
    // and a record beyond them still gives the rate and the FFT length.
    if (a.command == PlanCommand::signal) return "";
    const bool all = a.plan.mixing == Mixing::all;
    const uint16_t order = a.plan.run.im_order;
    if (a.command == PlanCommand::search) {
        const uint16_t pairs_max = search_im_order_max(Mixing::pairs);
        const uint16_t all_max = search_im_order_max(Mixing::all);
        if (order > pairs_max) return "--im: search takes IM orders up to " + std::to_string(pairs_max);
        if (all && order > all_max)
            return "--im: search takes IM orders up to " + std::to_string(all_max) + " with --mixing all, not " +
                   std::to_string(order);
        return "";
    }
    if (order > im_order_max(a.plan.mixing))
        return "--im: products of all tones go up to order " + std::to_string(im_order_max(Mixing::all)) +
               ", not " + std::to_string(order) + "; --mixing pairs goes up to " +
               std::to_string(im_order_max(Mixing::pairs));
    return "";
}
