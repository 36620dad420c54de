"""--closed left beside numpy.histogram: for every layout (--edges, --range
with --bins or --bin-width, --bins, --bin-width, --log, the automatic one)
on samples with values on the edges, signed zeros, infinities and
neighbouring doubles, the counts on the tool's edges are numpy's own, and
the values below and above the bins are those under the first edge and
over the last. --bins N gives numpy's edges bit for bit. Under the default
rule with explicit edges, the note on values that lie on an edge (all
edges but the last) gives their count, from 1 % of the values on. One
sample is large enough to be counted on several threads.

    python3 closed_numpy.py TOOL WORKDIR [EMULATOR...]

Exit status 77 (a skipped test) when numpy cannot be imported.
"""
import json
import math
import os
import random
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    print("numpy is not importable: skipped")
    sys.exit(77)


def samples():
    rng = random.Random(21)
    yield "hours", [float(h) for h in range(24)] * 3
    yield "dice", [float(rng.randint(1, 6)) for _ in range(500)]
    yield "zeros", [0.0] * 40 + [-0.0] * 10 + [rng.uniform(0, 10) for _ in range(50)]
    yield "negative", [float(rng.randint(-20, -10)) for _ in range(200)]
    yield "tenths", [rng.randint(0, 30) / 10 for _ in range(300)]
    yield "near", [math.nextafter(1.0, -math.inf), 1.0, math.nextafter(1.0, math.inf),
                   math.nextafter(0.0, -math.inf), 0.0, 5e-324, 2.0, 3.0]
    yield "billions", [1e9 + k for k in range(50)] + [2e9] * 5
    yield "infinite", [-math.inf, -math.inf, math.inf, 0.0, 1.0, 2.0, 1.5]
    yield "normal", [rng.gauss(0, 1) for _ in range(1000)]
    # More than one chunk: counted on several threads.
    yield "large", [float(rng.randint(0, 99)) for _ in range(300000)]


def layouts(values):
    finite = [v for v in values if math.isfinite(v)]
    lo, hi = min(finite), max(finite)
    yield ["--edges", "0,1,2,3,5,8,13,21"]
    yield ["--edges", "-inf,0,1,2"]
    yield ["--edges", f"{lo!r},{(lo + hi) / 2!r},{hi!r}"]
    yield ["--range", "0:24", "--bins", "24"]
    yield ["--range", f"{lo!r}:{hi!r}", "--bins", "7"]
    yield ["--range", "-25:10", "--bin-width", "2.5"]
    yield ["--bins", "5"]
    yield ["--bins", "13"]
    if hi - lo < 1000:
        yield ["--bin-width", "1"]
        yield ["--bin-width", "0.3"]
    yield []
    if any(v > 0 for v in finite):
        yield ["--log", "--bins", "4"]


def main():
    tool, work = sys.argv[1], sys.argv[2]
    emulator = sys.argv[3:]
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "closed_numpy.txt")
    failures = []
    for name, values in samples():
        with open(path, "w") as f:
            f.write("".join(repr(v) + "\n" for v in values))
        x = np.array(values)
        for args in layouts(values):
            if name == "large" and len(args) == 0:
                continue
            out = subprocess.run(emulator + [tool, "--closed", "left", "--format",
                                             "json", *args, path],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                failures.append(f"{name} {args}: {out.stderr.strip()}")
                continue
            got = json.loads(out.stdout)
            edges = np.array([-math.inf if e is None else e for e in got["edges"]])
            if len(edges) > 2 and got["edges"][-1] is None:
                failures.append(f"{name} {args}: last edge not finite")
                continue
            want, _ = np.histogram(x, edges)
            below = int(np.sum(x < edges[0]))
            above = int(np.sum(x > edges[-1]))
            where = f"{name} {' '.join(args)}"
            if got["closed"] != "left" or not got["first_closed"]:
                failures.append(f"{where}: closed {got['closed']}, "
                                f"first_closed {got['first_closed']}")
            if got["counts"] != want.tolist():
                failures.append(f"{where}: counts {got['counts']}, "
                                f"numpy {want.tolist()}")
            if (got["below"], got["above"]) != (below, above):
                failures.append(f"{where}: below/above {got['below']}/"
                                f"{got['above']}, numpy {below}/{above}")
            if args[:1] == ["--bins"]:
                finite = x[np.isfinite(x)]
                ne = np.histogram_bin_edges(finite, int(args[1]))
                if edges.tolist() != ne.tolist():
                    failures.append(f"{where}: edges {edges.tolist()}, "
                                    f"numpy {ne.tolist()}")
            if args[:1] in (["--edges"], ["--range"]):
                right = subprocess.run(emulator + [tool, "--format", "json",
                                                   *args, path],
                                       capture_output=True, text=True)
                on = int(np.sum(np.isin(x, edges[:-1])))
                note = (f"xelo-hist: note: {on} value"
                        if on * 100 >= len(x) and on > 0 else "")
                if not right.stderr.startswith(note) or \
                        (not note and right.stderr):
                    failures.append(f"{where}: {right.stderr.strip()!r}, "
                                    f"{on} on an edge")
            if not args[:1] or args[0] in ("--bins", "--bin-width"):
                if (got["below"], got["above"]) != (values.count(-math.inf),
                                                    values.count(math.inf)):
                    failures.append(f"{where}: a fitted layout left values out")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("every count as numpy's")


main()
