"""xelomisc.histogram: numpy's shape, exact int64 counts."""

import pickle

import numpy as np
import pytest

import xelomisc
from conftest import reference

R = np.random.default_rng(31)
NORMAL = R.normal(0, 1, 20000)


def with_specials(x):
    x = x.copy()
    x[::50] = np.nan
    x[3::70] = np.inf
    x[9::90] = -np.inf
    return x


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("n", [1, 7, 100])
@pytest.mark.parametrize("x", [NORMAL, with_specials(NORMAL), np.round(NORMAL, 1)],
                         ids=["normal", "specials", "rounded"])
def test_bins_without_range_put_every_finite_value_in_a_bin(x, n, weighted):
    w = R.integers(0, 5, x.size) if weighted else None
    r = xelomisc.histogram(x, bins=n, weights=w, full=True)
    finite = x[np.isfinite(x)]
    assert r.edges[0] == finite.min() and r.edges[-1] == finite.max()
    # Inner edges i * step + lo: numpy's own edges for this sample.
    assert np.array_equal(r.edges, np.histogram_bin_edges(finite, n))
    counts, below, above, nan = reference(x, r.edges, w, first_closed=True)
    assert np.array_equal(r.counts, counts) and r.counts.dtype == np.int64
    assert (r.below, r.above, r.nan) == (below, above, nan)
    ww = np.ones(x.size, np.int64) if w is None else w
    assert r.below == ww[x == -np.inf].sum() and r.above == ww[x == np.inf].sum()
    assert r.total == ww.sum()  # NaN included
    numbers = ~np.isnan(x) & (ww > 0)
    assert r.min == x[numbers].min() and r.max == x[numbers].max()
    plain, edges = xelomisc.histogram(x, bins=n, weights=w)
    assert np.array_equal(plain, r.counts) and np.array_equal(edges, r.edges)


def test_mean_leaves_nan_out():
    r = xelomisc.histogram([1.0, np.nan, 2.0, 6.0], bins=2, weights=[1, 5, 1, 2], full=True)
    assert (r.nan, r.total, r.mean) == (5, 9, (1.0 + 2.0 + 12.0) / 4)
    assert r.counts.sum() == 4 and r.below == 0


@pytest.mark.parametrize("x, edges", [
    ([3.0, 3.0], [2.5, 3.0, 3.5]),
    ([-np.inf, 1e20, np.inf, np.nan], [1e20 - 0.5 * 2**14, 1e20, 1e20 + 0.5 * 2**14]),
    ([np.nan], [0.0, 0.5, 1.0]),
    ([], [0.0, 0.5, 1.0]),
])
def test_degenerate_samples_take_numpy_ranges(x, edges):
    r = xelomisc.histogram(np.array(x), bins=2, full=True)
    assert np.array_equal(r.edges, np.array(edges))
    finite = [v for v in x if np.isfinite(v)]
    assert r.counts.sum() == len(finite)


# Where the results differ from numpy's, one example each, and the cases
# where they agree.
@pytest.mark.parametrize("x, kwargs, ours, numpys", [
    ([1.0], {"bins": [0, 1, 2]}, [1, 0], [0, 1]),           # interior edge
    ([0.0], {"bins": [0, 1, 2]}, [0, 0], [1, 0]),           # first edge
    ([2.0], {"bins": [0, 1, 2]}, [0, 1], [0, 1]),           # last edge
    ([1.0], {"bins": 2, "range": (0, 2)}, [1, 0], [0, 1]),
    ([0.0], {"bins": 2, "range": (0, 2)}, [0, 0], [1, 0]),
    ([0.0, 2.0], {"bins": 2}, [1, 1], [1, 1]),              # no range: closed
])
def test_bins_are_open_below_and_closed_above(x, kwargs, ours, numpys):
    counts, _ = xelomisc.histogram(x, **kwargs)
    assert counts.tolist() == ours
    assert np.histogram(x, **kwargs)[0].tolist() == numpys


