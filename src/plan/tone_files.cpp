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

// Why bytes that give no tones are no .daf text, or "": UTF-16, by its
// byte order mark or by the NUL beside its first character; or lines that
// a lone CR ends, which the reader takes as one title line.
std::string not_daf_text(const std::string& bytes) {
    const auto byte = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    const bool mark = (byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) == 0xfe && byte(1) == 0xff);
    const bool wide = bytes.size() >= 2 && (byte(0) == 0) != (byte(1) == 0);
    if (mark || wide) return "is UTF-16 text, which reads as no tones: save it as UTF-8 or ASCII";
    const size_t first_end = bytes.find_first_of("\n\x1a");
    const size_t cr = bytes.find('\r');
    if (cr != std::string::npos && cr < first_end && cr + 1 < bytes.size() && bytes[cr + 1] != '\n' &&
        bytes[cr + 1] != '\x1a')
        return "its lines end in a lone CR (as on classic Mac OS), which ends no line here, so all is "
               "the title and no tone is read: end them in LF or CR LF";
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
    // The reader's bytes in memory, so that the first line's record is read
    // whole and a file of no tones can say why.  The reader looks at no
    // more than 52 lines (the title, 50 tones and the one too many), each
    // at most 511 characters, a CR LF counted as one: at most 52 * 512
    // bytes, well within daf_bytes_read.
    constexpr size_t daf_bytes_read = 1 << 16;
    std::string bytes(daf_bytes_read, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), input.stream()));
    if (std::ferror(input.stream())) {
        file.error = name + ": cannot read: " + std::strerror(errno);
        return file;
    }
    DafReader reader(bytes);
    DafContents daf = read_daf(reader);
    if (daf.failure.error != DafError::none) {
        file.error = name + ": " + read_problem(daf);
        return file;
    }
    if (daf.frequencies.empty()) {
        const std::string cause = not_daf_text(bytes);
        if (!cause.empty()) {
            file.error = name + ": " + cause;
            return file;
        }
    }
    file.title_line = strip_line_end(bytes.substr(0, bytes.find_first_of("\n\x1a")));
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
