// The usage text of the command, which a usage error and /H print.
#pragma once

// Writes the usage text to standard output.
void print_usage();
