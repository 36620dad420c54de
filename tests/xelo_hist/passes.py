"""xelo-hist reads files that it can read again in passes, keeping only the
values that the exact percentiles need; a pipe keeps every value. Each case
here runs once on files and once with every input behind a pipe (bash's
process substitution), and both must print the same bytes: standard output
whole, standard error with the inputs' names made alike.

usage: passes.py TOOL WORKDIR [small|full] [TASKSET]
  small: sanitizers; the file past the kept values' limit is replaced by a
  lowered limit on a smaller file. TASKSET: the peak memory is compared on
  one CPU (the pipeline's own memory grows with the workers).
"""
import os
import random
import re
import shutil
import subprocess
import sys

TOOL, WORK = sys.argv[1], sys.argv[2]
SMALL = len(sys.argv) > 3 and sys.argv[3] == "small"
TASKSET = sys.argv[4] if len(sys.argv) > 4 else None
if shutil.which("bash") is None:
    print("bash is needed for the pipes")
    sys.exit(77)
os.makedirs(WORK, exist_ok=True)
failures = []
LIMIT = 4194304  # the most values the exact percentiles keep from files


def path_of(name, text):
    p = os.path.join(WORK, name)
    with open(p, "w") as f:
        f.write(text)
    return p


def counting_file(name, n):
    """0, 1, ..., 999 over and over, n lines, written a piece at a time (the
    memory of this script is the floor of its children's peak)."""
    p = os.path.join(WORK, name)
    piece = "".join(f"{i}\n" for i in range(1000))
    with open(p, "w") as f:
        for _ in range(n // 1000):
            f.write(piece)
        f.write("".join(f"{i}\n" for i in range(n % 1000)))
    return p


def start(cmd, env=None):
    e = dict(os.environ)
    e.update(env or {})
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, env=e)


def finish(p):
    out, err = p.communicate(timeout=300)
    return p.returncode, out.decode(), err.decode()


def alike(err, paths):
    for p in paths:
        err = err.replace(p, "INPUT")
    return re.sub(r"/dev/fd/[0-9]+", "INPUT", err)


def both(args, paths, env=None):
    """(files, pipes): each (status, stdout, stderr)."""
    files = finish(start([TOOL] + args + paths, env))
    script = 'exec "$0" "$@" ' + " ".join(
        '<(cat "%s")' % p for p in paths)
    pipes = finish(start(["bash", "-c", script, TOOL] + args, env))
    return files, pipes


def check(tag, args, paths, env=None):
    (fs, fo, fe), (ps, po, pe) = both(args, paths, env)
    if fs != ps or fo != po or alike(fe, paths) != alike(pe, paths):
        failures.append(f"{tag} {' '.join(args)}:\n files: {fs} {fo!r} "
                        f"{fe!r}\n pipes: {ps} {po!r} {pe!r}")
    elif fs != 0:
        failures.append(f"{tag}: status {fs}: {fe!r}")


rng = random.Random(28)


def lines(values):
    return "".join(f"{v}\n" for v in values)


normal = path_of("normal.txt", lines(
    repr(rng.gauss(5, 2)) for _ in range(3000)))
# Past the count up to which the rule's quartiles are exact: its fine
# histogram.
many = path_of("many.txt", lines(
    f"{rng.lognormvariate(0, 1):.5g}" for _ in range(120000)))
# The rule counts values, not weights: heavy weights at the low end would
# move its quartiles.
many_weighted = path_of("many_weighted.txt", "".join(
    f"{x:.4g} {60 if x < 5 else 1}\n"
    for x in (rng.uniform(0, 100) for _ in range(110000))))
# Whole numbers at both ends, halves between: not a layout of whole numbers.
halves = path_of("halves.txt", lines(["0", "10"] + [
    f"{rng.randint(0, 20) / 2}" for _ in range(500)]))
odd = path_of("nonfinite.txt", lines(
    ["nan", "inf", "-inf", "1.5", "-0", "0", "2", "inf", "NaN", "7.25", "-3",
     "1e300", "-inf", "0", "-0"] * 40))
