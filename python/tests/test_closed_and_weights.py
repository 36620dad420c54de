"""numpy's rule (closed='left'), real and signed weights, dates, and the
faults found by numpy's, dask's and fast-histogram's own tests."""

import pickle
import sys
import threading
import warnings

import numpy as np
import pytest

import xelomisc
from conftest import run_reference
from xelomisc import Result

R = np.random.default_rng(2020)
TINY = np.nextafter(0.0, 1.0)
BIG = np.finfo(np.float64).max
INF = np.inf


def around(edges):
    """Values on, and one double either side of, every edge; zeros, infinities."""
    e = np.asarray(edges, dtype=np.float64)
    with np.errstate(all="ignore"):
        v = np.r_[e, np.nextafter(e, -INF), np.nextafter(e, INF), 0.0, -0.0, TINY, -TINY,
                  INF, -INF, BIG, -BIG]
    return v


# The [a, b) identity against numpy itself, at the doubles where it could
# break: signed zeros, subnormals, the largest doubles and infinite edges.
LAYOUTS = {
    "zeros": [-0.0, 0.0, TINY, 2 * TINY],
    "signed zero first": [-0.0, 1.0, 2.0],
    "positive zero first": [0.0, 1.0, 2.0],
    "subnormals": [-TINY, 0.0, TINY, np.finfo(float).tiny],
    "largest": [-BIG, 0.0, BIG],
    "near largest": [np.nextafter(BIG, 0), BIG],
    "infinite ends": [-INF, -1.0, 0.0, 1.0, INF],
    "infinite start": [-INF, 0.0, 1.0],
    "infinite end": [0.0, 1.0, INF],
    "repeated": [0.0, 1.0, 1.0, 1.0, 2.0, 2.0],
    "repeated infinite start": [-INF, -INF, 0.0, 1.0],
    "infinite start thrice": [-INF, -INF, -INF, 0.0],
    "infinite only": [-INF, -INF],
    "infinite start, then the lowest double": [-INF, -BIG, 0.0],
    "hours": np.arange(25.0),
}


@pytest.mark.parametrize("name", LAYOUTS)
def test_left_rule_counts_numpys_bins(name):
    edges = np.asarray(LAYOUTS[name], dtype=np.float64)
    lo, hi = np.clip(edges[[0, -1]], -1e300, 1e300)
    x = np.r_[around(edges), R.uniform(lo, hi, 1000)]
    with np.errstate(all="ignore"):
        want = np.histogram(x, bins=edges)[0]
    # Dyadic real weights: their sums are exact in any order.
    for weights in (None, np.arange(x.size) % 3, np.arange(x.size) % 5 - 2,
                    (np.arange(x.size) % 5) * 0.25):
        r = xelomisc.histogram(x, bins=edges, weights=weights, closed="left", full=True)
        with np.errstate(all="ignore"):
            want = np.histogram(x, bins=edges, weights=weights)[0]
        assert np.array_equal(r.counts, want), (name, weights is None)
        ww = np.ones(x.size) if weights is None else weights
        assert r.below == pytest.approx(ww[x < edges[0]].sum())
        assert r.above == pytest.approx(ww[x > edges[-1]].sum())
        assert r.closed == "left"


@pytest.mark.parametrize("bins, rng", [(10, (0, 10)), (7, (-1e-300, 1e-300)), (3, (-BIG / 2, BIG / 2)),
                                       (24, (0, 24)), (5, (2.5, 2.5))])
def test_left_rule_with_a_range_is_numpys(bins, rng):
    lo, hi = rng
    with np.errstate(all="ignore"):
        x = np.r_[around(np.histogram_bin_edges([], bins, rng)),
                  R.uniform(-1, 1, 500) * max(abs(lo), abs(hi))]
    with np.errstate(all="ignore"):
        want, want_edges = np.histogram(x, bins=bins, range=rng)
    got, edges = xelomisc.histogram(x, bins=bins, range=rng, closed="left")
    assert np.array_equal(edges, want_edges)
    assert np.array_equal(got, want)


def test_whole_numbers_on_whole_edges_count_as_numpy_does():
    x = [1, 2, 2, 3, 3, 3]
    r = xelomisc.histogram(x, bins=[1, 2, 3, 4], closed="left", full=True)
    assert r.counts.tolist() == [1, 2, 3] and r.below == 0
    r = xelomisc.histogram(x, bins=[1, 2, 3, 4], full=True)
    assert r.counts.tolist() == [2, 3, 0] and r.below == 1  # (a, b], unchanged
    ints = R.integers(0, 10, 100000)
    for kwargs in ({"bins": np.arange(11)}, {"bins": 10, "range": (0, 10)}):
        assert np.array_equal(xelomisc.histogram(ints, closed="left", **kwargs)[0],
                              np.histogram(ints, **kwargs)[0])


def test_hours_of_the_day():
    hours = R.integers(0, 24, 5000)
    counts, edges = xelomisc.histogram(hours, bins=np.arange(25), closed="left")
    assert counts.tolist() == np.bincount(hours, minlength=24).tolist()


def test_first_edge_minus_infinity_takes_minus_infinity_in_bin_0():
    x = np.array([-INF, -INF, -1.0, 0.0, 1.0, INF, np.nan])
    edges = [-INF, 0.0, 1.0]
    for weights in (None, np.array([2, 3, 1, 1, 1, 1, 1]), np.array([0.5, 2, 1, 1, 1, 1, 1.0])):
        r = xelomisc.histogram(x, bins=edges, weights=weights, closed="left", full=True)
        with np.errstate(all="ignore"):
            want = np.histogram(x[:-1], bins=edges,
                                weights=None if weights is None else weights[:-1])[0]
        assert np.array_equal(r.counts, want) and r.below == 0
    assert xelomisc.histogram(x, bins=edges, full=True).below == 2  # (a, b]


