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


def best(f, repeats):
    t = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - t0)
    return t


def best_of_rounds(cases, rounds):
    t = {name: float("inf") for name in cases}
    for _ in range(rounds):
        for name, f in cases.items():
            t0 = time.perf_counter()
            f()
            t[name] = min(t[name], time.perf_counter() - t0)
    return t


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

    def row(name, seconds):
        rows.append((name, seconds * per))
        return seconds * per

    import fast_histogram

    for bins in (100, 1000):
        h = xelomisc.Histogram.uniform(bins, [0.0, 1.0])
        h.clear_hits()
        fill = row(f"Histogram.fill, {bins} equal-width bins",
                   best(lambda: h.fill(x), reps))
        cxx, total = cxx_fill(args.cxx, x, h.edges, reps)
        rows.append((f"C++ process(values), {bins} equal-width bins", cxx))
        fh = row(f"fast_histogram.histogram1d, {bins} bins",
                 best(lambda: fast_histogram.histogram1d(x, bins, (0.0, 1.0)), reps))
        npy = row(f"numpy.histogram(bins={bins}, range=...)",
                  best(lambda: np.histogram(x, bins, (0.0, 1.0)), max(1, reps // 2)))
        goals.append((f"fill / C++ process(values), {bins} bins", fill / cxx, 1.4))
        goals.append((f"fill / fast_histogram, {bins} bins", fill / fh, 0.9))
        goals.append((f"fill / numpy.histogram(bins=n, range), {bins} bins", fill / npy, 0.3))
        if total != n:
            sys.exit(f"C++ total {total} != {n}")

    edges = np.sort(rng.uniform(0.0, 1.0, 1000))
    h = xelomisc.Histogram(edges)
    fill = row("Histogram.fill, 1000 random edges", best(lambda: h.fill(x), reps))
    cxx, _ = cxx_fill(args.cxx, x, h.edges, reps)
    rows.append(("C++ process(values), 1000 random edges", cxx))
    npy = row("numpy.histogram, 1000 random edges",
              best(lambda: np.histogram(x, edges), 1))
    goals.append(("fill / C++ process(values), 1000 random edges", fill / cxx, 1.4))
    goals.append(("fill / numpy.histogram, 1000 random edges", fill / npy, 0.05))

    # xelomisc.histogram beside Histogram.fill with a range, 100 bins: the
    # call without a range (the finite range is one more pass), with a
    # range, numpy's rule, and real weights.
    h = xelomisc.Histogram.uniform(100, [0.0, 1.0])
    h.clear_hits()
    w = rng.random(n)
    holed = x.copy()
    holed[::100] = np.nan
    # Interleaved: every round runs each case once, so that a stretch of
    # load on the machine falls on all of them alike, not on one ratio's
    # numerator or denominator alone.
    t = best_of_rounds({
        "fill": lambda: h.fill(x),
        "norange": lambda: xelomisc.histogram(x, 100),
        "ranged": lambda: xelomisc.histogram(x, 100, range=(0.0, 1.0)),
        "left": lambda: xelomisc.histogram(x, 100, range=(0.0, 1.0), closed="left"),
        "holed": lambda: xelomisc.histogram(holed, 100, range=(0.0, 1.0)),
        "real": lambda: xelomisc.histogram(x, 100, range=(0.0, 1.0), weights=w),
        "range": lambda: xelomisc._core.finite_range(x),
        "numpy": lambda: (x.min(), x.max()),
    }, reps)
    fill = row("Histogram.fill, 100 bins (again, for the ratios below)", t["fill"])
    norange = row("xelomisc.histogram(x, 100), no range", t["norange"])
    ranged = row("xelomisc.histogram(x, 100, range=(0, 1))", t["ranged"])
    left = row("xelomisc.histogram(x, 100, range=(0, 1), closed='left')", t["left"])
    row("xelomisc.histogram(x, 100, range=(0, 1)), 1 % NaN (every chunk compacted)",
        t["holed"])
    real = row("xelomisc.histogram(x, 100, range=(0, 1), weights=float64)", t["real"])
    row("xelomisc._core.finite_range(x) (the no-range call's extra pass)", t["range"])
    row("numpy x.min() + x.max()", t["numpy"])
    goals.append(("histogram(x, 100), no range / Histogram.fill with a range", norange / fill, 1.3))
    goals.append(("histogram(x, 100, range) / Histogram.fill with a range", ranged / fill, 1.1))
    goals.append(("closed='left' / closed='right', 100 bins, range", left / ranged, 1.2))
    goals.append(("real float64 weights / no weights, 100 bins, range", real / ranged, 1.5))

    # The overhead of a call with a few values.
    small = np.array([0.1, 0.5, 0.7, 0.9])
    h = xelomisc.Histogram.uniform(100, [0.0, 1.0])
    calls = 2000 if args.smoke else 200000
    t = best(lambda: [h.fill(small) for _ in range(calls)], 3)
    rows.append(("Histogram.fill of 4 values, per call (ns, not per value)", t / calls * 1e9))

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
        rows.append((f"xelomisc.dask.histogram, {label} (s, whole array)", t_ours))
        rows.append((f"dask.array.histogram, {label} (s, whole array)", t_theirs))
        goals.append((f"xelomisc.dask / dask.array, {label} (counts equal: {equal})",
                      t_ours / t_theirs, 0.1))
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


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cxx", required=True, help="the xelo_bench_cxx_fill program")
    p.add_argument("--cpu", type=int, help="pin the single-thread part to this core")
    p.add_argument("--n", type=int, default=10_000_000)
    p.add_argument("--dask-n", type=int, default=200_000_000)
    p.add_argument("--repeats", type=int, default=5)
    p.add_argument("--smoke", action="store_true")
    p.add_argument("--no-dask", action="store_true")
    args = p.parse_args()
    if args.smoke:
        args.n = 200_000
    rows, goals = [], []
    everywhere = os.sched_getaffinity(0)
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    single_thread(args, rows, goals)
    os.sched_setaffinity(0, everywhere)
    if not args.no_dask:
        dask_part(args, rows, goals)

    print(f"| case ({args.n} float64 values; ns per value unless marked) | time |")
    print("|---|---:|")
    for name, v in rows:
        print(f"| {name} | {v:.3f} |")
    print()
    print("| goal | measured | at most | |")
    print("|---|---:|---:|---|")
    for name, ratio, limit in goals:
        print(f"| {name} | {ratio:.3f} | {limit} | {'met' if ratio <= limit else 'missed'} |")


if __name__ == "__main__":
    main()
