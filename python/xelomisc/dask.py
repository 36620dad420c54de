"""xelomisc.dask: the histogram of a dask array, block by block.

histogram() has the signature of dask.array.histogram. Each block is counted
with the library (xelomisc.histogram with full=True) where it lies, the
results are combined in a tree, and only small results travel between
workers. It runs on any scheduler: threads, processes and distributed.

Floating-point weights travel as partial sums (xelomisc._core.RealPartial)
that know their place in the flattened input, so that the counts have the
same bits as xelomisc.histogram's for every chunking.
"""

from __future__ import annotations

import builtins
import copy
import operator
from typing import TYPE_CHECKING, Any, Literal, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _count_real_core, _library_edges, _closed, _real_result, histogram as _histogram
from . import _time, _uniform_edges, _count_uniform, _library_counts, _maybe_inexact
from ._core import check_edges as _check_edges
from ._result import Result

if TYPE_CHECKING:
    from dask.array.core import Array as _DaskArray
    from dask.delayed import Delayed as _Delayed

    from ._core import RealPartial as _RealPartial

__all__ = ["histogram"]

# Results combined per step of the tree.
_FAN_IN = 8


def _block(x: ArrayLike, edges: ArrayLike, weights: ArrayLike | None = None,
           closed: Literal["right", "left"] = "right",
           uniform: tuple[int, float, float] | None = None) -> Result:
    """A block's result. uniform: (n, lo, hi) when the edges are n equal
    bins from lo to hi, which the core then lays out itself, and the
    result holds the graph's own edges: a block of 10**8 bins holds no
    edges of its own."""
    x = np.asarray(x)
    w = None if weights is None else np.asarray(weights)
    if uniform is not None and x.dtype.kind in "biuf" and _library_counts(w) and \
            not _maybe_inexact(x):
        if w is not None and w.shape != x.shape:
            raise ValueError("weights should have the same shape as a")
        with np.errstate(all="ignore"):
            return _count_uniform(x, uniform + (False,), w, 1, closed,
                                  edges=np.asarray(edges, dtype=np.float64))
    return _histogram(x, bins=np.asarray(edges), weights=w, full=True, closed=closed)


def _combine(*parts: Result) -> Result:
    r = parts[0]
    for p in parts[1:]:
        r = r + p
    return r


def _real_block(x: Any, edges: Any, weights: Any, begin: int, closed: str) -> _RealPartial:
    edges = _check_edges(np.asarray(edges))
    lib, low_closed = _library_edges(edges, closed, False)
    x = np.asarray(x)
    w = np.asarray(weights)
    if w.shape != x.shape:
        raise ValueError("weights should have the same shape as a")
    return _count_real_core(x, lib, w, 1, low_closed, begin)


def _real_combine(*parts: _RealPartial) -> _RealPartial:
    # The inputs stay as they are (a scheduler may hand one to a retry).
    r = copy.deepcopy(parts[0])
    for p in parts[1:]:
        r.merge(copy.deepcopy(p))
    return r


def _counts(r: Result) -> NDArray[Any]:
    return r.counts


def _as_array(a: Any) -> _DaskArray:
    """A dask array for a dask array or a dask dataframe column."""
    import dask.array as da
    if isinstance(a, da.Array):
        return a
    to_array = getattr(a, "to_dask_array", None)
    if to_array is not None:
        return to_array()
    raise TypeError(f"expected a dask array or a dask dataframe column, got {type(a).__name__}")


def _equal_edges(lo: Any, hi: Any, num: Any) -> NDArray[np.float64]:
    """numpy.linspace(lo, hi, num) wherever that gives usable edges; over
    spans past the largest double (where linspace gives NaN) and over spans
    of a few subnormals (where it can step past hi), xelomisc.histogram's
    own edges for the range instead, which never leave [lo, hi]."""
    lo, hi, num = float(lo), float(hi), operator.index(num)
    with np.errstate(all="ignore"):
        return _uniform_edges(num - 1, lo, hi)


def _linspace(lo: Any, hi: Any, num: Any) -> Any:
    """_equal_edges(lo, hi, num), lazily where any argument is a dask
    object: one task, run when the graph runs, never while it is built
    (dask's own pattern for a lazy range)."""
    import dask.array as da
    from dask.base import is_dask_collection, tokenize
    from dask.highlevelgraph import HighLevelGraph
    from dask.delayed import unpack_collections

    (lo_ref, hi_ref, num_ref), deps = unpack_collections([lo, hi, num])
    if not deps:
        return _equal_edges(lo, hi, num)
    name = "xelomisc-linspace-" + tokenize(lo, hi, num)
    dsk = {(name, 0): (_equal_edges, lo_ref, hi_ref, num_ref)}
    graph = HighLevelGraph.from_collections(name, dsk, dependencies=deps)
    chunks = ((np.nan,),) if is_dask_collection(num) else ((num,),)
    return da.Array(graph, name, chunks, dtype=float)


