// The conversion run: one .daf file into one .dad file.
#pragma once

#include "platform/text_stream.h"

extern TextWriter output_file;

// Requires settings final, input_file and output_file open.  Copies the
// header, reads the frequencies, generates and bins every component, writes
// the bin table after the header and prints the totals.  Ends the process
// through fail on any error.
void convert();
