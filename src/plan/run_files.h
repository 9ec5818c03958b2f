// The files one run reads and writes, held apart: no output of a run may
// take the place of one of its inputs (a chart drawn over its own tone
// set) or of another of its outputs (a plot overwritten by the sound
// file).  Each command lists its files, each with the option or operand
// that named it, and asks before it does any work.
#pragma once

#include <string>
#include <vector>

struct RunFile {
    std::string role;  // "--plot", "-o", "the tone set", as a message names it
    std::string name;  // as the run will open it, its ending added
};

// The first output, in the order given, that reaches the same file as an
// input or an earlier output (platform/files.h: names_same_file), as the
// message that stops the run:
//   "--plot victim.daf is the tone set victim.daf, which this run reads"
//   "--plot o.wav is -o o.wav, which this run also writes"
// "" when each output is a file of its own.  Empty names are no files.
std::string output_clash(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);
