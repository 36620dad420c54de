#!/usr/bin/env python3
"""Runs bench_fill once and prints the tables of docs/performance.md: ns per
value for each workload and layout, then the ratios the goals are stated in,
each marked with whether this run meets its goal (✓ met, ✗ missed; no mark
where the ratio has no goal on that layout).

    python3 bench/table.py build/bench/bench/bench_fill [repetitions]

Pin it to one core on a shared machine (taskset -c N python3 ...). The
repetitions (9 unless told) run interleaved in random order
(--benchmark_enable_random_interleaving), so that a slow spell of the
machine spreads over every benchmark instead of falling on a few; each
figure is the median of its repetitions, and the spread (half the range
over the median, in %) is shown beside the figures and, for each ratio, as
the larger of its two parts' spreads.
"""
import json
import statistics
import subprocess
import sys

binary = sys.argv[1] if len(sys.argv) > 1 else "build/bench/bench/bench_fill"
reps = sys.argv[2] if len(sys.argv) > 2 else "9"
out = subprocess.run(
    [binary, "--benchmark_format=json", f"--benchmark_repetitions={reps}",
     "--benchmark_enable_random_interleaving=true"],
    check=True, capture_output=True, text=True).stdout
samples = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("run_type") != "iteration" or "items_per_second" not in b:
        continue
    samples.setdefault(b["run_name"], []).append(1e9 / b["items_per_second"])
runs = {name: statistics.median(v) for name, v in samples.items()}
spreads = {name: (max(v) - min(v)) / 2 / statistics.median(v) * 100
           for name, v in samples.items()}


def spread_of(*names):
    """The largest spread among the named runs, in %."""
    return max(spreads.get(n, 0.0) for n in names)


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
        name = f"{prefix}/bins:{bins}/layout:{kind}"
        cells.append("–" if v is None else f"{v:.2f} ±{spreads[name]:.0f}%")
    print(f"| {label} | " + " | ".join(cells) + " |")
print("| floor: running sum alone | " + " | ".join(
    f"{floor:.2f} ±{spreads['floor_sum']:.0f}%" for _ in layouts) + " |")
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
        sp = spread_of(f"{a}/bins:{bins}/layout:{kind}",
                       "floor_sum" if b is None
                       else f"{b}/bins:{bins}/layout:{kind}")
        goal = goal_of(bins, uniform)
        mark = ""
        if goal is not None:
            mark = " ✓" if r <= goal else " ✗"
            if r > goal:
                missed.append(f"{label}, {column}: {r:.2f} against {goal} "
                              f"({(r / goal - 1) * 100:.0f} % over)")
        cells.append(f"{r:.2f}{mark} ±{sp:.0f}%")
    print(f"| {label} | " + " | ".join(cells) + f" | {text} |")
print()

# Each batch path on its own (bench_paths.cpp): ns per value and the goals
# per path. Paths the processor lacks are left out. Layouts: 1 lo + i step
# (reinit), 4 the tool's, 5 closed left (every edge but the last a double
# lower), 6 i / n (as C++ code or a text file writes them).
paths = [(0, "baseline"), (1, "AVX2"), (2, "AVX-512")]
cases = [  # (column, bins, layout, data)
    ("uniform 100", 100, 1, 0), ("uniform 1000", 1000, 1, 0),
    ("i/n 100", 100, 6, 0), ("i/n 1000", 1000, 6, 0),
    ("closed left 100", 100, 5, 0), ("closed left 1000", 1000, 5, 0),
    ("tool's 1000", 1000, 4, 0),
    ("whole on edges 1000", 1000, 1, 1), ("whole between 1000", 1000, 1, 2),
    ("tool's, whole on edges", 1000, 4, 1), ("narrow normal 100", 100, 1, 3),
    ("random 100", 100, 0, 0), ("random 1000", 1000, 0, 0),
    ("geometric 1000", 1000, 2, 0), ("band 1000", 1000, 3, 0)]
equal_cases = cases[:7]
variable_cases = cases[11:]
weighted_cases = [("uniform 100", 100, 1, 0), ("uniform 1000", 1000, 1, 0),
                  ("i/n 1000", 1000, 6, 0), ("closed left 1000", 1000, 5, 0),
                  ("random 1000", 1000, 0, 0)]


def path_name(prefix, bins, kind, data, p):
    return f"{prefix}/bins:{bins}/layout:{kind}/data:{data}/path:{p}"


def path_get(prefix, bins, kind, data, p):
    return runs.get(path_name(prefix, bins, kind, data, p))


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

# Figures before the vector paths (docs/performance.md), the baseline's
# goals; the vector paths' goals on the equal-width layouts by bins.
baseline_before = {100: 1.93, 1000: 1.89}
equal_goal = {1: {100: 1.35, 1000: 1.35}, 2: {100: 1.25, 1000: 1.2}}
path_rows = []  # (label, value, goal, spread in %)
for p, name in present:
    def r(prefix, b, k, d, over=None):
        a = path_get(prefix, b, k, d, p)
        if a is None:
            return None, 0.0
        if over is None:
            return a / floor, spread_of(path_name(prefix, b, k, d, p),
                                        "floor_sum")
        o = path_get(*over, p)
        if o is None:
            return None, 0.0
        return a / o, spread_of(path_name(prefix, b, k, d, p),
                                path_name(*over, p))
    for column, b, k, d in equal_cases:
        goal = equal_goal[p][b] if p else baseline_before[b]
        path_rows.append((f"{name}: one batch / floor, {column}",
                          *r("path_batch", b, k, d), goal))
    for column, kind in (("", 1), (", tool's layout", 4)):
        path_rows.append((f"{name}: whole on edges / between{column}",
                          *r("path_batch", 1000, kind, 1,
                             ("path_batch", 1000, 1, 2)), 1.5))
    path_rows.append((f"{name}: whole between / floor",
                      *r("path_batch", 1000, 1, 2), 1.15 if p == 2 else None))
    path_rows.append((f"{name}: narrow normal 100 / floor",
                      *r("path_batch", 100, 1, 3), None))
    # What sub-histograms could win back at most (docs/performance.md).
    path_rows.append((f"{name}: narrow normal 100 / uniform 100",
                      *r("path_batch", 100, 1, 3, ("path_batch", 100, 1, 0)),
                      None))
    for column, b, k, d in variable_cases:
        path_rows.append((f"{name}: one batch / floor, {column}",
                          *r("path_batch", b, k, d), 2.0))
    for b in (100, 1000):
        path_rows.append((f"{name}: batches of 1024 / one batch, uniform {b}",
                          *r("path_chunks_1024", b, 1, 0,
                             ("path_batch", b, 1, 0)), 1.2))
    # The weighted batch (whole weights 0 .. 7) over the unweighted one; on
    # variable layouts it takes process(x, w)'s lookup, with no goal.
    for column, b, k, d in weighted_cases:
        path_rows.append((f"{name}: weighted / unweighted, {column}",
                          *r("path_weighted", b, k, d,
                             ("path_batch", b, k, d)),
                          1.3 if k != 0 else None))
print("| path ratio | measured | spread | goal |")
print("|---|---:|---:|---|")
for label, value, spread, goal in path_rows:
    if value is None:
        continue
    mark = "" if goal is None else (" ✓" if value <= goal else " ✗")
    text = "(no goal)" if goal is None else f"≤ {goal}"
    print(f"| {label} | {value:.2f}{mark} | ±{spread:.0f}% | {text} |")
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
