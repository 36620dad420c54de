#!/usr/bin/env python3
"""Times xelo-hist beside the programs a data person would otherwise reach
for, on one generated file, and prints the README's comparison table.

    python3 bench/tool/run.py --tool build/default/tools/xelo-hist/xelo-hist \
        --bare build/default/bench/tool/bare_parse \
        --make build/default/bench/tool/make_values --dir build/default/bench/tool

The CMake target `bench-tool` runs it with those paths. Every program reads
the same file of N values (20 million by default, one a line, written once
by make_values and then kept) and counts them into the same 14 bins of
width 1 from -6 to 8, or into 30 bins over the data's range where the
program can choose its own:

  - xelo-hist from the file and from a pipe (`cat FILE |`), with --edges
    and with --bins 30, and from the file with its automatic bins;
  - xelo-hist --edges on the same numbers as quoted RFC 4180 CSV and as
    gzip, and pinned (taskset) to the first 1, 2 and 8 CPUs it may use;
  - the bare parse loop: one core, mmap, std::from_chars and a running sum,
    the least work that reading the numbers takes (also on the same values
    written at full precision, %.17g);
  - xelo-hist --edges on the full-precision file, and --weights with whole
    and with real weights;
  - a one-pass awk script (whichever awk is first on PATH);
  - numpy: loadtxt, then histogram (the edges, then 30 bins);
  - datamash: `bin:1`, then a sorted group count.

Each command runs --repeat times (5 by default; once when its first run
takes over 10 s) after one read of the file to bring it into the page
cache; the table shows the fastest wall time and the largest peak RSS of
its runs. Peak RSS comes from GNU time (/usr/bin/time
-f %M, Debian package `time`; without it the column stays empty); for a
pipeline it is that of the largest process in it. MB/s is the file's size over the wall time. The
ratios the tool is held to follow the table. The program uses only the
standard library; numpy is imported by a second interpreter found with
--numpy-python or by trying this one and /usr/bin/python3.

A second table follows (alone with --goals-only): the reader's goals, each
row the median of --goals-runs runs (7 by default) with its spread, on the
same count of values written with 4 significant digits (make_values four)
and at full precision: the tool on one core against the bare loop (file
and pipe), its speed-up on 2, 4, 8 and 15 cores over its own one-core run,
and the automatic layout's peak RSS and time against given edges.
"""
import argparse
import gzip
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import types

EDGES = [float(e) for e in range(-6, 9)]  # 14 bins of width 1
EDGE_ARG = ",".join(f"{e:g}" for e in EDGES)
BINS = 30

# One pass, the bins (lo + (k-1) w, lo + k w] for k = 1..n, upper edges
# closed as xelo-hist's are.
AWK_SCRIPT = r"""
{
  x = $1 + 0
  if (x <= lo) below++
  else if (x > lo + n * w) above++
  else { t = (x - lo) / w; k = int(t); if (k < t) k++; c[k]++ }
}
END {
  for (k = 1; k <= n; k++) printf "(%g, %g] %d\n", lo + (k - 1) * w, lo + k * w, c[k]
  printf "below %d above %d\n", below, above
}
"""

NUMPY_SCRIPT = r"""
import sys
import numpy as np
a = np.loadtxt(sys.argv[1])
bins = [float(e) for e in sys.argv[2].split(",")] if "," in sys.argv[2] else int(sys.argv[2])
counts, edges = np.histogram(a, bins=bins)
for lo, hi, c in zip(edges[:-1], edges[1:], counts):
    print(f"[{lo:g}, {hi:g}) {c}")
print("total", len(a))
"""


def find_numpy_python(given):
    candidates = [given] if given else [sys.executable, "/usr/bin/python3"]
    for py in candidates:
        if py and shutil.which(py) and subprocess.run(
                [py, "-c", "import numpy"], capture_output=True).returncode == 0:
            return py
    return None


def awk_name(awk):
    real = os.path.basename(os.path.realpath(awk))
    return real if real != "awk" else "awk"


