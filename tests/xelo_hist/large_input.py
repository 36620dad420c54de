# Writes a 4 MB input of awkward values, NaN among them, (many chunks for xelo-hist's
# workers) and prints what one sequential pass over it gives: count, NaN
# count, min, max and mean, each as Python's shortest repr.
import random
import sys

random.seed(8)
path = sys.argv[1]
values = []
with open(path, "w") as f:
    f.write("\ufeff# generated\r\n")
    for i in range(300000):
        r = random.random()
        if r < 0.001:
            x = float("nan")
        else:
            x = random.gauss(3.0, 2.0) * 10 ** random.randint(-3, 3)
        values.append(x)
        text = "nan" if x != x else repr(x)
        if i % 7 == 0:
            f.write(text + "  # c\r\n")
        elif i % 11 == 0:
            f.write("\n" + text + "\n")
        else:
            f.write(text + "\n")
numbers = [x for x in values if x == x]
s = 0.0
for x in numbers:
    s = 1.0 * x + s
print(len(values), len(values) - len(numbers), repr(min(numbers)),
      repr(max(numbers)), repr(s / len(numbers)),
      sum(1 for x in numbers if x == float("-inf")),
      sum(1 for x in numbers if x == float("inf")))
