/*
 * Writes a sound file together with its text files, and reads phases and levels back from text,
 * checking every row against the tones expected. The file readers load the bytes and pass them to
 * the text readers, whose messages start with a line number where one applies; the file readers
 * then put the file's name in front. Parsing works on views into the caller's text, so that text
 * must outlive the lines and fields cut from it. Rows carry no index of their own: the number of
 * values collected so far says which tone comes next.
 */
#include "audio/signal_files.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/planner/components.h"
#include "platform/files.h"

namespace {

// The lines of text, each without its LF and a CR before it.
std::vector<std::string_view> lines_of(std::string_view text) {
    // Empty lines inside the text are kept, so that an index here still gives the right line
    // number in a message. A final LF adds no line: "a", CR, LF, "b", LF gives "a" and "b", and an
    // empty text gives none.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trimmed(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
    return field;
}

// Gives at least one field, even for an empty line, so callers may use back(). "a,,b" gives three,
// the middle one empty; quotation marks have no special meaning.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t comma = line.find(',');
        fields.push_back(trimmed(line.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        line.remove_prefix(comma + 1);
    }
}

// A finite number that fills the whole field, with an optional leading +.
bool finite_number(std::string_view field, double& value) {
    // std::from_chars takes no leading plus, so it is removed here. Without the second test "+-5"
    // would then pass as -5.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field.front() == '-') return false;
    }
    if (field.empty()) return false;
    const char* end = field.data() + field.size();
    const auto parsed = std::from_chars(field.data(), end, value);
    // Requiring the parse to reach the end refuses "1.5dB", and isfinite refuses "inf" and "nan",
    // which from_chars accepts. value may have been changed even when the answer is false.
    return parsed.ec == std::errc() && parsed.ptr == end && std::isfinite(value);
}

// Digits alone, with no sign before them; a number too large for 64 bits is refused, not wrapped.
bool whole_number(std::string_view field, uint64_t& value) {
    if (field.empty() || field.front() < '0' || field.front() > '9') return false;
    const char* end = field.data() + field.size();
    const auto parsed = std::from_chars(field.data(), end, value);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

// The phases file and the levels file are a few kilobytes; a larger file
// is not one of them.
constexpr size_t text_file_max = 1 << 20;

// The bytes of a small text file, or the message.
bool read_small_file(const std::string& name, std::string& bytes, std::string& error) {
    InputFile input;
    if (!input.open(name)) {
        error = name + ": cannot open: " + std::strerror(errno);
        return false;
    }
    char buffer[1 << 14];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, input.stream())) > 0) {
        bytes.append(buffer, got);
        // Tested after each piece, so a huge file is given up soon after the limit instead of
        // being loaded whole. Exactly 1 MiB still passes.
        if (bytes.size() > text_file_max) {
            error = name + ": larger than 1 MiB, which no phases or levels file is";
            return false;
        }
    }
    // fread gives 0 both at the end and on a failure; this tells them apart.
    if (std::ferror(input.stream())) {
        error = name + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return true;
}

// A field in a message: as it stands, cut at 40 characters.
std::string quoted(std::string_view field) {
    const bool cut = field.size() > 40;
    return "'" + std::string(field.substr(0, 40)) + (cut ? "...'" : "'");
}

// Indices count from 0, the lines in messages from 1.
std::string at_line(size_t index) { return "line " + std::to_string(index + 1) + ": "; }

}  // namespace

// Writes the form that phases_of reads: the header, then one row for each tone in order.
// frequencies and phases need at least as many entries as bins.
std::string phases_csv(const std::vector<uint32_t>& bins, const std::vector<double>& frequencies,
                       const std::vector<double>& phases) {
    std::string text = std::string(phases_header) + "\n";
    for (size_t k = 0; k < bins.size(); ++k)
        text += tone_name(k) + "," + std::to_string(bins[k]) + "," + shortest_decimal(frequencies[k]) + "," +
                shortest_decimal(phases[k]) + "\n";
    return text;
}