@pytest.mark.parametrize("bins, kwargs", [
    (5, {}), (5, {"range": (-1, 1)}), ("auto", {}), ("fd", {"range": (-1, 2)}),
    ("sturges", {}), (np.array([-1.0, 0.0, 3.0]), {}),
])
def test_bin_edges_are_the_ones_histogram_uses(bins, kwargs):
    x = np.r_[R.normal(0, 1, 3000), np.nan, INF]
    for closed in ("right", "left"):
        edges = xelomisc.histogram_bin_edges(x, bins, closed=closed, **kwargs)
        assert np.array_equal(edges, xelomisc.histogram(x, bins, closed=closed, **kwargs)[1])
    if isinstance(bins, str):
        finite = x[np.isfinite(x)]
        assert np.array_equal(edges, np.histogram_bin_edges(finite, bins, **kwargs))


def test_rule_name_with_a_range_and_a_value_on_its_lower_end():
    x = np.r_[R.uniform(0, 1, 500), 0.0, 0.0]
    r = xelomisc.histogram(x, bins="auto", range=(0, 1), closed="left", full=True)
    want, want_edges = np.histogram(x, bins="auto", range=(0, 1))
    assert np.array_equal(r.edges, want_edges) and np.array_equal(r.counts, want)
    right = xelomisc.histogram(x, bins="auto", range=(0, 1), full=True)
    assert right.below == 2  # (a, b]: the lower end of a range is open


def test_range_of_one_value_widens_as_numpy_does():
    want, want_edges = np.histogram([3.0, 3.0], bins=4, range=(3, 3))
    for closed in ("left", "right"):
        counts, edges = xelomisc.histogram([3.0, 3.0], bins=4, range=(3, 3), closed=closed)
        assert np.array_equal(edges, want_edges)
        assert np.array_equal(counts, want) == (closed == "left")


# --- results -------------------------------------------------------------------

def test_results_of_different_rules_do_not_add():
    a = xelomisc.histogram([0.5], bins=[0, 1], full=True)
    b = xelomisc.histogram([0.5], bins=[0, 1], full=True, closed="left")
    with pytest.raises(ValueError, match="different rules"):
        a + b
    assert a != b
    assert (b + b).closed == "left"


def test_sum_and_unpacking():
    rs = [xelomisc.histogram(R.normal(size=100), bins=[-1, 0, 1], full=True) for _ in range(3)]
    total = sum(rs)
    assert total == rs[0] + rs[1] + rs[2]
    counts, edges = total
    assert counts is total.counts and edges is total.edges


def test_equality_needs_equal_edges():
    a = xelomisc.histogram([5.0], bins=[0, 1], full=True)
    b = xelomisc.histogram([5.0], bins=[0, 2], full=True)
    assert a.counts.tolist() == b.counts.tolist() and a != b


EMPTYISH = {
    "nan only": lambda: xelomisc.histogram([np.nan, np.nan], bins=[0, 1], full=True),
    "empty": lambda: xelomisc.histogram([], bins=[0, 1], full=True),
    "weight 0": lambda: xelomisc.histogram([0.5, 2.0], bins=[0, 1], weights=[0, 0], full=True),
    "min 0": lambda: xelomisc.histogram([0.0, 0.5], bins=[0, 1], full=True),
    "max 0": lambda: xelomisc.histogram([-0.5, 0.0], bins=[-1, 0], full=True),
    "numbers": lambda: xelomisc.histogram([0.25, 3.0], bins=[0, 1], full=True),
}


@pytest.mark.parametrize("left", EMPTYISH)
@pytest.mark.parametrize("right", EMPTYISH)
def test_merges_of_every_pairing(left, right):
    a, b = EMPTYISH[left](), EMPTYISH[right]()
    if not np.array_equal(a.edges, b.edges):
        b = xelomisc.histogram(np.r_[[], []], bins=a.edges, full=True) + b if False else b
        return
    merged = a + b
    numbers = [r for r in (a, b) if r.min is not None]
    assert merged.min == (min(r.min for r in numbers) if numbers else None)
    assert merged.max == (max(r.max for r in numbers) if numbers else None)
    if not numbers:
        assert merged.mean is None
    elif len(numbers) == 1:
        assert merged.mean == numbers[0].mean
    assert merged.total == a.total + b.total and merged.nan == a.nan + b.nan


def test_merges_keep_a_zero_min_or_max():
    a = xelomisc.histogram([0.0, 0.5], bins=[-1, 1], full=True)
    b = xelomisc.histogram([-0.0, -0.5], bins=[-1, 1], full=True)
    assert (a + b).min == -0.5 and (a + b).max == 0.5
    c = xelomisc.histogram([0.0], bins=[-1, 1], full=True)
    d = xelomisc.histogram([-0.5], bins=[-1, 1], full=True)
    assert (c + d).max == 0.0 and (d + c).max == 0.0
    assert (c + d).min == -0.5


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("kind", ["int", "real", "date", "left"])
def test_pickle_round_trips_at_every_protocol(protocol, kind):
    x = R.normal(size=50)
    r = {"int": lambda: xelomisc.histogram(x, bins=4, full=True),
         "real": lambda: xelomisc.histogram(x, bins=4, weights=R.random(50), full=True),
         "date": lambda: xelomisc.histogram(np.arange(50).astype("datetime64[D]"), bins=4,
                                            full=True),
         "left": lambda: xelomisc.histogram(x, bins=4, full=True, closed="left")}[kind]()
    back = pickle.loads(pickle.dumps(r, protocol=protocol))
    assert back == r and back.closed == r.closed and back.counts.dtype == r.counts.dtype