# More than a quarter infinite at each end: the rule's quartiles are the
# finite values' alone.
mostly_inf = path_of("mostly_inf.txt", lines(
    ["inf", "-inf"] * 16000 + ["-50", "50"] +
    [f"{rng.gauss(0, 1):.3g}" for _ in range(20000)]))
whole = path_of("dice.txt", lines(rng.randint(1, 6) for _ in range(5000)))
ties = path_of("ties.txt", lines(["0", "-0"] * 50 + ["1", "2"] * 3))
missing = path_of("missing.csv", "a,b\n" + "".join(
    f"{'' if i % 7 == 0 else i % 13},{'NA' if i % 5 == 0 else i * 0.5}\n"
    for i in range(900)))
weights = path_of("weights.txt", "".join(
    f"{rng.uniform(-3, 9):.4g} {rng.randint(0, 4)}\n" for _ in range(4000)))
weights_ties = path_of("weights_ties.txt", "".join(
    f"{['0', '-0', '1'][i % 3]} {i % 4}\n" for i in range(300)))
real = path_of("real.txt", "".join(
    f"{rng.uniform(0, 9):.4g} {rng.choice(['1', '2', '0.5', '3.25'])}\n"
    for _ in range(2000)))
dates = path_of("dates.txt", lines(
    f"2026-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}" for _ in range(800)))
instants = path_of("instants.txt", lines(
    f"2026-03-{rng.randint(1, 3):02d}T{rng.randint(0, 23):02d}:"
    f"{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}Z" for _ in range(800)))
bad = path_of("bad.txt", lines(["1", "2", "x", "3", "4.5", "y", "6"] * 30))
second = path_of("second.txt", lines(
    repr(rng.uniform(-1, 20)) for _ in range(2500)))

CASES = [
    # (what, args, inputs)
    ("automatic", [], [normal]),
    ("automatic, json", ["-f", "json"], [normal]),
    ("automatic, csv", ["-f", "csv"], [normal]),
    ("--bins", ["--bins", "37"], [normal]),
    ("--bins, closed left", ["--bins", "10", "--closed", "left"], [normal]),
    ("closed left", ["--closed", "left"], [normal]),
    ("percentiles", ["--percentiles", "0,0.1,25,50,75,99.9,100"], [normal]),
    ("fine quartiles", [], [many]),
    ("fine quartiles, json", ["-f", "json", "--percentiles", "1,50,99.99"],
     [many]),
    ("NaN and infinities", [], [odd]),
    ("NaN and infinities, json", ["-f", "json"], [odd]),
    ("mostly infinities", ["-f", "json"], [mostly_inf]),
    ("NaN and infinities, left", ["--closed", "left", "-f", "json"], [odd]),
    ("-0 and 0", ["-f", "json", "--percentiles", "10,50,97"], [ties]),
    ("whole numbers", [], [whole]),
    ("halves between whole ends", ["-f", "json"], [halves]),
    ("whole numbers, left", ["--closed", "left", "-f", "csv"], [whole]),
    ("missing values", ["--column", "2", "-f", "json"], [missing]),
    ("missing values, first column", ["--column", "a"], [missing]),
    ("whole weights", ["--weights"], [weights]),
    ("whole weights, json", ["--weights", "-f", "json", "--percentiles",
                             "5,50,95"], [weights]),
    ("fine quartiles, whole weights", ["--weights", "-f", "json"],
     [many_weighted]),
    ("whole weights, -0 and 0", ["--weights", "-f", "json"], [weights_ties]),
    ("whole weights, --bins, left", ["--weights", "--bins", "8", "--closed",
                                     "left"], [weights]),
    ("real weights", ["--weights", "-f", "json"], [real]),
    ("dates", [], [dates]),
    ("dates, json", ["-f", "json"], [dates]),
    ("instants", ["-f", "json"], [instants]),
    ("skipped lines", ["--skip-bad"], [bad]),
    ("several files", ["-f", "json"], [normal, second]),
    ("several files, weights", ["--weights"], [weights, weights_ties]),
    ("--edges --stats", ["--edges", "0,2,4,6,8", "--stats"], [normal]),
    ("--edges --stats, left", ["--edges", "-1,0,1,5", "--stats", "--closed",
                               "left", "-f", "json"], [odd]),
    ("--range --stats, weights", ["--range", "0:6", "--bins", "5", "--stats",
                                  "--weights", "-f", "json"], [weights]),
    ("--range --stats, real weights", ["--range", "0:6", "--bins", "5",
                                       "--stats", "--weights"], [real]),
    ("--edges --stats, several", ["--edges", "0,5,10", "--stats",
                                  "--percentiles", "1,50,99"],
     [normal, second]),
]

