"""xelomisc: a fast, exact one-dimensional histogram of doubles.

Histogram is the C++ class xelo::misc::histogram as it is: (a, b] bins, NaN
counted below, 32-bit counts that wrap, the library's own min, max and mean.
histogram() follows numpy.histogram: it returns (counts, edges), or with
full=True an exact, picklable, mergeable Result.

Where the results differ from numpy's under the default closed='right'
(closed='left' counts numpy's [a, b) bins exactly):

* bins are (a, b], so a value on an interior edge counts in the bin below:
  with edges [0, 1, 2], the value 1 counts in bin 0 (numpy: bin 1);
* with an explicit range or edges, a value equal to the first edge counts as
  below: with edges [0, 1, 2], the value 0 is not in any bin (numpy: bin 0).

Floating-point weights give float64 sums in one order fixed by input
position; integer weights exact int64 counts. datetime64 and timedelta64
values count as numpy counts them.

xelomisc.dask.histogram counts dask arrays block by block.
"""

from __future__ import annotations

import operator
import warnings
from typing import TYPE_CHECKING, Any, Literal, SupportsIndex, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

from ._core import Histogram, count as _count, finite_range as _finite_range
from ._core import count_int as _count_int_core, count_real as _count_real_core
from ._core import check_edges as _check_edges, library_version as _library_version
from ._core import library_edges as _library_edges_core, neg_inf_bin as _neg_inf_bin
from ._core import uniform_edges as _uniform_edges_core
from ._result import Result

__all__ = ["Histogram", "Result", "histogram", "histogram_bin_edges", "dask"]
__version__ = _library_version()

if TYPE_CHECKING:
    from collections.abc import Sequence as _Sequence
    from types import ModuleType as _ModuleType

    from . import dask as dask
    from ._core import RealPartial as _RealPartial

_range = range
# numpy's own, held from import time: the peer test suites point
# numpy.histogram_bin_edges at this package.
_numpy_bin_edges = np.histogram_bin_edges


def __getattr__(name: str) -> _ModuleType:
    # xelomisc.dask is imported on first use, so that "import xelomisc" does
    # not pull in dask.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def _uniform_edges(n: int, lo: float, hi: float) -> NDArray[np.float64]:
    """n + 1 edges from lo to hi: edge i is i * step + lo (two roundings),
    the last one hi itself; numpy's linspace for a span of a few subnormals
    (whose step rounds to zero), the same sum at half scale for a span past
    the largest double; never past hi, never descending. Made in the core,
    by the one unit of numpy's rules that the web module uses too, in one
    array of n + 1 doubles however large n is."""
    return _uniform_edges_core(n, lo, hi)


def _range_pair(range: Any) -> tuple[Any, Any]:
    """range as numpy unpacks it: TypeError for what is not a sequence,
    ValueError for a sequence of another length."""
    try:
        items = tuple(range)
    except TypeError:
        raise TypeError(f"range must be a pair of numbers (lo, hi), got {range!r}") from None
    if len(items) != 2:
        raise ValueError(f"range must be a pair of numbers (lo, hi), got {len(items)} "
                         f"items: {range!r}")
    return items[0], items[1]


def _check_range(range: Any) -> tuple[float, float]:
    pair = _range_pair(range)
    try:
        lo, hi = (float(v) for v in pair)
    except (TypeError, ValueError):
        raise TypeError(f"range must be a pair of numbers (lo, hi), got {range!r}") from None
    if not (np.isfinite(lo) and np.isfinite(hi)):
        raise ValueError(f"range ({lo!r}, {hi!r}) is not finite")
    if lo > hi:
        raise ValueError(f"range ({lo!r}, {hi!r}): lo must not be above hi "
                         "(max must be larger than min in range parameter)")
    if lo == hi:
        # numpy's rule for an empty span.
        lo, hi = lo - 0.5, hi + 0.5
    return lo, hi


