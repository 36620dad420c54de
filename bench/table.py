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
        ("xelo `process_range`, a std::vector", "xelo_range"),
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
    ("`process_range` / one batch", "xelo_range", "xelo_batch",
     by_width(1.1, 1.1), "≤ 1.1"),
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

# Each batch path on its own (bench_paths.cpp): ns per value and the goals
# per path. Paths the processor lacks are left out.
paths = [(0, "baseline"), (1, "AVX2"), (2, "AVX-512")]
cases = [  # (column, bins, layout, data)
    ("uniform 100", 100, 1, 0), ("uniform 1000", 1000, 1, 0),
    ("tool's 1000", 1000, 4, 0), ("closed left 1000", 1000, 5, 0),
    ("whole on edges 1000", 1000, 1, 1), ("whole between 1000", 1000, 1, 2),
    ("tool's, whole on edges", 1000, 4, 1), ("narrow normal 100", 100, 1, 3),
    ("random 100", 100, 0, 0), ("random 1000", 1000, 0, 0),
    ("geometric 1000", 1000, 2, 0), ("band 1000", 1000, 3, 0)]


def path_get(prefix, bins, kind, data, p):
    return runs.get(f"{prefix}/bins:{bins}/layout:{kind}/data:{data}/path:{p}")


present = [(p, name) for p, name in paths
           if path_get("path_batch", 100, 1, 0, p) is not None]
print()
print("| ns per value, one batch | " + " | ".join(c[0] for c in cases) + " |")
print("|---|" + "---:|" * len(cases))
for p, name in present:
    cells = [f"{path_get('path_batch', b, k, d, p):.2f}" for _, b, k, d in cases]
    print(f"| {name} | " + " | ".join(cells) + " |")
print("| floor | " + " | ".join(f"{floor:.2f}" for _ in cases) + " |")
print()

# Today's baseline figures (docs/performance.md before the vector paths).
baseline_before = {100: 1.93, 1000: 1.89}
equal_goal = {0: None, 1: 1.4, 2: 1.25}
path_rows = []
for p, name in present:
    def r(prefix, b, k, d, over=None):
        a = path_get(prefix, b, k, d, p)
        o = floor if over is None else over
        return None if a is None or o is None else a / o
    for column, b, k, d in cases[:4]:
        goal = equal_goal[p] if p else baseline_before[b]
        path_rows.append((f"{name}: one batch / floor, {column}",
                          r("path_batch", b, k, d), goal))
    for column, kind in (("", 1), (", tool's layout", 4)):
        between = path_get("path_batch", 1000, 1, 2, p)
        path_rows.append((f"{name}: whole on edges / between{column}",
                          r("path_batch", 1000, kind, 1, between), 1.5))
    path_rows.append((f"{name}: whole between / floor",
                      r("path_batch", 1000, 1, 2), 1.15 if p == 2 else None))
    path_rows.append((f"{name}: narrow normal 100 / floor",
                      r("path_batch", 100, 1, 3), None))
    # What sub-histograms could win back at most (docs/performance.md).
    path_rows.append((f"{name}: narrow normal 100 / uniform 100",
                      r("path_batch", 100, 1, 3,
                        path_get("path_batch", 100, 1, 0, p)), None))
    for column, b, k, d in cases[8:]:
        path_rows.append((f"{name}: one batch / floor, {column}",
                          r("path_batch", b, k, d), 2.0))
    for b in (100, 1000):
        one = path_get("path_batch", b, 1, 0, p)
        path_rows.append((f"{name}: batches of 1024 / one batch, uniform {b}",
                          r("path_chunks_1024", b, 1, 0, one), 1.2))
print("| path ratio | measured | goal |")
print("|---|---:|---|")
for label, value, goal in path_rows:
    if value is None:
        continue
    mark = "" if goal is None else (" ✓" if value <= goal else " ✗")
    text = "(no goal)" if goal is None else f"≤ {goal}"
    print(f"| {label} | {value:.2f}{mark} | {text} |")
    if goal is not None and value > goal:
        missed.append(f"{label}: {value:.2f} against {goal} "
                      f"({(value / goal - 1) * 100:.0f} % over)")
print()
if missed:
    print("Goals missed in this run (✗):")
    for m in missed:
        print(f"- {m}")
else:
    print("Every goal is met in this run.")
