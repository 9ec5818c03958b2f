// The streaming JSON writer against nlohmann's dump of the same document,
// byte for byte: numbers at the edges of the plain and the exponent forms,
// values that are not finite, strings with escapes and broken UTF-8, empty
// and nested containers; and a sink handed the document in pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "plan/json_writer.h"
#include "plan/report_parts.h"

namespace {

// The writer's text of a document, value by value.
void write(JsonWriter& out, const json& value) { out.value(value); }

std::string written(const json& document) {
    std::string text;
    JsonWriter out(text);
    write(out, document);
    out.finish();
    return text;
}

TEST(JsonWriter, WritesWhatDumpWrites) {
    json numbers = json::array();
    const double cases[] = {0.0,     -0.0,    1.0,     2.0,      0.1,     1e-4,    1.5e-5,   1e-5,
                            123.456, 1e15,    9.99e14, 1e16,     1e21,    1.5e300, 5e-324,   -68.12345678901234,
                            100000.0, 0.3,    1.0 / 3, 2109.375, 1e-300,  123456789012345678.0,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
    for (double x : cases) numbers.push_back(x);
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        // Magnitudes spread over the whole range, bits at random.
        const double x = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                                    std::uniform_int_distribution<int>(-1070, 1020)(random));
        numbers.push_back(x);
    }
    const json document = {
        {"numbers", numbers},
        {"integers", {0, -1, 42, int64_t{1} << 62, std::numeric_limits<int64_t>::min()}},
        {"unsigned", uint64_t{18446744073709551615u}},
        {"flags", {true, false}},
        {"nothing", nullptr},
        {"empty", {{"array", json::array()}, {"object", json::object()}}},
        {"strings", {"plain", "2·F1 − F2", "quote \" backslash \\ tab \t line\n\x01 \x1f", "bad \xff\xfe bytes",
                     "cut \xe2\x88", "cut short \xe2\x88" "A \xf0\x9f\x8e", "lone \x80\xbf", "overlong \xc0\xaf", "surrogate \xed\xa0\x80", "four \xf0\x9f\x8e\xb5"}},
        {"nested", {{{"a", {1, {2, {3}}}}}}},
    };
    EXPECT_EQ(written(document), dump(document));
}

TEST(JsonWriter, NumbersThatAreNotFiniteAreNull) {
    std::string text;
    JsonWriter out(text);
    out.begin_array();
    out.value(std::numeric_limits<double>::infinity());
    out.value(-std::numeric_limits<double>::infinity());
    out.value(std::nan(""));
    out.end_array();
    out.finish();
    EXPECT_EQ(text, "[\n  null,\n  null,\n  null\n]\n");
}

TEST(JsonWriter, ASinkReceivesTheWholeDocumentInPieces) {
    json rows = json::array();
    for (int i = 0; i < 20000; ++i) rows.push_back({{"row", i}, {"level_dbfs", -100.0 + i * 1e-3}});
    std::string pieces;
    size_t handed = 0;
    std::string buffer;
    JsonWriter out(buffer, [&](std::string_view bytes) {
        pieces.append(bytes.data(), bytes.size());
        ++handed;
    });
    out.value(json{{"rows", rows}});
    out.finish();
    EXPECT_GT(handed, 1u);
    EXPECT_EQ(pieces, dump(json{{"rows", rows}}));
}

}  // namespace
