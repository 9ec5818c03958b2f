// Reading the .daf file: the header line and the frequency list.
#pragma once

#include <cstdint>

#include "platform/extended.h"
#include "platform/text_stream.h"

constexpr int line_buffer_size = 512;
constexpr int frequency_max = 50;

struct FrequencyTable {
    long double frequencies[frequency_max];  // Hz, in input order
    int16_t frequency_count;                 // slots filled, 0 to 50
};

extern TextReader input_file;
extern char* line_buffer;
extern FrequencyTable frequency_table;

// Takes line_buffer, zero-filled, from the heap; fails with code 6 when the
// heap cannot supply it.
void take_line_buffer();

// Reads one line of input_file into line_buffer: up to and including its
// newline, at most 511 characters, NUL-terminated.  Returns the length
// before the first NUL, or 0 when the data ended at once (line_buffer then
// keeps what it held).  A length of 511 or more is echoed to standard error
// and fails with code 3; a read error fails with code 0.
int read_line();

// Reads every line after the header into frequency_table, the first number
// on each as a double.  A line without a number repeats the value of the
// last line that had one, 0 Hz before any.  A 51st line fails with code 10;
// a line that begins with a NUL ends the list like the end of the data.
void read_frequencies();
