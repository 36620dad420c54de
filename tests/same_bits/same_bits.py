#!/usr/bin/python3
"""One table of inputs that the Python package, the web module and the tool
must count to the same bits.

    same_bits.py write > same_bits.json      the package's results
    same_bits.py check same_bits.json [--tool XELO_HIST]

`write` runs xelomisc.histogram(full=True, threads=1) on every case of
CASES and prints the results, each double as the hex of its 64 bits. `check`
holds the package (and, given --tool, xelo-hist on the cases of explicit
edges: counts, below, above and NaN) to the file; web/test/same_bits.test.mjs
holds the web module's histogram() to it. Run with PYTHONPATH=build/default/python.

The inputs are made from their index alone, the same way in
same_bits.test.mjs (data() below): values with NaN, +inf and -inf among
them, real weights (negative, zero) and whole ones, on more values than
several chunks of 65,536.
"""

import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import xelomisc
except ImportError as e:  # pragma: no cover
    print(f"skipped: {e}", file=sys.stderr)
    sys.exit(77)

INF = float("inf")


def data(kind, n):
    """(values, weights) of a case; the weights None for 'none'."""
    i = np.arange(n, dtype=np.int64)
    x = ((i * 7919) % 1000).astype(np.float64) / 37.0 - 10.0
    w = ((i * 104729) % 977).astype(np.float64) / 113.0 - 1.5
    if kind == "finite":
        # Real weights, none of them 0, on finite values alone.
        w[w == 0] = 0.25
        return x, w
    x[i % 101 == 0] = np.nan
    if kind != "real":
        x[i % 211 == 5] = INF
        x[i % 307 == 7] = -INF
    if kind == "none":
        return x, None
    if kind == "whole":
        return x, (i * 31) % 7
    w[i % 53 == 3] = 0.0
    return x, w


# (name, data, n, histogram's arguments): data "real" holds NaN, real
# weights and weights of 0 (so that its mean is a number), "real_inf" +inf
# and -inf besides, "finite" real weights on finite values alone, "whole"
# whole weights and "none" no weights (each with NaN and infinities).
CASES = [
    ("real_bins12_small", "real", 5, dict(bins=12)),
    ("real_bins12", "real", 200003, dict(bins=12)),
    ("real_bins12_left", "real", 200003, dict(bins=12, closed="left")),
    ("real_inf_bins12_left", "real_inf", 200003, dict(bins=12, closed="left")),
    ("real_edges", "real", 200003, dict(bins=[-10, -3, 0, 2, 12])),
    ("real_neg_inf_left", "real_inf", 200003, dict(bins=[-INF, -5, 0, 3, 17], closed="left")),
    ("real_neg_inf_twice_left", "real_inf", 70001, dict(bins=[-INF, -INF, 0, 30], closed="left")),
    ("real_range_left", "real", 200003, dict(bins=9, range=(-8, 8), closed="left")),
    ("real_one_chunk_and_one", "real", 65537, dict(bins=[-9, -1, 1, 9])),
    ("real_many_bins", "real", 131073, dict(bins=8200)),
    ("real_million", "real", 1000000, dict(bins=100, range=(-10, 17))),
    ("finite_edges", "finite", 200003, dict(bins=[-10, -3, 0, 2, 12])),
    ("finite_edges_left", "finite", 200003, dict(bins=[-10, -3, 0, 2, 12], closed="left")),
    ("whole_neg_inf_left", "whole", 200003, dict(bins=[-INF, -5, 0, 3, 17], closed="left")),
    ("whole_bins12_left", "whole", 200003, dict(bins=12, closed="left")),
    ("none_neg_inf_left", "none", 200003, dict(bins=[-INF, -5, 0, 3, 17], closed="left")),
    ("none_neg_inf_twice_left", "none", 1000, dict(bins=[-INF, -INF, 0, 30], closed="left")),
    ("none_neg_inf_only_left", "none", 1000, dict(bins=[-INF, -INF], closed="left")),
    ("real_inf_neg_inf_only_left", "real_inf", 1000, dict(bins=[-INF, -INF], closed="left")),
    ("none_bins7", "none", 200003, dict(bins=7)),
    ("none_range_left", "none", 200003, dict(bins=5, range=(-2, 2), closed="left")),
]

