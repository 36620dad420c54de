#!/usr/bin/env python3
"""Writes mixture.txt: 3000 values from a fixed-seed mixture of two normal
distributions (70 % around 0 with sigma 1, 30 % around 4 with sigma 0.7),
one value a line, four decimals. Run once; the file is kept beside it."""
import os
import random

rng = random.Random(20261222)
lines = []
for _ in range(3000):
    if rng.random() < 0.7:
        x = rng.gauss(0.0, 1.0)
    else:
        x = rng.gauss(4.0, 0.7)
    lines.append(f"{x:.4f}")
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mixture.txt")
with open(path, "w") as f:
    f.write("# 3000 values: 70% N(0, 1) and 30% N(4, 0.7), seed 20261222\n")
    f.write("\n".join(lines) + "\n")
print(f"wrote {path}")
