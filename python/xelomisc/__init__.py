"""xelomisc: a fast, exact one-dimensional histogram of doubles.

Histogram is the C++ class xelo::misc::histogram as it is: (a, b] bins, NaN
counted below, 32-bit counts that wrap, the library's own min, max and mean.
histogram() follows numpy.histogram: it returns (counts, edges), or with
full=True an exact, picklable, mergeable Result with int64 counts.

Where the results differ from numpy's:

* bins are (a, b], so a value on an interior edge counts in the bin below:
  with edges [0, 1, 2], the value 1 counts in bin 0 (numpy: bin 1);
* with an explicit range or edges, a value equal to the first edge counts as
  below: with edges [0, 1, 2], the value 0 is not in any bin (numpy: bin 0).

xelomisc.dask.histogram counts dask arrays block by block.
"""

from __future__ import annotations

import operator
from typing import TYPE_CHECKING, Any, Literal, SupportsIndex, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from ._core import Histogram, count as _count, finite_range as _finite_range
from ._core import check_edges as _check_edges, library_version as _library_version
from ._result import Result

__all__ = ["Histogram", "Result", "histogram", "dask"]
__version__ = _library_version()

if TYPE_CHECKING:
    from collections.abc import Sequence as _Sequence
    from types import ModuleType as _ModuleType

    from . import dask as dask

_range = range


def __getattr__(name: str) -> _ModuleType:
    # xelomisc.dask is imported on first use, so that "import xelomisc" does
    # not pull in dask.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _uniform_edges(n: int, lo: float, hi: float) -> NDArray[np.float64]:
    """n + 1 edges from lo to hi: edge i is i * step + lo (two roundings),
    the last one hi itself."""
    step = (hi - lo) / n
    i = np.arange(n + 1, dtype=np.float64)
    if np.isfinite(step):
        edges = i * step + lo
    else:
        # The span passes the largest double: the same sum at half scale.
        edges = 2.0 * (i * (hi / n / 2.0 - lo / n / 2.0) + lo / 2.0)
    edges[0] = lo
    edges[-1] = hi
    # Never past hi, never descending, whatever the rounding did.
    np.minimum(edges, hi, out=edges)
    np.maximum.accumulate(edges, out=edges)
    return edges


def _check_range(range: Any) -> tuple[float, float]:
    try:
        lo, hi = (float(v) for v in range)
    except (TypeError, ValueError):
        raise TypeError(f"range must be a pair of numbers (lo, hi), got {range!r}") from None
    if not (np.isfinite(lo) and np.isfinite(hi)):
        raise ValueError(f"range ({lo!r}, {hi!r}) is not finite")
    if lo > hi:
        raise ValueError(f"range ({lo!r}, {hi!r}): lo must not be above hi")
    if lo == hi:
        # numpy's rule for an empty span.
        lo, hi = lo - 0.5, hi + 0.5
    return lo, hi


def _bin_count(bins: Any) -> int:
    if isinstance(bins, (bool, np.bool_)) or not hasattr(bins, "__index__"):
        raise TypeError(f"bins must be an integer, a rule name or edges, got {bins!r}")
    n = operator.index(bins)
    if n < 1:
        raise ValueError(f"a bin count of {n}: there must be at least one bin")
    return n


def _layout(a: NDArray[Any], bins: Any, range: Any,
            weights: Any) -> tuple[NDArray[np.float64], bool]:
    """(edges, first_closed) for numpy's bins and range arguments."""
    if isinstance(bins, str):
        if range is not None:
            lo, hi = _check_range(range)
        finite = a.ravel()
        finite = finite[np.isfinite(finite)]
        if range is not None:
            finite = finite[(finite >= lo) & (finite <= hi)]
        edges = np.histogram_bin_edges(
            finite, bins, range=None if range is None else (lo, hi),
            weights=None if weights is None else np.ones(finite.size))
        return _check_edges(edges), range is None
    if np.ndim(bins) == 0:
        n = _bin_count(bins)
        if range is not None:
            lo, hi = _check_range(range)
            return _uniform_edges(n, lo, hi), False
        r = _finite_range(a)
        if r is None:
            lo, hi = 0.0, 1.0
        else:
            lo, hi = r
            if lo == hi:
                lo, hi = lo - 0.5, hi + 0.5
        return _uniform_edges(n, lo, hi), True
    return _check_edges(bins), False


