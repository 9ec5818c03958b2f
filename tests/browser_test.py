#!/usr/bin/env python3
"""The chart of examples/multitone in a real browser.

Headless Chromium renders the SVG and the HTML page to PNG; the pixels must
not be blank, must show red where a hit tone stands and none where a clean
tone stands; in the chart of examples/ccif18 the stem of an order-3
product standing alone must show the order-3 hue.  Then, driven over the
DevTools protocol, a click on a heading of each of the page's tables must
sort it by that column, and a second click the other way; and a turn of
the mouse wheel over the plot must zoom it: the axis's labels change and
the tone lines move; and the same of analyze's chart, whose tone rings and
spectrum move.  Exits 77 (skipped) when no Chromium is found; CI
installs one.  Uses the standard library alone.
"""
import argparse
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
WIDTH, HEIGHT = 1200, 700
PLOT_TOP, PLOT_BOTTOM = 130, 580  # the plot area of the chart, in SVG units
PAGE_MARGIN = 16                  # the HTML page's body margin
ORDER_3 = (0x00, 0x9E, 0x73)      # the hue of IM products of order 3


def find_browser():
    for name in (os.environ.get("TONEBINS_CHROMIUM"), "chromium-headless-shell", "chromium"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def browser_flags(browser, profile):
    flags = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             "--user-data-dir=" + profile, "--window-size=%d,%d" % (WIDTH, HEIGHT)]
    if not browser.endswith("headless-shell"):
        flags.insert(0, "--headless")
    # Chromium will not start as root with its sandbox; users never run it so.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