def _bin_count(bins: Any) -> int:
    # A bool is an integer to numpy too: bins=True is one bin.
    if not hasattr(bins, "__index__"):
        raise TypeError(f"bins must be an integer, a rule name or edges, got {bins!r}")
    n = operator.index(bins)
    if n < 1:
        raise ValueError(f"a bin count of {n}: there must be at least one bin")
    return n


# A layout: explicit edges (edges, first_closed), or n equal bins from lo
# to hi (n, lo, hi, first_closed), whose edges are made only where they are
# needed: the core lays a bin count out itself, so that a layout of 10**8
# bins is not held twice while it counts.
_Layout = tuple[Any, ...]


def _layout_of(a: NDArray[Any], bins: Any, range: Any, weights: Any,
               threads: int = 1) -> _Layout:
    """The layout for numpy's bins and range arguments."""
    if isinstance(bins, str):
        if range is not None:
            lo, hi = _check_range(range)
        finite = a.ravel()
        # Copied only where some values are left out (numpy's estimators
        # take as much memory again).
        if range is not None:
            keep = np.isfinite(finite) & (finite >= lo) & (finite <= hi)
            finite = finite[keep]
        elif not np.isfinite(finite).all():
            finite = finite[np.isfinite(finite)]
        edges = _numpy_bin_edges(
            finite, bins, range=None if range is None else (lo, hi),
            weights=None if weights is None else np.broadcast_to(1.0, finite.shape))
        return (_check_edges(edges), range is None)
    if np.ndim(bins) == 0:
        n = _bin_count(bins)
        if range is not None:
            lo, hi = _check_range(range)
            return (n, lo, hi, False)
        r = _finite_range(a, threads)
        if r is None:
            lo, hi = 0.0, 1.0
        else:
            lo, hi = r
            if lo == hi:
                lo, hi = lo - 0.5, hi + 0.5
        return (n, lo, hi, True)
    return (_check_edges(bins), False)


def _edges_of(layout: _Layout) -> tuple[NDArray[np.float64], bool]:
    """(edges, first_closed) of a layout."""
    if len(layout) == 2:
        return layout[0], layout[1]
    n, lo, hi, first_closed = layout
    return _uniform_edges(n, lo, hi), first_closed


def _layout(a: NDArray[Any], bins: Any, range: Any, weights: Any,
            threads: int = 1) -> tuple[NDArray[np.float64], bool]:
    """(edges, first_closed) for numpy's bins and range arguments."""
    return _edges_of(_layout_of(a, bins, range, weights, threads))


def _refuse(a: NDArray[Any], what: str) -> None:
    """TypeError for an array that holds no real numbers; the core names
    the reason."""
    try:
        _finite_range(a)
    except TypeError as e:
        text = str(e)
        if text.startswith("x has"):
            text = what + text[1:]
        raise TypeError(text) from None


def _real(x: ArrayLike) -> NDArray[Any]:
    a = np.asarray(x)
    if a.dtype.kind not in "biufmM":
        _refuse(a, "x")
    return a


_DBL_MAX = np.finfo(np.float64).max
_U32 = 4294967295


def _closed(closed: str) -> str:
    if closed not in ("right", "left"):
        raise ValueError(f"closed must be 'right' or 'left', got {closed!r}")
    return closed


def _library_edges(edges: NDArray[np.float64], closed: str,
                   first_closed: bool) -> tuple[NDArray[np.float64], bool]:
    """The edges the library counts with, for the user's edges under a rule.

    closed='left' wants [a, b) bins with the last one [a, b]. For doubles
    and a finite edge a, x >= a holds exactly when x > prev(a), where
    prev(a) = nextafter(a, -inf) is the largest double below a: no double
    lies strictly between prev(a) and a, so x > prev(a) means x >= a. The
    same holds for a = +inf (prev is DBL_MAX, and x >= inf only for x =
    inf) and for a = +-0 (prev is -denorm_min, and both zeros are >= 0).
    Every edge but the last is therefore moved to prev(edge), and the
    library's (p, q] bins are then exactly numpy's [a, b); the last edge
    stays, so the last bin is closed above. The one edge this cannot
    express is a first edge of -inf, where prev(-inf) is -inf and numpy
    counts -inf in bin 0: that case is the low_closed flag.

    closed='right' with first_closed (bins=n or a rule name, no range)
    moves only the first edge, so the smallest value lands in bin 0.

    The core moves them (a copy), by the one unit of numpy's rules that the
    web module and the tool use too.
    """
    if closed == "right" and not first_closed:
        return edges, False
    lib, low_closed = _library_edges_core(edges, closed == "left", first_closed)
    return lib, bool(low_closed)


