#!/usr/bin/env python3
"""Runs bench_fill once and prints the README's table: ns per value for each
workload and layout, with the ratios the targets are stated in.

    python3 bench/table.py build/bench/bench/bench_fill
"""
import json
import subprocess
import sys

binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/bench_fill"
out = subprocess.run(
    [binary, "--benchmark_format=json", "--benchmark_repetitions=3"],
    check=True, capture_output=True, text=True).stdout
runs = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    ns = 1e9 / b["items_per_second"]
    name = b["run_name"]
    runs[name] = min(runs.get(name, ns), ns)  # best of the repetitions

floor = runs["floor_sum"]
layouts = [(100, 1, "uniform 100"), (1000, 1, "uniform 1000"),
           (100, 0, "variable 100"), (1000, 0, "variable 1000")]
rows = [("xelo `process(values)`", "xelo_batch"),
        ("xelo loop of `process(x)`", "xelo_loop"),
        ("xelo loop of `process(x, w)`", "xelo_loop_weighted"),
        ("xelo `reinit(n, values)`", "xelo_reinit"),
        ("Boost.Histogram vector `fill`", "boost_vector"),
        ("Boost.Histogram per-value call", "boost_each"),
        ("GSL `gsl_histogram_increment`", "gsl_increment")]


def get(prefix, bins, uniform):
    return runs.get(f"{prefix}/bins:{bins}/uniform:{uniform}")


print("| ns per value | " + " | ".join(l[2] for l in layouts) + " |")
print("|---|" + "---:|" * len(layouts))
for label, prefix in rows:
    cells = []
    for bins, uniform, _ in layouts:
        v = get(prefix, bins, uniform)
        cells.append("–" if v is None else f"{v:.2f}")
    print(f"| {label} | " + " | ".join(cells) + " |")
print(f"| floor: running sum alone | " + " | ".join(
    f"{floor:.2f}" for _ in layouts) + " |")
print()
print("| ratio | " + " | ".join(l[2] for l in layouts) + " | target |")
print("|---|" + "---:|" * len(layouts) + "---|")
ratios = [("`process(values)` / Boost vector fill", "xelo_batch", "boost_vector", "≤ 0.5"),
          ("loop of `process(x)` / Boost per-value", "xelo_loop", "boost_each", "≤ 1"),
          ("loop of `process(x)` / GSL", "xelo_loop", "gsl_increment", "≤ 1"),
          ("`process(values)` / floor", "xelo_batch", None, "≤ 2.5 uniform, ≤ 5 variable")]
for label, a, b, target in ratios:
    cells = []
    for bins, uniform, _ in layouts:
        va = get(a, bins, uniform)
        vb = floor if b is None else get(b, bins, uniform)
        cells.append(f"{va / vb:.2f}")
    print(f"| {label} | " + " | ".join(cells) + f" | {target} |")
