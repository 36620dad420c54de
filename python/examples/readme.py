import numpy as np
import xelomisc

x = np.random.default_rng(1).normal(size=1_000_000)
h = xelomisc.Histogram.uniform(100, x)      # 100 equal-width bins over x, x counted
h.fill(x[::2].astype(np.float32))           # any real dtype, any stride, no full copy
counts, edges = xelomisc.histogram(x, bins=[-1, 0, 1])  # numpy's shape, (a, b] bins
r = xelomisc.histogram(x, bins=30, full=True, threads=4)  # exact int64 counts, picklable
assert h.total == 1_500_000 and counts.sum() == ((x > -1) & (x <= 1)).sum()
assert r.counts.sum() == x.size and r.edges[0] == x.min() and r.nan == 0