def _weights_of(weights: ArrayLike | None, a: NDArray[Any]) -> NDArray[Any] | None:
    """The weights as an array shaped like a (numpy's rule), or None."""
    if weights is None:
        return None
    w = np.asarray(weights)
    if w.dtype.kind not in "biuf":
        _refuse(w, "weights")
    if w.shape != a.shape:
        raise ValueError(f"weights should have the same shape as a: a has shape "
                         f"{a.shape}, weights {w.shape}")
    return w


def _is_time(a: NDArray[Any]) -> bool:
    return a.dtype.kind in "mM"


def _check_result_int(v: int) -> int:
    if not -(2**63) <= v <= 2**63 - 1:
        raise OverflowError("a count would pass 2**63 - 1, the largest int64")
    return v


def _move_neg_inf(a: NDArray[Any], w: NDArray[Any] | None, counts: NDArray[np.int64],
                  below: int, edges: NDArray[np.float64]) -> tuple[NDArray[np.int64], int]:
    """Under closed='left' with a first edge of -inf: numpy counts -inf in
    bin 0 (in the last bin whose lower edge is -inf, when -inf is repeated),
    where the library counted it below."""
    hit = a.ravel() == -np.inf
    k = int(np.count_nonzero(hit)) if w is None else int(w.ravel()[hit].sum())
    if k:
        counts = counts.copy()
        counts[_neg_inf_bin(edges)] += k
        below -= k
    return counts, below


def _neg_inf_run(slots: NDArray[Any], edges: NDArray[Any], closed: str) -> NDArray[Any]:
    """The kernels count -inf in bin 0 (slot 1) under closed='left' with a
    first edge of -inf. When -inf is repeated, numpy's bins before the last
    one starting at -inf are [-inf, -inf), empty, and -inf belongs to that
    last one: the kernels' bin 0 then holds exactly the weight of -inf."""
    if closed == "left":
        b = _neg_inf_bin(edges)
        if b >= 1:
            slots = slots.copy()
            slots[b + 1] += slots[1]
            slots[1] = 0
    return slots


def _infinite_only(a: NDArray[Any], w: NDArray[Any] | None, mn: float,
                   mx: float | None) -> tuple[float, float | None]:
    """The library starts min at DBL_MAX and max at -DBL_MAX, so numbers that
    are all +inf leave min at DBL_MAX (all -inf: max at -DBL_MAX). Only then
    is the input read again, to tell that from a real DBL_MAX."""
    flat = a.ravel()
    used = None if w is None else (w.ravel() != 0)
    if mn == _DBL_MAX and mx == np.inf:
        below_inf = flat < np.inf
        if not np.any(below_inf if used is None else below_inf & used):
            mn = np.inf
    if mx == -_DBL_MAX and mn == -np.inf:
        above = flat > -np.inf
        if not np.any(above if used is None else above & used):
            mx = -np.inf
    return mn, mx


def _real_result(part: _RealPartial, edges: ArrayLike, closed: str) -> Result:
    """The Result of real-weight sums over the whole input (the one partial
    of xelomisc.histogram, or the root of xelomisc.dask's tree)."""
    e = np.asarray(edges, dtype=np.float64)
    slots, any_, mn, mx, s = part.finish()
    slots = _neg_inf_run(slots, e, closed)
    # Slots: 0 below, 1 .. m-1 the bins, m above, m + 1 NaN.
    m = e.size
    numbers = float(slots[:m + 1].sum())
    nan = float(slots[m + 1])
    mean = None
    if any_:
        with np.errstate(all="ignore"):
            mean = float(np.float64(s) / np.float64(numbers))
    return Result(slots[1:m].copy(), e, float(slots[0]), float(slots[m]),
                  nan, numbers + nan, mn if any_ else None, mx if any_ else None,
                  s, mean, closed)


