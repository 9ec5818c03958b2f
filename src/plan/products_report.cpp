// The products report, written as the selection hands its rows over: a
// listing can be far larger than memory should hold (10^8 rows take 20 GB
// of JSON).  Each row is formatted straight into a block of output, the
// numbers by report_parts' formatters, which write what today's strings
// held; the small parts around the rows (title, settings, summary) are
// built as before.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/planner/fft_bins.h"
#include "core/planner/shared_work.h"
#include "plan/report.h"
#include "plan/report_parts.h"

namespace {

// Bytes on their way out, a block of a megabyte at a time.
class Output {
public:
    explicit Output(const ByteSink& sink) : sink_(sink), block_(block_size) {}

    // Room at the end for n bytes (n at most a block), written through
    // the pointer it gives and closed by done(end).
    char* room(size_t n) {
        if (used_ + n > block_.size()) flush();
        return block_.data() + used_;
    }
    void done(const char* end) { used_ = static_cast<size_t>(end - block_.data()); }

    // Bytes written as they stand, after what is held.
    void put_whole(std::string_view text) {
        flush();
        if (ok_ && !text.empty()) ok_ = sink_(text);
    }

    void put(std::string_view text) {
        if (text.size() > block_.size() / 2) {
            flush();
            if (ok_) ok_ = sink_(text);
            return;
        }
        char* at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        done(at + text.size());
    }

