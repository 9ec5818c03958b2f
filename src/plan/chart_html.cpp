#include "plan/chart_html.h"

#include <cmath>

#include "plan/chart_svg.h"
#include "plan/expressions.h"
#include "plan/report_parts.h"
#include "plan/xml_text.h"

namespace {

const char* const style =
    "body{font-family:sans-serif;margin:16px;color:#222}\n"
    "svg{cursor:grab;touch-action:none}\n"
    "table{border-collapse:collapse;margin-top:8px}\n"
    "th,td{border:1px solid #ccc;padding:2px 10px;text-align:right}\n"
    "th{cursor:pointer;background:#eee;user-select:none}\n"
    "th[aria-sort=ascending]::after{content:\" \\25B2\"}\n"
    "th[aria-sort=descending]::after{content:\" \\25BC\"}\n"
    "td.name{text-align:left}\n";

// Sorts the rows of each table of class "sortable" by the column of the
// heading clicked: ascending first, then the other way; rows that tie
// keep their order.
const char* const sorting_script =
    "(function () {\n"
    "  function key(row, column, numeric) {\n"
    "    var value = row.cells[column].getAttribute('data-key');\n"
    "    return numeric ? Number(value) : value;\n"
    "  }\n"
    "  Array.prototype.forEach.call(document.querySelectorAll('table.sortable'), function (table) {\n"
    "    var headings = table.tHead.rows[0].cells;\n"
    "    Array.prototype.forEach.call(headings, function (heading, column) {\n"
    "      heading.addEventListener('click', function () {\n"
    "        var numeric = heading.getAttribute('data-type') === 'number';\n"
    "        var ascending = heading.getAttribute('aria-sort') !== 'ascending';\n"
    "        var body = table.tBodies[0];\n"
    "        var rows = Array.prototype.slice.call(body.rows).map(function (row, index) {\n"
    "          return {row: row, index: index};\n"
    "        });\n"
    "        rows.sort(function (a, b) {\n"
    "          var x = key(a.row, column, numeric), y = key(b.row, column, numeric);\n"
    "          var order = x < y ? -1 : x > y ? 1 : 0;\n"
    "          return (ascending ? order : -order) || a.index - b.index;\n"
    "        });\n"
    "        rows.forEach(function (entry) { body.appendChild(entry.row); });\n"
    "        Array.prototype.forEach.call(headings, function (other) {\n"
    "          other.removeAttribute('aria-sort');\n"
    "        });\n"
    "        heading.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');\n"
    "      });\n"
    "    });\n"
    "  });\n"
    "})();\n";

// Zooms the chart with the mouse wheel, about the pointer, and pans it
// with a drag, within the range drawn and no closer than eight bins.
// What carries data-hz (bins' stems and dots, tones, their labels;
// data-from and data-to for guard bands) is placed again from its
// frequency, so that even a deep zoom puts it where it belongs; a pixel
// column's stem, which stands for every bin in its column, and the points
// of a polyline drawn by pixel column only move with their columns:
// zooming in does not split them into their bins.  The ticks are drawn
// again as chart_frame.cpp draws them (frequency_ticks, frequency_label).
const char* const zoom_script =
    "(function () {\n"
    "  var axis = document.getElementById('x-axis');\n"
    "  if (!axis) return;\n"
    "  var svg = axis.ownerSVGElement, space = svg.namespaceURI;\n"
    "  function number(element, name) { return Number(element.getAttribute(name)); }\n"
    "  var linear = axis.getAttribute('data-scale') === 'linear';\n"
    "  var left = number(axis, 'data-left'), right = number(axis, 'data-right'), width = right - left;\n"
    "  var top = number(axis, 'data-top'), bottom = number(axis, 'data-bottom');\n"
    "  var binWidth = number(axis, 'data-bin-width');\n"
    "  function unit(hz) { return linear ? hz : Math.log10(hz); }\n"
    "  function hertz(u) { return linear ? u : Math.pow(10, u); }\n"
    "  var drawnLow = unit(number(axis, 'data-low')), drawnHigh = unit(number(axis, 'data-high'));\n"
    "  var low = drawnLow, high = drawnHigh;\n"
    "  function at(hz) {\n"
    "    var u = hz > 0 || linear ? unit(hz) : -Infinity;\n"
    "    var x = left + (u - low) / (high - low) * width;\n"
    "    return Math.min(Math.max(x, left - 2 * width), right + 2 * width);\n"
    "  }\n"
    "  var movers = [];\n"
    "  var across = {line: 'x1', circle: 'cx'};\n"
    "  Array.prototype.forEach.call(svg.querySelectorAll('.zoom line, .zoom rect, .zoom text, .zoom circle'),\n"
    "                               function (e) {\n"
    "    var kind = e.tagName.toLowerCase();\n"
    "    movers.push({e: e, kind: kind, x: number(e, across[kind] || 'x'),\n"
    "                 hz: e.hasAttribute('data-hz') ? number(e, 'data-hz') : null,\n"
    "                 from: number(e, 'data-from'), to: number(e, 'data-to')});\n"
    "  });\n"
    "  Array.prototype.forEach.call(svg.querySelectorAll('.zoom polyline'), function (e) {\n"
    "    var points = e.getAttribute('points').trim().split(/\\s+/).map(function (point) {\n"
    "      var xy = point.split(',');\n"
    "      return {x: Number(xy[0]), y: xy[1]};\n"
    "    });\n"
    "    movers.push({e: e, kind: 'polyline', points: points});\n"
    "  });\n"
    "  function fixed(x) { return x.toFixed(2); }\n"
    "  function niceStep(span) {\n"
    "    var rough = span / 8, power = Math.pow(10, Math.floor(Math.log10(rough)));\n"
    "    var mantissas = [1, 2, 5];\n"
    "    for (var i = 0; i < 3; ++i) if (mantissas[i] * power >= rough) return mantissas[i] * power;\n"
    "    return 10 * power;\n"
    "  }\n"
    "  function linearTicks(a, b) {\n"
    "    var step = niceStep(b - a), ticks = [];\n"
    "    for (var k = Math.ceil(a / step - 1e-9); k * step <= b + (b - a) * 1e-9; ++k)\n"
    "      ticks.push({hz: k * step + 0, step: step});\n"
    "    return ticks;\n"
    "  }\n"
    "  function ticksOf(a, b) {\n"
    "    if (linear) return linearTicks(a, b);\n"
    "    var ticks = [];\n"
    "    for (var e = Math.floor(Math.log10(a)) - 1; e <= Math.ceil(Math.log10(b)); ++e)\n"
    "      [1, 2, 5].forEach(function (mantissa) {\n"
    "        var power = Math.pow(10, e), tick = mantissa * power;\n"
    "        if (tick >= a * (1 - 1e-9) && tick <= b * (1 + 1e-9)) ticks.push({hz: tick, step: power});\n"
    "      });\n"
    "    if (ticks.length < 4) return linearTicks(a, b);\n"
    "    if (ticks.length > 16) ticks = ticks.filter(function (t) { return t.hz === t.step; });\n"
    "    return ticks;\n"
    "  }\n"
    "  function label(tick) {\n"
    "    var units = ['Hz', 'kHz', 'MHz', 'GHz'], u = 0, scale = 1;\n"
    "    while (u < 3 && Math.abs(tick.hz) >= 1000 * scale) { scale *= 1000; ++u; }\n"
    "    var places = Math.ceil(-Math.log10(tick.step / scale) - 1e-9);\n"
    "    var text = (tick.hz / scale).toFixed(Math.min(Math.max(places, 0), 15));\n"
    "    if (text.indexOf('.') >= 0) text = text.replace(/0+$/, '').replace(/\\.$/, '');\n"
    "    return text + ' ' + units[u];\n"
    "  }\n"
    "  function add(name, attributes, words) {\n"
    "    var e = document.createElementNS(space, name);\n"
    "    for (var a in attributes) e.setAttribute(a, attributes[a]);\n"
    "    if (words) e.textContent = words;\n"
    "    axis.appendChild(e);\n"
    "  }\n"
    "  function drawTicks() {\n"
    "    while (axis.firstChild) axis.removeChild(axis.firstChild);\n"
    "    ticksOf(hertz(low), hertz(high)).forEach(function (tick) {\n"
    "      var x = fixed(at(tick.hz));\n"
    "      add('line', {x1: x, y1: fixed(top), x2: x, y2: fixed(bottom), stroke: '#e4e4e4', 'stroke-width': 1});\n"
    "      add('line', {x1: x, y1: fixed(bottom), x2: x, y2: fixed(bottom + 5), stroke: '#222222',\n"
    "                   'stroke-width': 1});\n"
    "      add('text', {x: x, y: fixed(bottom + 19), 'font-size': 11, 'text-anchor': 'middle',\n"
    "                   fill: '#222222'}, label(tick));\n"
    "    });\n"
    "  }\n"
    "  function draw() {\n"
    "    var scale = (drawnHigh - drawnLow) / (high - low), shift = (drawnLow - low) / (high - low) * width;\n"
    "    movers.forEach(function (m) {\n"
    "      if (m.kind === 'polyline') {\n"
    "        m.e.setAttribute('points', m.points.map(function (p) {\n"
    "          return fixed(left + (p.x - left) * scale + shift) + ',' + p.y;\n"
    "        }).join(' '));\n"
    "        return;\n"
    "      }\n"
    "      if (m.kind === 'rect') {\n"
    "        var x0 = at(m.from), x1 = at(m.to);\n"
    "        m.e.setAttribute('x', fixed(x0));\n"
    "        m.e.setAttribute('width', fixed(Math.max(x1 - x0, 1)));\n"
    "        return;\n"
    "      }\n"
    "      var x = m.hz === null ? left + (m.x - left) * scale + shift : at(m.hz);\n"
    "      if (m.kind === 'line') {\n"
    "        m.e.setAttribute('x1', fixed(x));\n"
    "        m.e.setAttribute('x2', fixed(x));\n"
    "      } else if (m.kind === 'circle') {\n"
    "        m.e.setAttribute('cx', fixed(x));\n"
    "      } else {\n"
    "        m.e.setAttribute('x', fixed(x));\n"
    "        m.e.setAttribute('visibility', x < left || x > right ? 'hidden' : 'visible');\n"
    "      }\n"
    "    });\n"
    "    drawTicks();\n"
    "  }\n"
    "  function show(a, b) {\n"
    "    var span = Math.min(b - a, drawnHigh - drawnLow);\n"
    "    a = Math.min(Math.max(a, drawnLow), drawnHigh - span);\n"
    "    low = a;\n"
    "    high = a + span;\n"
    "    draw();\n"
    "  }\n"
    "  function pointer(event) {\n"
    "    var matrix = svg.getScreenCTM();\n"
    "    return matrix ? (event.clientX - matrix.e) / matrix.a : event.clientX;\n"
    "  }\n"
    "  svg.addEventListener('wheel', function (event) {\n"
    "    var x = pointer(event);\n"
    "    if (x < left || x > right) return;\n"
    "    event.preventDefault();\n"
    "    var delta = event.deltaY * (event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1);\n"
    "    var share = (x - left) / width, about = low + share * (high - low);\n"
    "    var span = Math.min((high - low) * Math.pow(1.002, delta), drawnHigh - drawnLow);\n"
    "    var a = about - share * span;\n"
    "    if (delta < 0 && hertz(a + span) - hertz(a) < 8 * binWidth) return;\n"
    "    show(a, a + span);\n"
    "  }, {passive: false});\n"
    "  var dragged = null;\n"
    "  svg.addEventListener('mousedown', function (event) {\n"
    "    var x = pointer(event);\n"
    "    if (event.button !== 0 || x < left || x > right) return;\n"
    "    dragged = x;\n"
    "    svg.style.cursor = 'grabbing';\n"
    "    event.preventDefault();\n"
    "  });\n"
    "  window.addEventListener('mousemove', function (event) {\n"
    "    if (dragged === null) return;\n"
    "    var x = pointer(event), shift = (x - dragged) / width * (high - low);\n"
    "    dragged = x;\n"
    "    show(low - shift, high - shift);\n"
    "  });\n"
    "  window.addEventListener('mouseup', function () {\n"
    "    dragged = null;\n"
    "    svg.style.cursor = '';\n"
    "  });\n"
    "})();\n";

std::string cell(const std::string& shown, const std::string& key, bool name = false) {
    return std::string("<td") + (name ? " class=\"name\"" : "") + " data-key=\"" + xml_text(key) +
           "\">" + xml_text(shown) + "</td>";
}

std::string heading(const char* words, bool numeric) {
    return std::string("<th data-type=\"") + (numeric ? "number" : "text") + "\">" + words + "</th>";
}

std::string tones_table(const ChartData& chart) {
    if (chart.tones.empty()) return "<p>No tones to check in this chart.</p>\n";
    std::string rows;
    for (const ChartTone& tone : chart.tones) {
        const std::string index = std::to_string(tone.index + 1);
        const std::string frequency = tone_number(tone.frequency);
        const std::string bin = std::to_string(tone.bin);
        const std::string centre =
            tone.on_centre ? "yes" : "no: nearest centre " + tone_number(tone.nearest_centre) + " Hz";
        const std::string hits = std::to_string(tone.hit_count);
        rows += "<tr>" + cell(tone_name(static_cast<size_t>(tone.index)), index, true) +
                cell(frequency, frequency) + cell(bin, bin) +
                cell(centre, tone.on_centre ? "yes" : "no", true) +
                cell(tone.hit_count == 0 ? "clean" : hits, hits) + "</tr>\n";
    }
    return "<h2>Tones</h2>\n<table id=\"tones\" class=\"sortable\">\n<thead><tr>" + heading("tone", true) +
           heading("frequency Hz", true) + heading("bin", true) + heading("on its bin centre", false) +
           heading("hits", true) + "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
}

std::string hits_table(const ChartData& chart) {
    if (chart.tones.empty()) return "";
    std::string rows;
    std::string left_out;
    for (const ChartTone& tone : chart.tones) {
        const std::string name = tone_name(static_cast<size_t>(tone.index));
        for (const Hit& hit : tone.hits) {
            const std::string order = std::to_string(hit.component.order);
            const std::string frequency = component_number(std::fabs(hit.component.value));
            const std::string bin = std::to_string(hit.component.bin);
            const std::string distance = std::to_string(hit.distance);
            const std::string spelt = expression(hit.component);
            rows += "<tr>" + cell(name, std::to_string(tone.index + 1), true) + cell(spelt, spelt, true) +
                    cell(order, order) + cell(frequency, frequency) + cell(bin, bin) +
                    cell(distance, distance) + "</tr>\n";
        }
        const int64_t more = tone.hit_count - static_cast<int64_t>(tone.hits.size());
        if (more > 0) left_out += "<p>" + name + ": " + std::to_string(more) + " more hits are not listed.</p>\n";
    }
    if (rows.empty()) return "<p>No component hits a tone.</p>\n";
    return "<h2>Hits</h2>\n<table id=\"hits\" class=\"sortable\">\n<thead><tr>" + heading("tone", true) +
           heading("component", false) + heading("order", true) + heading("frequency Hz", true) +
           heading("bin", true) + heading("distance", true) + "</tr></thead>\n<tbody>\n" + rows +
           "</tbody>\n</table>\n" + left_out;
}

}  // namespace

std::string chart_page(const std::string& title, const std::string& svg, const std::string& tables) {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
           "<title>" + xml_text(title) + "</title>\n<style>\n" + style + "</style>\n</head>\n<body>\n" + svg +
           tables + "<script>\n" + sorting_script + zoom_script + "</script>\n</body>\n</html>\n";
}

std::string chart_html(const ChartData& chart) {
    return chart_page(chart.title, chart_svg(chart, false), tones_table(chart) + hits_table(chart));
}
