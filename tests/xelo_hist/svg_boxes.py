# Draws SVG charts of awkward data with xelo-hist, lays them out in one HTML
# page, has headless Chromium measure every text element (getBBox mapped
# through the element's transform) and fails when two texts overlap or a
# text leaves the view box.
#
# usage: svg_boxes.py TOOL WORKDIR CHROMIUM
# Exits 77 (the test is skipped) when CHROMIUM is empty or missing.
import html
import json
import math
import os
import random
import re
import subprocess
import sys

tool, work, chromium = sys.argv[1], sys.argv[2], sys.argv[3]
if not chromium or not os.path.exists(chromium):
    print("SKIP: chromium is not installed (Debian package chromium)")
    sys.exit(77)
os.makedirs(work, exist_ok=True)
random.seed(15)


def data(name, lines):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


here = os.path.dirname(os.path.abspath(__file__))
mixture = os.path.join(here, "..", "..", "examples", "data", "mixture.txt")
latency = data("latency.txt", [repr(random.lognormvariate(3, 1.5)) for _ in range(5000)])
stamps = data("stamps.txt", [repr(1703350000 + random.random() * 86400) for _ in range(2000)])
heavy = data("heavy.txt", ["1 4000000000", "2 3", "3 250000000"])
tiny = data("tiny.txt", ["1", "1.0000000000000002", "1.0000000000000004", "1.000000000000001"])
wide = data("wide.txt", [repr(random.uniform(-1e20, 1e20)) for _ in range(500)])
odd = data("odd.txt", ["nan", "-inf", "0.5", "7", "inf", "nan"])
nans = data("nans.txt", ["nan", "nan"])
big = data("big.txt", [repr(random.uniform(0, 2.5e9)) for _ in range(500)])
columns = data("columns.csv", ["when,bytes"] + [f"{i},{random.randint(1, 9) * 10 ** random.randint(3, 9)}" for i in range(300)])
long_title = "A very long title " * 12

cases = [
    ("mixture", [mixture]),
    ("mixture_bins_1000", ["--bins", "1000", mixture]),
    ("latency_log", ["--log", latency]),
    ("latency_log_y", ["--log-y", "--bins", "60", latency]),
    ("latency_both", ["--log", "--log-y", "--bins", "40", latency]),
    ("stamps", ["--bins", "50", stamps]),
    ("heavy_weights", ["--weights", "--bins", "3", heavy]),
    ("tiny_range", ["--bins", "3", tiny]),
    ("wide_values", ["--bins", "7", wide]),
    ("infinite_edge", ["--edges=-inf,0,1,10", odd]),
    ("no_numbers", [nans]),
    ("big_values_si", ["--bins", "12", big]),
    ("density_cumulative", ["--density", "--cumulative", "--bins", "20", mixture]),
    ("density_log_y", ["--density", "--log-y", "--bins", "30", latency]),
    ("column_name_log", ["--csv", "--column", "bytes", "--log", columns]),
    ("long_texts", ["--title", long_title, "--xlabel", long_title,
                    "--ylabel", long_title, "--range", "-5:5", "--bins", "4", mixture]),
]

svgs = []
for name, args in cases:
    out = subprocess.run([tool, "--svg", "-"] + args, capture_output=True, timeout=60)
    if out.returncode != 0:
        sys.exit(f"{name}: xelo-hist failed ({out.returncode}): {out.stderr.decode()}")
    text = out.stdout.decode()
    if not text.startswith("<?xml") or not text.endswith("</svg>\n"):
        sys.exit(f"{name}: standard output is not the SVG alone")
    svgs.append((name, re.sub(r"^<\?xml[^>]*>\s*", "", text)))

page = ["<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>"]
for name, svg in svgs:
    page.append(f"<div id='{name}'>{svg}</div>")
page.append("""<pre id='result'></pre><script>
const out = [];
for (const div of document.querySelectorAll('div')) {
  const svg = div.querySelector('svg');
  const vb = svg.viewBox.baseVal;
  const boxes = [];
  for (const t of svg.querySelectorAll('text')) {
    const b = t.getBBox();
    const m = t.getCTM();
    const xs = [], ys = [];
    for (const [x, y] of [[b.x, b.y], [b.x + b.width, b.y],
                          [b.x, b.y + b.height], [b.x + b.width, b.y + b.height]]) {
      xs.push(m.a * x + m.c * y + m.e);
      ys.push(m.b * x + m.d * y + m.f);
    }
    boxes.push({text: t.textContent, x0: Math.min(...xs), x1: Math.max(...xs),
                y0: Math.min(...ys), y1: Math.max(...ys)});
  }
  out.push({name: div.id, width: vb.width, height: vb.height, boxes: boxes});
}
document.getElementById('result').textContent = JSON.stringify(out);
</script></body></html>""")
page_path = os.path.join(work, "svg_boxes.html")
with open(page_path, "w") as f:
    f.write("\n".join(page))

try:
    run = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu",
                          "--user-data-dir=" + os.path.join(work, "chromium-profile"),
                          "--dump-dom", "file://" + page_path],
                         capture_output=True, timeout=120)
except subprocess.TimeoutExpired:
    sys.exit("chromium did not finish within 120 seconds")
found = re.search(r"<pre id=\"result\">(.*?)</pre>", run.stdout.decode(), re.S)
if not found:
    sys.exit("chromium printed no measurements:\n" + run.stderr.decode()[-2000:])
charts = json.loads(html.unescape(found.group(1)))
if len(charts) != len(cases):
    sys.exit(f"measured {len(charts)} charts, expected {len(cases)}")

slack = 0.5  # pixels: boxes that merely touch are fine
problems = []
for c in charts:
    boxes = c["boxes"]
    if len(boxes) < 5:
        problems.append(f"{c['name']}: only {len(boxes)} texts")
    for b in boxes:
        if (b["x0"] < -slack or b["y0"] < -slack or b["x1"] > c["width"] + slack
                or b["y1"] > c["height"] + slack):
            problems.append(f"{c['name']}: {b['text']!r} leaves the view box: {b}")
    for i in range(len(boxes)):
        for j in range(i + 1, len(boxes)):
            a, b = boxes[i], boxes[j]
            w = min(a["x1"], b["x1"]) - max(a["x0"], b["x0"])
            h = min(a["y1"], b["y1"]) - max(a["y0"], b["y0"])
            if w > slack and h > slack:
                problems.append(f"{c['name']}: {a['text']!r} overlaps {b['text']!r}")
if problems:
    sys.exit("\n".join(problems))
print(f"{len(charts)} charts, {sum(len(c['boxes']) for c in charts)} texts: "
      "no overlap, none outside the view box")
