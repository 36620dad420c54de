"""One reading, whatever the source: a table of small files read by xelo-hist
from the file, from a pipe in pieces (one byte, seven bytes), from a .gz
file and on one CPU, and by the page's core under node (its reading session
fed in pieces of one byte and of 4 KiB); and a table of lines of megabytes,
read by the tool from the file and by the page's core in large pieces. Every source must give the same
status, the same JSON and the same note or message; where pandas reads the
file, the count, the extremes and the mean must equal pandas'.

usage: differential.py TOOL FIXTURES WORK [NODE XELOMISC_MJS]

Exits 77 (skipped) when pandas is missing; without NODE (no web build) the
page's column is left out and said so.
"""

import gzip
import json
import os
import shutil
import subprocess
import sys

TOOL, FIXTURES, WORK = sys.argv[1:4]
NODE = sys.argv[4] if len(sys.argv) > 5 else ""
MODULE = sys.argv[5] if len(sys.argv) > 5 else ""
try:
    import pandas as pd
except ImportError:
    print("pandas is not installed: skipped")
    sys.exit(77)

os.makedirs(WORK, exist_ok=True)
NAME = "<in>"


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


LOG = (b"2024-03-30 22:00:08,618 INFO request done in 22.7ms\n"
       b"2024-03-30 22:10:00.5 INFO cache miss\n"
       b"2024-03-30 23:59:59 WARN slow\n")
COMMENTS = b"# a comment between the header and the data\n" * 3000

# name, bytes, the tool's arguments, pandas' read_csv arguments and column
# (None: pandas is not asked), and what the column holds for pandas.
CASES = [
    ("years.csv", b"country,2019,2020\nA,10,20\nB,11,21\nC,12,22\n",
     ["--column", "2"], dict(sep=","), "2019", "number"),
    ("years_by_name.csv", b"country,2019,2020\nA,10,20\nB,11,21\nC,12,22\n",
     ["--column-name", "2020"], dict(sep=","), "2020", "number"),
    ("numbers.csv", b"1,2\n3,4\n", ["--column", "1"],
     dict(sep=",", header=None), 0, "number"),
    ("dates.txt", b"2024-01-05T10:00:00Z\n2024-01-06T10:00:00Z\n"
     b"2024-01-07T10:00:00Z\n", [], dict(header=None), 0, "instant"),
    ("name_value.csv", b"name,value\nx,1\ny,5\n", ["--column", "value"],
     dict(sep=","), "value", "number"),
    ("ambiguous.csv", b"abc,1\nab,2\na,3\n", ["--column", "2"], None, None,
     None),
    ("python.log", LOG, ["--column", "1"], None, None, None),
    ("python_no_column.log", LOG, [], None, None, None),
    ("late_data.csv", b"when,n\n" + COMMENTS + b"2024-01-05,1\n2024-01-06,2\n",
     ["--column", "when"], dict(sep=",", comment="#"), "when", "instant"),
    ("late_columns.csv", b"a,b\n" + b"\n" * 140000 + b"1,2\n3,4\n",
     ["--header"], None, None, None),
    ("powers.txt", b"".join(b"%d %d %d\n" % (x, x * x, x ** 3)
                            for x in range(1, 12)), [], None, None, None),
    ("powers_column.txt", b"".join(b"%d %d %d\n" % (x, x * x, x ** 3)
                                   for x in range(1, 12)),
     ["--column", "3"], dict(sep=" ", header=None), 2, "number"),
    ("short.csv", b"a,b\nx,2\ny\nz,5\n", ["--column", "2"], dict(sep=","),
     "b", "number"),
    ("small.txt", fixture("small.txt"), [], None, None, None),
    ("columns.csv", fixture("columns.csv"),
     ["--csv", "--header", "--column", "2"], dict(sep=","), 1, "number"),
    ("quoted.csv", fixture("quoted.csv"), ["--column", "b"], dict(sep=","),
     "b", "number"),
    ("missing.csv", fixture("missing.csv"), ["--csv", "--header"], None, None,
     None),
    ("stocks.csv", fixture("forms/stocks.csv"), ["--column", "AAPL"],
     dict(sep=","), "AAPL", "number"),
    ("stocks_dates.csv", fixture("forms/stocks.csv"), ["--column", "Date"],
     dict(sep=","), "Date", "instant"),
    ("stocks_every.csv", fixture("forms/stocks.csv"), [], None, None, None),
    ("instants.csv", fixture("forms/instants.csv"), ["--column", "when"],
     None, None, None),
    ("tabs.tsv", fixture("forms/tabs.tsv"), ["--column", "value"],
     dict(sep="\t"), "value", "number"),
    ("european.csv", fixture("forms/european.csv"),
     ["--column", "a", "--decimal", ","], dict(sep=";", decimal=","), "a",
     "number"),
    ("thousands.csv", fixture("forms/thousands.csv"),
     ["--column", "Volume", "--thousands", ","],
     dict(sep=",", thousands=","), "Volume", "number"),
    ("app_log.txt", fixture("forms/app_log.txt"), ["--column", "2"], None,
     None, None),
    ("durations.txt", fixture("forms/durations.txt"), ["--unit", "ms"], None,
     None, None),
    ("weighted.txt", fixture("weighted.txt"), ["--weights"], None, None,
     None),
    ("header_word.txt", fixture("header_word.txt"), [],
     dict(sep=" "), "val", "number"),
]

failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def normal(text, name):
    return text.replace(name, NAME)


def notes_of(stderr, name):
    return [normal(line[len("xelo-hist: note: "):], name)
            for line in stderr.splitlines()
            if line.startswith("xelo-hist: note: ")]


def tool(args, path=None, data=None, piece=0, one_cpu=False):
    command = [TOOL] + args + ["--format", "json"]
    if one_cpu and shutil.which("taskset"):
        command = ["taskset", "-c", "0"] + command
    if path is not None:
        r = subprocess.run(command + [path], capture_output=True, timeout=60)
        name = path
    else:
        p = subprocess.Popen(command, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            for at in range(0, len(data), piece):
                p.stdin.write(data[at:at + piece])
                p.stdin.flush()
            p.stdin.close()
        except BrokenPipeError:
            pass  # an error before the end: the tool stopped reading
        p.stdin = None
        out, err = p.communicate(timeout=60)
        r = subprocess.CompletedProcess(command, p.returncode, out, err)
        name = "<stdin>"
    err = r.stderr.decode()
    message = [normal(line[len("xelo-hist: "):], name)
               for line in err.splitlines()
               if not line.startswith("xelo-hist: note: ")]
    return r.returncode, r.stdout.decode(), notes_of(err, name), message


def page(args, data, piece):
    script = (
        "import { _read } from " + json.dumps("file://" + MODULE) + ";\n"
        "import { readFileSync } from 'node:fs';\n"
        "const bytes = new Uint8Array(readFileSync(0));\n"
        "const r = _read(JSON.parse(process.argv[1]), bytes, "
        + str(piece) + ");\n"
        "process.stdout.write(JSON.stringify(r));\n")
    r = subprocess.run([NODE, "--input-type=module", "-e", script,
                        json.dumps(args + ["--", NAME])],
                       input=data, capture_output=True, timeout=120)
    if r.returncode != 0:
        return None
    got = json.loads(r.stdout)
    if "error" in got:
        return 2, "", [], [got["error"]], []
    notes = [line[len("note: "):] for line in got["notes"].splitlines()
             if line.startswith("note: ")]
    # What the tool tells as its own lines: the lines skip-bad left out.
    told = [line for line in got["notes"].splitlines()
            if ": skipped " in line and not line.startswith("note: ")]
    return 0, got["json"], notes, [], told


def pandas_values(path, kwargs, column, kind):
    frame = pd.read_csv(path, skipinitialspace=True, **kwargs)
    values = frame[column] if column in frame.columns else frame.iloc[:, column]
    if kind == "instant":
        values = pd.to_datetime(values, utc=True).dropna()
        values = (values - pd.Timestamp(0, tz="UTC")).dt.total_seconds()
    else:
        values = pd.to_numeric(values, errors="raise").dropna()
    return values


if not NODE:
    print("no web build: the page's core is left out of the table")
for name, data, args, kwargs, column, kind in CASES:
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".gz", "wb") as f:
        f.write(gzip.compress(data))
    want = tool(args, path=path)
    sources = {
        "one CPU": tool(args, path=path, one_cpu=True),
        ".gz": tool(args, path=path + ".gz"),
        "pipe, 1-byte pieces": tool(args, data=data, piece=1),
        "pipe, 7-byte pieces": tool(args, data=data, piece=7),
    }
    if NODE:
        for piece in (1, 4096):
            got = page(args, data, piece)
            check(f"{name}: the page's core ran", got is not None)
            if got is not None:
                sources[f"page, {piece}-byte pieces"] = got
    for how, got in sources.items():
        if how.startswith(".gz"):
            got = (got[0], got[1], [n.replace(NAME + ".gz", NAME) for n in got[2]],
                   [m.replace(NAME + ".gz", NAME) for m in got[3]])
        check(f"{name} from {how}: status", got[0] == want[0],
              f"{got[0]} != {want[0]} {got[3]}")
        check(f"{name} from {how}: JSON", got[1] == want[1],
              f"\n{got[1]}\n!=\n{want[1]}")
        check(f"{name} from {how}: note", got[2][:1] == want[2][:1],
              f"{got[2][:1]} != {want[2][:1]}")
        check(f"{name} from {how}: message", got[3] == want[3],
              f"{got[3]} != {want[3]}")
    if kwargs is not None:
        check(f"{name}: read", want[0] == 0, want[3])
        if want[0] == 0:
            values = pandas_values(path, kwargs, column, kind)
            result = json.loads(want[1])
            check(f"{name}: pandas' count", result["total"] - result["missing"]
                  - result["nan"] == len(values),
                  f"{result['total']} - {result['missing']} != {len(values)}")
            if len(values):
                check(f"{name}: pandas' min", result["min"] == values.min(),
                      f"{result['min']} != {values.min()}")
                check(f"{name}: pandas' max", result["max"] == values.max(),
                      f"{result['max']} != {values.max()}")
                check(f"{name}: pandas' mean",
                      abs(result["mean"] - values.mean())
                      <= 1e-12 * max(1.0, abs(values.mean())),
                      f"{result['mean']} != {values.mean()}")