def run_once(command, time_binary):
    """Runs command under sh: (wall seconds, peak RSS KiB or None, exit
    status, standard output, standard error)."""
    with tempfile.NamedTemporaryFile("r") as rss_file:
        argv = ["sh", "-c", command]
        if time_binary:
            argv = [time_binary, "-f", "%M", "-o", rss_file.name] + argv
        start = time.perf_counter()
        proc = subprocess.run(argv, capture_output=True, text=True)
        wall = time.perf_counter() - start
        text = rss_file.read().split()
        rss = int(text[-1]) if text and text[-1].isdigit() else None
        return wall, rss, proc.returncode, proc.stdout, proc.stderr


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--tool", required=True, help="the xelo-hist binary")
    p.add_argument("--bare", required=True, help="the bare_parse binary")
    p.add_argument("--make", required=True, help="the make_values binary")
    p.add_argument("--dir", default=".", help="where the data file is kept")
    p.add_argument("--values", type=int, default=20_000_000)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--numpy-python", default=None)
    p.add_argument("--goals-runs", type=int, default=7,
                   help="runs of each row of the reader's goals table")
    p.add_argument("--goals-only", action="store_true",
                   help="time only the reader's goals table")
    p.add_argument("--auto-values", type=int, default=0,
                   help="values (4 digits) of the file that the automatic "
                   "layout's memory and passes are measured on (0: --values; "
                   "320000000 make about 2 GB)")
    return p.parse_args()


def write_files(args):
    """The data files, each written once and then kept: the values, as
    quoted CSV, at full precision, with weights, as gzip, and the records
    open across chunks. A namespace of their paths and the values' size."""
    os.makedirs(args.dir, exist_ok=True)
    data = os.path.join(args.dir, f"values-{args.values}.txt")
    if not os.path.exists(data):
        print(f"writing {data} ...", file=sys.stderr)
        part = data + ".part"
        with open(part, "wb") as f:
            subprocess.run([args.make, str(args.values)], stdout=f, check=True)
        os.replace(part, data)
    size = os.path.getsize(data)
    # The same numbers as RFC 4180 CSV, each one quoted beside a quoted
    # label, and as gzip: written once and kept too.
    data_csv = data[:-4] + ".csv"
    if not os.path.exists(data_csv):
        print(f"writing {data_csv} ...", file=sys.stderr)
        with open(data, "rb") as src, open(data_csv + ".part", "wb") as dst:
            dst.write(b"label,value\n")
            for line in src:
                dst.write(b'"a, b","' + line.rstrip(b"\n") + b'"\n')
        os.replace(data_csv + ".part", data_csv)
    # The same count of values at full precision (%.17g, as repr and
    # numpy's savetxt write them), and each value with a whole weight and
    # with a real one: written once by make_values and kept too.
    extra = {}
    for form in ("full", "whole-weights", "real-weights"):
        path = data[:-4] + f"-{form}.txt"
        if not os.path.exists(path):
            print(f"writing {path} ...", file=sys.stderr)
            with open(path + ".part", "wb") as out:
                subprocess.run([args.make, str(args.values), form], stdout=out,
                               check=True)
            os.replace(path + ".part", path)
        extra[form] = path
    data_gz = data + ".gz"
    if not os.path.exists(data_gz):
        print(f"writing {data_gz} ...", file=sys.stderr)
        with open(data, "rb") as src, gzip.open(data_gz + ".part", "wb", 6) as dst:
            shutil.copyfileobj(src, dst, 1 << 20)
        os.replace(data_gz + ".part", data_gz)
    span_files = write_span_files(args, size)
    for path in [data, data_csv, data_gz] + list(span_files.values()) + list(
            extra.values()):
        with open(path, "rb") as f:  # into the page cache
            while f.read(1 << 24):
                pass
    return types.SimpleNamespace(data=data, size=size, csv=data_csv,
                                 gz=data_gz, extra=extra, spans=span_files)