def _count_real(a: NDArray[Any], edges: NDArray[np.float64], lib: NDArray[np.float64],
                low_closed: bool, w: NDArray[Any], threads: int, closed: str) -> Result:
    return _real_result(_count_real_core(a, lib, w, threads, low_closed, 0), edges, closed)


def _count_int(a: NDArray[Any], edges: NDArray[np.float64], lib: NDArray[np.float64],
               low_closed: bool, w: NDArray[Any], threads: int, closed: str) -> Result:
    if w.dtype.kind == "u" and w.size and int(w.max()) > 2**63 - 1:
        raise OverflowError("a weight passes 2**63 - 1, the largest int64")
    slots, any_, mn, mx, s = _count_int_core(a, lib, w, threads, low_closed)
    slots = _neg_inf_run(slots, edges, closed)
    m = edges.size
    numbers = _check_result_int(sum(int(v) for v in slots[:m + 1]))
    nan = int(slots[m + 1])
    total = _check_result_int(numbers + nan)
    mean = None
    if any_:
        mean = s / numbers if numbers != 0 else s
    return Result(slots[1:m].copy(), edges, int(slots[0]), int(slots[m]), nan,
                  total, mn if any_ else None, mx if any_ else None, s, mean, closed)


def _count_library(a: NDArray[Any], edges: NDArray[np.float64], lib: NDArray[np.float64],
                   low_closed: bool, w: NDArray[Any] | None, threads: int,
                   closed: str) -> Result:
    counts, below, above, nan, numbers, mn, mx, s, mean = _count(a, lib, w, threads)
    if low_closed:
        counts, below = _move_neg_inf(a, w, counts, below, edges)
    if mn is not None:
        mn, mx = _infinite_only(a, w, mn, mx)
    return Result(counts, edges, below, above, nan, _check_result_int(numbers + nan),
                  mn, mx, s, mean, closed)


def _library_counts(w: NDArray[Any] | None) -> bool:
    """Whether the weights count in the library's own integers: none, or
    whole numbers from 0 to 4294967295."""
    return w is None or (w.dtype.kind in "biu" and
                         (w.size == 0 or (int(w.min()) >= 0 and int(w.max()) <= _U32)))


def _maybe_inexact(x: NDArray[Any]) -> bool:
    """Values that float64 may round (the exact path looks at them)."""
    return (x.dtype.kind in "iu" and x.dtype.itemsize == 8) or \
        (_LONG and x.dtype == np.longdouble)


def _count_uniform(a: NDArray[Any], layout: _Layout, w: NDArray[Any] | None,
                   threads: int, closed: str,
                   edges: NDArray[np.float64] | None = None) -> Result:
    """_count_library on n equal bins: the core lays them out, and the
    edges are made again for the result once the library is done (or are
    the given ones, the same edges made before)."""
    n, lo, hi, first_closed = layout
    counts, below, above, nan, numbers, mn, mx, s, mean = _count(
        a, (n, lo, hi, closed == "left", first_closed and closed == "right"), w, threads)
    if mn is not None:
        mn, mx = _infinite_only(a, w, mn, mx)
    return Result(counts, _uniform_edges(n, lo, hi) if edges is None else edges, below, above,
                  nan, _check_result_int(numbers + nan), mn, mx, s, mean, closed)


def _count_any(a: NDArray[Any], edges: NDArray[np.float64], first_closed: bool,
               w: NDArray[Any] | None, threads: int, closed: str) -> Result:
    lib, low_closed = _library_edges(edges, closed, first_closed)
    if w is not None and w.dtype.kind == "f":
        return _count_real(a, edges, lib, low_closed, w, threads, closed)
    if w is not None and w.size and not (int(w.min()) >= 0 and int(w.max()) <= _U32):
        return _count_int(a, edges, lib, low_closed, w, threads, closed)
    return _count_library(a, edges, lib, low_closed, w, threads, closed)