for tag, args, paths in CASES:
    check(tag, args, paths)

# Past the kept values' limit the bins of the percentiles are counted again
# on finer edges and the values of the finer bins kept; past it again (or
# on a zero, whose sign the whole bin's order decides), every value is kept,
# as from a pipe. The limit lowered: the automatic layout and explicit
# edges, weighted or not.
for limit, tag, args, paths in [
        ("10", "finer bins", [], [normal]),
        ("10", "finer bins, many", ["-f", "json", "--percentiles", "1,50,99.99"],
         [many]),
        ("10", "finer bins, weights", ["--weights", "-f", "json"], [weights]),
        ("10", "finer bins, edges", ["--edges", "0,4,8", "--stats"], [normal]),
        ("10", "finer bins, left", ["--closed", "left", "-f", "json"], [odd]),
        ("3", "finer bins, -0 and 0", ["-f", "json", "--percentiles",
                                       "10,50,97"], [ties]),
        ("3", "finer bins, weighted -0 and 0", ["--weights", "-f", "json"],
         [weights_ties]),
        ("0", "every value", [], [normal]),
        ("0", "every value, weights", ["--weights", "-f", "json"], [weights]),
        ("0", "every value, edges", ["--edges", "0,4,8", "--stats"], [normal])]:
    check(f"past a limit of {limit}: {tag}", args, paths,
          {"XELO_HIST_TEST_SELECT_LIMIT": limit})


def same_file(name, n):
    p = os.path.join(WORK, name)
    with open(p, "w") as f:
        for _ in range(n // 1000):
            f.write("7\n" * 1000)
        f.write("7\n" * (n % 1000))
    return p


# The real limit: one bin holds every value of a file just past it; its
# finer bins hold a thousandth each, or (one value) all of them.
if SMALL:
    small = {"XELO_HIST_TEST_SELECT_LIMIT": "20000"}
    big = counting_file("big_small.txt", 20001)
    check("past the limit (lowered)", ["--bins", "1", "-f", "json"], [big],
          small)
    check("past the limit (lowered), one value", ["--bins", "1", "-f", "json"],
          [same_file("sevens_small.txt", 20001)], small)
else:
    big = counting_file("big.txt", LIMIT + 1)
    check("past the limit", ["--bins", "1", "-f", "json"], [big])
    check("past the limit, one value", ["--bins", "1", "-f", "json"],
          [same_file("sevens.txt", LIMIT + 1)])
    check("at most the limit kept", ["--bins", "100", "-f", "json"], [big])
    # The passes keep a few bins' values, the pipe all of them (32 MiB):
    # on one CPU, the file's run peaks well below the pipe's.
    def peak_kib(cmd):
        p = start(cmd)
        p.stdout.read()
        p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = status
        return usage.ru_maxrss
    if TASKSET:
        kept = peak_kib([TASKSET, "-c", "0", "bash", "-c",
                         'exec "$0" "$@" < <(cat "%s")' % big, TOOL])
        passes = peak_kib([TASKSET, "-c", "0", TOOL, big])
        if not passes + 16 * 1024 < kept:
            failures.append(f"peak memory on one CPU: passes {passes} KiB, "
                            f"kept {kept} KiB")

for f in failures:
    print("FAIL", f)
print(f"{len(CASES)} cases, {len(failures)} failures")
sys.exit(1 if failures else 0)
