# Writes real_weights.json, what the Python package gives for real weights,
# which module.test.mjs holds the JavaScript module's histogram() to:
#   PYTHONPATH=build/default/python /usr/bin/python3 web/test/real_weights.py \
#     > web/test/real_weights.json
# The arrays are those of realData() in module.test.mjs.
import json

import numpy as np
import xelomisc

def data(n):
    i = np.arange(n, dtype=np.int64)
    x = ((i * 7919) % 1000).astype(np.float64) / 37.0 - 10.0
    w = ((i * 104729) % 977).astype(np.float64) / 113.0 - 1.5
    x[i % 101 == 0] = np.nan
    return x, w
out = {}
for n in (5, 5000):
    x, w = data(n)
    for name, kw in (('bins12', dict(bins=12)), ('edges', dict(bins=[-10, -3.5, 0, 2.25, 12])),
                     ('range_left', dict(bins=9, range=(-8, 8), closed='left'))):
        r = xelomisc.histogram(x, weights=w, threads=1, full=True, **kw)
        d = {k: getattr(r, k) for k in ('counts','edges','below','above','nan','total','min','max','mean')}
        def enc(v):
            if isinstance(v, np.ndarray): return [float(a) for a in v]
            return float(v)
        out[f'{n}_{name}'] = {k: enc(v) for k, v in d.items()}
# Without weights: the library's own min, max and mean (its summing order),
# with NaN apart, on more values than one chunk of the package's count.
for n in (5, 5000, 200003):
    x, _ = data(n)
    r = xelomisc.histogram(x, bins=12, threads=1, full=True)
    d = {k: getattr(r, k) for k in ('counts','edges','below','above','nan','total','min','max','mean')}
    out[f'{n}_bins12_unweighted'] = {k: ([float(a) for a in v] if isinstance(v, np.ndarray)
                                         else float(v)) for k, v in d.items()}
print(json.dumps(out, separators=(',', ':')))
