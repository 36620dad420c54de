"""xelomisc.dask.histogram: numpy's rule, real weights over every chunking,
reduction trees of several levels, the lazy range and its errors."""

import warnings

import dask
import dask.array as da
import numpy as np
import pytest

import xelomisc
import xelomisc.dask as xd

BIG = np.finfo(np.float64).max

R = np.random.default_rng(41)
X = R.normal(0, 1, 20000)
X[::97] = np.nan
W = R.normal(0, 1, X.size) * 100


class Counting:
    """A scheduler that counts how often it is asked to compute."""

    def __init__(self):
        self.calls = 0

    def __call__(self, dsk, keys, **kwargs):
        self.calls += 1
        return dask.get(dsk, keys, **kwargs)


def test_lazy_range_is_computed_only_with_the_graph_and_keeps_the_maximum():
    for seed in range(60):
        v = np.random.default_rng(seed).normal(size=997)
        a = da.from_array(v, chunks=100)
        sched = Counting()
        with dask.config.set(scheduler=sched):
            counts, edges = xd.histogram(a, bins=3, range=[a.min(), a.max()])
            assert sched.calls == 0
            got, got_edges = dask.compute(counts, edges)
        want, want_edges = np.histogram(v, bins=3, range=[v.min(), v.max()])
        assert np.array_equal(got_edges, want_edges)
        assert got.sum() == v.size - (v == v.min()).sum()  # (a, b]: the minimum is below
        left = xd.histogram(a, bins=3, range=[a.min(), a.max()], closed="left")[0].compute()
        assert np.array_equal(left, want), seed


@pytest.mark.parametrize("chunks", [20000, 1000, 777, 4096, 333])
@pytest.mark.parametrize("closed", ["right", "left"])
def test_real_weights_give_the_same_bits_for_every_chunking(chunks, closed):
    want = xelomisc.histogram(X, bins=[-2, -1, 0, 1, 2], weights=W, closed=closed, full=True)
    r = xd.histogram(da.from_array(X, chunks=chunks), bins=[-2, -1, 0, 1, 2],
                     weights=da.from_array(W, chunks=chunks), closed=closed,
                     full=True).compute()
    assert r.counts.tobytes() == want.counts.tobytes()
    assert (r.below, r.above, r.nan) == (want.below, want.above, want.nan)
    assert (r.min, r.max, r.closed) == (want.min, want.max, closed)


def test_real_weights_on_a_two_dimensional_array_follow_the_flattened_order():
    x2, w2 = X.reshape(100, 200), W.reshape(100, 200)
    want = xelomisc.histogram(x2, bins=[-1, 0, 1], weights=w2, full=True)
    r = xd.histogram(da.from_array(x2, chunks=(30, 70)), bins=[-1, 0, 1],
                     weights=da.from_array(w2, chunks=(30, 70)), full=True).compute()
    assert r.counts.tobytes() == want.counts.tobytes()