def _check_range(range: Any) -> None:
    """range as dask takes it: a sequence or array of two items."""
    try:
        n = len(range)
    except TypeError:
        raise TypeError(f"range must be a sequence or array of two items (lo, hi), "
                        f"got {range!r}") from None
    if n != 2:
        raise ValueError(f"range must be a sequence or array of two items (lo, hi), "
                         f"got {n} items")
    shape = getattr(range, "shape", None)
    if shape is not None and tuple(shape) != (2,):
        raise ValueError(f"range must be a 1-dimensional array of two items, got shape "
                         f"{tuple(shape)}")


def _check_arguments(a: _DaskArray, bins: Any, range: Any, normed: bool, weights: Any,
                     density: bool | None, full: bool) -> bool:
    """histogram()'s arguments checked as dask.array.histogram checks them;
    whether bins is a bin count (a scalar)."""
    import dask.array as da
    from dask.delayed import Delayed

    scalar_bins: bool
    if isinstance(bins, da.Array):
        scalar_bins = bins.ndim == 0
    elif isinstance(bins, Delayed):
        raise TypeError("bins as a dask.delayed is not supported; pass the "
                        "edges as a sequence, a numpy array or a dask array")
    else:
        scalar_bins = np.ndim(bins) == 0
    if bins is None or (scalar_bins and range is None):
        raise ValueError(
            "xelomisc.dask.histogram requires either bins as an iterable of "
            "edges or both a range and the number of bins")
    if weights is not None and weights.chunks != a.chunks:
        raise ValueError("Input array and weights must have the same chunked structure")
    if normed is not False:
        raise ValueError("The normed= keyword argument has been deprecated. "
                         "Please use density instead.")
    if density and full:
        raise ValueError("density=True and full=True do not combine; use Result.density()")
    if range is not None:
        _check_range(range)
    return scalar_bins


def _layout(a: _DaskArray, bins: Any, range: Any, scalar_bins: bool, density: bool | None
            ) -> tuple[Any, Any, float, tuple[int, float, float] | None]:
    """The edges histogram() returns and those each block counts with (a
    dask array where they are lazy, checked where each block is counted),
    the bin count (nan for a lazy one), and (n, lo, hi) for n equal bins
    known while the graph is built."""
    import dask.array as da
    from dask.base import is_dask_collection

    time = np.dtype(a.dtype).kind in "mM"
    nbins: float  # nan for a lazy bin count
    uniform: tuple[int, float, float] | None = None

    if time:
        # Dates and durations: edges in the values' own dtype, laid out and
        # checked as xelomisc.histogram lays them out.
        if scalar_bins and (isinstance(bins, da.Array) or is_dask_collection(range[0])
                            or is_dask_collection(range[1])):
            raise TypeError("a lazy bin count or range for dates and durations is not "
                            "supported; compute it first")
        if isinstance(bins, da.Array):
            edges_out = edges_in = bins  # checked where each block is counted
        else:
            edges_out = _time.layout(np.zeros(0, a.dtype), bins, range)[0]
            edges_in = edges_out
        nbins = int(edges_out.shape[0]) - 1
    elif scalar_bins:
        if isinstance(bins, da.Array):
            if density:
                raise NotImplementedError(
                    "When `density` is True, `bins` cannot be a scalar Dask object.")
            n = bins
            nbins = np.nan
        else:
            if not hasattr(bins, "__index__"):
                raise TypeError(f"bins must be an integer or edges, got {bins!r}")
            n = operator.index(bins)
            if n < 1:
                raise ValueError(f"a bin count of {n}: there must be at least one bin")
            nbins = n
        lazy = is_dask_collection(range[0]) or is_dask_collection(range[1]) or \
            is_dask_collection(n)
        if not lazy:
            for v in range:
                if not np.isfinite(float(v)):
                    raise ValueError(f"range {tuple(range)!r} is not finite")
            if float(range[0]) > float(range[1]):
                raise ValueError(f"range {tuple(range)!r}: lo must not be above hi")
        edges_out = _linspace(range[0], range[1], n + 1)
        edges_in = edges_out if lazy else _check_edges(edges_out)
        if not lazy:
            uniform = (n, float(range[0]), float(range[1]))
    else:
        if isinstance(bins, (da.Array, np.ndarray)):
            edges_out = bins
        else:
            edges_out = da.asarray(bins)
        if edges_out.ndim != 1:
            raise ValueError(f"bins must be a 1-dimensional array or sequence, "
                             f"got shape {edges_out.shape}")
        if isinstance(bins, da.Array):
            # Lazy edges: checked where each block is counted.
            if np.isnan(bins.shape[0]):
                raise ValueError("bins must have a known length")
            edges_in = bins
        else:
            edges_in = _check_edges(np.asarray(bins))
        nbins = int(edges_out.shape[0]) - 1
        if nbins < 1:
            raise ValueError("a bin count of 0: edges needs at least two values")
    return edges_out, edges_in, nbins, uniform


