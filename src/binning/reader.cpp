#include "binning/reader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/errors.h"
#include "platform/console.h"
#include "platform/number_scan.h"

TextReader input_file;
char* line_buffer = nullptr;
FrequencyTable frequency_table;

namespace {

constexpr int line_length_limit = line_buffer_size - 1;

}  // namespace

void take_line_buffer() {
    line_buffer = static_cast<char*>(std::calloc(line_buffer_size, 1));
    if (line_buffer == nullptr) fail(line_buffer_allocation_failed);
}

int read_line() {
    int stored = 0;
    while (stored < line_length_limit) {
        const int c = read_char(input_file);
        if (c == read_error) fail(cannot_open_input);
        if (c == end_of_text) break;
        line_buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (stored == 0) return 0;
    line_buffer[stored] = '\0';
    // A NUL inside the line ends its text here, as everywhere else.
    const int length = static_cast<int>(std::strlen(line_buffer));
    if (length >= line_length_limit) {
        print_err(std::string("\n") + line_buffer);
        fail(line_too_long);
    }
    return length;
}

void read_frequencies() {
    frequency_table.frequency_count = 0;
    double value = 0.0;
    while (read_line() != 0) {
        scan_double(line_buffer, value);
        if (frequency_table.frequency_count >= frequency_max) fail(too_many_frequencies);
        frequency_table.frequencies[frequency_table.frequency_count++] = value;
    }
}