    bool flush() {
        if (ok_ && used_ > 0) ok_ = sink_(std::string_view(block_.data(), used_));
        used_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    static constexpr size_t block_size = size_t{1} << 20;
    const ByteSink& sink_;
    std::vector<char> block_;
    size_t used_ = 0;
    bool ok_ = true;
};

// The bytes of one piece of rows, formatted on a thread of its own.
class Block {
public:
    // Room at the end for n bytes more, written through the pointer it
    // gives and closed by done(end).
    char* room(size_t n) {
        if (size_ + n > capacity_) {
            const size_t capacity = std::max(2 * capacity_, size_ + n);
            std::unique_ptr<char[]> bigger(new char[capacity]);
            if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
            bytes_ = std::move(bigger);
            capacity_ = capacity;
        }
        return bytes_.get() + size_;
    }
    void done(const char* end) { size_ = static_cast<size_t>(end - bytes_.get()); }
    void clear() { size_ = 0; }
    std::string_view text() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A row's usual bytes in each format (a text row of 50 tones' products to
// order 5 is about 110 bytes, a CSV row 72, a JSON row 730): what a
// piece's block is taken for.
constexpr size_t text_row_bytes = 128;
constexpr size_t csv_row_bytes = 96;
constexpr size_t json_row_bytes = 768;

// The pieces a report's threads may hold formatted at once: a bound on
// the memory they take, from a row's usual bytes (a piece's block grows
// past it when it must).
size_t block_slots(unsigned threads, size_t row_bytes) {
    constexpr double blocks_memory = 16.0 * 1024 * 1024;
    const double piece_bytes = static_cast<double>(piece_rows_max) * static_cast<double>(row_bytes);
    const size_t by_memory = static_cast<size_t>(blocks_memory / piece_bytes);
    return std::max<size_t>(2, std::min(by_memory, 4 * thread_count(threads)));
}

// Every row formatted by format(row, block) on the threads, a block a
// piece, and written in order, but for the first skipped bytes.
bool write_rows(Output& out, const ProductSelection& selection, unsigned threads, size_t row_bytes,
                const std::function<void(const std::vector<ProductRow>&, Block&)>& format, size_t skipped = 0) {
    if (!out.flush()) return false;
    std::vector<Block> blocks(block_slots(threads, row_bytes));
    // Taken here, where the piece's usual size is known, rather than grown
    // on the threads, each of which would keep what it let go.
    for (Block& block : blocks) block.room(piece_rows_max * row_bytes);
    selection.each_piece_shared(
        threads, blocks.size(),
        [&](const std::vector<ProductRow>& rows, size_t slot) {
            blocks[slot].clear();
            format(rows, blocks[slot]);
        },
        [&](size_t slot) {
            const std::string_view text = blocks[slot].text();
            out.put_whole(text.substr(std::min(skipped, text.size())));
            skipped = 0;
            return out.ok();
        });
    return out.ok();
}

char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

template <typename Integer>
char* put_integer(char* out, Integer value) {
    return std::to_chars(out, out + 24, value).ptr;
}

size_t display_width(std::string_view text) {
    size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

// The cells of a row in text and CSV, each as its own text; what depends
// only on the bin (its centre, nearest tone and sharing) is formatted once
// a bin.
class Cells {
public:
    static constexpr int count = 8;

    Cells(const Spectrum& spectrum, Spelling spelling, bool csv)
        : spectrum_(spectrum), spelling_(spelling), csv_(csv) {}

    void set(const ProductRow& row) {
        const PlanComponent& c = row.component;
        length_[0] = expression_into(expression_, c, spelling_);
        length_[1] = static_cast<size_t>(put_integer(order_, c.order) - order_);
        length_[2] = component_number_into(frequency_, std::fabs(c.value));
        if (c.bin != bin_) {
            bin_ = c.bin;
            length_[3] = static_cast<size_t>(put_integer(bin_text_, c.bin) - bin_text_);
            length_[4] = component_number_into(centre_, static_cast<long double>(c.bin) * spectrum_.bin_width());
            length_[5] = length_[6] = 0;
            if (row.nearest_tone >= 0) {
                near_[0] = 'F';
                const char* const end = put_integer(near_ + 1, static_cast<int64_t>(row.nearest_tone) + 1);
                length_[5] = static_cast<size_t>(end - near_);
                length_[6] = static_cast<size_t>(put_integer(distance_, row.distance) - distance_);
            }
            // Text leaves a bin to itself blank; CSV says 0.
            length_[7] = row.sharing == 0 && !csv_ ? 0
                                                   : static_cast<size_t>(put_integer(sharing_, row.sharing) - sharing_);
        }
    }

    std::string_view cell(int i) const { return {text_of(i), length_[i]}; }
    // Columns a terminal shows: only the expression holds other than ASCII.
    size_t width(int i) const { return i == 0 ? display_width(cell(0)) : length_[i]; }

private:
    const Spectrum& spectrum_;
    Spelling spelling_;
    bool csv_;
    int64_t bin_ = -1;
    size_t length_[count] = {};
    char expression_[expression_room];
    char order_[24];
    char frequency_[number_room];
    char bin_text_[24];
    char centre_[number_room];
    char near_[24];
    char distance_[24];
    char sharing_[24];

    const char* text_of(int i) const {
        const char* texts[count] = {expression_, order_, frequency_, bin_text_, centre_, near_, distance_, sharing_};
        return texts[i];
    }
};

const char* const column_names[Cells::count] = {"component", "order", "frequency Hz", "bin",
                                                "centre Hz", "near",  "distance",     "sharing"};
const bool right_aligned[Cells::count] = {false, true, true, true, true, false, true, true};

// A row of the text table, as Table::row pads it.
char* put_text_row(char* out, const std::string_view (&cells)[Cells::count], const size_t (&widths)[Cells::count],
                   const size_t (&shown)[Cells::count]) {
    for (int i = 0; i < Cells::count; ++i) {
        if (i > 0) out = put_text(out, "  ");
        const size_t padding = widths[i] - shown[i];
        if (right_aligned[i]) {
            std::memset(out, ' ', padding);
            out = put_text(out + padding, cells[i]);
        } else {
            out = put_text(out, cells[i]);
            if (i + 1 < Cells::count) {
                std::memset(out, ' ', padding);
                out += padding;
            }
        }
    }
    *out++ = '\n';
    return out;
}

std::string summary_text(const ProductSummary& summary) {
    Table orders({true, true, true});
    orders.add({"order", "tones and harmonics", "IM products"});
    for (const auto& [order, count] : summary.by_order)
        orders.add({std::to_string(order), std::to_string(count.harmonics), std::to_string(count.products)});
    std::string text;
    for (size_t r = 0; r < orders.size(); ++r) text += orders.row(r);
    return text + std::to_string(summary.components) + " components in " + std::to_string(summary.bins_occupied) +
           " bins; " + std::to_string(summary.collision_bins) + " bins hold two or more (" +
           std::to_string(summary.components_colliding) + " components that a measurement cannot tell apart)\n";
}

bool write_text(Output& out, const std::string& title, const PlanSettings& plan, const ProductSelection& selection,
                Spelling spelling, unsigned threads) {
    const Spectrum spectrum(plan);
    // The columns' widths first, the rows' and the headings', then the
    // rows, walked again.
    using Widths = std::array<size_t, Cells::count>;
    Widths widths;
    for (int i = 0; i < Cells::count; ++i) widths[static_cast<size_t>(i)] = std::strlen(column_names[i]);
    const size_t slots = 4 * thread_count(threads);
    std::vector<Widths> of_pieces(slots);
    selection.each_piece_shared(
        threads, slots,
        [&](const std::vector<ProductRow>& rows, size_t slot) {
            Cells cells(spectrum, spelling, false);
            Widths& most = of_pieces[slot];
            most.fill(0);
            for (const ProductRow& row : rows) {
                cells.set(row);
                for (int i = 0; i < Cells::count; ++i)
                    most[static_cast<size_t>(i)] = std::max(most[static_cast<size_t>(i)], cells.width(i));
            }
        },
        [&](size_t slot) {
            for (size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], of_pieces[slot][i]);
            return true;
        });
    size_t line = 1;
    for (size_t w : widths) line += w + 2;
    line += expression_room;  // the expression's bytes beyond its columns

    out.put(title + "\n" + describe_settings(plan) + "\n\n");
    std::string_view texts[Cells::count];
    size_t shown[Cells::count];
    size_t wide[Cells::count];
    for (int i = 0; i < Cells::count; ++i) {
        texts[i] = column_names[i];
        shown[i] = texts[i].size();
        wide[i] = widths[static_cast<size_t>(i)];
    }
    out.done(put_text_row(out.room(line), texts, wide, shown));
    const auto format_rows = [&](const std::vector<ProductRow>& rows, Block& block) {
        Cells cells(spectrum, spelling, false);
        std::string_view row_texts[Cells::count];
        size_t row_shown[Cells::count];
        for (const ProductRow& row : rows) {
            cells.set(row);
            for (int i = 0; i < Cells::count; ++i) {
                row_texts[i] = cells.cell(i);
                row_shown[i] = cells.width(i);
            }
            block.done(put_text_row(block.room(line), row_texts, wide, row_shown));
        }
    };
    if (!write_rows(out, selection, threads, text_row_bytes, format_rows)) return false;
    const int64_t left_out = selection.matching() - selection.rows();
    if (left_out > 0) out.put(std::to_string(left_out) + " more rows left out (--max-rows)\n");
    out.put("\n" + summary_text(selection.summary()));
    return out.flush();
}

// A CSV field as csv_row quotes it: only where it must be.
char* put_csv_field(char* out, std::string_view text) {
    bool quoted = false;
    for (const char c : text) quoted = quoted || c == ',' || c == '"' || c == '\r' || c == '\n';
    if (!quoted) return put_text(out, text);
    *out++ = '"';
    for (const char c : text) {
        if (c == '"') *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

bool write_csv(Output& out, const PlanSettings& plan, const ProductSelection& selection, Spelling spelling,
               unsigned threads) {
    const Spectrum spectrum(plan);
    out.put(csv_row({"expression", "order", "frequency_hz", "bin", "bin_centre_hz", "nearest_tone", "distance_bins",
                     "sharing_bin"}));
    // Quoting doubles a field at most, plus its two quotes.
    const size_t line = 2 * (expression_room + 7 * number_room) + 32;
    const auto format_rows = [&](const std::vector<ProductRow>& rows, Block& block) {
        Cells cells(spectrum, spelling, true);
        for (const ProductRow& row : rows) {
            cells.set(row);
            char* at = block.room(line);
            for (int i = 0; i < Cells::count; ++i) {
                if (i > 0) *at++ = ',';
                at = put_csv_field(at, cells.cell(i));
            }
            *at++ = '\r';
            *at++ = '\n';
            block.done(at);
        }
    };
    return write_rows(out, selection, threads, csv_row_bytes, format_rows) && out.flush();
}

// One row of "components", as dump() lays it out at its depth: the
// fields of component_json and then the row's own.  The strings need no
// escape: expressions and tones' names hold letters, digits, spaces, +,
// the middle dot and the minus sign.
char* put_json_row(char* out, const ProductRow& row, const Spectrum& spectrum) {
    const PlanComponent& c = row.component;
    out = put_text(out, "    {\n      \"expression\": \"");
    out += expression_into(out, c, Spelling::unicode);
    out = put_text(out, "\",\n      \"terms\": [");
    for (int i = 0; i < c.term_count; ++i) {
        const Term& term = c.terms[static_cast<size_t>(i)];
        out = put_text(out, i == 0 ? "\n        {\n          \"tone\": " : ",\n        {\n          \"tone\": ");
        out = put_integer(out, term.tone);
        out = put_text(out, ",\n          \"name\": \"F");
        out = put_integer(out, static_cast<int64_t>(term.tone) + 1);
        out = put_text(out, "\",\n          \"multiplier\": ");
        out = put_integer(out, shown_multiplier(c, term));
        out = put_text(out, "\n        }");
    }
    out = put_text(out, "\n      ],\n      \"order\": ");
    out = put_integer(out, c.order);
    out = put_text(out, ",\n      \"frequency_hz\": ");
    out += json_number_into(out, static_cast<double>(std::fabs(c.value)));
    out = put_text(out, ",\n      \"bin\": ");
    out = put_integer(out, c.bin);
    out = put_text(out, ",\n      \"bin_centre_hz\": ");
    out += json_number_into(out, static_cast<double>(static_cast<long double>(c.bin) * spectrum.bin_width()));
    out = put_text(out, ",\n      \"nearest_tone\": ");
    if (row.nearest_tone < 0) {
        out = put_text(out, "null");
    } else {
        out = put_text(out, "\"F");
        out = put_integer(out, static_cast<int64_t>(row.nearest_tone) + 1);
        *out++ = '"';
    }
    out = put_text(out, ",\n      \"distance_bins\": ");
    out = put_integer(out, row.distance);
    out = put_text(out, ",\n      \"sharing_bin\": ");
    out = put_integer(out, row.sharing);
    return put_text(out, "\n    }");
}

json products_document(const std::string& title, const PlanSettings& plan, json rows, int64_t matching,
                       int64_t listed, const ProductSummary& summary, bool whole_bins) {
    json orders = json::array();
    for (const auto& [order, count] : summary.by_order)
        orders.push_back({{"order", order}, {"harmonics", count.harmonics}, {"products", count.products}});
    // Field by field rather than from one initializer list, which would
    // copy the rows.
    json document = json::object();
    document["schema_version"] = schema_version;
    document["title"] = title;
    document["settings"] = settings_json(plan);
    document["components"] = std::move(rows);
    document["rows_matching"] = matching;
    document["rows_left_out"] = matching - listed;
    document["summary"] = {{"orders", orders},
                           {"components", summary.components},
                           {"bins_occupied", summary.bins_occupied},
                           {"collision_bins", summary.collision_bins},
                           {"components_colliding", summary.components_colliding},
                           {"counted_in_whole_bins", whole_bins}};
    return document;
}

bool write_json(Output& out, const std::string& title, const PlanSettings& plan, const ProductSelection& selection,
                unsigned threads) {
    const Spectrum spectrum(plan);
    // The document without its rows, cut where they go: its strings are
    // escaped, so the field's name and its empty list, quotes and all,
    // stand nowhere before it.
    const std::string frame = dump(products_document(title, plan, json::array(), selection.matching(),
                                                     selection.rows(), selection.summary(), selection.whole_bins()));
    const std::string_view list = "\"components\": [";
    const size_t at = frame.find("\"components\": []") + list.size();
    out.put(std::string_view(frame).substr(0, at));
    // Each row follows a comma and a line end, the first but a line end.
    const size_t room = expression_room + terms_max * 128 + 512;
    const bool written = write_rows(
        out, selection, threads, json_row_bytes,
        [&](const std::vector<ProductRow>& rows, Block& block) {
            for (const ProductRow& row : rows) {
                char* o = block.room(room);
                o = put_text(o, ",\n");
                block.done(put_json_row(o, row, spectrum));
            }
        },
        1);
    if (!written) return false;
    if (selection.rows() > 0) out.put("\n  ");
    out.put(std::string_view(frame).substr(at));
    return out.flush();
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
    ProductSummary summary;
    summary.by_order = listing.by_order;
    summary.components = listing.components;
    summary.bins_occupied = listing.bins_occupied;
    summary.collision_bins = listing.collision_bins;
    summary.components_colliding = listing.components_colliding;
    return products_document(title, plan, std::move(rows), listing.matching,
                             static_cast<int64_t>(listing.rows.size()), summary, listing.whole_bins);
}

bool write_products_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                           const ProductSelection& selection, Spelling spelling, const ByteSink& sink,
                           unsigned threads) {
    Output out(sink);
    if (format == ReportFormat::json) return write_json(out, title, plan, selection, threads);
    if (format == ReportFormat::csv) return write_csv(out, plan, selection, spelling, threads);
    return write_text(out, title, plan, selection, spelling, threads);
}
