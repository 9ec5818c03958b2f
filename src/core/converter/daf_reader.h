// Reading a .daf file: a header line, then at most 50 frequency lines.
//
// The bytes are read in text mode: a CR LF pair arrives as one newline, a
// lone CR is an ordinary character, a bare LF ends a line too, and the
// first Ctrl-Z byte (0x1A) ends the data for good.  A line holds at most
// 510 characters, its newline counted; a NUL byte ends a line's text, and
// a frequency line that begins with one ends the list.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/converter/extended.h"

constexpr int frequency_max = 50;

enum class DafError {
    none,
    unreadable,            // the file cannot be read (a directory, an I/O error)
    line_too_long,         // a line of 511 characters or more
    too_many_frequencies,  // a 51st frequency line
};

struct DafFailure {
    DafError error = DafError::none;
    // For line_too_long: the first 511 characters of the line, as read, up
    // to a NUL.
    std::string echo;
    // For unreadable: the errno of the read that failed, taken at once.
    int system_error = 0;
};

// Reads one .daf from a stream or from bytes in memory, which it does not
// own: the stream stays open and the bytes must outlive the reader.  After
// a failure every read gives nothing and failed() stays true.
class DafReader {
public:
    explicit DafReader(std::FILE* file) : file_(file) {}
    explicit DafReader(std::string_view bytes) : bytes_(bytes) {}

    // The header line as read, its newline included, up to a NUL; "" when
    // the data ends at once.  Read it first.
    std::string read_header();

    // Reads the next frequency line: its first number, scanned as a double.
    // A line without a number repeats the value of the last line that had
    // one, 0 Hz before any.  False at the end of the list or on a failure,
    // and for good after either.
    bool next_frequency(double& frequency);

    bool failed() const { return failure_.error != DafError::none; }
    // The last line read, without its line end, up to a NUL.
    std::string last_line() const;
    // Whether a NUL cut the last line read short: what followed it on the
    // line was not read.
    bool last_line_cut() const { return last_line_cut_; }
    // The lines read so far, the one that failed included: the header is
    // line 1.
    int line_number() const { return line_number_; }
    const DafFailure& failure() const { return failure_; }

private:
    static constexpr int buffer_size = 512;

    std::FILE* file_ = nullptr;
    std::string_view bytes_;
    bool at_end_ = false;     // the data has ended
    bool list_ended_ = false;  // the frequency list has ended
    std::array<char, buffer_size> line_{};
    double last_value_ = 0;
    int frequency_count_ = 0;
    int line_number_ = 0;
    int read_errno_ = 0;
    bool last_line_cut_ = false;
    DafFailure failure_;

    int read_char();
    int read_line();
};

// A frequency line whose reading may surprise: one with no number, which
// repeats the last line's value (0 Hz before any), or one whose number
// runs straight into more text ("1k" reads as 1 Hz, "1,000" as 1 Hz).
// A number followed by white space and more ("1000 Hz") is none.  And a
// line that a NUL byte cuts short: a frequency line whose text ends at
// one, or, at the first byte, ends the list, so that no line after it is
// read.
struct LineNote {
    enum Kind { no_number, text_after_number, cut_by_nul, list_ended_by_nul };
    Kind kind;
    int line;           // the header is line 1
    std::string text;   // the line without its line end, up to a NUL
    std::string rest;   // for text_after_number: what follows the number
};

// A whole .daf: its header and its frequencies, widened to extended
// precision, as far as they could be read.
struct DafContents {
    std::string header;
    std::vector<long double> frequencies;
    std::vector<LineNote> notes;
    DafFailure failure;
    int failed_line = 0;  // the line of the failure, if any
};

DafContents read_daf(DafReader& reader);
