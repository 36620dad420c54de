"""The full result of xelomisc.histogram: exact, picklable, mergeable."""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray


def _same(a: object, b: object) -> bool:
    """Equal, a NaN mean or sum equal to another NaN."""
    return a == b or (isinstance(a, float) and isinstance(b, float)
                      and a != a and b != b)


class Result:
    """Exact counts of one histogram, as plain data.

    counts: int64 per bin; edges: float64, bins + 1; below, above: weight
    outside the bins (NaN never among them); nan: weight of the NaN values;
    total: weight of every value, NaN included; min, max, mean: of the
    numbers (NaN left out), None when there is none; sum: the weighted sum
    behind the mean.

    r1 + r2 adds two results over equal edges. pickle.dumps(r) works, so a
    result travels between processes.
    """

    __slots__ = ("counts", "edges", "below", "above", "nan", "total", "min",
                 "max", "sum", "mean")
    counts: NDArray[np.int64]
    edges: NDArray[np.float64]
    below: int
    above: int
    nan: int
    total: int
    min: float | None
    max: float | None
    sum: float
    mean: float | None

    def __init__(self, counts: ArrayLike, edges: ArrayLike, below: int,
                 above: int, nan: int, total: int, min: float | None,
                 max: float | None, sum: float, mean: float | None) -> None:
        self.counts = np.asarray(counts, dtype=np.int64)
        self.edges = np.asarray(edges, dtype=np.float64)
        self.below = int(below)
        self.above = int(above)
        self.nan = int(nan)
        self.total = int(total)
        self.min = min
        self.max = max
        self.sum = float(sum)
        self.mean = mean

    def __getstate__(self) -> tuple[Any, ...]:
        return tuple(getattr(self, k) for k in self.__slots__)

    def __setstate__(self, state: tuple[Any, ...]) -> None:
        for k, v in zip(self.__slots__, state):
            setattr(self, k, v)

    def __add__(self, other: Result) -> Result:
        if not isinstance(other, Result):
            return NotImplemented
        if not np.array_equal(self.edges, other.edges):
            raise ValueError("results with different edges do not add")
        numbers = self.total - self.nan + other.total - other.nan
        s = self.sum + other.sum
        lows = [v for v in (self.min, other.min) if v is not None]
        highs = [v for v in (self.max, other.max) if v is not None]
        if self.total - self.nan == 0:
            mean = other.mean
        elif other.total - other.nan == 0:
            mean = self.mean
        else:
            mean = s / numbers
        return Result(self.counts + other.counts, self.edges,
                      self.below + other.below, self.above + other.above,
                      self.nan + other.nan, self.total + other.total,
                      min(lows) if lows else None,
                      max(highs) if highs else None, s, mean)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Result):
            return NotImplemented
        return (np.array_equal(self.counts, other.counts)
                and np.array_equal(self.edges, other.edges)
                and all(_same(getattr(self, k), getattr(other, k))
                        for k in ("below", "above", "nan", "total", "min",
                                  "max", "sum", "mean")))

    __hash__ = None  # type: ignore[assignment]

    def density(self) -> NDArray[np.float64]:
        """numpy's density: counts over the in-bin total and bin widths."""
        in_bins: np.int64 = self.counts.sum()
        with np.errstate(divide="ignore", invalid="ignore"):
            d: NDArray[np.float64] = self.counts / np.diff(self.edges) / in_bins
        return d

    def __repr__(self) -> str:
        return (f"Result(bins={self.counts.size}, in bins={int(self.counts.sum())}, "
                f"below={self.below}, above={self.above}, nan={self.nan}, "
                f"total={self.total}, min={self.min}, max={self.max}, "
                f"mean={self.mean})")
