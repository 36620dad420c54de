#!/usr/bin/env python3
"""Writes the README's sample files, kept beside this script: mixture.txt,
3000 values from a fixed-seed mixture of two normal distributions (70 %
around 0 with sigma 1, 30 % around 4 with sigma 0.7), one value a line,
four decimals; latency_ms.txt, 2000 log-normal latencies in milliseconds
(median 20), three decimals. temps.csv is written by hand. Run once."""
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

rng = random.Random(20261224)
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "latency_ms.txt")
with open(path, "w") as f:
    for _ in range(2000):
        f.write(f"{rng.lognormvariate(3.0, 0.9):.3f}\n")
print(f"wrote {path}")
