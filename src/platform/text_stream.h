// Text-mode file streams, the same on every operating system.
//
// Reading: a CR LF pair arrives as one newline, a lone CR arrives unchanged,
// a bare LF is a newline too, and the first Ctrl-Z byte (0x1A) ends the data
// for good.  Writing: every newline is stored as CR LF.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct TextReader {
    FILE* file = nullptr;
    bool at_end = false;  // a Ctrl-Z or the end of the file has been met
};

struct TextWriter {
    FILE* file = nullptr;
    bool failed = false;  // a write did not reach the stream
};

// What read_char gives at the end of the data.
constexpr int end_of_text = -1;
// What read_char gives when the file cannot be read (a directory, an I/O
// error).
constexpr int read_error = -2;

// Opens name for reading.  False when it cannot be opened, or when it names
// a directory, which opens on some systems but holds no text.
bool open_reader(TextReader& reader, const std::string& name);

// Gives the next character as an unsigned char value, end_of_text or
// read_error.
int read_char(TextReader& reader);

// True when name exists and is the very file that reader has open.
bool is_same_file(const TextReader& reader, const std::string& name);

// Opens name for reading and writing, created if missing and emptied if
// present.  False when that fails.
bool open_writer(TextWriter& writer, const std::string& name);

// Writes text, each newline as CR LF.  Buffered: a failure may show only at
// close_writer.
void write_text(TextWriter& writer, std::string_view text);

// Flushes and closes.  False when any write, the flush or the close failed.
bool close_writer(TextWriter& writer);

void close_reader(TextReader& reader);
