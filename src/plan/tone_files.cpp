#include "plan/tone_files.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/converter/bin_rule.h"
#include "core/converter/general_format.h"
#include "plan/expressions.h"
#include "platform/files.h"

namespace {

std::string strip_line_end(std::string header) {
    while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.pop_back();
    return header;
}

std::string read_problem(const DafContents& daf) {
    const std::string line = "line " + std::to_string(daf.failed_line) + ": ";
    switch (daf.failure.error) {
        case DafError::line_too_long:
            return line + "longer than 509 characters";
        case DafError::too_many_frequencies:
            return line + "more than " + std::to_string(frequency_max) + " frequencies";
        case DafError::unreadable:
            return std::string("cannot read: ") + std::strerror(daf.failure.system_error);
        case DafError::none:
            break;
    }
    return "";
}

}  // namespace

ToneFile read_daf_file(const std::string& name) {
    ToneFile file;
    InputFile input;
    if (!input.open(name)) {
        file.error = name + ": cannot open: " + std::strerror(errno);
        return file;
    }
    DafReader reader(input.stream());
    DafContents daf = read_daf(reader);
    if (daf.failure.error != DafError::none) {
        file.error = name + ": " + read_problem(daf);
        return file;
    }
    file.header = strip_line_end(daf.header);
    file.tones = std::move(daf.frequencies);
    file.line_notes = std::move(daf.notes);
    return file;
}

std::string hz_text(long double value) { return format_general(value, 0, 9) + " Hz"; }

ToneFile read_target_file(const std::string& name, const Settings& run) {
    ToneFile file = read_daf_file(name);
    if (file.error.empty() && file.tones.empty()) file.error = name + ": " + no_targets_text;
    for (size_t i = 0; file.error.empty() && i < file.tones.size(); ++i) {
        const std::string problem = target_problem_text(i, file.tones[i], run);
        if (!problem.empty()) file.error = name + ": line " + std::to_string(i + 2) + ": " + problem;
    }
    return file;
}

std::string target_problem_text(size_t index, long double target, const Settings& run) {
    const long double nyquist = run.sample_rate / 2;
    if (target > 0 && target <= nyquist) return "";
    return tone_name(index) + " target " + hz_text(target) + " lies outside 0 to the Nyquist frequency, " +
           hz_text(nyquist);
}

std::string exact_decimal(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string daf_text(const std::string& header, const SearchResult& result) {
    std::string text = header + "\n";
    for (const PlacedTone& tone : result.tones) text += exact_decimal(tone.frequency) + "\n";
    return text;
}

std::string read_table_file(const std::string& name, std::string& error) {
    InputFile input;
    if (!input.open(name)) {
        error = name + ": cannot open: " + std::strerror(errno);
        return "";
    }
    std::string bytes;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, input.stream())) > 0) {
        bytes.append(buffer, got);
        if (bytes.size() > dad_size_max) {
            error = name + ": larger than a .dad table can be";
            return "";
        }
    }
    if (std::ferror(input.stream())) {
        error = name + ": cannot read: " + std::strerror(errno);
        return "";
    }
    return bytes;
}
