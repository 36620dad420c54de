#!/usr/bin/env python3
"""Runs bench_fill once and prints the tables of docs/performance.md: ns per
value for each workload and layout, then the ratios the goals are stated in,
each marked with whether this run meets its goal (✓ met, ✗ missed; no mark
where the ratio has no goal on that layout).

    python3 bench/table.py build/bench/bench/bench_fill [repetitions]

Pin it to one core on a shared machine (taskset -c N python3 ...); each
figure is the best of the repetitions (3 unless told).
"""
import json
import subprocess
import sys

binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/bench_fill"
reps = sys.argv[2] if len(sys.argv) > 2 else "3"
out = subprocess.run(
    [binary, "--benchmark_format=json", f"--benchmark_repetitions={reps}"],
    check=True, capture_output=True, text=True).stdout
runs = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    ns = 1e9 / b["items_per_second"]
    name = b["run_name"]
    runs[name] = min(runs.get(name, ns), ns)  # best of the repetitions

floor = runs["floor_sum"]
# (bins, layout argument, column, equal-width?)
layouts = [(100, 1, "uniform 100", True), (1000, 1, "uniform 1000", True),
           (100, 0, "random 100", False), (1000, 0, "random 1000", False),
           (1000, 2, "geometric 1000", False), (1000, 3, "band 1000", False)]
rows = [("xelo `process(values)`, one batch", "xelo_batch"),
        ("xelo `process(values)`, batches of 1000", "xelo_chunks"),
        ("xelo `process(values)`, batches of 1024", "xelo_chunks_1024"),
        ("xelo loop of `process(x)`", "xelo_loop"),
        ("xelo loop of `process(x, w)`", "xelo_loop_weighted"),
        ("xelo `reinit(n, values)`", "xelo_reinit"),
        ("Boost.Histogram `fill`, one vector", "boost_vector"),
        ("Boost.Histogram `fill`, chunks of 1000", "boost_chunks"),
        ("Boost.Histogram per-value call", "boost_each"),
        ("GSL `gsl_histogram_increment`", "gsl_increment")]


def get(prefix, bins, kind):
    return runs.get(f"{prefix}/bins:{bins}/layout:{kind}")


header = "| " + " | ".join(l[2] for l in layouts) + " |"
rule = "|---|" + "---:|" * len(layouts)
print("| ns per value " + header)
print(rule)
for label, prefix in rows:
    cells = []
    for bins, kind, _, _ in layouts:
        v = get(prefix, bins, kind)
        cells.append("–" if v is None else f"{v:.2f}")
    print(f"| {label} | " + " | ".join(cells) + " |")
print("| floor: running sum alone | " + " | ".join(
    f"{floor:.2f}" for _ in layouts) + " |")
print()

# (label, numerator, denominator or None for the floor, goal as a function
# of (bins, equal-width?) or None where the ratio has none there, goal text)
def by_width(on_uniform, on_others):
    return lambda bins, uniform: on_uniform if uniform else on_others


def on_variable_1000(goal):
    return lambda bins, uniform: goal if bins == 1000 and not uniform else None


ratios = [
    ("`process(values)` / floor", "xelo_batch", None, by_width(1.5, 2.0),
     "≤ 1.5 uniform, ≤ 2.0 others"),
    ("batches of 1000 / one batch", "xelo_chunks", "xelo_batch",
     on_variable_1000(1.5), "≤ 1.5 on variable layouts of 1000 bins"),
    ("batches of 1024 / one batch", "xelo_chunks_1024", "xelo_batch",
     on_variable_1000(1.5), "≤ 1.5 on variable layouts of 1000 bins"),
    ("batches of 1000 / Boost chunks of 1000", "xelo_chunks", "boost_chunks",
     by_width(0.5, 0.5), "≤ 0.5"),
    ("loop of `process(x)` / GSL", "xelo_loop", "gsl_increment",
     by_width(1.0, 0.4), "≤ 1 uniform, ≤ 0.4 others"),
    ("loop of `process(x)` / Boost per-value", "xelo_loop", "boost_each",
     by_width(1.5, 0.35), "≤ 1.5 uniform, ≤ 0.35 others"),
    ("`process(values)` / Boost vector fill", "xelo_batch", "boost_vector",
     by_width(None, None), "(no goal)"),
]
print("| ratio " + header + " goal |")
print(rule + "---|")
missed = []
for label, a, b, goal_of, text in ratios:
    cells = []
    for bins, kind, column, uniform in layouts:
        va = get(a, bins, kind)
        vb = floor if b is None else get(b, bins, kind)
        if va is None or vb is None:
            cells.append("–")
            continue
        r = va / vb
        goal = goal_of(bins, uniform)
        mark = ""
        if goal is not None:
            mark = " ✓" if r <= goal else " ✗"
            if r > goal:
                missed.append(f"{label}, {column}: {r:.2f} against {goal} "
                              f"({(r / goal - 1) * 100:.0f} % over)")
        cells.append(f"{r:.2f}{mark}")
    print(f"| {label} | " + " | ".join(cells) + f" | {text} |")
print()
if missed:
    print("Goals missed in this run (✗):")
    for m in missed:
        print(f"- {m}")
else:
    print("Every goal is met in this run.")
