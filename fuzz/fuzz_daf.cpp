// Fuzzes the .daf reading path on arbitrary bytes: the header copy,
// read_line, the frequency scan, the 50-line limit, and the run that
// follows them with the default settings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binning/bin_tables.h"
#include "binning/conversion.h"
#include "binning/reader.h"
#include "fuzz_support.h"
#include "platform/console.h"

namespace {

void release_run() {
    std::free(line_buffer);
    std::free(bin_tables.harmonic_counts);
    std::free(bin_tables.im_counts);
    line_buffer = nullptr;
    bin_tables = BinTables{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_end_hook(end_input);
    redirect_output(null_output());
    // fmemopen refuses an empty buffer; /dev/null reads as empty.
    input_file = TextReader{};
    input_file.file = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb")
                               : std::fopen("/dev/null", "rb");
    char* written = nullptr;
    size_t written_size = 0;
    output_file = TextWriter{};
    output_file.file = open_memstream(&written, &written_size);
    if (input_file.file == nullptr || output_file.file == nullptr) std::abort();
    try {
        convert();
    } catch (const InputEnded& ended) {
        if (!is_known_status(ended.status)) std::abort();
    }
    close_reader(input_file);
    std::fclose(output_file.file);
    output_file.file = nullptr;
    // The .dad file never holds more than the header and 8191 bin lines.
    if (written_size > 511 + 2 + 8191 * 200) std::abort();
    std::free(written);
    release_run();
    return 0;
}
