// A .dad table read for the chart: rows in order, the rest refused with
// the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/chart_data.h"

namespace {

struct TableCase {
    const char* name;
    std::string text;
    std::string error;        // "" when the table reads
    std::vector<int> bins;    // when it reads
};

TEST(ChartTable, ReadsRowsInOrderAndRefusesTheRest) {
    const std::string head = "T\r\n";
    const std::string bin1 = "        2.9296875,                    1,                    0\r\n";
    const std::string bin1024 = "             3000,                    0,                    2\r\n";
    const TableCase cases[] = {
        {"two rows", head + bin1 + bin1024, "", {1, 1024}},
        {"no row", head, "", {}},
        {"no line end at the end", head + bin1 + "3000, 0, 2", "", {1, 1024}},
        {"a row out of order", head + bin1024 + bin1, "line 3: bin 1 does not follow bin 1024", {}},
        {"a repeated row", head + bin1 + bin1, "line 3: bin 1 does not follow bin 1", {}},
        {"a row of four fields", head + "3000, 0, 2, 7\r\n", "line 2: not a bin line", {}},
        {"a fractional count", head + "3000, 0.5, 2\r\n", "line 2: not a bin line", {}},
        {"bin 0", head + "0.1, 1, 0\r\n", "line 2: 0.1 Hz lies outside the bins 1 to 8191", {}},
    };
    PlanSettings plan;
    for (const TableCase& c : cases) {
        std::string error;
        const ChartData chart = chart_of_table(plan, c.text, error);
        if (!c.error.empty()) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
            continue;
        }
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(chart.title, "T") << c.name;
        std::vector<int> bins;
        for (const ChartBin& bin : chart.bins) bins.push_back(bin.bin);
        EXPECT_EQ(bins, c.bins) << c.name;
    }
}

}  // namespace
