"""xelo-hist's dates, times and real weights beside pandas and numpy.

    python3 forms_pandas.py TOOL WORKDIR

- A daily price file (as matplotlib's Stocks.csv) and a log with
  timestamps (offsets, fractions, naive ones): the instants xelo-hist reads
  are pandas' to_datetime (utc=True) in seconds since 1970, their bins'
  counts are numpy's on the same edges under the (a, b] rule, and the
  exact percentiles are numpy's.
- Real weights: the sums per bin are numpy's histogram(weights=...) to
  rounding, and the JSON has the same bits from a file and a pipe, on one
  CPU and on all of them.

Exit status 77 (a skipped test) when pandas or numpy cannot be imported.
"""
import json
import os
import random
import shutil
import subprocess
import sys

try:
    import numpy as np
    import pandas as pd
except ImportError:
    print("pandas or numpy is not importable: skipped")
    sys.exit(77)

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
taskset = shutil.which("taskset")
failures = []


def run(args, stdin=None, one_cpu=False):
    cmd = [tool] + args
    if one_cpu and taskset:
        cmd = [taskset, "-c", "0"] + cmd
    r = subprocess.run(cmd, input=stdin, capture_output=True, timeout=60)
    if r.returncode != 0:
        raise SystemExit("%s failed: %s" % (cmd, r.stderr.decode()))
    return r.stdout.decode()


def check(what, ok):
    if not ok:
        failures.append(what)


def right_closed_counts(x, edges):
    # (a, b]: numpy's searchsorted with side="left" gives the bin above.
    k = np.searchsorted(edges, x, side="left")
    inside = (k >= 1) & (k < len(edges))
    return np.bincount(k[inside] - 1, minlength=len(edges) - 1)


def seconds(ts):
    return ((ts - pd.Timestamp("1970-01-01", tz="UTC")) /
            pd.Timedelta(seconds=1)).to_numpy(dtype=float)


# --- a daily price file ------------------------------------------------------
rng = random.Random(21)
days = pd.date_range("1990-01-02", periods=4000, freq="D")
path = os.path.join(work, "daily.csv")
with open(path, "w") as f:
    f.write("Date,IBM,AAPL\n")
    for d in days:
        f.write("%s,%.2f,%.2f\n" % (d.strftime("%Y-%m-%d"),
                                    rng.uniform(80, 120), rng.uniform(1, 50)))
df = pd.read_csv(path)
x = seconds(pd.to_datetime(df["Date"], utc=True))
out = json.loads(run(["--column", "Date", "--format", "json", path]))
edges = np.array(out["edges"])
check("daily: min", out["min"] == x.min())
check("daily: max", out["max"] == x.max())
check("daily: counts",
      list(right_closed_counts(x, edges)) == out["counts"][:] or
      # the fitted first bin is closed at its lower edge
      list(right_closed_counts(x, np.concatenate(
          ([np.nextafter(edges[0], -np.inf)], edges[1:])))) == out["counts"])
for q in (50, 90, 99):
    check("daily: p%d" % q, out["p%d" % q] == np.percentile(x, q))
check("daily: time text",
      out["time"]["min"] == "1990-01-02T00:00:00Z" and out["time"]["naive"] == 4000)

# --- a log with timestamps: offsets, fractions, naive ones --------------------
stamps = []
t = pd.Timestamp("2024-01-05T14:36:25.123", tz="UTC")
for i in range(3000):
    t = t + pd.Timedelta(milliseconds=rng.randint(1, 90000))
    form = i % 3
    if form == 0:
        s = t.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    elif form == 1:
        s = (t.tz_convert("Etc/GMT-1").strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] +
             "+01:00")
    else:
        s = t.strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    stamps.append(s)
log = os.path.join(work, "app.csv")
with open(log, "w") as f:
    f.write("when,level,message\n")
    for s in stamps:
        f.write("%s,INFO,request done\n" % s)
x = seconds(pd.to_datetime(pd.Series(stamps), utc=True))
out = json.loads(run(["--column", "when", "--format", "json", "--bins", "40",
                      log]))
check("log: min", abs(out["min"] - x.min()) < 1e-6)
check("log: max", abs(out["max"] - x.max()) < 1e-6)
check("log: naive", out["time"]["naive"] == 1000)
for q in (50, 90, 99):
    check("log: p%d" % q, abs(out["p%d" % q] - np.percentile(x, q)) < 1e-6)
check("log: counts sum", sum(out["counts"]) == 3000)

# --- real weights ------------------------------------------------------------
n = 300000
vals = [rng.uniform(-1, 11) for _ in range(n)]
wts = [rng.uniform(-2, 5) if i % 7 else float(rng.randint(0, 9))
       for i in range(n)]
text = "".join("%.17g %r\n" % (v, w) if i % 7 else "%.17g %d\n" % (v, w)
               for i, (v, w) in enumerate(zip(vals, wts)))
wpath = os.path.join(work, "weights.txt")
with open(wpath, "w") as f:
    f.write(text)
edges = list(range(0, 11))
args = ["--weights", "--edges", ",".join(map(str, edges)), "--format", "json"]
from_file = run(args + [wpath])
check("weights: one CPU", run(args + [wpath], one_cpu=True) == from_file)
check("weights: pipe", run(args, stdin=text.encode()) == from_file)
check("weights: pipe, one CPU",
      run(args, stdin=text.encode(), one_cpu=True) == from_file)
out = json.loads(from_file)
v = np.array(vals)
w = np.array(wts)
k = np.searchsorted(np.array(edges, dtype=float), v, side="left")
want = [w[k == i + 1].sum() for i in range(len(edges) - 1)]
check("weights: kind", out["weights"] == "real")
check("weights: sums",
      all(abs(a - b) <= 1e-9 * max(1.0, abs(b)) for a, b in
          zip(out["counts"], want)))
check("weights: mean", abs(out["mean"] - np.average(v, weights=w)) <
      1e-9 * abs(np.average(v, weights=w)) + 1e-9)
# Positive real weights alone, a fitted layout: the mean, and the
# percentiles as numpy's inverted CDF with weights defines them.
pos = [rng.uniform(0.1, 5) for _ in range(50000)]
text = "".join("%.17g %r\n" % (a, b) for a, b in zip(vals[:50000], pos))
out = json.loads(run(["--weights", "--format", "json"], stdin=text.encode()))
v = np.array(vals[:50000])
w = np.array(pos)
order = np.argsort(v, kind="stable")
cdf = np.cumsum(w[order])
cdf = cdf / cdf[-1]
check("positive weights: mean",
      abs(out["mean"] - np.average(v, weights=w)) < 1e-9)
check("positive weights: method", out["percentile_method"] == "inverted_cdf")
for q in (50, 90, 99):
    want = v[order][np.searchsorted(cdf, q / 100, side="left")]
    check("positive weights: p%d" % q, out["p%d" % q] == want)
# Whole weights only: exact counts, as before.
whole = "".join("%.17g %d\n" % (a, b) for a, b in
                zip(vals[:20000], [int(abs(x)) for x in wts[:20000]]))
out = json.loads(run(args, stdin=whole.encode()))
wi = np.array([int(abs(x)) for x in wts[:20000]])
k = np.searchsorted(np.array(edges, dtype=float), v[:20000], side="left")
check("whole weights: kind", out["weights"] == "integer")
check("whole weights: counts",
      out["counts"] == [int(wi[k == i + 1].sum()) for i in range(10)])

if failures:
    print("failed: " + "; ".join(failures))
    sys.exit(1)
print("ok")
