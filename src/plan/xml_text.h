// Text made safe for XML and HTML, whatever bytes it came from.
#pragma once

#include <string>
#include <string_view>

// Escapes &, <, >, " and ' as entities, and replaces every byte that is
// not part of valid UTF-8, and every control character XML does not allow
// (all below U+0020 but tab, LF and CR), with U+FFFD.
std::string xml_text(std::string_view text);
