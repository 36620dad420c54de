"""--density and --percentiles beside numpy, bit for bit: on explicit
edges (no value on an edge, where the two bin rules part, or whole numbers
on whole edges with --closed left, numpy's own rule), the density is
numpy.histogram(density=True)'s, the running count numpy.cumsum's, and the
exact percentiles (--stats) numpy.percentile's for any list.

    python3 density_numpy.py TOOL WORKDIR

Exit status 77 (a skipped test) when numpy cannot be imported.
"""
import json
import os
import random
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    print("numpy is not importable: skipped")
    sys.exit(77)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "density_numpy.txt")
    rng = random.Random(21)
    failures = []
    cases = [
        ([0.5, 1.5, 2.5, 7.5, 100.5], lambda: rng.lognormvariate(0.5, 1)),
        ([-3.05, -1.05, 0.05, 0.3, 3.05], lambda: rng.gauss(0, 1)),
        ([0.001, 0.1, 10.5, 1000.5], lambda: rng.lognormvariate(0, 3)),
    ]
    percents = ["0", "12.5", "50", "95", "99.9", "100"]
    # Whole numbers on whole edges under numpy's own rule (--closed left).
    cases.append(([0, 2, 5, 6, 10], lambda: float(rng.randint(0, 10))))
    for edges, draw in cases:
        values = [draw() for _ in range(3001)]
        with open(path, "w") as f:
            f.write("\n".join(repr(v) for v in values) + "\n")
        out = subprocess.run(
            [tool, "--edges", ",".join(map(repr, edges)), "--stats", "--density",
             "--cumulative", "--percentiles", ",".join(percents), "--format",
             "json"] + (["--closed", "left"] if edges[0] == 0 else []) + [path],
            check=True, capture_output=True, text=True).stdout
        got = json.loads(out)
        x = np.array(values)
        density, _ = np.histogram(x, edges, density=True)
        counts, _ = np.histogram(x, edges)
        want = {
            "density": [float(d) for d in density],
            "cumulative": [int(c) for c in np.cumsum(counts)],
        }
        for p in percents:
            want["p" + p] = float(np.percentile(x, float(p)))
        for key, value in want.items():
            if got.get(key) != value:
                failures.append(f"edges {edges}: {key} {got.get(key)!r}, numpy {value!r}")
        if "p90" in got or "p99" in got:
            failures.append(f"edges {edges}: a default percentile not asked for")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(cases)} samples: density, cumulative and percentiles as numpy's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