def screenshot(browser, profile, url, path):
    subprocess.run([browser, *browser_flags(browser, profile), "--screenshot=" + path, url],
                   check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG, as rows of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG kind"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def is_red(pixel):
    r, g, b = pixel
    return r > 170 and g < 80 and b < 80


TONE_LINE = re.compile(r'<line x1="([\d.]+)" y1="[\d.]+" x2="[\d.]+" y2="[\d.]+" '
                       r'stroke="(#D00000|#333333)" stroke-width="[12]"[^>]*><title>(F\d+):')


def tone_positions(svg):
    """Each tone's x in the SVG, and whether it is hit."""
    return [(name, float(x), colour == "#D00000") for x, colour, name in TONE_LINE.findall(svg)]


def red_in_columns(pixels, centre, reach, offset):
    for y in range(PLOT_TOP + 10 + offset, PLOT_BOTTOM - 10 + offset):
        for x in range(centre - reach, centre + reach + 1):
            if is_red(pixels[y][x]):
                return True
    return False


def check_picture(path, svg, offset, failures):
    pixels = read_png(path)
    colours = {}
    for row in pixels[::4]:
        for pixel in row[::4]:
            colours[pixel] = colours.get(pixel, 0) + 1
    white = colours.get((255, 255, 255), 0)
    if white > 0.98 * sum(colours.values()):
        failures.append(path + ": the picture is blank")
    tones = tone_positions(svg)
    hit = [t for t in tones if t[2]]
    clean = [t for t in tones if not t[2] and all(abs(t[1] - h[1]) > 8 for h in hit)]
    if not hit or not clean:
        failures.append(path + ": the chart needs a hit tone and a clean one away from it")
        return
    name, x, _ = hit[0]
    if not red_in_columns(pixels, round(x) + offset, 2, offset):
        failures.append("%s: no red where the hit tone %s stands (x %.2f)" % (path, name, x))
    for name, x, _ in clean:
        if red_in_columns(pixels, round(x) + offset, 1, offset):
            failures.append("%s: red where the clean tone %s stands (x %.2f)" % (path, name, x))


def stem_at(svg, hz):
    """The x and the top of the stem of the bin centred on hz."""
    found = re.search(r'<line x1="([\d.]+)" y1="[\d.]+" x2="[\d.]+" y2="([\d.]+)" data-hz="%s"><title>bin '
                      % re.escape(hz), svg)
    return (float(found.group(1)), float(found.group(2))) if found else None


def check_order_3(path, svg, hz, failures):
    """The stem at hz, an order-3 product alone in its bin, shows the order-3
    hue (within what smoothing at its edges leaves of it)."""
    stem = stem_at(svg, hz)
    if stem is None:
        failures.append("%s: no stem at %s Hz" % (path, hz))
        return
    x, top = stem
    pixels = read_png(path)
    nearest = min(sum((a - b) ** 2 for a, b in zip(pixels[y][column], ORDER_3)) ** 0.5
                  for y in range(int(top) + 3, PLOT_BOTTOM - 3)
                  for column in range(round(x) - 1, round(x) + 2))
    if nearest > 45:
        failures.append("%s: the stem at %s Hz (x %.2f) is not the order-3 hue: the nearest pixel "
                        "is %.0f away" % (path, hz, x, nearest))


class DevTools:
    """Chromium driven over --remote-debugging-pipe: JSON messages ending in
    NUL, read by the browser on descriptor 3 and written on descriptor 4."""

    def __init__(self, browser, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def descriptors():
            # Through spare numbers first, so that neither end is lost if a
            # pipe already sits on 3 or 4; dup2 clears close-on-exec.
            spare_read, spare_write = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(spare_read, 3)
            os.dup2(spare_write, 4)
            for fd in (spare_read, spare_write, to_browser_read, from_browser_write,
                       self.to_browser, self.from_browser):
                if fd > 4:
                    os.close(fd)

        self.process = subprocess.Popen(
            [browser, *browser_flags(browser, profile), "--remote-debugging-pipe", "about:blank"],
            preexec_fn=descriptors, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.pending = b""
        self.next_id = 0

    def call(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise RuntimeError("%s: %s" % (method, reply["error"]))
                    return reply["result"]
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise RuntimeError(method + ": no answer from the browser")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError(method + ": the browser went away")
            self.pending += chunk

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                           session)
        return result["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()


SORT_BY = """(function (id, column) {
  var table = document.getElementById(id);
  var keys = function () {
    return Array.prototype.map.call(table.tBodies[0].rows, function (row) {
      return [Number(row.cells[column].getAttribute('data-key')), row.cells[0].textContent,
              row.cells[1].textContent];
    });
  };
  var before = keys();
  table.tHead.rows[0].cells[column].click();
  var ascending = keys();
  table.tHead.rows[0].cells[column].click();
  var descending = keys();
  return JSON.stringify({before: before, ascending: ascending, descending: descending});
})"""

# The axis's labels, and where the tone lines stand.
AXIS_AND_TONES = """JSON.stringify({
  labels: Array.prototype.map.call(document.querySelectorAll('#x-axis text'),
                                   function (text) { return text.textContent; }),
  tones: Array.prototype.map.call(document.querySelectorAll('.zoom line[stroke="#D00000"], '
                                                            + '.zoom line[stroke="#333333"]'),
                                  function (line) { return line.getAttribute('x1'); })
})"""


def check_sorted(tools, session, table, column, heading, failures):
    orders = json.loads(tools.evaluate(session, "%s(%s, %d)" % (SORT_BY, json.dumps(table), column)))
    before, ascending, descending = orders["before"], orders["ascending"], orders["descending"]
    what = "a click on '%s' of the %s table" % (heading, table)
    if len(before) < 2 or sorted(before) != sorted(ascending):
        failures.append("the %s table lost rows when sorted" % table)
    if [row[0] for row in ascending] != sorted(row[0] for row in before):
        failures.append(what + " did not sort it")
    if ascending == before:
        failures.append(what + " left it as it was")
    if [row[0] for row in descending] != sorted((row[0] for row in before), reverse=True):
        failures.append("a second " + what + " did not sort it the other way")


def check_zoom(tools, session, failures):
    """A wheel turned towards the reader over the plot, as a mouse sends it."""
    before = json.loads(tools.evaluate(session, AXIS_AND_TONES))
    tools.call("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": PAGE_MARGIN + 500,
                                            "y": PAGE_MARGIN + 300, "deltaX": 0, "deltaY": -600},
               session)
    after = json.loads(tools.evaluate(session, AXIS_AND_TONES))
    if not before["labels"] or before["labels"] == after["labels"]:
        failures.append("a turn of the wheel over the plot left the axis as it was: %s" % after["labels"])
    if not after["labels"]:
        failures.append("the zoomed axis has no labels")
    if not before["tones"] or before["tones"] == after["tones"]:
        failures.append("a turn of the wheel over the plot left the tone lines where they were")


# The analysis chart's axis labels, where its tones' rings stand, and the
# measured spectrum's points.
AXIS_AND_MARKS = """JSON.stringify({
  labels: Array.prototype.map.call(document.querySelectorAll('#x-axis text'),
                                   function (text) { return text.textContent; }),
  tones: Array.prototype.map.call(document.querySelectorAll('.zoom circle[stroke="#333333"]'),
                                  function (circle) { return circle.getAttribute('cx'); }),
  spectrum: document.querySelector('.zoom polyline').getAttribute('points')
})"""


def load(tools, url, ready):
    target = tools.call("Target.createTarget", {"url": url})["targetId"]
    session = tools.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    deadline = time.monotonic() + 60
    # The new tab shows about:blank first; wait for the chart's page.
    while tools.evaluate(session, "document.readyState === 'complete' && " + ready) is not True:
        if time.monotonic() > deadline:
            raise RuntimeError("the page did not load")
        time.sleep(0.1)
    return session


def check_analysis_page(browser, profile, url, failures):
    """The analysis chart's page zooms as the plan's does: the axis is drawn
    again, the tones' rings move by their frequency and the spectrum's
    points with the axis."""
    tools = DevTools(browser, profile)
    try:
        session = load(tools, url, "!!document.querySelector('.zoom polyline')")
        before = json.loads(tools.evaluate(session, AXIS_AND_MARKS))
        tools.call("Input.dispatchMouseEvent", {"type": "mouseWheel", "x": PAGE_MARGIN + 700,
                                                "y": PAGE_MARGIN + 300, "deltaX": 0, "deltaY": -600},
                   session)
        after = json.loads(tools.evaluate(session, AXIS_AND_MARKS))
        if not before["labels"] or before["labels"] == after["labels"] or not after["labels"]:
            failures.append("the analysis chart's axis did not zoom: %s, then %s"
                            % (before["labels"], after["labels"]))
        if len(before["tones"]) != 3 or before["tones"] == after["tones"]:
            failures.append("the analysis chart's tone rings did not move: %s, then %s"
                            % (before["tones"], after["tones"]))
        if before["spectrum"] == after["spectrum"]:
            failures.append("the analysis chart's spectrum did not move with the zoom")
    finally:
        tools.close()


def check_page(browser, profile, url, failures):
    tools = DevTools(browser, profile)
    try:
        session = load(tools, url, "!!document.getElementById('hits')")
        check_sorted(tools, session, "hits", 2, "order", failures)
        check_sorted(tools, session, "tones", 4, "hits", failures)
        check_zoom(tools, session, failures)
    finally:
        tools.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plan", required=True, help="the built tonebins-plan")
    parser.add_argument("--examples", required=True, help="the examples folder")
    arguments = parser.parse_args()
    browser = find_browser()
    if browser is None:
        print("no chromium-headless-shell or chromium on PATH: skipped")
        return SKIPPED
    failures = []
    with tempfile.TemporaryDirectory() as work:
        daf = os.path.join(work, "multitone.daf")
        shutil.copyfile(os.path.join(arguments.examples, "multitone.daf"), daf)
        for ending in ("svg", "html"):
            subprocess.run([arguments.plan, "chart", daf, "--mixing", "pairs",
                            "-o", os.path.join(work, "chart." + ending)], check=True, timeout=120)
        with open(os.path.join(work, "chart.svg"), encoding="utf-8") as f:
            svg = f.read()
        for ending, offset in (("svg", 0), ("html", PAGE_MARGIN)):
            png = os.path.join(work, ending + ".png")
            screenshot(browser, os.path.join(work, "profile-" + ending),
                       "file://" + os.path.join(work, "chart." + ending), png)
            check_picture(png, svg, offset, failures)
        # In examples/ccif18 at a guard of 1, 2·F2 − F1 stands alone at 21 kHz.
        ccif18 = os.path.join(work, "ccif18.svg")
        subprocess.run([arguments.plan, "chart", os.path.join(arguments.examples, "ccif18.daf"),
                        "--guard", "1", "--mixing", "pairs", "-o", ccif18], check=True, timeout=120)
        with open(ccif18, encoding="utf-8") as f:
            ccif18_svg = f.read()
        png = os.path.join(work, "ccif18.png")
        screenshot(browser, os.path.join(work, "profile-ccif18"), "file://" + ccif18, png)
        check_order_3(png, ccif18_svg, "21000", failures)
        check_page(browser, os.path.join(work, "profile-tools"),
                   "file://" + os.path.join(work, "chart.html"), failures)
        # analyze's chart of a plan's own signal, drawn in the same frame.
        plan = os.path.join(work, "three.daf")
        with open(plan, "w", encoding="utf-8") as f:
            f.write("Three tones [tonebins-plan: rate=48000 points=4096]\n2109.375\n5003.90625\n13101.5625\n")
        recording = os.path.join(work, "three.wav")
        subprocess.run([arguments.plan, "signal", plan, "-o", recording, "--periods", "3"], check=True,
                       timeout=120, stdout=subprocess.DEVNULL)
        subprocess.run([arguments.plan, "analyze", recording, plan, "--chart", os.path.join(work, "analysis.html")],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)
        check_analysis_page(browser, os.path.join(work, "profile-analysis"),
                            "file://" + os.path.join(work, "analysis.html"), failures)
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("the chart renders, shows its hits in red and order 3 in its hue, its tables sort, "
              "and the wheel zooms it and the analysis chart")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