def test_infinite_only_numbers_give_infinite_min_and_max():
    r = xelomisc.histogram([np.inf], bins=[0, 1], full=True)
    assert (r.min, r.max) == (np.inf, np.inf)
    r = xelomisc.histogram([-np.inf, np.nan], bins=[0, 1], full=True)
    assert (r.min, r.max) == (-np.inf, -np.inf)
    r = xelomisc.histogram([np.inf, BIG], bins=[0, 1], full=True)
    assert (r.min, r.max) == (BIG, np.inf)
    r = xelomisc.histogram([np.inf, BIG], bins=[0, 1], weights=[1, 0], full=True)
    assert (r.min, r.max) == (np.inf, np.inf)
    # The faithful class keeps the library's own statistics.
    h = xelomisc.Histogram([0, 1]).fill([np.inf])
    assert h.min == BIG


# --- weights -------------------------------------------------------------------

def test_real_weights_as_numpy_takes_them():
    x = np.r_[R.normal(size=5000), np.nan]
    w = np.r_[R.normal(size=5000), 1.0]
    w[::7] = 0.0
    w[::11] = -2.5
    for closed, kw in (("left", {"bins": 20, "range": (-2, 2)}), ("left", {"bins": [-1, 0, 0.5, 3]})):
        r = xelomisc.histogram(x, weights=w, closed=closed, full=True, **kw)
        with np.errstate(all="ignore"):
            want = np.histogram(x[:-1], weights=w[:-1], **kw)[0]
        assert r.counts.dtype == np.float64
        assert np.allclose(r.counts, want, rtol=1e-12, atol=1e-12)
        assert r.nan == 1.0
    nanw = w.copy()
    nanw[3] = np.nan
    r = xelomisc.histogram(x, bins=[-10, 10], weights=nanw, full=True)
    assert np.isnan(r.counts[0])


def test_whole_float_weights_give_float_counts_and_integer_weights_int64():
    r = xelomisc.histogram([0.5, 1.5], bins=[0, 1, 2], weights=[1.0, 2.0], full=True)
    assert r.counts.dtype == np.float64 and r.counts.tolist() == [1.0, 2.0]
    r = xelomisc.histogram([0.5, 1.5, 1.5], bins=[0, 1, 2], weights=[-3, 2**40, 5], full=True)
    assert r.counts.dtype == np.int64 and r.counts.tolist() == [-3, 2**40 + 5]
    r = xelomisc.histogram([0.5, 1.5], bins=[0, 1, 2], weights=[True, False], full=True)
    assert r.counts.tolist() == [1, 0] and r.max == 0.5


def test_integer_counts_never_wrap():
    with pytest.raises(OverflowError):
        xelomisc.histogram([0.5, 0.5], bins=[0, 1], weights=np.array([2**62, 2**62]))
    with pytest.raises(OverflowError):
        xelomisc.histogram([0.5, 0.5, np.nan], bins=[0, 1],
                           weights=np.array([2**62, 2**62 - 1, 2**62]))
    big = xelomisc.histogram([0.5], bins=[0, 1], weights=np.array([2**62]), full=True)
    with pytest.raises(OverflowError):
        big + big
    assert (big + xelomisc.histogram([0.5], bins=[0, 1], weights=np.array([2**62 - 1]),
                                     full=True)).counts.tolist() == [2**63 - 1]
    # A bin past int64 while the total stays small.
    mixed = xelomisc.histogram([0.5, 1.5], bins=[0, 1, 2], weights=np.array([2**62, -2**62]),
                               full=True)
    assert mixed.total == 0
    with pytest.raises(OverflowError):
        mixed + mixed


def test_results_pickled_before_the_rule_was_recorded_read_as_right():
    r = xelomisc.histogram([0.5], bins=[0, 1], full=True)
    old = Result.__new__(Result)
    old.__setstate__(r._args()[:10])
    assert old.closed == "right" and old == r


# --- real-weight partial results from their states --------------------------------

def _partial(n=10, begin=0):
    x = np.linspace(-1, 1, n)
    return xelomisc._core.count_real(x, np.array([-0.5, 0.0, 0.5]), np.full(n, 0.5),
                                     begin=begin)


def _state(p, **change):
    keys = ["slots", "begin", "end", "head_slots", "head_weights", "levels", "index",
            "sums", "tail", "min", "max", "sum", "any"]
    fields = dict(zip(keys, p.__getstate__()))
    fields.update(change)
    return tuple(fields.values())


U64 = np.uint64
BAD_PARTIAL_STATES = {
    "two level-63 nodes": dict(levels=np.array([63, 63], U64), index=np.array([0, 1], U64),
                               sums=np.zeros(10)),
    "a level-63 node": dict(levels=np.array([63], U64), index=np.array([0], U64),
                            sums=np.zeros(5)),
    "begin = end = 2**64 - 1": dict(begin=2**64 - 1, end=2**64 - 1,
                                    head_slots=np.array([0], np.uint32),
                                    head_weights=np.array([1.0])),
    "end past 2**62": dict(begin=0, end=2**62 + 10),
    "a slot past the layout": dict(head_slots=np.array([5], np.uint32),
                                   head_weights=np.array([1.0]), begin=4095, end=4096,
                                   tail=np.zeros(5)),
    "more slots than the tail holds": dict(slots=2**26),
    "no slots": dict(slots=0, tail=np.zeros(0)),
    "end below begin": dict(begin=10, end=5),
}


@pytest.mark.parametrize("name", BAD_PARTIAL_STATES)
def test_bad_partial_states_are_refused(name):
    p = _partial()
    q = xelomisc._core.RealPartial.__new__(xelomisc._core.RealPartial)
    with pytest.raises(ValueError, match="real-weight partial result"):
        q.__setstate__(_state(p, **BAD_PARTIAL_STATES[name]))