@pytest.mark.parametrize("kwargs", [
    {"bins": 10, "range": (-2, 3)},
    {"bins": np.sort(R.uniform(-3, 3, 30))},
    {"bins": [-1.0, 0.0, 0.0, 1.0]},
])
def test_range_and_edges_count_as_reference(kwargs):
    x = with_specials(np.r_[NORMAL, np.linspace(-2, 3, 11)])
    r = xelomisc.histogram(x, full=True, **kwargs)
    if "range" in kwargs:
        assert np.array_equal(r.edges, np.linspace(-2, 3, 11))
    counts, below, above, nan = reference(x, r.edges)
    assert np.array_equal(r.counts, counts)
    assert (r.below, r.above, r.nan) == (below, above, nan)


def test_weighted_totals_past_32_bits_stay_exact():
    w = [4294967295, 4294967295, 4294967295, 7]
    r = xelomisc.histogram([0.5, 0.5, 1.5, np.nan], bins=[0, 1, 2], weights=w, full=True)
    assert r.counts.tolist() == [2 * 4294967295, 4294967295]
    assert (r.nan, r.total) == (7, 3 * 4294967295 + 7)
    assert r.mean == pytest.approx((2 * 0.5 + 1.5) / 3 * 1.0)
    big = xelomisc.histogram(np.full(5000, 0.25), bins=[0, 1], weights=np.full(5000, 4294967295),
                             full=True)
    assert big.counts.tolist() == [5000 * 4294967295]


def test_pickle_round_trip_and_merge_are_exact():
    a, b = with_specials(NORMAL[:9000]), NORMAL[9000:].copy()
    a[a == -np.inf] = 1e300  # a finite mean, to compare
    b[::40] = np.nan
    edges = np.linspace(-4, 4, 33)
    ra = xelomisc.histogram(a, bins=edges, full=True)
    rb = xelomisc.histogram(b, bins=edges, full=True)
    back = pickle.loads(pickle.dumps(ra))
    assert back == ra and back is not ra
    whole = xelomisc.histogram(np.r_[a, b], bins=edges, full=True)
    merged = ra + rb
    assert np.array_equal(merged.counts, whole.counts)
    for k in ("below", "above", "nan", "total", "min", "max"):
        assert getattr(merged, k) == getattr(whole, k), k
    assert merged.mean == pytest.approx(whole.mean, rel=1e-13)
    with pytest.raises(ValueError, match="different edges"):
        ra + xelomisc.histogram(a, bins=5, full=True)


@pytest.mark.parametrize("threads", [2, 3, 8])
@pytest.mark.parametrize("weighted", [False, True])
def test_threads_give_the_same_counts(threads, weighted):
    x = with_specials(R.normal(0, 1, 1200000)).reshape(2400, 500)[:, ::2]
    w = R.integers(0, 4, x.shape) if weighted else None
    one = xelomisc.histogram(x, bins=64, weights=w, full=True)
    many = xelomisc.histogram(x, bins=64, weights=w, full=True, threads=threads)
    assert np.array_equal(one.counts, many.counts)
    for k in ("below", "above", "nan", "total", "min", "max"):
        assert getattr(one, k) == getattr(many, k), k
    assert many.mean == pytest.approx(one.mean, rel=1e-12)


@pytest.mark.parametrize("rule", ["auto", "fd", "doane", "scott", "stone", "rice",
                                  "sturges", "sqrt"])
def test_numpy_rule_names(rule):
    x = with_specials(NORMAL)
    r = xelomisc.histogram(x, bins=rule, full=True)
    finite = x[np.isfinite(x)]
    assert np.array_equal(r.edges, np.histogram_bin_edges(finite, rule))
    assert np.array_equal(r.counts, reference(x, r.edges, first_closed=True)[0])


def test_density_is_numpys():
    x = NORMAL  # continuous values: none on an interior edge
    for kwargs in ({"bins": 20}, {"bins": 15, "range": (-1, 2)}):
        ours, edges = xelomisc.histogram(x, density=True, **kwargs)
        theirs, their_edges = np.histogram(x, density=True, **kwargs)
        assert np.array_equal(edges, their_edges)
        assert np.allclose(ours, theirs, rtol=1e-12)