# --- integers past 2**53 and long doubles ------------------------------------
#
# float64 holds every integer up to 2**53 and every long double that is a
# double. Past that, a value and an edge that differ can round to the same
# double, and numpy compares them as they are: integer values against
# integer edges exactly, integer values against a range's bounds exactly
# (its in-range values then go to float64 edges). There the slot of every
# value is found exactly (_exact_slots), and the counts are made from those
# slots by the usual kernels, which see each value as its slot number
# (_slot_counts): the same sums in the same order as on the float path. The
# statistics (min, max, mean) stay those of the values as float64.

_EXACT = 2**53
_LONG = np.finfo(np.longdouble).nmant > np.finfo(np.float64).nmant


def _ints_fit(v: NDArray[Any]) -> bool:
    return v.size == 0 or (-_EXACT <= int(v.min()) and int(v.max()) <= _EXACT)


def _doubles_hold(v: NDArray[Any]) -> bool:
    """Whether every long double of v is a double (NaN and infinities are)."""
    with np.errstate(all="ignore"):
        d = v.astype(np.float64)
    return bool(np.all((d == v) | np.isnan(v)))


def _exact_type(*arrays: NDArray[Any]) -> Any:
    """The integer dtype that holds every value of the arrays exactly."""
    lo = min((int(a.min()) for a in arrays if a.size), default=0)
    hi = max((int(a.max()) for a in arrays if a.size), default=0)
    if -(2**63) <= lo and hi <= 2**63 - 1:
        return np.int64
    if lo >= 0 and hi <= 2**64 - 1:
        return np.uint64
    return object


def _integer(v: Any) -> int | None:
    """v as an int when it is an integer (numpy compares those exactly with
    integer values; a float bound it compares as a float), else None."""
    if isinstance(v, (int, np.integer)) and not isinstance(v, (bool, np.bool_)):
        return int(v)
    return None


def _edge_slots(v: NDArray[Any], e: NDArray[Any], closed: str) -> NDArray[np.intp]:
    """Exact slots against explicit edges: (a, b] under 'right', numpy's
    [a, b) with the last bin closed under 'left'."""
    m = e.size
    if closed == "left":
        j = np.searchsorted(e, v, side="right")
        j[v == e[-1]] = m - 1
    else:
        j = np.searchsorted(e, v, side="left")
    return j


def _exact_slots(x: NDArray[Any], bins: Any, range: Any, edges: NDArray[np.float64],
                 closed: str) -> NDArray[np.intp] | None:
    """The exact slot of every value (0 below, 1 .. m-1 the bins, m above,
    m + 1 NaN) where float64 would round a value or an edge; None where
    the float path is exact already."""
    m = edges.size
    v = x.ravel()
    if x.dtype.kind in "iu" and x.dtype.itemsize == 8:
        explicit = not isinstance(bins, str) and np.ndim(bins) == 1
        if explicit:
            e = np.asarray(bins)
            if e.dtype.kind not in "iu" or (_ints_fit(v) and _ints_fit(e)):
                return None
            t = _exact_type(v, e)
            return _edge_slots(v.astype(t), e.astype(t), closed)
        if range is None or np.ndim(bins) != 0 or isinstance(bins, str):
            return None
        pair = _range_pair(range)
        lo, hi = (_integer(b) for b in pair)
        ints = [b for b in (lo, hi) if b is not None]
        if not ints or float(pair[0]) == float(pair[1]):
            return None
        if _ints_fit(v) and all(-_EXACT <= b <= _EXACT for b in ints):
            return None
        t = _exact_type(v, np.array(ints, dtype=object))
        vi = v.astype(t)
        with np.errstate(all="ignore"):
            vf = v.astype(np.float64)
        # In range, the values count against the float64 edges, as numpy
        # counts them; the ends of the range are settled as numpy settles
        # them: exactly for an integer bound, in float64 for a float one.
        j = np.searchsorted(edges, vf, side="right" if closed == "left" else "left")
        np.clip(j, 1, m - 1, out=j)
        at_lo = vi if lo is not None else vf
        lo_v = np.array(lo).astype(t)[()] if lo is not None and t is not object else \
            (lo if lo is not None else float(pair[0]))
        hi_v = np.array(hi).astype(t)[()] if hi is not None and t is not object else \
            (hi if hi is not None else float(pair[1]))
        at_hi = vi if hi is not None else vf
        j[(at_lo < lo_v) if closed == "left" else (at_lo <= lo_v)] = 0
        j[at_hi > hi_v] = m
        return j
    if not (_LONG and x.dtype == np.longdouble):
        return None
    explicit = not isinstance(bins, str) and np.ndim(bins) == 1
    e = np.asarray(bins) if explicit else edges
    if _doubles_hold(v) and (e.dtype != np.longdouble or _doubles_hold(e)):
        return None
    if not explicit:
        raise ValueError(
            "long double values that float64 cannot hold (they would round to the "
            "nearest double, and may cross an edge): give explicit edges, which are "
            "compared in long double, or convert the values to float64 first")
    e = e.astype(np.longdouble)
    j = _edge_slots(v, e, closed)
    j[np.isnan(v)] = m + 1
    return j


