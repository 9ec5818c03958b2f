// The one error reporter.
#pragma once

// Codes passed to fail.  Codes 2, 4 and 5 keep their places in the table.
enum ErrorCode {
    usage_error = -1,
    cannot_open_input = 0,
    cannot_open_output = 1,
    error_writing_output = 2,
    line_too_long = 3,
    end_of_data_too_early = 4,
    frequency_beyond_nyquist = 5,
    line_buffer_allocation_failed = 6,
    bin_table_allocation_failed = 7,
    rate_not_understood = 8,
    rate_not_positive = 9,
    too_many_frequencies = 10,
    harmonic_order_missing = 11,
    start_harmonic_missing = 12,
    im_order_missing = 13,
};

// For usage_error, writes the usage text and ends with status 255.  For a
// code from 0 to 13, writes "\a\n<program>: <message>.\n" to standard error
// and ends the process with the code's status: the code itself, except 14
// for cannot_open_input, so that a failed run never reports success.
[[noreturn]] void fail(int code);

// The exit status for code.
int exit_status(int code);