def _tree(a: _DaskArray, weights: Any, edges_in: Any, closed: str,
          uniform: tuple[int, float, float] | None) -> tuple[_Delayed, bool]:
    """The blocks' results combined in a tree, _FAN_IN at a step: its root,
    a dask.delayed Result, and whether the counts are real-weight sums."""
    import dask

    # Dates with real weights add block results: exact sums of each block,
    # the blocks added in the tree's order.
    time = np.dtype(a.dtype).kind in "mM"
    real = weights is not None and np.dtype(weights.dtype).kind == "f"
    fixed_order = real and not time
    if fixed_order:
        # Positions in the flattened input: blocks of a 1-D array in order.
        if a.ndim != 1:
            a, weights = a.ravel(), weights.ravel()
        starts = np.concatenate([[0], np.cumsum(a.chunks[0])[:-1]]).astype(np.int64)
        block = dask.delayed(_real_block, pure=True)
        parts = [block(x, edges_in, w, int(s), closed)
                 for x, w, s in zip(a.to_delayed(optimize_graph=False).ravel(), weights.to_delayed(optimize_graph=False).ravel(),
                                    starts)]
        combine = dask.delayed(_real_combine, pure=True)
    else:
        block = dask.delayed(_block, pure=True)
        xs = a.to_delayed(optimize_graph=False).ravel()
        if weights is None:
            parts = [block(x, edges_in, None, closed, uniform) for x in xs]
        else:
            ws = weights.to_delayed(optimize_graph=False).ravel()
            parts = [block(x, edges_in, w, closed, uniform) for x, w in zip(xs, ws)]
        combine = dask.delayed(_combine, pure=True)
    if not parts:
        parts = [dask.delayed(_block, pure=True)(np.zeros(0, a.dtype), edges_in, None,
                                                 closed)]
        real = fixed_order = False
    while len(parts) > 1:
        parts = [combine(*parts[i:i + _FAN_IN]) for i in builtins.range(0, len(parts), _FAN_IN)]
    root = parts[0]
    if fixed_order:
        root = dask.delayed(_real_result, pure=True)(root, edges_in, closed)
    return root, real


@overload
def histogram(a: Any, bins: Any = ..., range: Any = ..., normed: bool = ...,
              weights: Any = ..., density: bool | None = ...,
              full: Literal[False] = ..., *,
              closed: Literal["right", "left"] = ...) -> tuple[_DaskArray, Any]:
    ...


@overload
def histogram(a: Any, bins: Any = ..., range: Any = ..., normed: bool = ...,
              weights: Any = ..., density: bool | None = ..., *,
              full: Literal[True], closed: Literal["right", "left"] = ...) -> _Delayed:
    ...


@overload
def histogram(a: Any, bins: Any = ..., range: Any = ..., normed: bool = ...,
              weights: Any = ..., density: bool | None = ..., full: bool = ...,
              *, closed: Literal["right", "left"] = ...
              ) -> tuple[_DaskArray, Any] | _Delayed:
    ...


def histogram(a: Any, bins: Any = None, range: Any = None, normed: bool = False,
              weights: Any = None, density: bool | None = None, full: bool = False,
              *, closed: Literal["right", "left"] = "right"
              ) -> tuple[_DaskArray, Any] | _Delayed:
    """Blocked xelomisc.histogram, with dask.array.histogram's signature.

    a: a dask array (the histogram is over the flattened array) or a dask
    dataframe column. bins: explicit edges (a sequence, numpy or dask
    array), or a bin count with range=(lo, hi): as with dask, an integer
    bins needs range, the edges are numpy.linspace(lo, hi, bins + 1) and
    come back as dask.array.histogram returns them. A range of dask
    scalars (range=[a.min(), a.max()]) stays lazy: nothing is computed
    while the graph is built.

    closed='right' (default): (a, b] bins, a value on an interior edge in
    the bin below it, a value equal to the first edge below. closed='left':
    numpy's and dask's [a, b) bins, the last one closed.

    weights: a dask array chunked like a. Integer weights give int64
    counts; floating-point weights float64 sums with the same bits as
    xelomisc.histogram's, for every chunking.

    Returns (counts, edges); counts is a dask array, or with density=True
    numpy's density. full=True returns instead a dask.delayed whose
    compute() gives a xelomisc.Result.
    """
    import dask
    import dask.array as da

    _closed(closed)
    a = _as_array(a)
    if weights is not None:
        weights = _as_array(weights)
    scalar_bins = _check_arguments(a, bins, range, normed, weights, density, full)
    edges_out, edges_in, nbins, uniform = _layout(a, bins, range, scalar_bins, density)
    root, real = _tree(a, weights, edges_in, closed, uniform)
    if full:
        return root
    counts = da.from_delayed(dask.delayed(_counts, pure=True)(root),
                             shape=(nbins,), dtype=np.float64 if real else np.int64)
    if density:
        db = da.asarray(np.diff(np.asarray(edges_out, dtype=float))
                        if not isinstance(edges_out, da.Array)
                        else da.diff(edges_out).astype(float))
        return counts / db / counts.sum(), edges_out
    return counts, edges_out
