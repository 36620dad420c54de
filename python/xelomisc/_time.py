"""Dates and durations: datetime64 and timedelta64 values counted as numpy
counts them, on edges of the same kind.

The values and edges are compared as the whole numbers of their finer unit,
exactly (never through float64, which cannot hold nanosecond dates). NaT
counts with NaN. bins=n lays n bins in the values' own unit from the
smallest to the largest value, both counted: edge k is lo + round(k (hi -
lo) / n) in whole units (halves rounded up), the last edge hi itself. A
single distinct value v gives the edges v .. v + n units. Rule names
('auto', ...) are refused for dates, as numpy refuses them.
"""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import NDArray

from ._result import Result

_NAT = np.iinfo(np.int64).min


def _ints(a: Any) -> NDArray[np.int64]:
    return np.ascontiguousarray(a).view(np.int64)


def _uniform(n: int, lo: int, hi: int) -> NDArray[np.int64]:
    if lo == hi:
        hi = lo + n
    span = hi - lo
    return np.array([lo + (k * span + n // 2) // n for k in range(n)] + [hi],
                    dtype=np.int64)


def _as_kind(v: Any, dtype: np.dtype[Any], what: str) -> NDArray[Any]:
    a = np.asarray(v)
    if a.dtype.kind != dtype.kind:
        kind = "datetime64" if dtype.kind == "M" else "timedelta64"
        raise TypeError(f"{what} for {kind} values must be {kind} too, got {a.dtype}")
    return a


def layout(x: NDArray[Any], bins: Any, range: Any) -> tuple[NDArray[Any], bool]:
    """(edges in their own dtype, first_closed)."""
    from . import _bin_count, _range_pair
    dt = x.dtype
    if isinstance(bins, str):
        raise TypeError(f"the rule name {bins!r} does not apply to {dt} values; "
                        "give a bin count or edges")
    if np.ndim(bins) == 0:
        n = _bin_count(bins)
        if range is not None:
            lo, hi = _range_pair(range)
            lo = _as_kind(lo, dt, "range").astype(dt)
            hi = _as_kind(hi, dt, "range").astype(dt)
            lo, hi = int(_ints(lo)[()]), int(_ints(hi)[()])
            if _NAT in (lo, hi):
                raise ValueError("range holds NaT")
            if lo > hi:
                raise ValueError("range: lo must not be above hi")
            return _uniform(n, lo, hi).view(dt), False
        v = _ints(x.ravel())
        v = v[v != _NAT]
        if v.size == 0:
            lo = hi = 0
        else:
            lo, hi = int(v.min()), int(v.max())
        return _uniform(n, lo, hi).view(dt), True
    e = _as_kind(bins, dt, "edges")
    if e.ndim != 1:
        raise ValueError(f"edges must be one-dimensional, got {e.ndim} dimensions")
    if e.size < 2:
        raise ValueError(f"a bin count of 0: edges needs at least two values, got {e.size}")
    ei = _ints(e)
    if np.any(ei == _NAT):
        raise ValueError(f"edges[{int(np.argmax(ei == _NAT))}] is NaT")
    if np.any(np.diff(ei) < 0):
        i = int(np.argmax(np.diff(ei) < 0)) + 1
        raise ValueError(f"edges[{i}] is below edges[{i - 1}]: edges must not decrease")
    return e, False


def count(x: NDArray[Any], bins: Any, range: Any, w: NDArray[Any] | None,
          closed: str) -> Result:
    edges, first_closed = layout(x, bins, range)
    common = np.promote_types(x.dtype, edges.dtype)
    v = _ints(x.ravel().astype(common))
    e = _ints(edges.astype(common))
    m = e.size
    nat = v == _NAT
    if closed == "left":
        j = np.searchsorted(e, v, side="right")
        j[v == e[-1]] = m - 1  # the last bin is closed
    else:
        j = np.searchsorted(e, v, side="left")
        if first_closed:
            j[v == e[0]] = 1
    j[nat] = m + 1
    # Slots: 0 below, 1 .. m-1 the bins, m above, m + 1 NaT.
    if w is None:
        slots = np.bincount(j, minlength=m + 2).astype(np.int64)
        used = ~nat
    elif w.dtype.kind == "f":
        # float64 even when there is nothing to count (bincount then
        # gives int64).
        slots = np.bincount(j, weights=w.ravel().astype(np.float64),
                            minlength=m + 2).astype(np.float64)
        used = ~nat & (w.ravel() != 0)
    else:
        slots = np.zeros(m + 2, dtype=object)
        np.add.at(slots, j, w.ravel().astype(object))
        used = ~nat & (w.ravel() != 0)
        slots = np.array([int(s) for s in slots], dtype=object)
        if any(not -2**63 <= int(s) <= 2**63 - 1 for s in slots):
            raise OverflowError("a count would pass 2**63 - 1, the largest int64")
        slots = slots.astype(np.int64)
    real = slots.dtype.kind == "f"
    conv = float if real else int
    numbers = conv(slots[:m + 1].sum())
    mn = mx = None
    if np.any(used):
        vals = v[used]
        mn = np.int64(vals.min()).astype(np.int64).view(common).astype(x.dtype)
        mx = np.int64(vals.max()).astype(np.int64).view(common).astype(x.dtype)
    return Result(slots[1:m], edges, conv(slots[0]), conv(slots[m]), conv(slots[m + 1]),
                  numbers + conv(slots[m + 1]), mn, mx, 0.0, None, closed)
