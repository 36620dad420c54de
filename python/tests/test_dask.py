"""xelomisc.dask.histogram on the threaded scheduler and on a distributed
cluster of two worker processes."""

import dask
import dask.array as da
import numpy as np
import pytest

import xelomisc
import xelomisc.dask as xd

R = np.random.default_rng(37)
VALUES = R.normal(0, 1, 120000)
VALUES[::211] = np.nan
VALUES[5::307] = np.inf
WEIGHTS = R.integers(0, 6, VALUES.size)
EDGES = np.sort(R.uniform(-3, 3, 25))


def arrays():
    return (da.from_array(VALUES, chunks=17000),
            da.from_array(WEIGHTS, chunks=17000))


@pytest.mark.parametrize("weighted", [False, True])
@pytest.mark.parametrize("bins, range", [(40, (-2.5, 2.5)), (EDGES, None)],
                         ids=["count", "edges"])
def test_threaded_counts_equal_a_sequential_run(bins, range, weighted):
    a, w = arrays()
    counts, edges = xd.histogram(a, bins=bins, range=range, weights=w if weighted else None)
    their_counts, their_edges = da.histogram(a, bins=bins, range=range)
    assert type(edges) is type(their_edges) and np.array_equal(edges, their_edges)
    with dask.config.set(scheduler="threads"):
        got = counts.compute()
    want = xelomisc.histogram(VALUES, bins=np.asarray(edges),
                              weights=WEIGHTS if weighted else None)[0]
    assert got.dtype == np.int64 and np.array_equal(got, want)
    if not weighted:
        # No value sits on an edge here, so dask's numpy counts agree.
        assert np.array_equal(got, their_counts.compute(scheduler="threads"))


def test_full_result_is_lazy_and_exact():
    a, w = arrays()
    lazy = xd.histogram(a, bins=EDGES, weights=w, full=True)
    r = lazy.compute(scheduler="threads")
    seq = xelomisc.histogram(VALUES, bins=EDGES, weights=WEIGHTS, full=True)
    assert np.array_equal(r.counts, seq.counts)
    for k in ("below", "above", "nan", "total", "min", "max"):
        assert getattr(r, k) == getattr(seq, k), k


def test_processes_scheduler_and_density():
    a, _ = arrays()
    d, edges = xd.histogram(a, bins=30, range=(-3, 3), density=True)
    ours = d.compute(scheduler="processes", num_workers=2)
    theirs = xelomisc.histogram(VALUES, bins=edges, density=True)[0]
    assert np.allclose(ours, theirs, rtol=1e-12)


def test_lazy_edges():
    a, _ = arrays()
    edges = da.from_array(EDGES, chunks=10)
    counts, out = xd.histogram(a, bins=edges)
    assert out is edges
    assert np.array_equal(counts.compute(scheduler="threads"),
                          xelomisc.histogram(VALUES, bins=EDGES)[0])


def test_dataframe_column():
    dd = pytest.importorskip("dask.dataframe")
    import pandas as pd
    df = dd.from_pandas(pd.DataFrame({"x": VALUES}), npartitions=5)
    counts, _ = xd.histogram(df["x"], bins=EDGES)
    assert np.array_equal(counts.compute(scheduler="threads"),
                          xelomisc.histogram(VALUES, bins=EDGES)[0])


@pytest.mark.parametrize("kwargs, error, message", [
    ({"bins": 10}, ValueError, "requires either"),
    ({}, ValueError, "requires either"),
    ({"bins": EDGES, "weights": da.ones(VALUES.size, chunks=5000)}, ValueError,
     "same chunked structure"),
    ({"bins": [0.0, np.nan, 1.0]}, ValueError, r"edges\[1\] is NaN"),
    ({"bins": 0, "range": (0, 1)}, ValueError, "a bin count of 0"),
    ({"bins": EDGES, "normed": True}, ValueError, "normed"),
])
def test_bad_arguments(kwargs, error, message):
    a, _ = arrays()
    with pytest.raises(error, match=message):
        xd.histogram(a, **kwargs)


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
        dashboard_address=":0", scheduler_port=0, silence_logs=40)
    try:
        with distributed.Client(cluster, timeout=60) as c:
            yield c
    finally:
        cluster.close(timeout=30)


@pytest.mark.parametrize("weighted", [False, True])
def test_distributed_cluster_counts_equal_a_sequential_run(client, weighted):
    a, w = arrays()
    a, w = client.persist(a), client.persist(w)
    counts, edges = xd.histogram(a, bins=64, range=(-3, 3), weights=w if weighted else None)
    got = client.compute(counts).result(timeout=60)
    want = xelomisc.histogram(VALUES, bins=edges, weights=WEIGHTS if weighted else None)[0]
    assert np.array_equal(got, want)
    full = client.compute(xd.histogram(a, bins=EDGES, full=True)).result(timeout=60)
    seq = xelomisc.histogram(VALUES, bins=EDGES, full=True)
    assert np.array_equal(full.counts, seq.counts)
    for k in ("below", "above", "nan", "total", "min", "max"):
        assert getattr(full, k) == getattr(seq, k), k


def test_reached_as_an_attribute_of_the_package():
    import subprocess
    import sys

    code = ("import sys, xelomisc; assert 'dask' not in sys.modules; "
            "print(xelomisc.dask.histogram is not None)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True,
                         text=True, timeout=60, check=True)
    assert out.stdout.strip() == "True"
