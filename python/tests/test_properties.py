"""Property tests: random arrays, layouts, dtypes, strides and weights held
against the numpy (a, b] reference."""

import numpy as np
from hypothesis import given, strategies as st
from hypothesis.extra import numpy as hnp

import xelomisc
from conftest import reference

FLOAT_DTYPES = [np.float64, np.float32, np.float16, ">f8"]
INT_DTYPES = [np.int64, np.int32, np.uint8, np.int8, np.uint64, np.bool_]


@st.composite
def arrays(draw):
    dtype = np.dtype(draw(st.sampled_from(FLOAT_DTYPES + INT_DTYPES)))
    shape = draw(hnp.array_shapes(min_dims=1, max_dims=3, min_side=0, max_side=12))
    if dtype.kind == "f":
        elements = st.floats(-1e4, 1e4, width=min(64, dtype.itemsize * 8))
        values = draw(hnp.arrays(dtype, shape, elements=elements
                                 | st.sampled_from([np.nan, np.inf, -np.inf])))
    else:
        values = draw(hnp.arrays(dtype, shape))
    # A strided, possibly reversed view along the first axis.
    step = draw(st.sampled_from([1, 2, -1, -3]))
    return values[::step]


@st.composite
def edges_for(draw, x):
    """Sorted edges, some drawn from the data itself (values on edges)."""
    flat = np.asarray(x, dtype=np.float64).ravel()
    finite = flat[np.isfinite(flat)]
    picks = draw(st.lists(st.floats(-2e4, 2e4), min_size=0, max_size=12))
    if finite.size:
        idx = draw(st.lists(st.integers(0, finite.size - 1), max_size=6))
        picks += finite[idx].tolist()
    picks += draw(st.lists(st.floats(-10, 10), min_size=2 - min(2, len(picks)),
                           max_size=3))
    return np.sort(np.array(picks, dtype=np.float64))


@st.composite
def cases(draw):
    x = draw(arrays())
    edges = draw(edges_for(x))
    weights = None
    if draw(st.booleans()):
        weights = draw(hnp.arrays(np.int64, x.shape, elements=st.integers(0, 1000)))
    return x, edges, weights


@given(cases())
def test_histogram_fill_equals_reference(case):
    x, edges, weights = case
    h = xelomisc.Histogram(edges).fill(x, weights=weights)
    flat = np.array(x, dtype=np.float64).ravel()
    counts, below, above, nan = reference(flat, edges, weights)
    assert np.array_equal(h.counts, counts)
    assert (h.below, h.above) == (below + nan, above)


@given(cases(), st.integers(1, 40))
def test_full_result_equals_reference(case, n):
    x, edges, weights = case
    flat = np.array(x, dtype=np.float64).ravel()
    r = xelomisc.histogram(x, bins=edges, weights=weights, full=True)
    assert (r.counts.tolist(), r.below, r.above, r.nan) == (
        lambda c, b, a, nn: (c.tolist(), b, a, nn))(*reference(flat, edges, weights))
    u = xelomisc.histogram(x, bins=n, weights=weights, full=True)
    counts, below, above, nan = reference(flat, u.edges, weights, first_closed=True)
    assert np.array_equal(u.counts, counts)
    assert (u.below, u.above, u.nan) == (below, above, nan)
    w = np.ones(flat.size, np.int64) if weights is None else weights.ravel()
    assert u.below == w[flat == -np.inf].sum() and u.above == w[flat == np.inf].sum()
    assert u.total == w.sum()
