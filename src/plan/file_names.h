// The names of tonebins-plan's files.  "FILE or FILE.daf": a name whose
// last part (what follows the last slash) holds no dot gets the ending of
// its kind, so ./set, ../set and v1.2/set all read set.daf; a name's kind
// is read from its ending.  tonebins keeps a rule of its own
// (cli/file_names.h), where a dot anywhere in the path counts.
#pragma once

#include <string>

// Whether the last part of name holds a dot.
bool has_ending(const std::string& name);

// Whether name ends so: how a chart's input and output say their kind.
bool ends_with(const std::string& name, const std::string& ending);

// word as it stands, or word + ending when its last part has no dot and
// no such file exists: FILE reads FILE.daf, as tonebins reads it.
std::string input_name(const std::string& word, const std::string& ending = ".daf");

// word as it stands, or word + ending when its last part has no dot.
std::string output_name(const std::string& word, const std::string& ending);

// What chart draws for word: input_name's, but FILE alone is FILE.dad
// when only that exists, a table that tonebins wrote.
std::string chart_input_name(const std::string& word);

// The chart beside input, named so that the chart of a .daf and the chart
// of the .dad that tonebins made from it never take each other's place:
// FILE.svg for FILE.daf (or FILE), FILE.dad.svg for FILE.dad.
std::string chart_output_name(const std::string& input);