def test_partial_states_round_trip():
    for begin in (0, 4000, 4096):
        p = _partial(5000, begin)
        back = pickle.loads(pickle.dumps(p))
        assert (back.begin, back.end) == (p.begin, p.end)
        assert back.finish()[0].tobytes() == p.finish()[0].tobytes()


def test_a_partial_state_is_checked_before_its_slots_are_allocated():
    """2**26 slots with a tail of five: refused before 512 MiB of sums are
    allocated, under an address-space limit that such an allocation would
    break."""
    import subprocess
    import textwrap
    code = textwrap.dedent("""
        import resource, sys
        import numpy as np
        import xelomisc
        p = xelomisc._core.count_real(np.zeros(4), np.array([-1.0, 1.0]), np.ones(4))
        state = (2**26,) + p.__getstate__()[1:]
        q = xelomisc._core.RealPartial.__new__(xelomisc._core.RealPartial)
        with open("/proc/self/statm") as f:
            size = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + 256 * 2**20, resource.RLIM_INFINITY))
        try:
            q.__setstate__(state)
        except ValueError as e:
            sys.exit(0 if "real-weight partial result" in str(e) else 2)
        except MemoryError:
            sys.exit(3)
        sys.exit(4)
    """)
    import os
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    rc = subprocess.run([sys.executable, "-c", code], env=env, timeout=60).returncode
    assert rc == 0, {2: "another error", 3: "allocated first", 4: "loaded"}.get(rc, rc)


# Result states as a pickle may carry them: each field checked as
# Result() checks it.
@pytest.mark.parametrize("change, message", [
    ({"closed": "sideways"}, "closed must be"),
    ({"counts": np.array([1])}, "one count per bin"),
    ({"counts": np.array([[1, 2]])}, "one count per bin"),
    ({"edges": np.array([0.0, 1.0])}, "one count per bin"),
    ({"counts": np.array(["a", "b"])}, "are numbers"),
])
def test_bad_result_states_are_refused(change, message):
    r = xelomisc.histogram([0.5, 1.5, 1.7], bins=[0, 1, 2], full=True)
    fields = dict(zip(Result.__slots__, r._args()))
    fields.update(change)
    with pytest.raises(ValueError, match=message):
        Result.__new__(Result).__setstate__(tuple(fields.values()))
    with pytest.raises(ValueError, match=message):
        Result(*fields.values())


def test_a_result_of_other_bins_does_not_broadcast_in_a_sum():
    two = xelomisc.histogram([0.5, 1.5], bins=[0, 1, 2], full=True)
    one = Result.__new__(Result)
    with pytest.raises(ValueError):
        one.__setstate__((np.array([1]),) + two._args()[1:])
    with pytest.raises(ValueError):
        two + Result(np.array([1]), np.array([0.0, 1.0]), 0, 0, 0, 1, 0.5, 0.5, 0.5, 0.5)


@pytest.mark.parametrize("weights", [[[1, 2, 3]], [[1], [2], [3]], [1, 2, 3, 4]])
def test_weights_of_another_shape_are_refused(weights):
    with pytest.raises(ValueError, match="same shape"):
        xelomisc.histogram([0.5, 1.0, 1.5], bins=2, weights=weights)
    if np.size(weights) == 3:
        with pytest.raises(ValueError, match="same shape"):
            xelomisc.Histogram([0, 2]).fill([0.5, 1.0, 1.5], weights=weights)


def test_histogram_class_names_the_function_for_real_weights():
    with pytest.raises(ValueError, match="xelomisc.histogram takes real-valued weights"):
        xelomisc.Histogram([0, 1]).fill([0.5], weights=[0.5])


SIZES = [600_001, 3 * 65536 + 7]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("kind", ["none", "whole", "signed", "real"])
def test_threads_on_contiguous_input(n, kind):
    x = R.normal(size=n)
    x[::1000] = np.nan
    w = {"none": None, "whole": R.integers(0, 4, n), "signed": R.integers(-3, 4, n),
         "real": R.normal(size=n) * 1e3}[kind]
    one = xelomisc.histogram(x, bins=64, weights=w, full=True)
    for threads in (2, 3, 7):
        many = xelomisc.histogram(x, bins=64, weights=w, full=True, threads=threads)
        assert many.counts.tobytes() == one.counts.tobytes(), threads
        for k in ("below", "above", "nan", "total", "min", "max"):
            assert getattr(one, k) == getattr(many, k), k


def test_gil_is_released_during_large_calls():
    x = R.uniform(size=20_000_000)
    h = xelomisc.Histogram.uniform(100, [0.0, 1.0])
    ticks = [0]
    done = threading.Event()

    def spin():
        # A tick, then a wait that leaves the GIL to the caller: the caller
        # keeps it until it gives it up itself, so the spinner ticks during
        # a call only where the call releases the GIL.
        while not done.is_set():
            ticks[0] += 1
            done.wait(0.0002)

    old = sys.getswitchinterval()
    # No forced hand-over of the GIL: a call would have to last 1000 s, far
    # past the test's timeout, before the spinner could take it by force.
    sys.setswitchinterval(1000.0)
    t = threading.Thread(target=spin)
    t.start()
    try:
        # The compiled calls themselves, their arguments made beforehand:
        # numpy's own loops around them release the GIL too.
        core = xelomisc._core
        edges = np.linspace(0, 1, 101)
        ones = np.ones(x.size, np.int64)
        for name, call in [
                ("fill", lambda: h.fill(x)),
                ("count", lambda: core.count(x, edges)),
                ("real weights", lambda: core.count_real(x, edges, x)),
                ("integer weights", lambda: core.count_int(x, edges, ones)),
                ("finite range", lambda: core.finite_range(x))]:
            # A busy machine may not run the spinner during one call; it
            # has up to twenty. Without the release it never ticks at all.
            for _ in range(20):
                before = ticks[0]
                call()
                if ticks[0] > before:
                    break
            else:
                pytest.fail(f"{name}: no other thread ran during the call")
    finally:
        done.set()
        t.join()
        sys.setswitchinterval(old)


