#include "core/converter/dad_writer.h"

#include <algorithm>
#include <cstring>

#include "core/converter/general_format.h"

namespace {

// A count's "%17.9g" field.  A count below 10^9 is a whole number of at most
// nine digits, which the format prints as itself, right-aligned; a larger
// one goes through a double, as the field takes it.
char* count_field(char* out, int64_t count) {
    constexpr int width = 17;
    if (count < 0 || count >= 1000000000) return out + general_field(out, static_cast<double>(count), width, 9);
    static const char spaces[width] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::memcpy(out, spaces, width);
    char* digit = out + width;
    do {
        *--digit = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    return out + width;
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

void write_dad_bin_table(const BinResult& result,
                         const std::function<void(std::string_view)>& write) {
    std::string bytes;
    bytes.reserve(dad_piece_size + 3 * general_field_room + 16);
    for (int n = 1; n < bin_count; ++n) {
        const int64_t h = result.harmonic_counts[static_cast<size_t>(n)];
        const int64_t i = result.im_counts[static_cast<size_t>(n)];
        if (h <= 0 && i <= 0) continue;
        // 63 bytes a line but for fields wider than 17.
        char line[3 * general_field_room + 16];
        char* end = line;
        end += general_field(end, static_cast<long double>(n) * result.bin_width, 17, 9);
        end = std::copy_n(",    ", 5, end);
        end = count_field(end, h);
        end = std::copy_n(",    ", 5, end);
        end = count_field(end, i);
        end = std::copy_n("\r\n", 2, end);
        bytes.append(line, static_cast<size_t>(end - line));
        if (bytes.size() >= dad_piece_size) {
            write(bytes);
            bytes.clear();
        }
    }
    if (!bytes.empty()) write(bytes);
}

std::string dad_bin_table(const BinResult& result) {
    std::string bytes;
    write_dad_bin_table(result, [&](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

std::string dad_text(std::string_view header, const BinResult& result) {
    return dad_header(header) + dad_bin_table(result);
}
