#include "core/converter/daf_reader.h"

#include <cerrno>
#include <cstring>

#include "core/converter/number_scan.h"

namespace {

constexpr int ctrl_z = 0x1A;
constexpr int end_of_text = -1;
constexpr int read_error = -2;

}  // namespace

// The next character as an unsigned char value, end_of_text or read_error.
int DafReader::read_char() {
    if (at_end_) return end_of_text;
    int c;
    if (file_ != nullptr) {
        errno = 0;
        c = std::getc(file_);
        if (c == EOF && std::ferror(file_)) {
            read_errno_ = errno;
            return read_error;
        }
    } else {
        c = bytes_.empty() ? EOF : static_cast<unsigned char>(bytes_.front());
        if (c != EOF) bytes_.remove_prefix(1);
    }
    if (c == EOF || c == ctrl_z) {
        at_end_ = true;
        return end_of_text;
    }
    if (c != '\r') return c;
    // A CR is a newline only when an LF follows it.
    if (file_ != nullptr) {
        const int next = std::getc(file_);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, file_);
    } else if (!bytes_.empty() && bytes_.front() == '\n') {
        bytes_.remove_prefix(1);
        return '\n';
    }
    return c;
}

// Reads one line into line_: up to and including its newline, at most 511
// characters, NUL-terminated.  Gives the length before the first NUL, or 0
// when the data ended at once (line_ then keeps what it held), or -1 on a
// failure.
int DafReader::read_line() {
    constexpr int length_limit = buffer_size - 1;
    int stored = 0;
    last_line_cut_ = false;
    while (stored < length_limit) {
        const int c = read_char();
        if (c == read_error) {
            failure_ = {DafError::unreadable, "", read_errno_};
            return -1;
        }
        if (c == end_of_text) break;
        line_[static_cast<size_t>(stored++)] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (stored == 0) return 0;
    ++line_number_;
    line_[static_cast<size_t>(stored)] = '\0';
    // A NUL inside the line ends its text here, as everywhere else.
    const int length = static_cast<int>(std::strlen(line_.data()));
    last_line_cut_ = length < stored;
    if (length >= length_limit) {
        failure_ = {DafError::line_too_long, line_.data()};
        return -1;
    }
    return length;
}

std::string DafReader::read_header() {
    if (failed()) return "";
    // The buffer starts zero-filled, so an empty input gives "".
    if (read_line() < 0) return "";
    return line_.data();
}

bool DafReader::next_frequency(double& frequency) {
    if (failed() || list_ended_) return false;
    if (read_line() <= 0) {
        list_ended_ = true;
        return false;
    }
    scan_double(line_.data(), last_value_);
    if (frequency_count_ >= frequency_max) {
        failure_ = {DafError::too_many_frequencies, ""};
        return false;
    }
    ++frequency_count_;
    frequency = last_value_;
    return true;
}

std::string DafReader::last_line() const {
    std::string text = line_.data();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

DafContents read_daf(DafReader& reader) {
    DafContents contents;
    contents.header = reader.read_header();
    double frequency = 0;
    while (reader.next_frequency(frequency)) {
        contents.frequencies.push_back(frequency);
        const std::string text = reader.last_line();
        const size_t length = scanned_length(text.c_str());
        const bool rest_follows = length > 0 && length < text.size() &&
                                  text[length] != ' ' && text[length] != '\t';
        if (length == 0)
            contents.notes.push_back({LineNote::no_number, reader.line_number(), text, ""});
        else if (rest_follows)
            contents.notes.push_back({LineNote::text_after_number, reader.line_number(), text, text.substr(length)});
        if (reader.last_line_cut()) contents.notes.push_back({LineNote::cut_by_nul, reader.line_number(), text, ""});
    }
    if (!reader.failed() && reader.last_line_cut())
        contents.notes.push_back({LineNote::list_ended_by_nul, reader.line_number(), "", ""});
    contents.failure = reader.failure();
    if (reader.failed()) contents.failed_line = reader.line_number();
    return contents;
}