def _real(x: ArrayLike) -> NDArray[Any]:
    a = np.asarray(x)
    if a.dtype.kind not in "biuf":
        # The core names the reason.
        _finite_range(a)
    return a


# counts: int64, or float64 with density=True.
_Counts = NDArray[Any]


@overload
def histogram(x: ArrayLike, bins: SupportsIndex | str | ArrayLike = ...,
              range: _Sequence[float] | None = ..., weights: ArrayLike | None = ...,
              density: bool = ..., full: Literal[False] = ...,
              threads: SupportsIndex | None = ...) -> tuple[_Counts, NDArray[np.float64]]:
    ...


@overload
def histogram(x: ArrayLike, bins: SupportsIndex | str | ArrayLike = ...,
              range: _Sequence[float] | None = ..., weights: ArrayLike | None = ...,
              density: bool = ..., *, full: Literal[True],
              threads: SupportsIndex | None = ...) -> Result:
    ...


@overload
def histogram(x: ArrayLike, bins: SupportsIndex | str | ArrayLike = ...,
              range: _Sequence[float] | None = ..., weights: ArrayLike | None = ...,
              density: bool = ..., full: bool = ...,
              threads: SupportsIndex | None = ...
              ) -> tuple[_Counts, NDArray[np.float64]] | Result:
    ...


def histogram(x: ArrayLike, bins: SupportsIndex | str | ArrayLike = 10,
              range: _Sequence[float] | None = None, weights: ArrayLike | None = None,
              density: bool = False, full: bool = False,
              threads: SupportsIndex | None = None
              ) -> tuple[_Counts, NDArray[np.float64]] | Result:
    """Count x (any shape, flattened; any real dtype) as numpy.histogram does,
    with this library's (a, b] bins.

    bins: a bin count, explicit edges (at least two, none NaN, never
    decreasing), or one of numpy's rule names ('auto', 'fd', 'sturges', ...,
    through numpy.histogram_bin_edges on the finite values).

    * bins=n without range: every finite value lands in a bin. edges[0] is
      the smallest finite value, the last edge the largest, the inner edges
      i * step + lo; the first bin is closed, as numpy's is. A single
      distinct value v gives v - 0.5 to v + 0.5; +-inf never stretches the
      range and counts below or above. The rule names close the first bin
      the same way.
    * range=(lo, hi) or explicit edges: the bins are (a, b], so a value
      equal to the first edge counts as below, and a value on an interior
      edge in the bin below it (numpy puts both in the bin above). For
      edges [0, 1, 2]: 0 counts below (numpy: bin 0), 1 in bin 0 (numpy:
      bin 1).

    weights: one whole number from 0 to 4294967295 per value; a weight of 0
    leaves its value out. density=True gives numpy's density (counts over
    the in-bin total and the bin widths).

    Returns (counts, edges) with int64 counts that never wrap, or with
    full=True a Result: counts, edges, below, above, nan, total, min, max,
    mean. NaN has a count of its own and never reaches below, a bin, min,
    max or mean; total is the weight of every value, NaN included.

    threads=N counts N slices of x on N threads, each into its own library
    histogram, and adds the results: counts, min and max are exact, the
    mean exact to rounding.
    """
    a = _real(x)
    if threads is None:
        threads = 1
    threads = operator.index(threads)
    if threads < 1:
        raise ValueError(f"threads must be at least 1, got {threads}")
    if density and full:
        raise ValueError("density=True and full=True do not combine; use Result.density()")
    edges, first_closed = _layout(a, bins, range, weights)
    library_edges = edges
    if first_closed:
        # The library's first bin is open: its first edge goes one double
        # below, so the smallest value lands in bin 0.
        library_edges = edges.copy()
        library_edges[0] = np.nextafter(edges[0], -np.inf)
    counts, below, above, nan, numbers, mn, mx, s, mean = _count(
        a, library_edges, weights, threads)
    r = Result(counts, edges, below, above, nan, numbers + nan, mn, mx, s, mean)
    if full:
        return r
    if density:
        return r.density(), edges
    return counts, edges
