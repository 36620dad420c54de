# Writes rule_edges.json, numpy's rule names as the Python package applies
# them, which module.test.mjs holds the JavaScript module's histogram() to:
#   PYTHONPATH=build/default/python /usr/bin/python3 web/test/rule_edges.py \
#     > web/test/rule_edges.json
# Each case holds its values (NaN and infinities as strings), and for each
# rule, without and with a range: the Python package's counts and edges
# ((a, b] bins, the first closed without a range) and numpy.histogram's
# own counts (closed='left' in the module).
import json

import numpy as np
import xelomisc

rng = np.random.default_rng(29)
normal = rng.normal(size=400)
mixed = rng.normal(3, 2, size=150)
mixed[::17] = np.nan
mixed[5] = np.inf
mixed[9] = -np.inf
cases = {
    'normal': normal,
    'skewed': rng.exponential(2.0, size=300),
    'whole': rng.integers(0, 21, size=600).astype(np.float64),
    'mixed': mixed,
    'one': np.array([3.0]),
    'two': np.array([1.0, 2.0]),
    'constant': np.full(10, 5.0),
    'bimodal': np.concatenate([rng.normal(-4, 0.5, 250), rng.normal(4, 1.5, 250)]),
}
rules = ['auto', 'fd', 'doane', 'scott', 'stone', 'rice', 'sturges', 'sqrt']

def enc(v):
    v = float(v)
    return v if np.isfinite(v) else str(v)

out = {}
for name, x in cases.items():
    entry = {'values': [enc(v) for v in x], 'rules': {}}
    finite = x[np.isfinite(x)]
    for rule in rules:
        for rng_ in (None, (-1.0, 2.5)):
            counts, edges = xelomisc.histogram(x, bins=rule, range=rng_)
            numpy_counts, numpy_edges = np.histogram(
                finite if rng_ is None else finite[(finite >= rng_[0]) & (finite <= rng_[1])],
                bins=rule, range=rng_)
            assert np.array_equal(edges, numpy_edges)
            key = rule if rng_ is None else f'{rule} range'
            entry['rules'][key] = {
                'counts': [int(c) for c in counts],
                'edges': [float(e) for e in edges],
                'numpy': [int(c) for c in numpy_counts],
            }
    out[name] = entry
print(json.dumps(out, separators=(',', ':')))