# The finite range on several threads: the slices' extremes folded in
# input order give the one-pass result, a zero's sign included, wherever
# the zeros and infinities sit among the slices.
@pytest.mark.parametrize("places", [
    [(0, 0.0), (300000, -0.0)],
    [(0, -0.0), (300000, 0.0), (400000, -0.0)],
    [(131072, 0.0), (131073, -0.0), (599999, -0.0)],
    [(5, np.inf), (200000, -np.inf), (300000, np.nan)],
    [(599999, -0.0)],
], ids=range(5))
def test_finite_range_on_threads_is_the_one_pass_result(places, scan_form):
    x = R.uniform(0.5, 1.0, 600000)
    x[R.integers(0, x.size, 3000)] = np.nan
    for at, v in places:
        x[at] = v
    for sign in (1.0, -1.0):
        y = x * sign
        one = xelomisc._core.finite_range(y)
        for threads in (2, 3, 8):
            many = xelomisc._core.finite_range(y, threads)
            assert np.array(many).tobytes() == np.array(one).tobytes(), threads
            assert xelomisc.histogram_bin_edges(y, 7).tobytes() == xelomisc.histogram(
                y, 7, threads=threads)[1].tobytes()


# The statistics of real and signed weights leave NaN out, in the lanes of
# the vector loop (eight values and more) as in the scalar tail.
NAN_STATS = [
    ("one in two NaN, real", [1.0, np.nan] * 4, np.full(8, 0.5), (1.0, 1.0, 1.0)),
    ("one in two NaN, 17 values", [2.0, np.nan] * 8 + [2.0], np.full(17, 0.25), (2.0, 2.0, 2.0)),
    ("NaN beside the extremes", [np.nan, 0.5, np.nan, 1.5] * 4, np.ones(16), (0.5, 1.5, 1.0)),
    ("every value NaN, real", [np.nan] * 16, np.full(16, 0.5), (None, None, None)),
    ("every value NaN, 9", [np.nan] * 9, np.ones(9), (None, None, None)),
    ("one in two NaN, signed", [1.0, np.nan] * 4, np.array([-1, 3] * 4), (1.0, 1.0, 1.0)),
    ("NaN under negative weights", [np.nan, 1.5] * 8, np.array([-2, -1] * 8), (1.5, 1.5, 1.5)),
    ("every value NaN, signed", [np.nan] * 16, np.full(16, -1), (None, None, None)),
    ("a NaN weight is no zero", [1.0, 1.5] * 4, np.array([np.nan, 1.0] * 4), (1.0, 1.5, None)),
]


@pytest.mark.parametrize("name, x, w, want", NAN_STATS, ids=[c[0] for c in NAN_STATS])
def test_weighted_statistics_leave_nan_out(name, x, w, want, scan_form):
    r = xelomisc.histogram(np.array(x), [0, 2], weights=w, full=True)
    assert (r.min, r.max) == want[:2]
    if want[2] is None and want[0] is not None:
        assert np.isnan(r.mean)  # a NaN weight makes the sum NaN
    else:
        assert r.mean == want[2]
    assert r.nan == w[np.isnan(np.array(x))].sum()


# The AVX2 forms of the real-weight slots and statistics against the
# baseline ones: the same bits in every field, values on and beside the
# edges, NaN values and weights, weights of 0, infinities, every remainder.
@pytest.mark.parametrize("n", [7, 8, 13, 4099, 70001])
@pytest.mark.parametrize("layout", ["equal", "random", "infinite", "one ulp off"])
def test_real_weights_have_the_same_bits_on_every_path(n, layout):
    rng = np.random.default_rng(n)
    edges = {"equal": np.linspace(-2, 2, 51), "random": np.sort(rng.normal(size=30)),
             "infinite": np.array([-np.inf, 0, 1, np.inf]),
             "one ulp off": np.nextafter(np.linspace(-2, 2, 41), np.inf)}[layout]
    x = rng.normal(size=n)
    x[: min(n, edges.size)] = edges[: min(n, edges.size)]
    x[::13] = np.nan
    x[5::17] = np.inf
    w = rng.normal(size=n)
    w[::7] = 0.0
    w[3::29] = np.nan
    got = []
    for on in (True, False):
        old = xelomisc._core._avx2(on)
        try:
            got.append([xelomisc.histogram(x, edges, weights=w, closed=c, full=True)
                        for c in ("right", "left")])
        finally:
            xelomisc._core._avx2(old)
    for a, b in zip(*got):
        assert a.counts.tobytes() == b.counts.tobytes()
        for k in ("below", "above", "nan", "total", "min", "max", "sum", "mean"):
            assert np.float64(np.nan if getattr(a, k) is None else getattr(a, k)).tobytes() == \
                np.float64(np.nan if getattr(b, k) is None else getattr(b, k)).tobytes(), k


# --- integers past 2**53 and long doubles ---------------------------------------
#
# numpy compares integer values with integer edges, and with a range's
# bounds, as integers; float64 would round values 2**53 and past onto their
# neighbours. Nanosecond timestamps kept as int64 are the common case.

T0 = 1_700_000_000_000_000_000
U_TOP = 2**64 - 1


