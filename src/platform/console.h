// Standard output and standard error, in the platform's own line ending.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Everything a normal run prints goes to standard output through print_out;
// error lines and the echo of an over-long line go to standard error.
void print_out(std::string_view text);
void print_err(std::string_view text);

// print_out, telling whether standard output took it (errno says why
// not); and the flush of what it holds back, likewise.  A failure of
// either is kept for close_standard_output to report.
bool write_out(std::string_view text);
bool flush_out();

// Flushes standard output and closes it, as gnulib's close_stream does: a
// write can succeed into the buffer and still fail at the flush or the
// close, on a full disk or a closed pipe's far end.  False, with the cause
// (the system's text) in error, when any write to it, the flush or the
// close failed; a standard output that was never open and was never
// written to is no failure.  A program calls it once, as it ends.
bool close_standard_output(std::string& error);

// Writes out what print_err holds back, for a progress line.
void flush_errors();

// Makes standard output fully buffered when it is not a terminal, so that a
// verbose trace is not written a line at a time.
void buffer_standard_output();

// Sends print_out (print_err) to stream instead, nullptr restoring standard
// output (standard error), so that tests can read what a function prints.
void redirect_output(FILE* stream);
void redirect_errors(FILE* stream);

// True when stream is a terminal: progress is shown only there.
bool is_terminal(FILE* stream);

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) writes UTF-8; read
// without changing the program's own locale.
bool locale_is_utf8();
