"""The package's public API with its types: mypy --strict checks this file
(python.mypy), and it runs (python.typed_example)."""

import copy
import pickle

import dask.array as da
import numpy as np
from numpy.typing import NDArray

import xelomisc


def summary(r: xelomisc.Result) -> str:
    lo = "-" if r.min is None else f"{r.min:.3g}"
    hi = "-" if r.max is None else f"{r.max:.3g}"
    return f"{int(r.counts.sum())} in bins, {r.nan} NaN, min {lo}, max {hi}"


x = np.random.default_rng(2).normal(size=100_000)
h: xelomisc.Histogram = xelomisc.Histogram([-1.0, 0.0, 1.0]).fill(x)
h.fill(x[:10], weights=np.full(10, 3, dtype=np.uint32))
u = xelomisc.Histogram.uniform(20, x).copy()
h32: NDArray[np.uint32] = h.counts
bins: int = u.bins
low: float = copy.deepcopy(u).min

counts, edges = xelomisc.histogram(x, bins=50, range=(-3.0, 3.0), threads=2)
dens, _ = xelomisc.histogram(x, bins="auto", density=True)
r = xelomisc.histogram(x, bins=edges, full=True)
halves = xelomisc.histogram(x[::2], bins=edges, full=True) + xelomisc.histogram(
    x[1::2], bins=edges, full=True)
assert halves.counts.tolist() == r.counts.tolist() and halves.total == r.total
assert pickle.loads(pickle.dumps(r)) == r and r.density().shape == counts.shape

d = da.from_array(x, chunks=10_000)
dcounts, dedges = xelomisc.dask.histogram(d, bins=50, range=(-3.0, 3.0))
full = xelomisc.dask.histogram(d, bins=edges, full=True).compute()
assert isinstance(full, xelomisc.Result) and full.counts.tolist() == r.counts.tolist()
assert dcounts.compute().tolist() == counts.tolist()
left, _ = xelomisc.histogram(x, bins=edges, closed="left")
assert xelomisc.histogram_bin_edges(x, bins="auto").size > 2 and left.sum() > 0
real = xelomisc.histogram(x, bins=edges, weights=np.abs(x), full=True, closed="left")
assert real.closed == "left" and real.counts.dtype == np.float64
both = sum([r, r])
assert isinstance(both, xelomisc.Result) and both.total == 2 * r.total
c2, e2 = r
days = np.arange("2026-01-01", "2026-02-01", dtype="datetime64[D]")
dc, de = xelomisc.histogram(days, bins=4, closed="left")
assert dc.sum() == days.size and de.dtype == days.dtype
dl, _ = xelomisc.dask.histogram(d, bins=edges, closed="left")
assert dl.compute().tolist() == left.tolist()
print(summary(r), "| bins", bins, "| total", h.total, int(h32.sum()), low < 0)
