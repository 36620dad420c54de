#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/corpus/): one input per theme, each
a short sequence of operations in the fuzzer's encoding. Run once; the files
are kept in the repository."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def grid(x):  # a value on the fuzzer's quarter grid, -8 .. 7.75
    return bytes([int(x * 4) + 32])


def special(k):  # NaN, -NaN, inf, -inf, 0, -0, DBL_MAX, -DBL_MAX, ...
    return bytes([0x40 + k])


def op(code, which=0):
    return bytes([code | (which << 4)])


def values(*vals):
    return bytes([len(vals)]) + b"".join(vals)


NAN, INF, NINF, ZERO, NZERO, MAX = special(0), special(2), special(3), special(4), special(5), special(6)

seeds = {
    "layout_and_values": op(0) + values(grid(0), grid(1), grid(2))
    + op(4) + grid(0) + op(4) + grid(0.5) + op(4) + grid(1) + op(4) + grid(2.5),
    "weights_and_wrap": op(0) + values(grid(0), grid(1)) + op(2) + grid(0.5) + b"\x02"
    + op(2) + grid(0.5) + b"\x01" + op(3) + grid(-1) + b"\x00",
    "nan_and_infinities": op(0) + values(grid(0), grid(1)) + op(4) + NAN + op(4) + INF
    + op(4) + NINF + op(4) + grid(0.5),
    "nan_boundaries": op(0) + values(NAN, grid(1), grid(0), NAN) + op(5)
    + values(grid(0.5), NAN, INF),
    "repeats": op(0) + values(grid(0), grid(1), grid(1), grid(2)) + op(4) + grid(1)
    + op(0, 1) + values(grid(1), grid(1), grid(2)) + op(4, 1) + grid(1),
    "uniform": op(1) + bytes([3]) + values(grid(0), grid(0.75)) + op(1, 1) + bytes([4])
    + values(grid(0), grid(1), grid(2), grid(3), grid(4)),
    "uniform_nonfinite": op(1) + bytes([2]) + values(special(7), MAX) + op(1, 1) + bytes([2])
    + values(grid(5), NAN, grid(1), grid(2)),
    "huge_bins": op(1) + bytes([0xF8]) + values(grid(1)) + op(1) + bytes([0xFB])
    + values(grid(1), grid(2)) + op(15) + values(grid(1)) + b"\x00" + bytes([0xFF]),
    "copies": op(0) + values(grid(0), grid(1), grid(2)) + op(4) + grid(0.5) + op(8, 1)
    + op(9, 1) + op(10) + op(4, 1) + grid(1.5) + op(9),
    "own_vectors": op(0) + values(grid(0), grid(1), grid(2)) + op(13) + op(11)
    + op(0) + values(grid(0), grid(1)) + op(12) + bytes([3]) + op(14, 1),
    "resets": op(0) + values(grid(0), grid(1)) + op(4) + grid(0.5) + op(7) + op(4) + grid(0.5)
    + op(6) + op(4) + grid(0.5),
    "zeros": op(0) + values(NZERO, ZERO, grid(1)) + op(5) + values(ZERO, NZERO, ZERO)
    + op(4) + NZERO,
    "batch_large": op(1) + bytes([20]) + bytes([24]) + bytes(range(0x70, 0x88))
    + op(5) + bytes([80]) + bytes((i * 37) % 0x40 for i in range(80)),
    "construct": op(15) + values(grid(3), grid(1)) + b"\x01" + op(15, 1)
    + values(grid(1), grid(2), grid(3)) + b"\x00" + bytes([5]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
print(f"wrote {len(seeds)} seeds to {here}")
