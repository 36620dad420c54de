"""The full result of xelomisc.histogram: exact, picklable, mergeable."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

if TYPE_CHECKING:
    from collections.abc import Iterator as _Iterator

_INT64_MAX = 2**63 - 1


def _same(a: Any, b: Any) -> bool:
    """Equal, a NaN equal to another NaN."""
    if a is None or b is None:
        return a is b
    try:
        return bool(a == b) or (a != a and b != b)
    except TypeError:
        return False


def _checked(v: Any) -> Any:
    if isinstance(v, int) and not -_INT64_MAX - 1 <= v <= _INT64_MAX:
        raise OverflowError("a count would pass 2**63 - 1, the largest int64")
    return v


def _add_counts(a: NDArray[Any], b: NDArray[Any]) -> Any:
    """a + b; for int64 counts refused with OverflowError where a sum would
    leave int64, instead of wrapping."""
    if a.dtype.kind == "f" or b.dtype.kind == "f":
        return a.astype(np.float64) + b.astype(np.float64)
    s = a + b
    # Signed overflow: both operands' signs differ from the sum's.
    if np.any(((a ^ s) & (b ^ s)) < 0):
        raise OverflowError("a count would pass 2**63 - 1, the largest int64")
    return s


def _number(v: Any, real: bool) -> int | float:
    return float(v) if real else int(v)


class Result:
    """Exact counts of one histogram, as plain data.

    counts: int64 per bin (float64 for floating-point weights); edges:
    float64, bins + 1 (the values' own dtype for dates and durations);
    below, above: weight outside the bins (NaN never among them); nan:
    weight of the NaN (NaT) values; total: weight of every value, NaN
    included; min, max, mean: of the numbers (NaN left out), None when there
    is none; sum: the weighted sum behind the mean; closed: 'right' for
    (a, b] bins, 'left' for numpy's [a, b).

    r1 + r2 adds two results over equal edges and the same rule; sum(results)
    works. counts, edges = r unpacks. pickle.dumps(r) works at every
    protocol, so a result travels between processes.
    """

    __slots__ = ("counts", "edges", "below", "above", "nan", "total", "min",
                 "max", "sum", "mean", "closed")
    # int for int64 counts, float for float64 counts; min and max are
    # numpy datetime64 or timedelta64 scalars for dates and durations.
    counts: NDArray[Any]
    edges: NDArray[Any]
    below: int | float
    above: int | float
    nan: int | float
    total: int | float
    min: Any
    max: Any
    sum: float
    mean: float | None
    closed: str

    def __init__(self, counts: ArrayLike, edges: ArrayLike, below: float, above: float,
                 nan: float, total: float, min: Any, max: Any, sum: float,
                 mean: float | None, closed: str = "right") -> None:
        if closed not in ("right", "left"):
            raise ValueError(f"closed must be 'right' or 'left', got {closed!r}")
        counts = np.asarray(counts)
        real = counts.dtype.kind == "f"
        edges = np.asarray(edges)
        # A result read from a pickle is checked as one made here: one count
        # per bin, edges in one dimension.
        if counts.ndim != 1 or edges.ndim != 1 or edges.size != counts.size + 1:
            raise ValueError(f"a result needs one count per bin: {counts.shape} counts "
                             f"for {edges.shape} edges")
        if counts.dtype.kind not in "biuf" or edges.dtype.kind not in "biufmM":
            raise ValueError(f"a result's counts and edges are numbers: counts "
                             f"{counts.dtype}, edges {edges.dtype}")
        # Taken as they are where they have the dtype already (a result of
        # 10**8 bins is not copied).
        self.counts = np.asarray(counts, dtype=np.float64 if real else np.int64)
        self.edges = edges if edges.dtype.kind in "mM" else np.asarray(edges,
                                                                       dtype=np.float64)
        self.below = _checked(_number(below, real))
        self.above = _checked(_number(above, real))
        self.nan = _checked(_number(nan, real))
        self.total = _checked(_number(total, real))
        self.min = min
        self.max = max
        self.sum = float(sum)
        self.mean = mean
        self.closed = closed

    def _args(self) -> tuple[Any, ...]:
        return tuple(getattr(self, k) for k in self.__slots__)

    def __reduce__(self) -> tuple[type[Result], tuple[Any, ...]]:
        return (Result, self._args())

    def __setstate__(self, state: tuple[Any, ...]) -> None:
        # Pickles made before the rule was recorded hold ten fields. The
        # fields go through __init__, which checks them.
        state = tuple(state)
        if len(state) == 10:
            state = state + ("right",)
        if len(state) != len(self.__slots__):
            raise ValueError(f"a result's state has {len(state)} fields, not "
                             f"{len(self.__slots__)}")
        Result.__init__(self, *state)

    def __iter__(self) -> _Iterator[NDArray[Any]]:
        return iter((self.counts, self.edges))

    def __add__(self, other: Result) -> Result:
        if not isinstance(other, Result):
            return NotImplemented
        if self.closed != other.closed:
            raise ValueError(f"results with different rules do not add: closed="
                             f"{self.closed!r} and closed={other.closed!r}")
        if (self.edges.dtype != other.edges.dtype
                or not np.array_equal(self.edges, other.edges)):
            raise ValueError("results with different edges do not add")
        real = self.counts.dtype.kind == "f" or other.counts.dtype.kind == "f"
        numbers = (self.total - self.nan) + (other.total - other.nan)
        s = self.sum + other.sum
        lows = [v for v in (self.min, other.min) if v is not None]
        highs = [v for v in (self.max, other.max) if v is not None]
        if self.edges.dtype.kind in "mM":
            mean = None  # dates and durations have no mean here
        elif self.min is None:
            mean = other.mean
        elif other.min is None:
            mean = self.mean
        else:
            with np.errstate(all="ignore"):
                mean = float(np.float64(s) / np.float64(numbers)) if numbers else s
        counts = _add_counts(self.counts, other.counts)

        def add(k: str) -> Any:
            v = getattr(self, k) + getattr(other, k)
            return float(v) if real else _checked(v)

        return Result(counts, self.edges, add("below"), add("above"), add("nan"),
                      add("total"), min(lows) if lows else None,
                      max(highs) if highs else None, s, mean, self.closed)

    def __radd__(self, other: int) -> Result:
        # sum(results) starts from 0.
        if isinstance(other, int) and not isinstance(other, bool) and other == 0:
            return self
        return NotImplemented

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Result):
            return NotImplemented
        return (self.closed == other.closed
                and self.counts.dtype == other.counts.dtype
                and np.array_equal(self.counts, other.counts, equal_nan=True)
                and self.edges.dtype == other.edges.dtype
                and np.array_equal(self.edges, other.edges)
                and all(_same(getattr(self, k), getattr(other, k))
                        for k in ("below", "above", "nan", "total", "min",
                                  "max", "sum", "mean")))

    __hash__ = None  # type: ignore[assignment]

    def density(self) -> NDArray[np.float64]:
        """numpy's density: counts over the in-bin total and bin widths."""
        in_bins = self.counts.sum()
        widths = np.diff(self.edges)
        if widths.dtype.kind == "m":
            widths = widths.astype(np.float64)
        with np.errstate(divide="ignore", invalid="ignore"):
            d: NDArray[np.float64] = self.counts / widths / in_bins
        return d

    def __repr__(self) -> str:
        return (f"Result(bins={self.counts.size}, in bins={self.counts.sum()}, "
                f"below={self.below}, above={self.above}, nan={self.nan}, "
                f"total={self.total}, min={self.min}, max={self.max}, "
                f"mean={self.mean}, closed={self.closed!r})")