FIELDS = ("below", "above", "nan", "total", "min", "max", "mean")


def bits(v):
    """A double as the hex of its bits; None stays None (no value)."""
    if v is None:
        return None
    return struct.pack(">d", float(v)).hex()


def bits_list(v):
    """A list of doubles as their bits; past 64 of them, the SHA-256 of
    those bits joined by commas (the table stays small)."""
    b = [bits(c) for c in v]
    if len(b) <= 64:
        return b
    return "sha256:" + hashlib.sha256(",".join(b).encode()).hexdigest()


def plain(kw):
    """The arguments as JSON holds them: an infinity as "inf" or "-inf"."""
    def enc(v):
        if isinstance(v, float) and v in (INF, -INF):
            return "inf" if v > 0 else "-inf"
        if isinstance(v, (list, tuple)):
            return [enc(e) for e in v]
        return v
    return {k: enc(v) for k, v in kw.items()}


def package(case):
    _, kind, n, kw = case
    x, w = data(kind, n)
    r = xelomisc.histogram(x, weights=w, threads=1, full=True, **kw)
    out = {"counts": bits_list(r.counts), "edges": bits_list(r.edges)}
    for k in FIELDS:
        out[k] = bits(getattr(r, k))
    return out


def tool(exe, case, work):
    """xelo-hist's counts on a case of explicit edges, or None where the
    tool has no such layout: its fitted layouts are its own, it refuses an
    edge given twice, and its real-weight sums run over the lines it keeps
    (a line of weight 0 or of NaN is none of them), so that they take the
    package's order only where every line is kept."""
    name, kind, n, kw = case
    if not isinstance(kw["bins"], list) or len(set(kw["bins"])) != len(kw["bins"]) or \
            kind in ("real", "real_inf"):
        return None
    x, w = data(kind, n)
    path = os.path.join(work, name + ".txt")
    with open(path, "w") as f:
        for k in range(n):
            f.write(repr(float(x[k])) + ("" if w is None else " " + repr(float(w[k]))) + "\n")
    args = [exe, "--format", "json", "--edges", ",".join(repr(float(e)) for e in kw["bins"]),
            "--closed", kw.get("closed", "right")]
    if w is not None:
        args.append("--weights")
    got = json.loads(subprocess.run(args + [path], check=True, capture_output=True,
                                    text=True).stdout)
    return {"counts": bits_list(got["counts"]),
            **{k: bits(got[k]) for k in ("below", "above", "nan")}}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=("write", "check"))
    p.add_argument("table", nargs="?")
    p.add_argument("--tool")
    a = p.parse_args()
    if a.mode == "write":
        out = {"cases": [[name, kind, n, plain(kw)] for name, kind, n, kw in CASES],
               "results": {c[0]: package(c) for c in CASES}}
        print(json.dumps(out, indent=1, allow_nan=False))
        return 0
    with open(a.table) as f:
        want = json.load(f)
    listed = [[name, kind, n, plain(kw)] for name, kind, n, kw in CASES]
    if json.loads(json.dumps(listed)) != want["cases"]:
        print("the table's cases are not those of same_bits.py: write it again")
        return 1
    failed = []
    with tempfile.TemporaryDirectory() as work:
        for case in CASES:
            exp = want["results"][case[0]]
            fronts = [("package", package(case))]
            if a.tool:
                fronts.append(("xelo-hist", tool(a.tool, case, work)))
            for front, got in fronts:
                if got is None:
                    continue
                for k, v in got.items():
                    if v != exp[k]:
                        failed.append(f"{case[0]}: {front}: {k}: {v} != {exp[k]}")
    for line in failed:
        print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
