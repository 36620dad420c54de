"""xelomisc.Histogram: faithful to the C++ class."""

import copy
import pickle
import threading

import numpy as np
import pytest

import xelomisc
from conftest import reference, run_reference, same_float

RNG = np.random.default_rng(7)
EXPLICIT = np.sort(RNG.uniform(-3, 3, 40))
REPEATED = np.array([-1.0, 0.0, 0.0, 0.0, 0.5, 2.0, 2.0])


def data(kind, edges):
    """Values of one kind: random, exactly on the edges, or with NaN and
    infinities mixed in."""
    r = np.random.default_rng(11)
    if kind == "random":
        return r.normal(0, 2, 5000)
    if kind == "on_edges":
        return r.permutation(np.repeat(edges, 3))
    x = r.normal(0, 2, 3000)
    x[r.integers(0, x.size, 200)] = r.choice([np.nan, np.inf, -np.inf], 200)
    return x


def layouts():
    sample = np.random.default_rng(3).normal(0, 1.5, 1000)
    return {
        "explicit": lambda: xelomisc.Histogram(EXPLICIT),
        "repeated": lambda: xelomisc.Histogram(REPEATED),
        "uniform100": lambda: _uniform(100, sample),
        "uniform3": lambda: _uniform(3, sample),
    }


def _uniform(n, sample):
    h = xelomisc.Histogram.uniform(n, sample)
    h.clear_hits()
    return h


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("kind", ["random", "on_edges", "nonfinite"])
@pytest.mark.parametrize("layout", list(layouts()))
def test_counts_equal_reference(layout, kind, weighted):
    h = layouts()[layout]()
    x = data(kind, h.edges)
    w = np.random.default_rng(5).integers(0, 9, x.size) if weighted else None
    h.fill(x, weights=w)
    counts, below, above, nan = reference(x, h.edges, w)
    assert np.array_equal(h.counts, counts)
    assert h.below == below + nan  # NaN counts below, as in the library
    assert h.above == above
    assert h.total == counts.sum() + below + above + nan
    assert h.counts.dtype == np.uint32 and h.edges.dtype == np.float64


def special_values():
    r = np.random.default_rng(13)
    x = r.normal(1, 3, 20000)
    x[::97] = np.nan
    x[5::101] = np.inf
    x[7::103] = -np.inf
    return x


@pytest.mark.parametrize("case", [
    "explicit", "explicit_weighted", "explicit_nan_last", "uniform",
    "uniform_nan_inside", "uniform_extremes_before_nan", "uniform_weighted", "on_edges"])
def test_statistics_equal_library_bit_for_bit(case):
    r = np.random.default_rng(17)
    x = r.normal(0.3, 1.7, 30000)
    weights = None
    if case.startswith("explicit"):
        layout = EXPLICIT
        if case == "explicit_nan_last":
            x = special_values()
            x[-1] = np.nan
    elif case == "on_edges":
        layout = EXPLICIT
        x = np.repeat(EXPLICIT, 5)
    else:
        layout = 50
        if case == "uniform_nan_inside":
            x[100] = np.nan  # the range restarts after it
        if case == "uniform_extremes_before_nan":
            # The sample's minimum and maximum before its last NaN: the
            # library's range leaves them out.
            x[50], x[60], x[20000] = -100.0, 100.0, np.nan
    if case.endswith("weighted"):
        weights = r.integers(0, 1000, x.size)
    ref = run_reference(x, layout, weights)
    if np.ndim(layout) == 0:
        h = xelomisc.Histogram.uniform(layout, x)
        if weights is not None:
            h.clear_hits()
            h.fill(x, weights=weights)
    else:
        h = xelomisc.Histogram(layout).fill(x, weights=weights)
    assert np.array_equal(h.edges, ref["edges"])
    assert np.array_equal(h.counts, ref["counts"])
    assert (h.below, h.above, h.total) == (ref["below"], ref["above"], ref["total"])
    for stat in ("min", "max", "mean"):
        assert same_float(getattr(h, stat), ref[stat]), stat


def shaped(dtype, form):
    """Values 0 .. 59 (scaled to fit small dtypes) in one array form."""
    base = (np.arange(240) % 60).astype(dtype)
    if form == "c2d":
        return base.reshape(12, 20)
    if form == "fortran":
        return np.asfortranarray(base.reshape(12, 20))
    if form == "strided":
        return base[::3]
    if form == "reversed":
        return base[::-1]
    if form == "transposed3d":
        return base.reshape(4, 6, 10).transpose(2, 0, 1)
    if form == "scalar":
        return base[17]
    if form == "unaligned":
        raw = np.zeros(base.nbytes + 1, dtype=np.uint8)
        a = raw[1:].view(base.dtype)
        a[...] = base
        return a
    return base