namespace {

PhasesRead phases_of(std::string_view text, const std::vector<uint32_t>& bins) {
    PhasesRead read;
    const std::vector<std::string_view> lines = lines_of(text);
    // The header must match exactly, spaces included; only the line ending is forgiven.
    if (lines.empty() || lines[0] != phases_header) {
        read.error = "line 1: not the header " + std::string(phases_header);
        return read;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        if (trimmed(lines[i]).empty()) continue;
        const size_t tone = read.phases.size();
        const std::string at = at_line(i);
        // Has to come before bins[tone] is read below, which would be past the end for a surplus
        // row.
        if (tone == bins.size()) {
            read.error = at + "more rows than the " + std::to_string(bins.size()) + " tones";
            return read;
        }
        const std::vector<std::string_view> fields = fields_of(lines[i]);
        if (fields.size() != 4) {
            read.error = at + std::to_string(fields.size()) + " fields, not the 4 of " + phases_header;
            return read;
        }
        const std::string name = tone_name(tone);
        // Kept in 64 bits, so that a number beyond 32 bits is compared as written and cannot wrap
        // round to the expected bin.
        uint64_t bin = 0;
        // Only has to be a finite number: it is neither compared with anything nor returned, since
        // the bin already identifies the tone.
        double frequency = 0;
        double phase = 0;
        // The first test that fails gives the row's message, and the bin is compared only once it
        // has parsed.
        if (fields[0] != name) {
            read.error = at + "the row of " + name + " expected, not of " + quoted(fields[0]);
        } else if (!whole_number(fields[1], bin)) {
            read.error = at + "the bin " + quoted(fields[1]) + " is not a whole number";
        } else if (bin != bins[tone]) {
            read.error = at + "bin " + std::to_string(bin) + " is not the bin of " + name + ", " +
                         std::to_string(bins[tone]);
        } else if (!finite_number(fields[2], frequency)) {
            read.error = at + "the frequency " + quoted(fields[2]) + " is not a finite number";
        } else if (!finite_number(fields[3], phase)) {
            read.error = at + "the phase " + quoted(fields[3]) + " is not a finite number";
        }
        if (!read.error.empty()) return read;
        read.phases.push_back(phase);
    }
    // Only too few rows can arrive here, as a surplus one has returned above.
    if (read.phases.size() != bins.size())
        read.error = "holds " + std::to_string(read.phases.size()) + " phases for " +
                     std::to_string(bins.size()) + " tones";
    return read;
}

// Takes one level a line, in tone order, either alone or after the tone's name and a comma. There
// is no header line.
LevelsRead levels_of(std::string_view text, size_t tones) {
    LevelsRead read;
    const std::vector<std::string_view> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        // A # opens a comment only at the start of a line; after a value it becomes part of the
        // field, so "-6 # quiet" is refused as a level.
        if (line.empty() || line.front() == '#') continue;
        const size_t tone = read.levels_db.size();
        const std::string at = at_line(i);
        if (tone == tones) {
            read.error = at + "more levels than the " + std::to_string(tones) + " tones";
            return read;
        }
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() > 2) {
            read.error = at + "a level, or a tone's name and a level, not " +
                         std::to_string(fields.size()) + " fields";
            return read;
        }
        const std::string name = tone_name(tone);
        if (fields.size() == 2 && fields[0] != name) {
            read.error = at + "the level of " + name + " expected, not of " + quoted(fields[0]);
            return read;
        }
        double level = 0;
        // The last field is the level in both forms, with or without a name.
        if (!finite_number(fields.back(), level)) {
            read.error = at + quoted(fields.back()) + " is not a level in dB";
            return read;
        }
        // The limit itself is accepted, with either sign.
        if (std::fabs(level) > level_db_limit) {
            read.error = at + "the level " + shortest_decimal(level) + " dB lies beyond +-200 dB";
            return read;
        }
        read.levels_db.push_back(level);
    }
    if (read.levels_db.size() != tones)
        read.error = "holds " + std::to_string(read.levels_db.size()) + " levels for " +
                     std::to_string(tones) + " tones";
    return read;
}

}  // namespace

// A failed read gives no values, only its message.
PhasesRead read_phases_csv(std::string_view text, const std::vector<uint32_t>& bins) {
    // Rows before the faulty one have already been collected, so they are cleared here, lest a
    // caller take a partial list for a whole one.
    PhasesRead read = phases_of(text, bins);
    if (!read.error.empty()) read.phases.clear();
    return read;
}

LevelsRead read_levels(std::string_view text, size_t tones) {
    LevelsRead read = levels_of(text, tones);
    if (!read.error.empty()) read.levels_db.clear();
    return read;
}

PhasesRead read_phases_file(const std::string& name, const std::vector<uint32_t>& bins) {
    std::string bytes;
    PhasesRead read;
    if (!read_small_file(name, bytes, read.error)) return read;
    read = read_phases_csv(bytes, bins);
    if (!read.error.empty()) read.error = name + ": " + read.error;
    return read;
}

LevelsRead read_levels_file(const std::string& name, size_t tones) {
    std::string bytes;
    LevelsRead read;
    if (!read_small_file(name, bytes, read.error)) return read;
    read = read_levels(bytes, tones);
    if (!read.error.empty()) read.error = name + ": " + read.error;
    return read;
}

// With no precision given, std::to_chars writes the fewest digits that read back to the same
// double, so phases survive being written and read again: 0.1 gives "0.1". The longest such text
// is 24 characters, so the buffer cannot run out and the error code needs no test.
std::string shortest_decimal(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

// Gives "" on success, otherwise a message naming the file that failed. Every file is created and
// written before the first commit, so a failure while writing, such as a full disk, returns with
// nothing committed.
std::string write_signal_files(const std::string& sound_name, const std::vector<double>& samples,
                               const SoundRequest& sound, const std::vector<TextFile>& texts) {
    std::string cause;
    ReplacementFile sound_file;
    if (!sound_file.create(sound_name, cause)) return sound_name + ": cannot write: " + cause;
    if (!write_sound_file(sound_file, samples, sound, cause)) return sound_name + ": " + cause;
    // Holds all the text files open together, made[i] for texts[i], until the commits below.
    std::vector<ReplacementFile> made(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        if (!made[i].create(texts[i].name, cause) || !made[i].write(texts[i].bytes, cause))
            return texts[i].name + ": cannot write: " + cause;
    for (size_t i = 0; i < texts.size(); ++i)
        if (!made[i].commit(cause)) return texts[i].name + ": cannot write: " + cause;
    // The sound file is committed last, so it is put in place only after all of its text files
    // have been.
    if (!sound_file.commit(cause)) return sound_name + ": cannot write: " + cause;
    return "";
}
