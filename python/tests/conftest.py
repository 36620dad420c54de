"""What the tests share: the (a, b] reference built with numpy alone, and
the C++ library's own results."""

import os
import subprocess
import tempfile

import numpy as np
import pytest
from hypothesis import settings

settings.register_profile("xelo", max_examples=120, deadline=None,
                          derandomize=True, database=None)
settings.load_profile("xelo")


def reference(x, edges, weights=None, first_closed=False):
    """(counts, below, above, nan) for (a, b] bins, by searchsorted.

    With first_closed, a value equal to edges[0] lands in bin 0.
    """
    x = np.asarray(x, dtype=np.float64).ravel()
    edges = np.asarray(edges, dtype=np.float64)
    w = (np.ones(x.size, dtype=np.int64) if weights is None
         else np.asarray(weights).ravel().astype(np.int64))
    nan = np.isnan(x)
    j = np.searchsorted(edges, x, side="left") - 1
    if first_closed:
        j[x == edges[0]] = 0
    m = edges.size - 1
    below = (j < 0) & ~nan
    above = (j >= m) & ~nan
    inside = ~nan & ~below & ~above
    counts = np.bincount(j[inside], weights=w[inside], minlength=m).astype(np.int64)
    return counts, int(w[below].sum()), int(w[above].sum()), int(w[nan].sum())


def run_reference(values, layout, weights=None):
    """The C++ library's results: layout is an edge array or a bin count
    (reinit(n, values)). Returns a dict of edges, counts, below, above,
    total, min, max, mean."""
    tool = os.environ["XELO_PY_REFERENCE"]
    with tempfile.TemporaryDirectory() as d:
        vf = os.path.join(d, "values")
        np.asarray(values, dtype=np.float64).tofile(vf)
        args = [tool, vf]
        if np.ndim(layout) == 0:
            args += ["uniform", str(int(layout))]
        else:
            ef = os.path.join(d, "edges")
            np.asarray(layout, dtype=np.float64).tofile(ef)
            args += ["edges", ef]
        if weights is not None:
            wf = os.path.join(d, "weights")
            np.asarray(weights, dtype=np.uint32).tofile(wf)
            args.append(wf)
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    r = {}
    for line in out.splitlines():
        key, *rest = line.split()
        if key == "edges":
            r[key] = np.array([float.fromhex(v) for v in rest])
        elif key == "counts":
            r[key] = np.array([int(v) for v in rest], dtype=np.uint32)
        elif key in ("below", "above", "total"):
            r[key] = int(rest[0])
        else:
            r[key] = float.fromhex(rest[0])
    return r


def same_float(a, b):
    """Equal bit for bit (NaN equal to NaN)."""
    return np.float64(a).tobytes() == np.float64(b).tobytes() or (
        np.isnan(a) and np.isnan(b))


@pytest.fixture
def rng():
    return np.random.default_rng(20261223)


@pytest.fixture(params=[True, False], ids=["avx2", "baseline"])
def scan_form(request):
    """Runs the test with the AVX2 forms of the core's NaN and finite-range
    scans (where the processor has AVX2), then with the baseline forms."""
    import xelomisc._core as core
    before = core._avx2(request.param)
    yield request.param
    core._avx2(before)
