// Fuzzes the .daf reading path on arbitrary bytes: the text rules, the
// header, the line limit, the frequency scan and the 50-line limit, then
// the run over what was read, with the default settings, and the .dad
// text of it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/converter/dad_writer.h"
#include "core/converter/daf_reader.h"
#include "core/converter/generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DafReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
    const DafContents daf = read_daf(reader);
    if (daf.header.size() > 510 || daf.frequencies.size() > frequency_max) std::abort();
    if (daf.failure.error == DafError::line_too_long && daf.failure.echo.size() != 511)
        std::abort();
    const BinResult result = generate_components(Settings{}, daf.frequencies);
    const std::string dad = dad_text(daf.header, result);
    // The .dad file never holds more than the header and 8191 bin lines.
    if (dad.size() > 511 * 2 + 8191 * 200) std::abort();
    return 0;
}