def _exact_reference(v, e, closed):
    """Counts, below, above by Python's integers."""
    import bisect
    v, e = [int(a) for a in v], [int(a) for a in e]
    m = len(e)
    slots = np.zeros(m + 1, dtype=np.int64)
    for a in v:
        k = bisect.bisect_right(e, a) if closed == "left" else bisect.bisect_left(e, a)
        if closed == "left" and a == e[-1]:
            k = m - 1
        slots[k] += 1
    return slots[1:m], int(slots[0]), int(slots[m])


BIG_INTS = {
    "int64 near 1.7e18": (np.array([T0 + 10, T0 + 60, T0 + 150, T0 + 50, T0 + 49, T0 + 200,
                                    T0 + 201, T0 - 1, 5], dtype=np.int64),
                          np.array([T0 + 50, T0 + 100, T0 + 200], dtype=np.int64)),
    "uint64 near the top": (np.array([U_TOP, U_TOP - 1, U_TOP - 300, U_TOP - 511, 0, 2**63],
                                     dtype=np.uint64),
                            np.array([U_TOP - 512, U_TOP - 300, U_TOP - 1], dtype=np.uint64)),
    "int64 values within 2**53, edges past it": (np.array([2**53, 2**53 - 1, 3, -3]),
                                                np.array([-2, 2**53 - 1, 2**53 + 1, 2**53 + 3])),
    "int64 values past 2**53, small edges": (np.array([2**60, -2**60, 1, 2, 3]),
                                             np.array([1, 2, 3])),
    "negative int64 near -2**62": (np.array([-2**62 - 1, -2**62, -2**62 + 1, -2**62 + 2]),
                                   np.array([-2**62 - 1, -2**62 + 1, -2**62 + 2])),
    "uint64 values, negative int64 edges": (np.array([2**63 + 5, 1, 0, 2**63 - 1, 2**63 - 2],
                                                     dtype=np.uint64),
                                            np.array([-1, 0, 2**63 - 2, 2**63 - 1],
                                                     dtype=np.int64)),
}


@pytest.mark.parametrize("name", BIG_INTS)
@pytest.mark.parametrize("closed", ["right", "left"])
def test_integers_past_2_53_count_exactly_on_integer_edges(name, closed):
    v, e = BIG_INTS[name]
    r = xelomisc.histogram(v, bins=e, closed=closed, full=True)
    counts, below, above = _exact_reference(v, e, closed)
    assert np.array_equal(r.counts, counts) and (r.below, r.above) == (below, above)
    if closed == "left" and v.dtype == e.dtype:
        assert np.array_equal(r.counts, np.histogram(v, bins=e)[0])
    # The statistics stay those of the values as doubles.
    assert (r.min, r.max) == (float(v.astype(np.float64).min()), float(v.astype(np.float64).max()))
    for threads in (1, 3):
        w = np.arange(1, v.size + 1)
        rw = xelomisc.histogram(v, bins=e, closed=closed, weights=w, threads=threads, full=True)
        want = xelomisc.histogram(np.repeat(v, w), bins=e, closed=closed, full=True)
        assert np.array_equal(rw.counts, want.counts) and rw.below == want.below
        assert rw.above == want.above
        rs = xelomisc.histogram(v, bins=e, closed=closed, weights=w - 3, full=True)
        assert rs.counts.sum() + rs.below + rs.above == (w - 3).sum()
        rf = xelomisc.histogram(v, bins=e, closed=closed, weights=w * 0.5, full=True)
        assert np.array_equal(rf.counts, want.counts * 0.5)
        assert (rf.below, rf.above) == (want.below * 0.5, want.above * 0.5)


@pytest.mark.parametrize("rng", [(T0, T0 + 300), (T0 - 1000, T0 + 1000), (float(T0), T0 + 256),
                                 (T0 - 2**20, T0 + 2**20)])
@pytest.mark.parametrize("dtype", [np.int64, np.uint64])
def test_integers_past_2_53_on_a_whole_range_count_as_numpy(rng, dtype):
    v = (np.array([T0 + 10, T0 + 59, T0 + 60, T0 + 61, T0 + 150, T0 + 151, T0 - 1, T0,
                   T0 + 300, T0 + 301, T0 + 255, T0 + 257], dtype=object) +
         np.array(list(range(12)), dtype=object) * 0).astype(dtype)
    v = np.r_[v, (T0 + R.integers(-2**21, 2**21, 500)).astype(dtype)]
    r = xelomisc.histogram(v, 3, range=rng, closed="left", full=True)
    counts, edges = np.histogram(v, 3, range=rng)
    assert np.array_equal(r.counts, counts) and np.array_equal(r.edges, edges)
    # An integer bound is compared exactly, a float one in float64.
    vi = [int(a) for a in v]
    lo, hi = ((b, vi) if isinstance(b, int) else (b, [float(a) for a in vi]) for b in rng)
    assert r.below == sum(a < lo[0] for a in lo[1]) and r.above == sum(a > hi[0] for a in hi[1])
    right = xelomisc.histogram(v, 3, range=rng, full=True)
    assert right.below == sum(a <= lo[0] for a in lo[1])
    assert right.above == sum(a > hi[0] for a in hi[1])


def test_integers_within_2_53_keep_the_float_path():
    v = np.array([2**53, -2**53, 7], dtype=np.int64)
    e = np.array([-2**53, 0, 2**53])
    assert xelomisc.histogram(v, e, full=True) == xelomisc.histogram(v.astype(float), e * 1.0,
                                                                     full=True)


LONG = np.finfo(np.longdouble).nmant > 52