# Lines of megabytes: the page's core parses a line of every field in
# slices (each cut before a field) once the line is past 2 MiB, so that
# neither the line nor a double per field of it is held. Each line here is
# about 3 MiB (two are past 4 MiB, where the bytes held take at once the
# room that the rest of the input can hold); the page's core, told the
# input's size and fed in pieces of 64 KiB and of 1 MiB + 3,
# must give the tool's result or message from the file: the counts and the
# line numbers after it, a bad field in the line's first megabyte with a
# comma after it (the hint), a bad field at its end (with a comma at its
# start), a comment in its
# middle, date-and-time pairs (never cut apart), durations, and the forms
# that are read whole (skip-bad, a CSV column).
def numbers(n, start=0):
    return b" ".join(b"%d" % (100 + (start + i) % 900) for i in range(n))


MIB = 1 << 20
WIDE = numbers(800000)  # 3.2 MB
PAIRS = b" ".join(b"2024-01-%02d %02d:%02d:00" % (1 + i % 28, i % 24, i % 60)
                  for i in range(160000))
LONG = [
    ("one line", WIDE + b"\n", []),
    ("one line, no line end", WIDE, []),
    ("between short lines", b"1\n2\n" + WIDE + b"\n5 6\n7\n", []),
    ("two long lines", WIDE + b"\n" + WIDE + b"\n", []),
    ("a bad field early, a comma after it",
     numbers(1000) + b" x " + WIDE + b" 3,4\n", []),
    ("a bad field early on line 3",
     b"1\n2\n" + numbers(1000) + b" x " + WIDE + b"\n", []),
    ("a bad field at the end", b"1\n" + WIDE + b" y\n2\n", []),
    ("a bad field at the end, a comma at the start",
     b"1,000 " + WIDE + b" y\n", ["--thousands", ","]),
    ("a comment in the middle",
     numbers(300000) + b" # " + WIDE + b"\n4\n", []),
    ("blanks and tabs", WIDE.replace(b" ", b" \t ") + b"\n", []),
    ("dates and times", b"2024-01-01 00:00:00\n" * 20 + PAIRS + b"\n",
     []),
    ("durations", WIDE + b"\n", ["--unit", "ms"]),
    ("skip-bad, read whole", b"1\n" + numbers(1000) + b" x " + WIDE
     + b"\n2\n", ["--skip-bad"]),
    ("a CSV column", WIDE.replace(b" ", b",") + b"\n", ["--column", "7"]),
    # Past 4 MiB the bytes held take the room the rest can hold at once.
    ("one line of 6.4 MB", WIDE + b" " + WIDE + b"\n", []),
    ("a CSV column of 6.4 MB, then short lines",
     (WIDE + b" " + WIDE).replace(b" ", b",") + b"\n1,2,3,4,5,6,7\n" * 20,
     ["--column", "7"]),
]
if NODE:
    for name, data, args in LONG:
        path = os.path.join(WORK, "long.txt")
        with open(path, "wb") as f:
            f.write(data)
        want = tool(args, path=path)
        for piece in (64 << 10, MIB + 3):
            got = page(args, data, piece)
            what = f"{name}, pieces of {piece} bytes"
            check(f"{what}: the page's core ran", got is not None)
            if got is None:
                continue
            check(f"{what}: status", got[0] == want[0],
                  f"{got[0]} != {want[0]} {got[3]}")
            check(f"{what}: JSON", got[1] == want[1],
                  f"\n{got[1][:2000]}\n!=\n{want[1][:2000]}")
            check(f"{what}: note", got[2][:1] == want[2][:1],
                  f"{got[2][:1]} != {want[2][:1]}")
            check(f"{what}: message", got[3] + got[4] == want[3],
                  f"{got[3] + got[4]} != {want[3]}")

for f in failures:
    print("FAIL:", f)
print(f"{len(CASES)} inputs, {len(LONG) if NODE else 0} long lines, "
      f"{len(failures)} differences")
sys.exit(1 if failures else 0)
