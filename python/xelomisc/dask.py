"""xelomisc.dask: the histogram of a dask array, block by block.

histogram() has the signature of dask.array.histogram. Each block is counted
with the library (xelomisc.histogram with full=True) where it lies, the
results are combined in a tree, and only small results travel between
workers. It runs on any scheduler: threads, processes and distributed.
"""

from __future__ import annotations

import builtins
import operator
from typing import TYPE_CHECKING, Any, Literal, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import histogram as _histogram
from ._core import check_edges as _check_edges
from ._result import Result

if TYPE_CHECKING:
    from dask.array.core import Array as _DaskArray
    from dask.delayed import Delayed as _Delayed

__all__ = ["histogram"]

# Results combined per step of the tree.
_FAN_IN = 8


def _block(x: ArrayLike, edges: ArrayLike, weights: ArrayLike | None = None) -> Result:
    return _histogram(np.asarray(x), bins=np.asarray(edges),
                      weights=None if weights is None else np.asarray(weights),
                      full=True)


def _combine(*parts: Result) -> Result:
    r = parts[0]
    for p in parts[1:]:
        r = r + p
    return r


def _counts(r: Result) -> NDArray[np.int64]:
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


@overload
def histogram(a: Any, bins: Any = ..., range: Any = ..., normed: bool = ...,
              weights: Any = ..., density: bool | None = ...,
              full: Literal[False] = ...) -> tuple[_DaskArray, Any]:
    ...


@overload
def histogram(a: Any, bins: Any = ..., range: Any = ..., normed: bool = ...,
              weights: Any = ..., density: bool | None = ..., *,
              full: Literal[True]) -> _Delayed:
    ...


@overload
def histogram(a: Any, bins: Any = ..., range: Any = ..., normed: bool = ...,
              weights: Any = ..., density: bool | None = ...,
              full: bool = ...) -> tuple[_DaskArray, Any] | _Delayed:
    ...


def histogram(a: Any, bins: Any = None, range: Any = None, normed: bool = False,
              weights: Any = None, density: bool | None = None,
              full: bool = False) -> tuple[_DaskArray, Any] | _Delayed:
    """Blocked xelomisc.histogram, with dask.array.histogram's signature.

    a: a dask array (the histogram is over the flattened array) or a dask
    dataframe column. bins: explicit edges (a sequence, numpy or dask
    array), or a bin count with range=(lo, hi): as with dask, an integer
    bins needs range, the edges are numpy.linspace(lo, hi, bins + 1) and
    come back as dask.array.histogram returns them.

    The bins are (a, b]: a value on an interior edge counts in the bin below
    it, a value equal to the first edge counts below (numpy and dask put
    both in the bin above). weights: a dask array chunked like a, whole
    numbers from 0 to 4294967295.

    Returns (counts, edges); counts is a dask array, int64 once computed,
    or with density=True numpy's density. full=True returns instead a
    dask.delayed whose compute() gives a xelomisc.Result.
    """
    import dask
    import dask.array as da
    from dask.delayed import Delayed

    a = _as_array(a)
    if weights is not None:
        weights = _as_array(weights)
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

    if scalar_bins:
        if isinstance(bins, da.Array):
            bins = bins.compute()
        if isinstance(bins, (bool, np.bool_)) or not hasattr(bins, "__index__"):
            raise TypeError(f"bins must be an integer or edges, got {bins!r}")
        n = operator.index(bins)
        if n < 1:
            raise ValueError(f"a bin count of {n}: there must be at least one bin")
        if len(range) != 2:
            raise ValueError(f"range must be a pair (lo, hi), got {range!r}")
        edges_out = np.linspace(range[0], range[1], n + 1)
        edges_in = _check_edges(edges_out)
        nbins = n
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

    block = dask.delayed(_block, pure=True)
    xs = a.to_delayed().ravel()
    if weights is None:
        parts = [block(x, edges_in) for x in xs]
    else:
        ws = weights.to_delayed().ravel()
        parts = [block(x, edges_in, w) for x, w in zip(xs, ws)]
    combine = dask.delayed(_combine, pure=True)
    while len(parts) > 1:
        parts = [combine(*parts[i:i + _FAN_IN]) for i in builtins.range(0, len(parts), _FAN_IN)]
    root = parts[0]
    if full:
        return root
    counts = da.from_delayed(dask.delayed(_counts, pure=True)(root),
                             shape=(nbins,), dtype=np.int64)
    if density:
        db = da.asarray(np.diff(np.asarray(edges_out, dtype=float))
                        if not isinstance(edges_out, da.Array)
                        else da.diff(edges_out).astype(float))
        return counts / db / counts.sum(), edges_out
    return counts, edges_out