ERRORS = [
    ({"bins": 0}, ValueError, "a bin count of 0"),
    ({"bins": -2}, ValueError, "a bin count of -2"),
    ({"bins": 2.5}, TypeError, "must be an integer"),
    ({"bins": [1.0]}, ValueError, "a bin count of 0"),
    ({"bins": [0, np.nan, 1]}, ValueError, r"edges\[1\] is NaN"),
    ({"bins": [0, 2, 1]}, ValueError, r"edges\[2\] = 1 is below"),
    ({"bins": 4, "range": (np.nan, 1)}, ValueError, "not finite"),
    ({"bins": 4, "range": (0, np.inf)}, ValueError, "not finite"),
    ({"bins": 4, "range": (2, 1)}, ValueError, "lo must not be above hi"),
    ({"bins": 4, "range": 3}, TypeError, "pair"),
    ({"bins": 4, "range": (0,)}, ValueError, "pair"),
    ({"bins": 4, "range": (0, 1, 2)}, ValueError, "pair"),
    ({"bins": False}, ValueError, "a bin count of 0"),
    ({"weights": ["a", "b", "c"]}, TypeError, "^weights has dtype <U1: strings"),
    ({"weights": [1, 2]}, ValueError, "weights should have the same shape"),
    ({"weights": [[1, 2, 3]]}, ValueError, "weights should have the same shape"),
    ({"weights": np.array([1, 1, 2**63], dtype=np.uint64)}, OverflowError, "2\\*\\*63"),
    ({"weights": [2**62, 2**62, 2**62], "bins": 1}, OverflowError, "2\\*\\*63"),
    ({"weights": [1j, 1, 1]}, TypeError, "complex"),
    ({"closed": "both"}, ValueError, "closed must be 'right' or 'left'"),
    ({"bins": 4, "range": 3}, TypeError, "range"),
    ({"threads": 0}, ValueError, "threads must be at least 1"),
    ({"density": True, "full": True}, ValueError, "do not combine"),
]


@pytest.mark.parametrize("kwargs, error, message", ERRORS)
def test_bad_arguments_are_refused(kwargs, error, message):
    with pytest.raises(error, match=message):
        xelomisc.histogram([0.5, 1.0, 1.5], **kwargs)


@pytest.mark.parametrize("x, message", [
    (np.array([1 + 1j]), "complex"),
    (np.array(["a"]), "strings"),
    (np.array([1.0, "a"], dtype=object), "object"),
])
def test_non_real_input_is_a_type_error(x, message):
    with pytest.raises(TypeError, match="^x has dtype .*" + message):
        xelomisc.histogram(x)


# The unweighted count hands the library each chunk as it is, and compacts
# only a chunk that holds NaN: NaN in a few chunks (at their ends too), in
# every one, in none; contiguous and strided.
@pytest.mark.parametrize("nan_at", [[], [0], [32767, 32768], [70000, 131071, 140000],
                                    list(range(0, 140001, 5000)), [140000]],
                         ids=["none", "first", "chunk-ends", "some", "every", "last"])
@pytest.mark.parametrize("strided", [False, True])
def test_count_leaves_nan_to_its_own_count(nan_at, strided, scan_form):
    x = R.normal(0, 1, 140001)
    x[nan_at] = np.nan
    x[1234] = -5.0  # the minimum in a chunk with NaN or without
    x[100001] = 6.0
    if strided:
        x = np.repeat(x, 2)[::2]
    edges = np.linspace(-3, 3, 61)
    r = xelomisc.histogram(x, bins=edges, full=True)
    h = xelomisc.Histogram(edges).fill(x[~np.isnan(x)])
    assert np.array_equal(r.counts, h.counts.astype(np.int64))
    assert (r.below, r.above, r.nan) == (h.below, h.above, len(nan_at))
    assert (r.min, r.max, r.mean) == (h.min, h.max, h.mean)  # the same bits


