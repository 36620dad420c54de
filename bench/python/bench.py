#!/usr/bin/python3
"""The Python package's speed, beside the C++ library, fast-histogram, numpy
and dask.array.histogram. Run by hand (timings are never judged in tests):

    /usr/bin/python3 bench/python/bench.py --cpu 12 \\
        --cxx build/default/bench/python/xelo_bench_cxx_fill

with PYTHONPATH=build/default/python. The single-thread part runs pinned to
the core given by --cpu (its child processes too); the Dask part runs
unpinned. Each time is the best of a few repeats; the ratios come from one
run. --smoke runs every case on a small input and checks only that the
counts agree (ctest runs it so).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import xelomisc


CLOCK = time.perf_counter


def median(ts):
    ts = sorted(ts)
    k = len(ts)
    return ts[k // 2] if k % 2 else (ts[k // 2 - 1] + ts[k // 2]) / 2


def spread(ts):
    """(max - min) / median of the rounds, in per cent."""
    m = median(ts)
    return 100.0 * (max(ts) - min(ts)) / m if m else 0.0


def rounds(cases, repeats):
    """Each case once per round, `repeats` rounds, interleaved: a stretch of
    load on the machine falls on every case alike, not on one ratio's
    numerator or denominator alone. The seconds of every round by case."""
    t = {name: [] for name in cases}
    for _ in range(repeats):
        for name, f in cases.items():
            t0 = CLOCK()
            f()
            t[name].append(CLOCK() - t0)
    return t


def ratio(t, num, den):
    """The median of the rounds' ratios num / den, and their spread."""
    r = [a / b for a, b in zip(t[num], t[den])]
    return median(r), spread(r)


def best(f, repeats):
    return median(rounds({"f": f}, repeats)["f"])


def cxx_fill(tool, x, edges, repeats):
    with tempfile.TemporaryDirectory() as d:
        xf, ef = os.path.join(d, "values"), os.path.join(d, "edges")
        x.tofile(xf)
        np.asarray(edges, dtype=np.float64).tofile(ef)
        out = subprocess.run([tool, xf, ef, str(repeats)], check=True,
                             capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1])