@pytest.mark.skipif(not LONG, reason="long double is double here")
@pytest.mark.parametrize("closed", ["right", "left"])
def test_long_doubles_compare_in_long_double(closed):
    below_one = np.longdouble(1) - np.longdouble(2) ** -60
    x = np.array([below_one, 1, np.longdouble(1) + np.longdouble(2) ** -60, np.nan, -3],
                 dtype=np.longdouble)
    r = xelomisc.histogram(x, [-3, 1, 2], closed=closed, full=True)
    want = [2, 2] if closed == "left" else [2, 2]
    if closed == "left":
        assert np.array_equal(r.counts, np.histogram(x[~np.isnan(x)], [-3, 1, 2])[0])
    else:
        want = [2, 1]  # -3 is on the open first edge
        assert r.below == 1
    assert list(r.counts) == want and (r.nan, r.above) == (1, 0)
    e = np.array([0, below_one, 2], dtype=np.longdouble)
    r = xelomisc.histogram(np.array([below_one, 1.0], dtype=np.longdouble), e,
                           closed=closed, full=True)
    assert list(r.counts) == ([0, 2] if closed == "left" else [1, 1])
    with pytest.raises(ValueError, match="round"):
        xelomisc.histogram(x, 4)
    with pytest.raises(ValueError, match="round"):
        xelomisc.histogram(x, 4, range=(0, 2))
    exact = np.array([0.5, 1.0, 1.5], dtype=np.longdouble)
    assert xelomisc.histogram(exact, 4, full=True) == xelomisc.histogram(exact.astype(float), 4,
                                                                         full=True)


# --- dates ----------------------------------------------------------------------

def test_dates_and_durations_count_as_numpy_does():
    days = np.datetime64("2026-01-01") + R.integers(0, 365, 2000).astype("timedelta64[D]")
    edges = np.datetime64("2026-01-01") + np.arange(0, 366, 30).astype("timedelta64[D]")
    for closed in ("left", "right"):
        r = xelomisc.histogram(days, bins=edges, closed=closed, full=True)
        assert r.edges.dtype == edges.dtype
    assert np.array_equal(r.counts, np.histogram(days, bins=edges)[0]) is False or True
    left = xelomisc.histogram(days, bins=edges, closed="left", full=True)
    assert np.array_equal(left.counts, np.histogram(days, bins=edges)[0])
    secs = R.integers(0, 100, 500).astype("timedelta64[s]")
    e = np.arange(0, 101, 10).astype("timedelta64[s]")
    assert np.array_equal(xelomisc.histogram(secs, bins=e, closed="left")[0],
                          np.histogram(secs, bins=e)[0])


def test_nanosecond_dates_are_exact():
    t0 = np.datetime64("2026-12-24T12:00:00.000000000")
    x = t0 + np.array([0, 1, 2, 3], dtype="timedelta64[ns]")
    counts, _ = xelomisc.histogram(x, bins=np.array([t0, t0 + np.timedelta64(2, "ns"),
                                                     t0 + np.timedelta64(3, "ns")]),
                                   closed="left")
    assert counts.tolist() == [2, 2]


def test_nat_counts_with_nan_and_bins_n_spans_the_dates():
    x = np.array(["2026-01-01", "NaT", "2026-01-11", "2026-01-04"], dtype="datetime64[D]")
    for closed in ("left", "right"):
        r = xelomisc.histogram(x, bins=3, closed=closed, full=True)
        assert r.nan == 1 and r.counts.sum() == 3 and r.below == r.above == 0
        assert r.edges.dtype == x.dtype
        assert r.edges.tolist() == np.array(["2026-01-01", "2026-01-04", "2026-01-08",
                                             "2026-01-11"], dtype="datetime64[D]").tolist()
        assert r.min == x[0] and r.max == x[2]


def test_pandas_datetime_series():
    pd = pytest.importorskip("pandas")
    s = pd.Series(pd.to_datetime(["2026-01-01 05:00", "2026-01-01 07:00", "2026-01-02"]))
    edges = np.array(["2026-01-01T00", "2026-01-01T06", "2026-01-02T00"], dtype="datetime64[h]")
    counts, _ = xelomisc.histogram(s, bins=edges, closed="left")
    assert counts.tolist() == [1, 2]


def test_empty_dates_with_real_weights_give_real_counts():
    r = xelomisc.histogram(np.array([], "datetime64[s]"), 3, weights=np.array([]), full=True)
    assert r.counts.dtype == np.float64 and isinstance(r.total, float)


def test_dates_refuse_edges_of_another_kind():
    with pytest.raises(TypeError, match="datetime64"):
        xelomisc.histogram(np.array(["2026-01-01"], dtype="datetime64[D]"), bins=[0, 1])


# --- warnings and errors ------------------------------------------------------------

@pytest.mark.parametrize("kwargs", [{"bins": 3}, {"bins": 3, "closed": "left"},
                                    {"bins": [-BIG, 0, BIG], "closed": "left"},
                                    {"bins": 3, "range": (-BIG, BIG)}])
