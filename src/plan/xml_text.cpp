/*
 * Walks the input from the front, one character at a time. utf8_length judges the bytes ahead: 0
 * puts U+FFFD in the result, 1 leads to the entity and control checks, and a longer sequence is
 * copied unchanged. No state outlives a call.
 */
#include "plan/xml_text.h"

namespace {

const char* const replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at the start of text, or 0.
size_t utf8_length(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; the caller's loop sees to that.
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned long lowest = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // gives 2, then 0x82, then 0x20AC.
    unsigned long code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8;
    // U+FFFE and U+FFFF are not XML characters.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
        code == 0xFFFE || code == 0xFFFF)
        return 0;
    return length;
}

}  // namespace

std::string xml_text(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    while (!text.empty()) {
        const size_t length = utf8_length(text);
        const unsigned char c = static_cast<unsigned char>(text[0]);
        if (length == 0) {
            safe += replacement;
            // Skips one byte only, so a good character after a broken lead survives: E2 41 gives
            // U+FFFD and "A", while an encoded surrogate gives three U+FFFD.
            text.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            switch (c) {
                case '&': safe += "&amp;"; break;
                case '<': safe += "&lt;"; break;
                case '>': safe += "&gt;"; break;
                case '"': safe += "&quot;"; break;
                case '\'': safe += "&#39;"; break;
                default:
                    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                        safe += replacement;
                    else
                        safe += static_cast<char>(c);
            }
        } else {
            safe.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return safe;
}
