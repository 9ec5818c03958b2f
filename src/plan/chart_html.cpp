#include "plan/chart_html.h"

#include <cmath>

#include "plan/chart_svg.h"
#include "plan/expressions.h"
#include "plan/xml_text.h"

namespace {

const char* const style =
    "body{font-family:sans-serif;margin:16px;color:#222}\n"
    "table{border-collapse:collapse;margin-top:8px}\n"
    "th,td{border:1px solid #ccc;padding:2px 10px;text-align:right}\n"
    "th{cursor:pointer;background:#eee;user-select:none}\n"
    "th[aria-sort=ascending]::after{content:\" \\25B2\"}\n"
    "th[aria-sort=descending]::after{content:\" \\25BC\"}\n"
    "td.name{text-align:left}\n";

// Sorts the rows of the hits table by the column of the heading clicked:
// ascending first, then the other way; rows that tie keep their order.
const char* const script =
    "(function () {\n"
    "  var table = document.getElementById('hits');\n"
    "  if (!table) return;\n"
    "  var headings = table.tHead.rows[0].cells;\n"
    "  function key(row, column, numeric) {\n"
    "    var value = row.cells[column].getAttribute('data-key');\n"
    "    return numeric ? Number(value) : value;\n"
    "  }\n"
    "  Array.prototype.forEach.call(headings, function (heading, column) {\n"
    "    heading.addEventListener('click', function () {\n"
    "      var numeric = heading.getAttribute('data-type') === 'number';\n"
    "      var ascending = heading.getAttribute('aria-sort') !== 'ascending';\n"
    "      var body = table.tBodies[0];\n"
    "      var rows = Array.prototype.slice.call(body.rows).map(function (row, index) {\n"
    "        return {row: row, index: index};\n"
    "      });\n"
    "      rows.sort(function (a, b) {\n"
    "        var x = key(a.row, column, numeric), y = key(b.row, column, numeric);\n"
    "        var order = x < y ? -1 : x > y ? 1 : 0;\n"
    "        return (ascending ? order : -order) || a.index - b.index;\n"
    "      });\n"
    "      rows.forEach(function (entry) { body.appendChild(entry.row); });\n"
    "      Array.prototype.forEach.call(headings, function (other) {\n"
    "        other.removeAttribute('aria-sort');\n"
    "      });\n"
    "      heading.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');\n"
    "    });\n"
    "  });\n"
    "})();\n";

std::string cell(const std::string& shown, const std::string& key, bool name = false) {
    return std::string("<td") + (name ? " class=\"name\"" : "") + " data-key=\"" + xml_text(key) +
           "\">" + xml_text(shown) + "</td>";
}

std::string hits_table(const ChartData& chart) {
    std::string rows;
    for (const ChartTone& tone : chart.tones) {
        for (const Hit& hit : tone.hits) {
            const std::string order = std::to_string(hit.component.order);
            const std::string bin = std::to_string(hit.component.bin);
            const std::string distance = std::to_string(hit.distance);
            rows += "<tr>" + cell("F" + std::to_string(tone.index + 1), std::to_string(tone.index + 1), true) +
                    cell(expression(hit.component), expression(hit.component), true) +
                    cell(order, order) + cell(bin, bin) + cell(distance, distance) + "</tr>\n";
        }
    }
    if (rows.empty())
        return chart.tones.empty() ? "<p>No tones to check in this chart.</p>\n"
                                   : "<p>No component hits a tone.</p>\n";
    return "<h2>Hits</h2>\n<table id=\"hits\">\n<thead><tr>"
           "<th data-type=\"number\">tone</th><th data-type=\"text\">component</th>"
           "<th data-type=\"number\">order</th><th data-type=\"number\">bin</th>"
           "<th data-type=\"number\">distance</th></tr></thead>\n<tbody>\n" +
           rows + "</tbody>\n</table>\n";
}

}  // namespace

std::string chart_html(const ChartData& chart, bool linear) {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
           "<title>" + xml_text(chart.title) + "</title>\n<style>\n" + style +
           "</style>\n</head>\n<body>\n" + chart_svg(chart, linear, false) + hits_table(chart) +
           "<script>\n" + script + "</script>\n</body>\n</html>\n";
}