def _slot_counts(j: NDArray[np.intp], r: Result, w: NDArray[Any] | None,
                 threads: int) -> Result:
    """r with its counts, below and above made from the exact slots j. The
    kernels count j itself against the edges 0.5, 1.5, ..., m - 0.5, which
    puts each value in its slot j (and a NaN in the NaN slot)."""
    m = r.edges.size
    slot_x = j.astype(np.float64)
    slot_x[j == m + 1] = np.nan
    slot_edges = np.arange(m, dtype=np.float64) + 0.5
    if w is None:
        slots: NDArray[Any] = np.bincount(j, minlength=m + 2).astype(np.int64)
    elif w.dtype.kind == "f":
        slots = _count_real_core(slot_x, slot_edges, w, threads, False, 0).finish()[0]
    else:
        slots = _count_int_core(slot_x, slot_edges, w.astype(np.int64), threads, False)[0]
    real = slots.dtype.kind == "f"
    conv = float if real else int
    return Result(slots[1:m].copy(), r.edges, conv(slots[0]), conv(slots[m]), r.nan,
                  r.total, r.min, r.max, r.sum, r.mean, r.closed)


def histogram_bin_edges(a: ArrayLike, bins: SupportsIndex | str | ArrayLike = 10,
                        range: _Sequence[Any] | None = None,
                        weights: ArrayLike | None = None, *,
                        closed: Literal["right", "left"] = "right") -> NDArray[Any]:
    """The edges xelomisc.histogram uses for the same arguments.

    For rule names they are numpy's own (over the finite values); for
    bins=n they are this package's documented edges (numpy's for float
    input); for dates and durations, edges in the values' own dtype.
    """
    _closed(closed)
    x = _real(a)
    with np.errstate(all="ignore"):
        if _is_time(x):
            return _time.layout(x, bins, range)[0]
        return _layout(x, bins, range, weights)[0].copy()


# counts: int64, or float64 for floating-point weights and density=True;
# edges: float64, or the values' own dtype for dates and durations.
_Counts = NDArray[Any]
_Edges = NDArray[Any]


@overload
def histogram(a: ArrayLike, bins: SupportsIndex | str | ArrayLike = ...,
              range: _Sequence[Any] | None = ..., weights: ArrayLike | None = ...,
              *, closed: Literal["right", "left"] = ..., density: bool = ...,
              full: Literal[False] = ..., threads: SupportsIndex | None = ...
              ) -> tuple[_Counts, _Edges]:
    ...


@overload
def histogram(a: ArrayLike, bins: SupportsIndex | str | ArrayLike = ...,
              range: _Sequence[Any] | None = ..., weights: ArrayLike | None = ...,
              *, closed: Literal["right", "left"] = ..., density: bool = ...,
              full: Literal[True], threads: SupportsIndex | None = ...) -> Result:
    ...


