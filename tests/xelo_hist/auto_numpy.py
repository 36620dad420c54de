"""The automatic layout beside numpy's "auto" rule, for every n from 1 to
50 on a few distributions: xelo-hist's bin count stays within a factor of
two of numpy's wherever numpy's is at most 100 (and at most 100
otherwise), and every value lies in a bin. Whole numbers where numpy's
width is 1 or less get one bin per whole number instead.

    python3 auto_numpy.py TOOL WORKDIR [EMULATOR...]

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


def samples(n):
    rng = random.Random(n)
    yield "normal", [rng.gauss(0, 1) for _ in range(n)]
    yield "uniform", [rng.uniform(-5, 20) for _ in range(n)]
    yield "lognormal", [rng.lognormvariate(0, 1.5) for _ in range(n)]
    yield "integers", [float(rng.randint(1, 6)) for _ in range(n)]
    yield "two", [1.0, 2.0] * (n // 2) + [1.0] * (n % 2)
    yield "spread", [10.0, 1000.0] * (n // 2) + [10.0] * (n % 2)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    emulator = sys.argv[3:]
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "auto_numpy.txt")
    failures = []
    for n in range(1, 51):
        for name, values in samples(n):
            with open(path, "w") as f:
                f.write("".join(repr(v) + "\n" for v in values))
            out = subprocess.run(emulator + [tool, "--format", "json", path],
                                 capture_output=True, text=True, check=True)
            got = json.loads(out.stdout)
            edges = got["edges"]
            bins = len(edges) - 1
            numpy_edges = np.histogram_bin_edges(np.array(values), "auto")
            want = len(numpy_edges) - 1
            # Above 100 bins of numpy's, the cap holds instead.
            near = want / 2 <= bins <= 2 * want if want <= 100 else True
            whole = all(v == int(v) for v in values)
            if whole and len(numpy_edges) > 1 and \
                    numpy_edges[1] - numpy_edges[0] <= 1:
                span = int(max(values) - min(values))
                near = bins == span + 1 and edges[0] == min(values) - 0.5
            if not (near and bins <= 100):
                failures.append(f"n={n} {name}: {bins} bins, numpy {want}")
            if got["below"] or got["above"] or sum(got["counts"]) != n:
                failures.append(f"n={n} {name}: values outside the bins")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("every count within a factor of two of numpy's")


main()