def write_span_files(args, size):
    """Records open across many chunks, beside the same bytes without the
    quotes: one quoted cell with line breaks, and a quote left open at the
    start (an error at the end, after reading it all). As large as the
    value file, at most 64 MiB."""
    open_bytes = min(size, 64 << 20)
    line = b"a line of text inside one quoted cell, with its line end\n"
    body = line * max(1, open_bytes // len(line))
    rows_text = b"1,2\n" * max(1, open_bytes // 4)
    spans = {
        "cell": b'1,"' + body + b'"\n2,3\n',
        "cell-plain": b"1, " + body.replace(b"\n", b" ") + b" \n2,3\n",
        "open": b'"' + rows_text,
        "open-plain": b" " + rows_text,
    }
    span_files = {}
    for name, text in spans.items():
        path = os.path.join(args.dir, f"span-{name}-{open_bytes}.csv")
        if not os.path.exists(path):
            with open(path + ".part", "wb") as out:
                out.write(text)
            os.replace(path + ".part", path)
        span_files[name] = path
    return span_files


def pinning(cpus):
    """pinned(k, command): command pinned (taskset) to the first k CPUs
    this process may use, or None when there are fewer or no taskset."""
    taskset = shutil.which("taskset")

    def pinned(k, command):
        if not taskset or len(cpus) < k:
            return None
        return (f"{shlex.quote(taskset)} -c "
                f"{','.join(str(c) for c in cpus[:k])} {command}")

    return pinned


def cores(k):
    return f"{k} core{'s' if k > 1 else ''}"


def tool_rows(args, files, pinned):
    """The table's rows, (label, command, key), and the rows of the records
    open across chunks, (name, file or pipe, cores, label)."""
    q = shlex.quote
    tool, f = q(args.tool), q(files.data)
    fc, fz = q(files.csv), q(files.gz)
    rows = [
        ("xelo-hist --edges, file", f"{tool} --edges {EDGE_ARG} {f}", "edges"),
        ("xelo-hist --edges, pipe", f"cat {f} | {tool} --edges {EDGE_ARG}",
         "edges-pipe"),
        (f"xelo-hist --bins {BINS}, file", f"{tool} --bins {BINS} {f}", "bins"),
        (f"xelo-hist --bins {BINS}, pipe", f"cat {f} | {tool} --bins {BINS}",
         "bins-pipe"),
        ("xelo-hist, automatic bins, file", f"{tool} {f}", "auto"),
        ("bare parse loop (1 core: mmap, from_chars, sum)",
         f"{q(args.bare)} {f}", "bare"),
        ("xelo-hist --edges, quoted CSV, file",
         f"{tool} --csv --column value --edges {EDGE_ARG} {fc}", "edges-csv"),
        ("xelo-hist --edges, gzip file",
         f"{tool} --edges {EDGE_ARG} {fz}", "edges-gzip"),
    ]
    for k in (1, 2, 8):
        for how, cmd in (("file", f"{tool} --edges {EDGE_ARG} {f}"),
                         ("pipe", f"cat {f} | {tool} --edges {EDGE_ARG}")):
            pinned_cmd = pinned(k, cmd if how == "file" else f"sh -c {q(cmd)}")
            if pinned_cmd:
                rows.append((f"xelo-hist --edges, {how}, {cores(k)}",
                             pinned_cmd, f"edges-{how}-{k}"))
    span_rows = []
    for name, what in (("cell", "one quoted cell"),
                       ("cell-plain", "that cell unquoted"),
                       ("open", "an unclosed quote at the start"),
                       ("open-plain", "those bytes without it")):
        for how in ("file", "pipe"):
            sf = q(files.spans[name])
            cmd = (f"{tool} --csv --column 1 --edges 0,5 {sf}" if how == "file"
                   else f"cat {sf} | {tool} --csv --column 1 --edges 0,5")
            for k in (1, 8):
                pinned_cmd = pinned(k, cmd if how == "file" else f"sh -c {q(cmd)}")
                if pinned_cmd:
                    label = f"xelo-hist, {what}, {how}, {cores(k)}"
                    rows.append((label, pinned_cmd, f"span-{name}"))
                    span_rows.append((name, how, k, label))
    bare_pinned = pinned(1, f"{q(args.bare)} {f}")
    if bare_pinned:
        rows.append(("bare parse loop, pinned to 1 core", bare_pinned, "bare-1"))
    rows += precision_and_weight_rows(args, files, pinned)
    rows += other_program_rows(args, f)
    return rows, span_rows


def precision_and_weight_rows(args, files, pinned):
    """The rows on the full-precision values and on the weighted ones."""
    q = shlex.quote
    tool = q(args.tool)
    rows = []
    ff = q(files.extra["full"])
    rows.append(("xelo-hist --edges, full precision, file",
                 f"{tool} --edges {EDGE_ARG} {ff}", "edges-full"))
    rows.append(("xelo-hist --edges, full precision, pipe",
                 f"cat {ff} | {tool} --edges {EDGE_ARG}", "edges-full-pipe"))
    for k in (1, 2, 8):
        for how, cmd in (("file", f"{tool} --edges {EDGE_ARG} {ff}"),
                         ("pipe", f"cat {ff} | {tool} --edges {EDGE_ARG}")):
            pinned_cmd = pinned(k, cmd if how == "file" else f"sh -c {q(cmd)}")
            if pinned_cmd:
                rows.append((f"xelo-hist --edges, full precision, {how}, "
                             f"{cores(k)}", pinned_cmd,
                             f"edges-full-{how}-{k}"))
    full_bare = pinned(1, f"{q(args.bare)} {ff}")
    if full_bare:
        rows.append(("bare parse loop, full precision, pinned to 1 core",
                     full_bare, "bare-full-1"))
    for form, name in (("whole-weights", "whole"), ("real-weights", "real")):
        for k in (1, 8):
            cmd = f"{tool} --weights --edges {EDGE_ARG} {q(files.extra[form])}"
            pinned_cmd = pinned(k, cmd)
            if pinned_cmd:
                rows.append((f"xelo-hist --weights ({name}), file, {cores(k)}",
                             pinned_cmd, f"weights-{name}-{k}"))
    return rows


def other_program_rows(args, f):
    """awk, numpy and datamash on the values (f: the file, quoted), those
    that are found."""
    q = shlex.quote
    rows = []
    awk = shutil.which("awk")
    if awk:
        rows.append((f"awk one pass ({awk_name(awk)}), the edges",
                     f"{q(awk)} -v lo=-6 -v w=1 -v n=14 {q(AWK_SCRIPT)} {f}",
                     "awk"))
    py = find_numpy_python(args.numpy_python)
    if py:
        for label, bins in (("the edges", EDGE_ARG), (f"{BINS} bins", str(BINS))):
            rows.append((f"numpy loadtxt + histogram, {label}",
                         f"{q(py)} -c {q(NUMPY_SCRIPT)} {f} {bins}", "numpy"))
    datamash = shutil.which("datamash")
    if datamash:
        rows.append(("datamash bin:1 \\| datamash -s -g1 count 1",
                     f"{q(datamash)} bin:1 1 < {f} | {q(datamash)} -s -g 1 count 1",
                     "datamash"))
    return rows


def time_rows(args, rows, time_binary):
    """Runs each row --repeat times: {label: (fastest wall, peak RSS, key)}
    and whether one failed (or counted the wrong number of values)."""
    results = {}
    failed = False
    for label, command, key in rows:
        print(f"timing: {label}", file=sys.stderr, flush=True)
        best, peak, outcome = None, None, ""
        repeats = max(1, args.repeat)
        run = 0
        while run < repeats:
            run += 1
            wall, rss, rc, out, err = run_once(command, time_binary)
            if key == "span-open" and rc == 2 and "no closing quote" in err:
                rc = 0  # the error it must end with
            if rc != 0:
                outcome = f"exit {rc}: {err.strip().splitlines()[-1:]}"
                break
            best = wall if best is None else min(best, wall)
            if rss is not None:
                peak = rss if peak is None else max(peak, rss)
            if wall > 10:
                repeats = 1  # a slow program's run-to-run noise is small
            # xelo-hist's total (text or JSON) must be every value.
            m = re.search(r"\btotal\D{0,4}(\d+)", out)
            if (key.startswith(("edges", "bins", "auto")) and m
                    and int(m.group(1)) != args.values):
                outcome = f"counted {m.group(1)} values, not {args.values}"
        if outcome:
            print(f"{label}: {outcome}", file=sys.stderr)
            failed = True
        results[label] = (best, peak, key)
    return results, failed


def print_table(args, files, results):
    """The comparison table: each row's time, MB/s, peak RSS and its time
    over the bare loop's."""
    bare = next((r[0] for r in results.values() if r[2] == "bare"), None)
    print(f"{args.values} values, {files.size / 1e6:.1f} MB, "
          f"{len(os.sched_getaffinity(0))} cores available; best of "
          f"{args.repeat} runs each (1 above 10 s)")
    print()
    print("| program | wall s | MB/s | peak RSS MiB | time / bare loop |")
    print("|---|---:|---:|---:|---:|")
    # The file each row reads, for its MB/s.
    def size_of(key):
        for prefix, form in (("edges-full", "full"), ("bare-full", "full"),
                             ("weights-whole", "whole-weights"),
                             ("weights-real", "real-weights")):
            if key.startswith(prefix):
                return os.path.getsize(files.extra[form])
        if key == "edges-csv":
            return os.path.getsize(files.csv)
        return files.size

    for label, (wall, rss, key) in results.items():
        if wall is None:
            print(f"| {label} | failed | | | |")
            continue
        ratio = f"{wall / bare:.2f}" if bare else "–"
        mib = "–" if rss is None else f"{rss / 1024:.1f}"
        print(f"| {label} | {wall:.3f} | {size_of(key) / 1e6 / wall:.0f} | "
              f"{mib} | {ratio} |")


def print_targets(results, span_rows):
    """The ratios the tool is held to, each met or missed."""
    def get(label):
        return results.get(label, (None, None, ""))

    bare = next((r[0] for r in results.values() if r[2] == "bare"), None)
    print()
    print("| target | measured | |")
    print("|---|---:|---|")
    checks = []
    bare1 = get("bare parse loop, pinned to 1 core")[0] or bare
    plain = get("xelo-hist --edges, file")[0]
    full1 = get("bare parse loop, full precision, pinned to 1 core")[0]
    for label, limit, base, base_name in (
            ("xelo-hist --edges, file, 1 core", 1.1, bare1, "bare loop"),
            ("xelo-hist --edges, pipe, 1 core", 1.1, bare1, "bare loop"),
            ("xelo-hist --edges, file, 2 cores", 1.1, bare1, "bare loop"),
            ("xelo-hist --edges, pipe, 2 cores", 1.1, bare1, "bare loop"),
            ("xelo-hist --edges, file, 8 cores", 0.25, bare1, "bare loop"),
            ("xelo-hist --edges, pipe, 8 cores", 0.4, bare1, "bare loop"),
            ("xelo-hist --edges, quoted CSV, file", 1.5, plain, "plain form"),
            ("xelo-hist --edges, full precision, file, 1 core", 1.1,
             full1, "bare loop on them"),
            ("xelo-hist --edges, full precision, pipe, 1 core", 1.1,
             full1, "bare loop on them"),
            ("xelo-hist --edges, full precision, file, 2 cores", 1.1,
             full1, "bare loop on them"),
            ("xelo-hist --edges, full precision, pipe, 2 cores", 1.1,
             full1, "bare loop on them"),
            ("xelo-hist --edges, full precision, file, 8 cores", 0.25,
             full1, "bare loop on them"),
            ("xelo-hist --edges, full precision, pipe, 8 cores", 0.4,
             full1, "bare loop on them"),
            ("xelo-hist --weights (real), file, 1 core", 1.3,
             get("xelo-hist --weights (whole), file, 1 core")[0],
             "whole weights"),
            ("xelo-hist --weights (real), file, 8 cores", 1.3,
             get("xelo-hist --weights (whole), file, 8 cores")[0],
             "whole weights")):
        wall = get(label)[0]
        if wall and base:
            checks.append((f"{label} ≤ {limit} × {base_name}",
                           f"{wall / base:.2f}×", wall / base <= limit))
    # A record open across chunks costs its length: at most 3 times the
    # same bytes without the quotes.
    for name, how, k, label in span_rows:
        if name.endswith("-plain"):
            continue
        base_label = label.replace(
            "one quoted cell", "that cell unquoted").replace(
            "an unclosed quote at the start", "those bytes without it")
        wall, base = get(label)[0], get(base_label)[0]
        if wall and base:
            checks.append((f"{label} ≤ 3 × without quotes",
                           f"{wall / base:.2f}×", wall / base <= 3))
    for label in ("xelo-hist --edges, file", "xelo-hist --edges, pipe",
                  "xelo-hist --edges, gzip file",
                  "xelo-hist --edges, quoted CSV, file"):
        wall, rss, _ = get(label)
        if wall and rss is not None:
            checks.append((f"{label}: peak RSS < 32 MiB", f"{rss / 1024:.1f} MiB",
                           rss < 32 * 1024))
    for what, value, ok in checks:
        print(f"| {what} | {value} | {'met' if ok else 'missed'} |")
    print()


def main():
    args = parse_args()
    files = write_files(args)
    time_binary = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
    cpus = sorted(os.sched_getaffinity(0))
    pinned = pinning(cpus)
    rows, span_rows = tool_rows(args, files, pinned)
    if args.goals_only:
        return goals(args, time_binary, pinned, cpus, files.extra["full"])
    results, failed = time_rows(args, rows, time_binary)
    print_table(args, files, results)
    print_targets(results, span_rows)
    return max(1 if failed else 0,
               goals(args, time_binary, pinned, cpus, files.extra["full"]))


def spread(command, time_binary, runs):
    """Runs command `runs` times: (median wall, fastest, slowest, peak RSS
    KiB or None), or None when a run fails."""
    walls, peak = [], None
    for _ in range(runs):
        wall, rss, rc, _, err = run_once(command, time_binary)
        if rc != 0:
            print(f"failed: {command}: {err.strip().splitlines()[-1:]}",
                  file=sys.stderr)
            return None
        walls.append(wall)
        if rss is not None:
            peak = rss if peak is None else max(peak, rss)
    walls.sort()
    return statistics.median(walls), walls[0], walls[-1], peak


def percentile_bins_weight(tool, path):
    """The weight of the bins of the automatic layout on `path` that hold
    the default percentiles' ranks (50, 90, 99; numpy's linear rule)."""
    out = subprocess.run([tool, "-f", "json", path], capture_output=True,
                         check=True).stdout
    counts = json.loads(out)["counts"]
    total = sum(counts)
    held = set()
    for p in (50, 90, 99):
        k = int((total - 1) * p / 100)
        for rank in (k + 1, k + 2):
            before = 0
            for i, c in enumerate(counts):
                if before + c >= rank:
                    held.add(i)
                    break
                before += c
    return sum(counts[i] for i in held)


def goals(args, time_binary, pinned, cpus, full):
    """The reader's goals: the tool against the bare from_chars loop on one
    core (4-digit and 17-digit numbers, file and pipe), its speed-up over
    its own one-core run on N cores, and the automatic layout's memory and
    time against given edges. Medians of --goals-runs runs, with their
    spread (fastest to slowest)."""
    q = shlex.quote
    tool = q(args.tool)

    def four_digits(values):
        path = os.path.join(args.dir, f"values-{values}-four.txt")
        if not os.path.exists(path):
            print(f"writing {path} ...", file=sys.stderr)
            with open(path + ".part", "wb") as out:
                subprocess.run([args.make, str(values), "four"], stdout=out,
                               check=True)
            os.replace(path + ".part", path)
        return path

    four = four_digits(args.values)
    large = four_digits(args.auto_values) if args.auto_values else four
    for path in (four, full):
        with open(path, "rb") as f:  # into the page cache
            while f.read(1 << 24):
                pass
    runs = max(1, args.goals_runs)
    fq, ffq = q(four), q(full)
    edges = f"{tool} --edges {EDGE_ARG}"

    def timed(label, command):
        if command is None:
            return None
        print(f"timing: {label}", file=sys.stderr, flush=True)
        return spread(command, time_binary, runs)

    got = {}
    got["bare4"] = timed("bare loop, 4 digits", pinned(1, f"{q(args.bare)} {fq}"))
    got["bare17"] = timed("bare loop, 17 digits",
                          pinned(1, f"{q(args.bare)} {ffq}"))
    got["file4-1"] = timed("file, 4 digits, 1 core", pinned(1, f"{edges} {fq}"))
    got["file17-1"] = timed("file, 17 digits, 1 core",
                            pinned(1, f"{edges} {ffq}"))
    got["pipe4-1"] = timed("pipe, 4 digits, 1 core",
                           pinned(1, f"sh -c {q(f'cat {fq} | {edges}')}"))
    counts = [n for n in (2, 4, 8, 15) if n <= len(cpus)]
    for n in counts:
        got[f"file4-{n}"] = timed(f"file, 4 digits, {n} cores",
                                  pinned(n, f"{edges} {fq}"))
        got[f"pipe4-{n}"] = timed(f"pipe, 4 digits, {n} cores",
                                  pinned(n, f"sh -c {q(f'cat {fq} | {edges}')}"))
    # A file with an automatic layout is read in passes; the given edges
    # are read once, their percentiles estimated within the bins.
    lq = q(large)
    if large != four:
        with open(large, "rb") as f:  # into the page cache, if it fits
            while f.read(1 << 24):
                pass
    got["auto"] = timed("automatic layout, percentiles", f"{tool} {lq}")
    got["given"] = timed("given edges, percentiles", f"{edges} {lq}")

    def cell(key):
        r = got.get(key)
        return "–" if r is None else f"{r[0]:.3f} s ({r[1]:.3f}–{r[2]:.3f})"

    size = os.path.getsize(four)
    print(f"The reader's goals: {args.values} values ({size / 1e6:.0f} MB "
          f"with 4 digits), {len(cpus)} cores available; medians of {runs} "
          f"runs (fastest–slowest)")
    print()
    print("| measure | tool | against | ratio | goal | |")
    print("|---|---:|---:|---:|---:|---|")
    failed = 0

    def ratio_row(what, key, base, goal, higher=False, base_cell=None):
        r, b = got.get(key), got.get(base)
        if r is None or b is None:
            print(f"| {what} | {cell(key)} | {cell(base)} | – | {goal} | |")
            return
        value = b[0] / r[0] if higher else r[0] / b[0]
        ok = value >= goal if higher else value <= goal
        sign = "≥" if higher else "≤"
        print(f"| {what} | {cell(key)} | {base_cell or cell(base)} | "
              f"{value:.2f} | {sign} {goal:g} | {'met' if ok else 'missed'} |")

    ratio_row("file, 1 core, 4 digits ÷ bare loop", "file4-1", "bare4", 0.65)
    ratio_row("file, 1 core, 17 digits ÷ bare loop", "file17-1", "bare17", 1.05)
    ratio_row("pipe, 1 core, 4 digits ÷ bare loop", "pipe4-1", "bare4", 0.75)
    for n in counts:
        ratio_row(f"file, {n} cores, 4 digits: speed-up over 1 core",
                  f"file4-{n}", "file4-1", round(0.6 * n, 2), higher=True)
        ratio_row(f"pipe, {n} cores, 4 digits: speed-up over 1 core",
                  f"pipe4-{n}", "pipe4-1", round(0.4 * n, 2), higher=True)
    auto, given = got.get("auto"), got.get("given")
    if auto and given:
        rss = auto[3]
        mib = "–" if rss is None else f"{rss / 1024:.1f} MiB"
        large_size = os.path.getsize(large)
        print(f"| automatic layout with percentiles: peak RSS "
              f"({large_size / 1e6:.0f} MB file) | {mib} | "
              f"{'–' if given[3] is None else f'{given[3] / 1024:.1f} MiB'} "
              f"(given edges) | | ≤ 64 MiB on 2 GB | "
              f"{'' if rss is None else ('met' if rss <= 64 * 1024 else 'missed')} |")
        # Four passes: the count and range, the rule's quartiles, the
        # counts, the values of the percentiles' bins; five when those bins
        # hold more than the tool keeps (4,194,304 values) and are counted
        # again on finer edges first.
        passes = 4 + (percentile_bins_weight(args.tool, large) > 4194304)
        r = got["auto"]
        value = r[0] / (passes * given[0])
        print(f"| automatic layout ÷ ({passes} passes × given edges) | "
              f"{cell('auto')} | {cell('given')} | {value:.2f} | ≤ 1.1 | "
              f"{'met' if value <= 1.1 else 'missed'} |")
    return failed


if __name__ == "__main__":
    sys.exit(main())