@overload
def histogram(a: ArrayLike, bins: SupportsIndex | str | ArrayLike = ...,
              range: _Sequence[Any] | None = ..., weights: ArrayLike | None = ...,
              *, closed: Literal["right", "left"] = ..., density: bool = ...,
              full: bool = ..., threads: SupportsIndex | None = ...
              ) -> tuple[_Counts, _Edges] | Result:
    ...


def histogram(a: ArrayLike, bins: SupportsIndex | str | ArrayLike = 10,
              range: _Sequence[Any] | None = None, weights: ArrayLike | None = None,
              *, closed: Literal["right", "left"] = "right", density: bool = False,
              full: bool = False, threads: SupportsIndex | None = None
              ) -> tuple[_Counts, _Edges] | Result:
    """Count a (any shape, flattened; any real dtype; datetime64 and
    timedelta64 too) as numpy.histogram does.

    closed='right' (the default): this library's (a, b] bins. closed='left':
    numpy's [a, b) bins, the last one [a, b], counted exactly (the edges
    move to the next double below; see docs/python.md).

    bins: a bin count, explicit edges (at least two, none NaN, never
    decreasing), or one of numpy's rule names ('auto', 'fd', 'sturges', ...,
    through numpy.histogram_bin_edges on the finite values).

    * bins=n without range: every finite value lands in a bin. edges[0] is
      the smallest finite value, the last edge the largest, the inner edges
      i * step + lo; the first bin is closed, as numpy's is. A single
      distinct value v gives v - 0.5 to v + 0.5; +-inf never stretches the
      range and counts below or above. The rule names close the first bin
      the same way.
    * range=(lo, hi) or explicit edges: under closed='right' the bins are
      (a, b], so a value equal to the first edge counts as below, and a
      value on an interior edge in the bin below it (numpy puts both in the
      bin above; closed='left' does as numpy does).

    weights: in a's shape. Integer or bool weights give exact int64 counts
    (negative weights included; OverflowError past 2**63 - 1); a weight of
    0 leaves its value out. Floating-point weights give float64 sums, as
    numpy does, in one order fixed by input position (the same bits for
    every threads=N and every dask chunking). density=True gives numpy's
    density.

    Returns (counts, edges), or with full=True a Result: counts, edges,
    below, above, nan, total, min, max, mean, closed. NaN (and NaT) has a
    count of its own and never reaches below, a bin, min, max or mean;
    total is the weight of every value, NaN included.

    threads=N counts N slices of a on N threads and adds the results:
    counts, min and max are exact, the mean exact to rounding.
    """
    _closed(closed)
    x = _real(a)
    if threads is None:
        threads = 1
    threads = operator.index(threads)
    if threads < 1:
        raise ValueError(f"threads must be at least 1, got {threads}")
    if density and full:
        raise ValueError("density=True and full=True do not combine; use Result.density()")
    w = _weights_of(weights, x)
    if closed == "left" and x.dtype == np.bool_:
        # numpy's notice, under numpy's rule: bools count as 0 and 1.
        warnings.warn(f"Converting input from {x.dtype} to {np.uint8} for compatibility.",
                      RuntimeWarning, stacklevel=2)
    with np.errstate(all="ignore"):
        if _is_time(x):
            r = _time.count(x, bins, range, w, closed)
        else:
            layout = _layout_of(x, bins, range, weights, threads)
            if w is not None and w.dtype.kind == "u" and w.size and \
                    int(w.max()) > 2**63 - 1:
                raise OverflowError("a weight passes 2**63 - 1, the largest int64")
            if len(layout) == 4 and _library_counts(w) and not _maybe_inexact(x):
                r = _count_uniform(x, layout, w, threads, closed)
            else:
                edges, first_closed = _edges_of(layout)
                exact = _exact_slots(x, bins, range, edges, closed)
                r = _count_any(x, edges, first_closed, w, threads, closed)
                if exact is not None:
                    r = _slot_counts(exact, r, w, threads)
    if full:
        return r
    if density:
        return r.density(), r.edges
    return r.counts, r.edges


from . import _time  # noqa: E402  (it uses the helpers above)
