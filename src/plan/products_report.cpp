#include <cmath>

#include "core/planner/fft_bins.h"
#include "plan/report.h"
#include "plan/report_parts.h"

namespace {

std::string sharing_text(const ProductRow& row) { return row.sharing == 0 ? "" : std::to_string(row.sharing); }

std::vector<std::string> row_cells(const ProductRow& row, const Spectrum& spectrum, Spelling spelling) {
    const PlanComponent& c = row.component;
    return {expression(c, spelling),
            std::to_string(c.order),
            component_number(std::fabs(c.value)),
            std::to_string(c.bin),
            component_number(static_cast<long double>(c.bin) * spectrum.bin_width()),
            row.nearest_tone < 0 ? "" : tone_name(static_cast<size_t>(row.nearest_tone)),
            row.nearest_tone < 0 ? "" : std::to_string(row.distance),
            sharing_text(row)};
}

std::string left_out_text(const ProductListing& listing) {
    const int64_t left_out = listing.matching - static_cast<int64_t>(listing.rows.size());
    return left_out > 0 ? std::to_string(left_out) + " more rows left out (--max-rows)\n" : "";
}

std::string summary_text(const ProductListing& listing) {
    Table orders({true, true, true});
    orders.add({"order", "tones and harmonics", "IM products"});
    for (const auto& [order, count] : listing.by_order)
        orders.add({std::to_string(order), std::to_string(count.harmonics), std::to_string(count.products)});
    std::string text;
    for (size_t r = 0; r < orders.size(); ++r) text += orders.row(r);
    return text + std::to_string(listing.components) + " components in " + std::to_string(listing.bins_occupied) +
           " bins; " + std::to_string(listing.collision_bins) + " bins hold two or more (" +
           std::to_string(listing.components_colliding) + " components that a measurement cannot tell apart)\n";
}

}  // namespace

json products_report_json(const std::string& title, const PlanSettings& plan, const ProductListing& listing) {
    const Spectrum spectrum(plan);
    json rows = json::array();
    for (const ProductRow& row : listing.rows) {
        json entry = component_json(row.component);
        entry["bin_centre_hz"] = static_cast<double>(static_cast<long double>(row.component.bin) * spectrum.bin_width());
        entry["nearest_tone"] = row.nearest_tone < 0 ? json(nullptr) : json(tone_name(static_cast<size_t>(row.nearest_tone)));
        entry["distance_bins"] = row.distance;
        entry["sharing_bin"] = row.sharing;
        rows.push_back(std::move(entry));
    }
    json orders = json::array();
    for (const auto& [order, count] : listing.by_order)
        orders.push_back({{"order", order}, {"harmonics", count.harmonics}, {"products", count.products}});
    // Field by field rather than from one initializer list, which would
    // copy the rows, a few hundred thousand objects.
    json document = json::object();
    document["schema_version"] = schema_version;
    document["title"] = title;
    document["settings"] = settings_json(plan);
    document["components"] = std::move(rows);
    document["rows_matching"] = listing.matching;
    document["rows_left_out"] = listing.matching - static_cast<int64_t>(listing.rows.size());
    document["summary"] = {{"orders", orders},
                           {"components", listing.components},
                           {"bins_occupied", listing.bins_occupied},
                           {"collision_bins", listing.collision_bins},
                           {"components_colliding", listing.components_colliding},
                           {"counted_in_whole_bins", listing.whole_bins}};
    return document;
}

std::string products_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                            const ProductListing& listing, Spelling spelling) {
    const Spectrum spectrum(plan);
    if (format == ReportFormat::json) return dump(products_report_json(title, plan, listing));
    if (format == ReportFormat::csv) {
        std::string text = csv_row({"expression", "order", "frequency_hz", "bin", "bin_centre_hz", "nearest_tone",
                                    "distance_bins", "sharing_bin"});
        for (const ProductRow& row : listing.rows) {
            std::vector<std::string> cells = row_cells(row, spectrum, spelling);
            cells.back() = std::to_string(row.sharing);
            text += csv_row(cells);
        }
        return text;
    }
    Table rows({false, true, true, true, true, false, true, true});
    rows.add({"component", "order", "frequency Hz", "bin", "centre Hz", "near", "distance", "sharing"});
    for (const ProductRow& row : listing.rows) rows.add(row_cells(row, spectrum, spelling));
    std::string text = title + "\n" + describe_settings(plan) + "\n\n";
    for (size_t r = 0; r < rows.size(); ++r) text += rows.row(r);
    return text + left_out_text(listing) + "\n" + summary_text(listing);
}