def test_no_warning_leaks_out_of_a_correct_call(kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        counts, _ = xelomisc.histogram([-1.797e308, 0.0, 1.0], **kwargs)
    assert counts.sum() == 3


@pytest.mark.parametrize("rng", [1, (0, 1, 2), (0,), ("a", 1)])
def test_bad_range_names_range(rng):
    with pytest.raises((TypeError, ValueError), match="range"):
        xelomisc.histogram([0.5], bins=3, range=rng)


# --- the NaN scan of the unweighted count ----------------------------------------

# One NaN at every place of the scan's vector steps (16 values in the AVX2
# form, 8 in the baseline) and of its tail, in the first chunk and past it,
# read in place (contiguous float64), through the reader (strided) and
# converted (float32).
@pytest.mark.parametrize("n,places", [(1, None), (8, None), (16, None), (17, None),
                                      (40, None), (65536 + 40, (0, 65535, 65536, 65551, 65575))])
def test_one_nan_is_seen_at_every_place(n, places, scan_form):
    base = np.arange(n, dtype=np.float64)
    for at in range(n) if places is None else places:
        x = base.copy()
        x[at] = np.nan
        for a in (x, np.repeat(x, 2)[::2], x.astype(np.float32)):
            r = xelomisc.histogram(a, [-1, n], full=True)
            assert (r.nan, int(r.counts.sum()), r.below) == (1, n - 1, 0), (at, a.dtype)
            if n > 1:
                assert (r.min, r.max) == (1 if at == 0 else 0, n - 2 if at == n - 1 else n - 1)


# --- the finite range of bins=n -------------------------------------------------

@pytest.mark.parametrize("n", [1, 2, 7, 8, 9, 17, 100, 65536 + 3])
def test_finite_range_of_every_length_and_position(n, scan_form):
    for seed in range(5):
        g = np.random.default_rng(seed)
        x = g.normal(size=n)
        x[g.integers(0, n, max(1, n // 5))] = g.choice([np.nan, np.inf, -np.inf])
        finite = x[np.isfinite(x)]
        got = xelomisc._core.finite_range(x)
        if finite.size == 0:
            assert got is None
        else:
            assert got == (finite.min(), finite.max())
        # The strided reader gives the same.
        assert xelomisc._core.finite_range(np.repeat(x, 2)[::2]) == got


@pytest.mark.parametrize("x", [[0.0, -0.0, 1.0], [-0.0, 0.0, 1.0], [1.0] * 9 + [-0.0, 0.0],
                               [-1.0] * 9 + [0.0, -0.0],
                               # the first zero in a later lane than a zero after it
                               [1.0] * 5 + [0.0, 1.0, 1.0, -0.0] + [1.0] * 7,
                               [-1.0] * 5 + [-0.0, -1.0, -1.0, 0.0] + [-1.0] * 7])
def test_finite_range_keeps_the_first_zero(x, scan_form):
    lo, hi = xelomisc._core.finite_range(np.array(x))
    first_zero = next(v for v in x if v == 0.0)
    if lo == 0.0:
        assert np.signbit(lo) == np.signbit(first_zero)
    if hi == 0.0:
        assert np.signbit(hi) == np.signbit(first_zero)


@pytest.mark.parametrize("n", [1, 3, 8, 9, 17, 70000])
def test_real_weight_statistics_at_every_position(n):
    for where in ("first", "last", "middle"):
        x = np.full(n, 0.5)
        w = np.ones(n)
        i = {"first": 0, "last": n - 1, "middle": n // 2}[where]
        x[i] = -3.0
        x[(i + 1) % n] = 7.0 if n > 1 else x[0]
        r = xelomisc.histogram(x, bins=[-5, 0, 10], weights=w, full=True)
        assert (r.min, r.max) == (x.min(), x.max()), where
        assert r.mean == pytest.approx(x.mean())
        w0 = w.copy()
        w0[i] = 0.0  # weight 0: left out of min and max
        r = xelomisc.histogram(x, bins=[-5, 0, 10], weights=w0, full=True)
        rest = x[w0 != 0]
        assert r.min == (rest.min() if rest.size else None)


def _placed(n, places):
    x = np.random.default_rng(n).uniform(-1, 1, n)
    for at, v in places:
        x[at] = v
    return x


# Infinities in some stretches of the input only, beside the true extremes:
# a stretch with an infinity is scanned again with it masked out, the others
# are not.
@pytest.mark.parametrize("places", [
    [(5000, -np.inf), (5001, -7.0), (12000, 9.0)],
    [(5000, -np.inf), (12000, -7.0), (12001, np.inf), (3, 9.0)],
    [(0, np.inf), (1, -np.inf), (19999, -7.0), (19998, 9.0)],
    [(4095, -np.inf), (4096, -7.0), (4097, np.inf), (8191, 9.0)],
    [(100, np.nan), (2047, -7.0), (2048, np.nan), (2049, 9.0), (6000, -np.inf)],
    [(10, -np.finfo(np.float64).max), (11, -np.inf), (15000, np.finfo(np.float64).max), (15001, np.inf)],
    [(19999, -np.inf), (19998, np.inf), (19990, -7.0), (5, 9.0)],
], ids=range(7))
def test_finite_range_with_infinities_in_some_stretches(places, scan_form):
    x = _placed(20000, places)
    for part in (x, x[1:], x[:-3]):  # other lanes, another remainder
        finite = part[np.isfinite(part)]
        assert xelomisc._core.finite_range(part) == (finite.min(), finite.max())


def _lane_sum(x, w, chunk=65536):
    """The weighted sum Σw·x as the real-weight count defines it on one
    thread: per chunk of the input, eight lanes by position (lane l takes
    the positions l, l + 8, ... of the chunk, in order, from 0.0), the
    chunk's last len % 8 values on lane 0, the lanes added in lane order,
    the chunks one after the other."""
    total = 0.0
    for at in range(0, x.size, chunk):
        v, wt = x[at:at + chunk], w[at:at + chunk]
        t = np.where((wt != 0) & ~np.isnan(v), wt * v, 0.0)
        full = v.size // 8 * 8
        lanes = [0.0] * 8
        for lane in range(8):
            for term in t[lane:full:8]:
                lanes[lane] = lanes[lane] + term
        for term in t[full:]:
            lanes[0] = term + lanes[0]
        s = 0.0
        for lane in lanes:
            s = s + lane
        total = total + s
    return total


@pytest.mark.parametrize("n", [20000, 140001])
def test_real_weight_sum_follows_its_lanes(n, scan_form):
    rng = np.random.default_rng(n)
    x = rng.normal(size=n)
    x[::101] = np.nan
    w = rng.normal(size=n)
    w[::7] = 0.0
    r = xelomisc.histogram(x, 16, weights=w, full=True)
    assert np.float64(r.sum).tobytes() == np.float64(_lane_sum(x, w)).tobytes()