def test_bins_true_is_one_bin_as_in_numpy():
    x = [0.5, 1.0, 3.0]
    counts, edges = xelomisc.histogram(x, bins=True, closed="left")
    want_counts, want_edges = np.histogram(x, bins=True)
    assert np.array_equal(counts, want_counts) and np.array_equal(edges, want_edges)


# Spans of a few subnormals, where the step (hi - lo) / n rounds to zero or
# near it: numpy's linspace edges, wherever those stay within the range.
@pytest.mark.parametrize("lo, hi", [(0.0, 5e-324), (0.0, 1e-323), (-5e-324, 5e-324),
                                    (0.0, 2.5e-323), (1e-323, 2e-323), (-1e-322, 0.0)])
def test_subnormal_spans_take_numpys_edges(lo, hi):
    for n in range(1, 12):
        ours = xelomisc.histogram_bin_edges([0.0], n, range=(lo, hi))
        theirs = np.histogram_bin_edges([0.0], n, range=(lo, hi))
        if np.all(np.diff(theirs) >= 0):
            assert ours.tobytes() == theirs.tobytes(), n
        assert np.all(np.diff(ours) >= 0) and ours[0] == lo and ours[-1] == hi


# n equal bins are laid out by the core itself (no array of edges beside the
# library's own): the same edges and the same counts, statistics included,
# as explicit edges made by the package, on every rule and odd span.
BIG = np.finfo(np.float64).max


@pytest.mark.parametrize("n, lo, hi", [
    (10, 0.0, 1.0), (7, -3.5, 1e-3), (1000, -BIG, BIG), (5, 0.0, 5e-324), (11, 0.0, 2.5e-323),
    (3, -1e-322, 0.0), (64, 1e300, BIG), (1, -0.0, 0.0), (9, -2.0, 2.0)])
@pytest.mark.parametrize("closed, first_closed", [("right", False), ("right", True),
                                                  ("left", False)])
def test_bin_counts_laid_out_by_the_core_equal_explicit_edges(n, lo, hi, closed, first_closed):
    from xelomisc import _library_edges, _uniform_edges
    rng = np.random.default_rng(n)
    with np.errstate(all="ignore"):
        edges = _uniform_edges(n, lo, hi)
        x = np.r_[edges, np.nextafter(edges, np.inf), np.nextafter(edges, -np.inf),
                  rng.uniform(max(lo, -1e300), min(hi, 1e300), 300), np.nan, np.inf, -np.inf]
        lib, _ = _library_edges(edges, closed, first_closed)
    want = xelomisc._core.count(x, lib)
    got = xelomisc._core.count(x, (n, lo, hi, closed == "left", first_closed))
    assert got[0].tobytes() == want[0].tobytes()
    bits = [np.float64(np.nan if v is None else v).tobytes() for v in got[1:]]
    assert bits == [np.float64(np.nan if v is None else v).tobytes() for v in want[1:]]


def test_a_bin_count_of_ten_million_takes_no_more_memory_than_numpy():
    """Peak memory of one call in a fresh process, past the input: numpy
    holds about three arrays of the bins (edges, counts and a step
    between); this package is to hold no more (a fifth is the margin)."""
    import subprocess
    import sys
    code = """if True:
        import resource, sys
        import numpy as np
        import xelomisc
        x = np.random.default_rng(1).uniform(0, 1, 1000)
        base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        if sys.argv[1] == "numpy":
            np.histogram(x, 10**7)
        else:
            xelomisc.histogram(x, 10**7, closed=sys.argv[1])
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base)
    """
    peak = {k: int(subprocess.run([sys.executable, "-c", code, k], capture_output=True,
                                  text=True, check=True, timeout=120).stdout)
            for k in ("numpy", "right", "left")}
    assert peak["right"] <= 1.2 * peak["numpy"], peak
    assert peak["left"] <= 1.2 * peak["numpy"], peak