@pytest.mark.parametrize("blocks", [9, 20, 100])
@pytest.mark.parametrize("weights", [None, "int", "real"])
def test_trees_of_several_levels_count_every_block(blocks, weights):
    w = {None: None, "int": R.integers(0, 3, X.size), "real": W}[weights]
    chunk = -(-X.size // blocks)
    a = da.from_array(X, chunks=chunk)
    assert a.npartitions == blocks
    wd = None if w is None else da.from_array(w, chunks=chunk)
    r = xd.histogram(a, bins=np.linspace(-3, 3, 13), weights=wd, full=True).compute()
    want = xelomisc.histogram(X, bins=np.linspace(-3, 3, 13), weights=w, full=True)
    assert r.counts.tobytes() == want.counts.tobytes()
    assert r.total == want.total


def test_infinite_only_blocks_give_infinite_min_and_max():
    a = da.from_array(np.array([np.inf, np.inf, np.nan, np.inf]), chunks=2)
    r = xd.histogram(a, bins=[0, 1], full=True).compute()
    assert (r.min, r.max) == (np.inf, np.inf)
    r = xd.histogram(-a, bins=[0, 1], full=True).compute()
    assert (r.min, r.max) == (-np.inf, -np.inf)


@pytest.mark.parametrize("rng, error", [
    (1, TypeError), ([0, 1, 2], ValueError), ([0], ValueError),
    (np.array([[0, 1]]), ValueError), ((np.nan, 1), ValueError),
    ((2, 1), ValueError),
])
def test_bad_range_is_a_clear_error_naming_range(rng, error):
    a = da.from_array(X, chunks=5000)
    with pytest.raises(error, match="range"):
        xd.histogram(a, bins=10, range=rng)


def test_no_warning_leaks_out_of_the_dask_path():
    a = da.from_array(np.array([-1.797e308, 0.0, 1.0]), chunks=2)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        counts = xd.histogram(a, bins=[-1.797e308, 0, 1], closed="left")[0].compute()
        assert counts.tolist() == [1, 2]
        big = np.finfo(np.float64).max
        w = da.from_array(np.array([0.5, 1.0, 2.0]), chunks=2)
        counts = xd.histogram(a, bins=[-big, 0, 1], weights=w, closed="left")[0].compute()
    assert counts.tolist() == [0.5, 3.0]


@pytest.mark.parametrize("edges", [[-np.inf, -np.inf, 0.0, 1.0],
                                   [-np.inf, -np.finfo(np.float64).max, 0.0]])
def test_left_rule_with_minus_infinity_edges_is_numpys(edges):
    # -inf belongs to the last bin that starts at -inf, as numpy counts it.
    v = np.array([-np.inf, -np.inf, -np.finfo(np.float64).max, -1.0, 0.0, 0.5, 1.0])
    a = da.from_array(v, chunks=3)
    for weights in (None, np.arange(1, 8), np.arange(1, 8) * 0.5):
        wd = None if weights is None else da.from_array(weights, chunks=3)
        got = xd.histogram(a, bins=edges, weights=wd, closed="left")[0].compute()
        assert np.array_equal(got, np.histogram(v, bins=edges, weights=weights)[0])


def test_rule_is_checked():
    with pytest.raises(ValueError, match="closed"):
        xd.histogram(da.from_array(X, chunks=5000), bins=[0, 1], closed="up")


# Ranges where numpy.linspace gives NaN edges (a span past the largest
# double) or edges that step past hi (a span of a few subnormals):
# xelomisc.histogram's edges for the range, and counts that agree with it.
@pytest.mark.parametrize("rng", [(-BIG, BIG), (0.0, 2.5e-323), (0.0, 5e-324),
                                 (-5e-324, 5e-324), (-BIG, 0.0)])
def test_ranges_of_any_finite_span_give_usable_edges(rng):
    x = np.array([0.0, 1.0, -1.0, 5e-324, 1e-323, -BIG, BIG, 2e-323])
    counts, edges = xd.histogram(da.from_array(x, chunks=3), bins=8, range=rng)
    want = xelomisc.histogram(x, 8, range=rng, full=True)
    assert np.array_equal(edges, want.edges) and np.all(np.diff(edges) >= 0)
    assert np.array_equal(counts.compute(), want.counts)


DATES = np.array(["2020-01-01T00:00:00.000000001", "2020-01-03", "2020-01-05", "NaT",
                  "2020-01-09", "2019-12-31"], "datetime64[ns]")


@pytest.mark.parametrize("values", [DATES, DATES - DATES[1]], ids=["datetime64", "timedelta64"])
@pytest.mark.parametrize("kwargs", [
    {"bins": 3, "range": (1, 4)},
    {"edges": [0, 2, 4]},
    {"edges": [0, 2, 4], "weights": np.array([0.5, 1, 2, 4, 8, 16])},
    {"edges": [0, 2, 4], "weights": np.array([1, 2, 3, 4, 5, 6])},
    {"edges": [0, 2, 4], "closed": "left"},
], ids=["range", "edges", "real weights", "integer weights", "left"])
def test_dates_and_durations_count_as_the_function_does(values, kwargs):
    kwargs = dict(kwargs)
    pick = sorted(v for v in values if not np.isnat(v))
    if "range" in kwargs:
        kwargs["range"] = (pick[kwargs["range"][0]], pick[kwargs["range"][1]])
    if "edges" in kwargs:
        kwargs["bins"] = np.array([pick[i] for i in kwargs.pop("edges")], values.dtype)
    w = kwargs.pop("weights", None)
    a = da.from_array(values, chunks=2)
    counts, edges = xd.histogram(a, weights=None if w is None else da.from_array(w, chunks=2),
                                 **kwargs)
    want = xelomisc.histogram(values, weights=w, full=True, **kwargs)
    assert edges.dtype == values.dtype and np.array_equal(edges, want.edges)
    got = counts.compute()
    assert got.dtype == want.counts.dtype and np.array_equal(got, want.counts)
    full = xd.histogram(a, weights=None if w is None else da.from_array(w, chunks=2),
                        full=True, **kwargs).compute()
    assert full == want


# A bin count with a range: the blocks lay the bins out in the core and
# share the graph's edges; the results are those of the explicit edges,
# values on every edge included, with and without whole weights.
@pytest.mark.parametrize("closed", ["right", "left"])
@pytest.mark.parametrize("weighted", [False, True])
def test_a_bin_count_counts_as_its_edges(closed, weighted):
    edges = np.linspace(-1.0, 3.0, 17)
    x = np.r_[edges, np.nextafter(edges, np.inf), np.nextafter(edges, -np.inf),
              np.random.default_rng(3).uniform(-2, 4, 500), np.nan, -np.inf]
    w = np.arange(x.size) % 5 if weighted else None
    r = xd.histogram(da.from_array(x, chunks=37), bins=16, range=(-1.0, 3.0), closed=closed,
                     weights=None if w is None else da.from_array(w, chunks=37),
                     full=True).compute()
    assert r == xelomisc.histogram(x, bins=edges, closed=closed, weights=w, full=True)
