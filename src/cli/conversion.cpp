#include "cli/conversion.h"

#include <string>
#include <vector>

#include "cli/console_trace.h"
#include "core/converter/dad_writer.h"
#include "core/converter/daf_reader.h"
#include "core/converter/general_format.h"
#include "core/converter/generator.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

std::string rate_text(const Settings& settings) {
    return format_general(settings.sample_rate, 0, 6) + " Hz";
}

Failure read_failure(const DafFailure& failure) {
    switch (failure.error) {
        case DafError::line_too_long:
            return {line_too_long, failure.echo};
        case DafError::too_many_frequencies:
            return {too_many_frequencies};
        default:
            return {cannot_open_input};
    }
}

void print_totals(const BinTotals& totals) {
    using std::to_string;
    print_out("\n" + to_string(totals.harmonic_bins) + " Fundamental & Harmonic Bins filled with " +
              to_string(totals.harmonic_components) + " components.");
    print_out("\n" + to_string(totals.im_bins) + " IM Bins filled with " +
              to_string(totals.im_components) + " components.");
    print_out("\n" + to_string(totals.harmonic_bins + totals.im_bins) +
              " Total Bins filled with " +
              to_string(totals.harmonic_components + totals.im_components) + " components.\n");
}

}  // namespace

std::optional<Failure> convert(const Settings& settings, const std::string& input_name,
                               const std::string& output_name, const RunOptions& options) {
    // The input is opened first, so a run that cannot read it leaves the
    // output alone; and the output is never the input, which emptying it
    // would destroy.
    InputFile input;
    if (!input.open(input_name)) return Failure{cannot_open_input};
    OutputFile output;
    if (input.is_same_file(output_name) || !output.open(output_name))
        return Failure{cannot_open_output};

    // The header goes out before the frequencies are read, so a failure
    // among them leaves it in the .dad file.
    DafReader reader(input.stream());
    const std::string header = reader.read_header();
    if (reader.failed()) return read_failure(reader.failure());
    output.write(dad_header(header));
    print_out("\nUsing sample rate of " + rate_text(settings));
    std::vector<long double> frequencies;
    double frequency = 0;
    while (reader.next_frequency(frequency)) frequencies.push_back(frequency);
    if (reader.failed()) return read_failure(reader.failure());

    ConsoleTrace trace;
    const BinResult result = generate_components(settings, frequencies, &trace, options);
    print_out("\n\nBin Totals:");
    print_out("\nSample rate = " + rate_text(settings));
    write_dad_bin_table(result, [&](std::string_view piece) { output.write(piece); });
    print_totals(result.totals);

    input.close();
    if (!output.close()) return Failure{error_writing_output};
    return std::nullopt;
}
