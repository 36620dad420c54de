"""The installed package imports from the given directory and fills."""
import os
import sys

import numpy as np

import xelomisc

where = os.path.realpath(os.path.dirname(xelomisc.__file__))
if where != os.path.realpath(sys.argv[1]):
    sys.exit(f"xelomisc imported from {where}, not {sys.argv[1]}")
h = xelomisc.Histogram([0.0, 1.0, 2.0]).fill(np.array([0.5, 1.0, 1.5, 3.0]))
counts, _ = xelomisc.histogram([0.5, 1.5, np.nan], bins=[0, 1, 2])
if h.counts.tolist() != [2, 1] or h.above != 1 or counts.tolist() != [1, 1]:
    sys.exit(f"wrong counts: {h.counts} {h.above} {counts}")
print("xelomisc", xelomisc.__version__, "from", where, ": counts", h.counts.tolist())