def single_thread(args, rows, goals):
    rng = np.random.default_rng(2026)
    n = args.n
    x = rng.uniform(0.0, 1.0, n)
    reps = 2 if args.smoke else args.repeats
    per = 1e9 / n

    def row(name, seconds, ts=None):
        rows.append((name, seconds * per, spread(ts) if ts else None))
        return seconds * per

    def goal(name, r, limit):
        goals.append((name, r[0], r[1], limit))

    import fast_histogram

    for bins in (100, 1000):
        h = xelomisc.Histogram.uniform(bins, [0.0, 1.0])
        h.clear_hits()
        t = rounds({
            "fill": lambda: h.fill(x),
            "fh": lambda: fast_histogram.histogram1d(x, bins, (0.0, 1.0)),
            "numpy": lambda: np.histogram(x, bins, (0.0, 1.0)),
        }, reps)
        row(f"Histogram.fill, {bins} equal-width bins", median(t["fill"]), t["fill"])
        cxx, total = cxx_fill(args.cxx, x, h.edges, reps)
        rows.append((f"C++ process(values), {bins} equal-width bins", cxx, None))
        row(f"fast_histogram.histogram1d, {bins} bins", median(t["fh"]), t["fh"])
        row(f"numpy.histogram(bins={bins}, range=...)", median(t["numpy"]), t["numpy"])
        goals.append((f"fill / C++ process(values), {bins} bins",
                      median(t["fill"]) * per / cxx, None, 1.4))
        goal(f"Histogram.fill / fast_histogram.histogram1d, {bins} bins",
             ratio(t, "fill", "fh"), 0.95)
        goal(f"fill / numpy.histogram(bins=n, range), {bins} bins",
             ratio(t, "fill", "numpy"), 0.3)
        if total != n:
            sys.exit(f"C++ total {total} != {n}")

    edges = np.sort(rng.uniform(0.0, 1.0, 1000))
    h = xelomisc.Histogram(edges)
    t = rounds({"fill": lambda: h.fill(x), "numpy": lambda: np.histogram(x, edges)},
               max(2, reps // 2))
    fill = row("Histogram.fill, 1000 random edges", median(t["fill"]), t["fill"])
    cxx, _ = cxx_fill(args.cxx, x, h.edges, reps)
    rows.append(("C++ process(values), 1000 random edges", cxx, None))
    row("numpy.histogram, 1000 random edges", median(t["numpy"]), t["numpy"])
    goals.append(("fill / C++ process(values), 1000 random edges", fill / cxx, None, 1.4))
    goal("fill / numpy.histogram, 1000 random edges", ratio(t, "fill", "numpy"), 0.05)

    # xelomisc.histogram beside Histogram.fill with a range, 100 bins: the
    # call without a range (the finite range is one more pass), with a
    # range, numpy's rule, and real weights.
    h = xelomisc.Histogram.uniform(100, [0.0, 1.0])
    h.clear_hits()
    w = rng.random(n)
    holed = x.copy()
    holed[::100] = np.nan
    t = rounds({
        "fill": lambda: h.fill(x),
        "norange": lambda: xelomisc.histogram(x, 100),
        "ranged": lambda: xelomisc.histogram(x, 100, range=(0.0, 1.0)),
        "left": lambda: xelomisc.histogram(x, 100, range=(0.0, 1.0), closed="left"),
        "holed": lambda: xelomisc.histogram(holed, 100, range=(0.0, 1.0)),
        "real": lambda: xelomisc.histogram(x, 100, range=(0.0, 1.0), weights=w),
        "range": lambda: xelomisc._core.finite_range(x),
        "numpy": lambda: (x.min(), x.max()),
    }, reps)
    labels = {
        "fill": "Histogram.fill, 100 bins (again, for the ratios below)",
        "norange": "xelomisc.histogram(x, 100), no range",
        "ranged": "xelomisc.histogram(x, 100, range=(0, 1))",
        "left": "xelomisc.histogram(x, 100, range=(0, 1), closed='left')",
        "holed": "xelomisc.histogram(x, 100, range=(0, 1)), 1 % NaN (every chunk compacted)",
        "real": "xelomisc.histogram(x, 100, range=(0, 1), weights=float64)",
        "range": "xelomisc._core.finite_range(x) (the no-range call's extra pass)",
        "numpy": "numpy x.min() + x.max()",
    }
    for k, label in labels.items():
        row(label, median(t[k]), t[k])
    goal("histogram(x, 100), no range / Histogram.fill with a range",
         ratio(t, "norange", "fill"), 1.3)
    goal("histogram(x, 100, range) / Histogram.fill with a range", ratio(t, "ranged", "fill"), 1.1)
    goal("closed='left' / closed='right', 100 bins, range", ratio(t, "left", "ranged"), 1.05)
    goal("real float64 weights / no weights, 100 bins, range", ratio(t, "real", "ranged"), 1.5)

    # The overhead of a call with a few values.
    small = np.array([0.1, 0.5, 0.7, 0.9])
    h = xelomisc.Histogram.uniform(100, [0.0, 1.0])
    calls = 2000 if args.smoke else 200000
    t = best(lambda: [h.fill(small) for _ in range(calls)], 3)
    rows.append(("Histogram.fill of 4 values, per call (ns, not per value)", t / calls * 1e9,
                 None))

    ours = xelomisc.histogram(x, bins=edges)[0]
    if not np.array_equal(ours, xelomisc.Histogram(edges).fill(x).counts):
        sys.exit("histogram() and Histogram.fill disagree")


def dask_part(args, rows, goals):
    import dask
    import dask.array as da
    import distributed

    import xelomisc.dask as xd

    n, nchunks = (2_000_000, 4) if args.smoke else (args.dask_n, 20)
    bins, rng_ = 100, (0.0, 1.0)
    reps = 1 if args.smoke else 2

    def timed(compute, c, forget):
        # Every repeat computes afresh: a distributed scheduler would hand
        # back a result it still holds under the same key.
        t = float("inf")
        for _ in range(reps):
            t0 = time.perf_counter()
            result = compute(c)
            t = min(t, time.perf_counter() - t0)
            forget()
        return t, result

    def compare(label, compute, forget=lambda: None):
        ours = xd.histogram(a, bins=bins, range=rng_)[0]
        theirs = da.histogram(a, bins=bins, range=rng_)[0]
        t_ours, r_ours = timed(compute, ours, forget)
        t_theirs, r_theirs = timed(compute, theirs, forget)
        equal = np.array_equal(r_ours, r_theirs)
        rows.append((f"xelomisc.dask.histogram, {label} (s, whole array)", t_ours, None))
        rows.append((f"dask.array.histogram, {label} (s, whole array)", t_theirs, None))
        goals.append((f"xelomisc.dask / dask.array, {label} (counts equal: {equal})",
                      t_ours / t_theirs, None, 0.1))
        if not equal:
            sys.exit(f"dask counts differ ({label})")

    with dask.config.set(scheduler="threads"):
        a = da.random.RandomState(7).uniform(0, 1, size=n, chunks=n // nchunks).persist()
        compare("threaded scheduler", lambda c: c.compute())
        del a

    workers = 2 if args.smoke else 4
    cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                       processes=True, host="127.0.0.1",
                                       dashboard_address=":0", silence_logs=40)
    try:
        with distributed.Client(cluster, timeout=60) as client:
            a = da.random.RandomState(7).uniform(0, 1, size=n, chunks=n // nchunks)
            a = client.persist(a)
            distributed.wait(a, timeout=300)
            def on_cluster(c):
                return client.compute(c).result(timeout=600)

            def forget():
                # The future is gone; wait until the scheduler holds
                # nothing but the persisted values.
                deadline = time.time() + 30
                while (len(client.run_on_scheduler(
                        lambda dask_scheduler: list(dask_scheduler.tasks)))
                       > a.npartitions and time.time() < deadline):
                    time.sleep(0.05)
                time.sleep(0.2)

            compare(f"{workers}-process LocalCluster", on_cluster, forget)
            del a
    finally:
        cluster.close(timeout=60)


# --- memory -------------------------------------------------------------------

MEMORY_CASE = """if True:
    import resource, sys
    import numpy as np
    case, bins, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    x = np.random.default_rng(1).uniform(0, 1, n)
    import xelomisc
    if case.startswith("dask"):
        import dask, dask.array as da
        import xelomisc.dask as xd
        a = da.from_array(x, chunks=n // 4)
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    b = "auto" if bins == 0 else bins
    if case == "numpy":
        np.histogram(x, b)
    elif case == "xelomisc":
        xelomisc.histogram(x, b)
    elif case == "xelomisc-left":
        xelomisc.histogram(x, b, closed="left")
    else:
        with dask.config.set(scheduler="threads", num_workers=4):
            f = da.histogram if case == "dask-da" else xd.histogram
            f(a, bins=bins, range=(0.0, 1.0))[0].compute()
    print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base) / 1024)
"""


def peak_mib(case, bins, n):
    """Peak resident memory of one call in a fresh process, above what the
    input took (MiB)."""
    out = subprocess.run([sys.executable, "-c", MEMORY_CASE, case, str(bins), str(n)],
                         check=True, capture_output=True, text=True).stdout
    return float(out)


def memory_part(args, rows, goals):
    n_small = 1000
    bins = args.memory_bins
    rule_n = 200_000 if args.smoke else args.memory_n
    cases = [
        (f"bins={bins}, {n_small} values", bins, n_small, ["numpy", "xelomisc", "xelomisc-left"]),
        (f"bins='auto', {rule_n} values", 0, rule_n, ["numpy", "xelomisc"]),
        (f"dask, 4 chunks, bins={args.dask_bins}, range", args.dask_bins, 4_000_000,
         ["dask-da", "dask-xelomisc"]),
    ]
    for label, b, n, kinds in cases:
        peak = {k: peak_mib(k, b, n) for k in kinds}
        for k, v in peak.items():
            rows.append((f"peak memory, {label}: {k} (MiB above the input)", v, None))
        base = peak[kinds[0]]
        for k in kinds[1:]:
            # A small input may add nothing measurable: a page's worth.
            # Whole MiB: a page more or less is no difference.
            goals.append((f"peak memory {k} / {kinds[0]}, {label}",
                          max(round(peak[k]), 4) / max(round(base), 4), None, 1.0))


def web_part(args, rows, goals):
    """The web module's histogram() beside its own batch, in node."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_module.mjs")
    out = subprocess.run(["node", script, args.web_module, "3" if args.smoke else str(args.repeats),
                          "200000" if args.smoke else "4000000"],
                         check=True, capture_output=True, text=True).stdout
    import json
    t = json.loads(out)
    rows.append(("web module histogram(values, {bins: 100, range}) (node)",
                 median(t["histogram"]), spread(t["histogram"])))
    rows.append(("web module batch: process(values) in WebAssembly (node)",
                 median(t["batch"]), spread(t["batch"])))
    r = [a / b for a, b in zip(t["histogram"], t["batch"])]
    goals.append(("web module histogram() / its batch, 100 bins", median(r), spread(r), 1.3))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cxx", required=True, help="the xelo_bench_cxx_fill program")
    p.add_argument("--cpu", type=int, help="pin the single-thread part to this core")
    p.add_argument("--n", type=int, default=10_000_000)
    p.add_argument("--dask-n", type=int, default=200_000_000)
    p.add_argument("--repeats", type=int, default=5)
    p.add_argument("--smoke", action="store_true")
    p.add_argument("--no-dask", action="store_true")
    p.add_argument("--cpu-time", action="store_true",
                   help="time the single-thread part by the thread's CPU time (a loaded "
                        "machine's waits left out)")
    p.add_argument("--memory", action="store_true", help="measure peak memory too")
    p.add_argument("--memory-bins", type=int, default=10**8)
    p.add_argument("--memory-n", type=int, default=100_000_000,
                   help="values for the rule name's memory")
    p.add_argument("--dask-bins", type=int, default=10**8)
    p.add_argument("--web-module", help="the npm package's folder (build/web/npm): "
                                        "time the web module's histogram() too")
    args = p.parse_args()
    global CLOCK
    if args.cpu_time:
        CLOCK = time.thread_time
    if args.smoke:
        args.n = 200_000
        args.memory_bins = min(args.memory_bins, 10**6)
        args.dask_bins = min(args.dask_bins, 10**5)
    rows, goals = [], []
    everywhere = os.sched_getaffinity(0)
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    single_thread(args, rows, goals)
    os.sched_setaffinity(0, everywhere)
    if args.web_module:
        web_part(args, rows, goals)
    if args.memory or args.smoke:
        memory_part(args, rows, goals)
    if not args.no_dask:
        dask_part(args, rows, goals)

    print(f"| case ({args.n} float64 values; ns per value unless marked; median of "
          f"interleaved rounds) | time | spread |")
    print("|---|---:|---:|")
    for name, v, sp in rows:
        print(f"| {name} | {v:.3f} | {'' if sp is None else f'{sp:.0f} %'} |")
    print()
    print("| goal | measured (median of the rounds' ratios) | spread | at most | |")
    print("|---|---:|---:|---:|---|")
    for name, r, sp, limit in goals:
        print(f"| {name} | {r:.3f} | {'' if sp is None else f'{sp:.0f} %'} | {limit} | "
              f"{'met' if r <= limit else 'missed'} |")


if __name__ == "__main__":
    main()
