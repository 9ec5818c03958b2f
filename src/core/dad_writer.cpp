#include "core/dad_writer.h"

#include <algorithm>

#include "core/general_format.h"

std::string dad_header(std::string_view header) {
    std::string bytes;
    bytes.reserve(header.size() + 1);
    for (char c : header) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

std::string dad_bin_table(const BinResult& result) {
    // 63 bytes a line but for fields wider than 17.
    constexpr size_t line_size = 63;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(result.totals.harmonic_bins + result.totals.im_bins) * line_size);
    for (int n = 1; n < bin_count; ++n) {
        const int64_t h = result.harmonic_counts[n];
        const int64_t i = result.im_counts[n];
        if (h <= 0 && i <= 0) continue;
        char line[3 * general_field_room + 16];
        char* end = line;
        end += general_field(end, static_cast<long double>(n) * result.bin_width, 17, 9);
        end = std::copy_n(",    ", 5, end);
        // A count goes through a double, as the "%17.9g" field takes it.
        end += general_field(end, static_cast<double>(h), 17, 9);
        end = std::copy_n(",    ", 5, end);
        end += general_field(end, static_cast<double>(i), 17, 9);
        end = std::copy_n("\r\n", 2, end);
        bytes.append(line, static_cast<size_t>(end - line));
    }
    return bytes;
}

std::string dad_text(std::string_view header, const BinResult& result) {
    return dad_header(header) + dad_bin_table(result);
}
