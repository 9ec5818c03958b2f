#include "core/dad_writer.h"

#include "core/general_format.h"

namespace {

// A count goes through a double, as the "%17.9g" field takes it.
std::string count_field(int64_t count) {
    return format_general(static_cast<double>(count), 17, 9);
}

}  // namespace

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
    std::string bytes;
    for (int n = 1; n < bin_count; ++n) {
        const int64_t h = result.harmonic_counts[n];
        const int64_t i = result.im_counts[n];
        if (h <= 0 && i <= 0) continue;
        bytes += format_general(static_cast<long double>(n) * result.bin_width, 17, 9);
        bytes += ",    ";
        bytes += count_field(h);
        bytes += ",    ";
        bytes += count_field(i);
        bytes += "\r\n";
    }
    return bytes;
}

std::string dad_text(std::string_view header, const BinResult& result) {
    return dad_header(header) + dad_bin_table(result);
}