DTYPES = [np.bool_, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32,
          np.int64, np.uint64, np.float16, np.float32, np.float64, np.longdouble,
          ">f8", ">i4", "<f4"]
FORMS = ["flat", "c2d", "fortran", "strided", "reversed", "transposed3d",
         "scalar", "unaligned"]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_any_dtype_shape_and_stride(dtype, form):
    a = shaped(dtype, form)
    flat = np.array(a, dtype=np.float64).ravel()  # numpy's own conversion
    edges = [-0.5, 0.5, 3.5, 20.5, 59.5]
    h = xelomisc.Histogram(edges).fill(a)
    g = xelomisc.Histogram(edges).fill(flat)
    assert np.array_equal(h.counts, g.counts)
    assert (h.below, h.above, h.min, h.max) == (g.below, g.above, g.min, g.max)
    assert same_float(h.mean, g.mean)
    w = np.arange(flat.size).reshape(np.shape(a)) % 4
    hw = xelomisc.Histogram(edges).fill(a, weights=w)
    assert np.array_equal(hw.counts, reference(flat, edges, w.ravel())[0])


@pytest.mark.parametrize("form", ["flat", "strided", "c2d_columns", "float32"])
def test_inputs_longer_than_a_chunk(form):
    r = np.random.default_rng(19)
    n = 3 * xelomisc._core.chunk + 123
    x = r.normal(0, 1, 2 * n)
    if form == "flat":
        a = x[:n]
    elif form == "strided":
        a = x[::2]
    elif form == "c2d_columns":
        a = x[: (n // 7) * 14].reshape(-1, 14)[:, ::2]
    else:
        a = x[:n].astype(np.float32)
    h = xelomisc.Histogram(EXPLICIT).fill(a)
    flat = np.array(a, dtype=np.float64).ravel()
    ref = run_reference(flat, EXPLICIT)
    assert np.array_equal(h.counts, ref["counts"])
    assert same_float(h.mean, ref["mean"]) and same_float(h.min, ref["min"])


def test_counts_wrap_modulo_2_32_as_the_library_does():
    h = xelomisc.Histogram([0.0, 1.0, 2.0])
    h.fill([0.5, 0.5, 1.5], weights=[4294967295, 2, 4294967295])
    assert h.counts.tolist() == [1, 4294967295]
    assert h.total == (4294967295 * 2 + 2) % 2**32


def test_clear_clear_hits_and_copy():
    h = xelomisc.Histogram([0.0, 1.0, 2.0]).fill([0.5, 1.5, 3.0, -1.0])
    c = h.copy()
    d = copy.deepcopy(h)
    h.fill([0.7])
    assert c.counts.tolist() == [1, 1] and h.counts.tolist() == [2, 1]
    assert d.counts.tolist() == [1, 1] and (d.min, d.max) == (-1.0, 3.0)
    h.clear_hits()
    assert h.counts.tolist() == [0, 0] and h.total == 0 and h.bins == 2
    assert (h.min, h.max) == (np.finfo(float).max, -np.finfo(float).max)
    h.clear()
    assert h.bins == 0 and h.edges.size == 0 and h.counts.size == 0
    assert c.fill([1.0]).counts.tolist() == [2, 1]


def test_uniform_counts_its_sample_and_lays_the_library_edges():
    sample = np.array([2.0, 4.0, 4.5, 5.0, 7.0, 9.5, 10.0])
    h = xelomisc.Histogram.uniform(5, sample)
    assert h.edges.tolist() == [i * 1.6 + 2.0 for i in range(6)]
    assert h.below == 1 and h.total == 7  # the smallest sits on the open edge


def test_two_threads_filling_one_histogram_get_the_right_totals():
    h = xelomisc.Histogram(EXPLICIT)
    x = np.random.default_rng(23).normal(0, 2, 200000)
    w = np.random.default_rng(29).integers(0, 3, x.size)
    start = threading.Barrier(4)

    def work(weighted):
        start.wait()
        for _ in range(5):
            h.fill(x, weights=w if weighted else None)

    threads = [threading.Thread(target=work, args=(k % 2 == 1,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    plain = reference(x, EXPLICIT)
    weighted = reference(x, EXPLICIT, w)
    assert np.array_equal(h.counts, 10 * plain[0] + 10 * weighted[0])
    assert h.total == 10 * (x.size + w.sum())


def test_fill_returns_the_histogram_and_accepts_lists_and_scalars():
    h = xelomisc.Histogram([0, 1, 2])
    assert h.fill([0.5, 1.5]).fill(1.0) is h
    assert h.counts.tolist() == [2, 1]
    assert repr(h) == "Histogram(bins=2, edges 0 .. 2, total=3)"


def layout_free():
    h = xelomisc.Histogram([0, 1])
    h.clear()
    return h


ERRORS = [
    (lambda: xelomisc.Histogram([0, np.nan, 1]), ValueError, r"edges\[1\] is NaN"),
    (lambda: xelomisc.Histogram([0, 2, 1]), ValueError, r"edges\[2\] = 1 is below edges\[1\] = 2"),
    (lambda: xelomisc.Histogram([1.0]), ValueError, "a bin count of 0"),
    (lambda: xelomisc.Histogram([]), ValueError, "a bin count of 0"),
    (lambda: xelomisc.Histogram([[0, 1], [2, 3]]), ValueError, "one-dimensional"),
    (lambda: xelomisc.Histogram(["a", "b"]), TypeError, "strings are not numbers"),
    (lambda: xelomisc.Histogram.uniform(0, [1, 2]), ValueError, "a bin count of 0"),
    (lambda: xelomisc.Histogram.uniform(-3, [1, 2]), ValueError, "a bin count of -3"),
    (lambda: xelomisc.Histogram.uniform(2.5, [1, 2]), TypeError, "must be an integer"),
    (lambda: xelomisc.Histogram.uniform(2**70, [1, 2]), ValueError, "more than memory"),
    (lambda: xelomisc.Histogram.uniform(2**59, [1, 2]), MemoryError, ""),
    (lambda: xelomisc.Histogram.uniform(4, []), ValueError, "empty"),
    (lambda: xelomisc.Histogram.uniform(4, [1, np.inf]), ValueError, "not finite"),
    (lambda: xelomisc.Histogram.uniform(4, [1, 2, np.nan]), ValueError, "not finite"),
    (lambda: xelomisc.Histogram.uniform(4, [-1e308, 1e308]), ValueError, "not finite"),
    (lambda: layout_free().fill([1.0]), ValueError, "no layout"),
    (lambda: xelomisc.Histogram([0, 1]).fill([1 + 2j]), TypeError, "complex"),
    (lambda: xelomisc.Histogram([0, 1]).fill(np.array([1, None])), TypeError, "object"),
    (lambda: xelomisc.Histogram([0, 1]).fill(["1.0"]), TypeError, "strings"),
    (lambda: xelomisc.Histogram([0, 1]).fill([1, 2], weights=[1]), ValueError,
     "weights has 1 values for 2 values"),
    (lambda: xelomisc.Histogram([0, 1]).fill([1, 2], weights=[1, -2]), ValueError,
     r"weights\[1\] = -2 is negative"),
    (lambda: xelomisc.Histogram([0, 1]).fill([1, 2], weights=[0.5, 1]), ValueError,
     r"weights\[0\] = 0.5 is not a whole number"),
    (lambda: xelomisc.Histogram([0, 1]).fill([1, 2], weights=[1, 4294967296]), ValueError,
     r"weights\[1\] = 4294967296 is above 4294967295"),
    (lambda: xelomisc.Histogram([0, 1]).fill([1, 2], weights=[np.nan, 1]), ValueError,
     r"weights\[0\] is NaN"),
    (lambda: xelomisc.Histogram([0, 1]).fill([1, 2], weights=[1j, 1]), TypeError, "complex"),
    (lambda: pickle.dumps(xelomisc.Histogram([0, 1])), TypeError, "does not pickle"),
]


@pytest.mark.parametrize("call, error, message", ERRORS)
def test_bad_input_is_refused_with_its_reason(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_refused_weights_leave_the_histogram_unchanged():
    h = xelomisc.Histogram([0, 1, 2]).fill([0.5])
    x = np.full(100000, 0.5)
    w = np.ones(x.size)
    w[-1] = -1
    with pytest.raises(ValueError, match=r"weights\[99999\]"):
        h.fill(x, weights=w)
    assert h.counts.tolist() == [1, 0] and h.total == 1


@pytest.mark.parametrize("order", ["C", "F"])
def test_values_are_fed_in_numpys_flattening_order(order):
    # The library's minimum depends on the order: a NaN replaces it, and the
    # value after the NaN replaces the NaN. In C order that value is 2.
    a = np.array([[1.0, np.nan], [2.0, 3.0]], order=order)
    h = xelomisc.Histogram([0, 5]).fill(a)
    assert h.min == 2.0
    assert xelomisc.Histogram([0, 5]).fill(a.T).min == 3.0  # 1, 2, nan, 3
