"""xelo-hist's exact percentiles are numpy's, bit for bit: np.percentile
with its default "linear" method on samples whose interpolations round, from
a file and from a pipe. Skipped (77) without numpy.

usage: percentiles_numpy.py TOOL WORKDIR
"""
import json
import os
import random
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)

TOOL, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
rng = random.Random(19)
failures = []
for n in list(range(2, 41)) + [101, 1000, 4099]:
    for scale in (1.0, 1e-7, 3.3e12):
        xs = [rng.uniform(-1, 1) * scale + scale for _ in range(n)]
        text = "".join(repr(x) + "\n" for x in xs).encode()
        path = os.path.join(WORK, f"p{n}.txt")
        with open(path, "wb") as f:
            f.write(text)
        want = np.percentile(np.array(xs), [50, 90, 99])
        for args, stdin in (([path], None), ([], text)):
            r = subprocess.run([TOOL, "--format", "json"] + args, input=stdin,
                               capture_output=True, check=True)
            got = json.loads(r.stdout)
            for p, w in zip(("p50", "p90", "p99"), want):
                if float(got[p]) != float(w):
                    failures.append(f"n={n} scale={scale} {p}: {got[p]!r} "
                                    f"is not numpy's {float(w)!r}")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("exact percentiles equal numpy's")
