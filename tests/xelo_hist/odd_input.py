"""xelo-hist on odd input, run for real: every input in every mode (a file,
a pipe, gzip, one CPU and all) gives the same answer, or the same clear error
with status 2. Each input is the smallest that shows its case, made here.

usage: odd_input.py TOOL WORKDIR [TASKSET]
"""
import gzip
import json
import os
import subprocess
import sys
import time

TOOL, WORK = sys.argv[1], sys.argv[2]
TASKSET = sys.argv[3] if len(sys.argv) > 3 else None
os.makedirs(WORK, exist_ok=True)
failures = []


def path_of(name, data):
    p = os.path.join(WORK, name)
    with open(p, "wb") as f:
        f.write(data)
    return p


def run(args, stdin=None, pin=False, timeout=60):
    cmd = ([TASKSET, "-c", "0"] if pin and TASKSET else []) + [TOOL] + args
    r = subprocess.run(cmd, input=stdin, capture_output=True, timeout=timeout,
                       stdin=None if stdin is not None else subprocess.DEVNULL)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def check(what, cond, detail=""):
    if not cond:
        failures.append(f"{what}: {detail}")


def modes(name, data, args):
    """(mode, status, stdout, stderr) of one input in every mode."""
    p = path_of(name, data)
    gz = path_of(name + ".gz", gzip.compress(data))
    out = [("file",) + run(args + [p]),
           ("pipe",) + run(args, stdin=data),
           ("gzip",) + run(args + [gz])]
    if TASKSET:
        out.append(("file, 1 CPU",) + run(args + [p], pin=True))
        out.append(("pipe, 1 CPU",) + run(args, stdin=data, pin=True))
    return out


def same_everywhere(name, data, args, status, stdout=None, stderr=None):
    """Every mode exits `status`; stdout equals `stdout` when given (else the
    file's), and stderr holds `stderr` (the name of the input left out)."""
    results = modes(name, data, args)
    want_out = stdout if stdout is not None else results[0][2]
    for mode, s, o, e in results:
        tag = f"{name} {' '.join(args)} ({mode})"
        check(tag, s == status, f"status {s}, stderr {e!r}")
        check(tag, o == want_out, f"stdout {o!r}, not {want_out!r}")
        if stderr is not None:
            check(tag, stderr in e, f"stderr {e!r} lacks {stderr!r}")
    return results[0][2]


def json_of(name, data, args):
    out = same_everywhere(name, data, args + ["--format", "json"], 0)
    return json.loads(out) if out else {}


J = ["--format", "json"]

# --- an unclosed quote is never a silent loss, with or without --skip-bad ---
unclosed = b'id,value\n1,2.5\n2,"3.5\n3,4\n4,5\n'
for extra in ([], ["--skip-bad"]):
    same_everywhere("unclosed.csv", unclosed,
                    ["--csv", "--column", "value"] + extra, 2,
                    stdout="", stderr=":3: a quoted field has no closing quote")
# --skip-bad leaves out whole records, quoted line breaks included: nothing
# from inside the broken record is counted.
broken = b'a,b\n"x"y,"a\n1,2\n",3\n7,8\n'
skipped = json_of("broken.csv", broken,
                  ["--csv", "--header", "--column", "2", "--skip-bad",
                   "--edges", "0,10"])
check("skip-bad whole record", skipped.get("counts") == [1] and
      skipped.get("total") == 1, skipped)
# A skipped line takes back all it held, its missing values too: the output
# is that of the input without it.
for plain in (False, True):
    bad, good = ((b"1\nNA abc\n2\n", b"1\n2\n") if plain else
                 (b"a,b\n1,1\nNA,abc\n2,2\n", b"a,b\n1,1\n2,2\n"))
    args = [] if plain else ["--csv", "--header", "--column", "2"]
    with_bad = run(args + ["--skip-bad", "--format", "json", "--edges", "0,5",
                           path_of("bad.txt", bad)])
    without = run(args + ["--format", "json", "--edges", "0,5",
                          path_of("good.txt", good)])
    check(f"skip-bad rollback (plain={plain})", with_bad[1] == without[1],
          with_bad[1] + without[1])

# --- the header is read under the same rule, file and pipe alike -----------
same_everywhere("open_header.csv", b'"id,value\n1,2\n3,4\n',
                ["--csv", "--header", "--column", "2"], 2, stdout="",
                stderr=":1: a quoted field of the header has no closing quote")
# A header whose quoted line break crosses the pipe's first chunk (128 KiB)
# after a comment preamble.
preamble = b"#" + b"c" * 99 + b"\n"
lines = preamble * (131072 // len(preamble))
hdr = lines + b'"id\nx",value\n' + b"".join(b"%d,%d\n" % (i, i % 7)
                                           for i in range(1000))
got = json_of("crossing_header.csv", hdr,
              ["--csv", "--header", "--column", "value", "--edges", "-1,10"])
check("header across the first chunk", got.get("total") == 1000, got)
# The line of a bad record after a header and comments.
same_everywhere("bad_after_header.csv", b"# c\n\na,b\n# d\n1,2\n3,x\n",
                ["--csv", "--header", "--column", "b"], 2, stdout="",
                stderr=":6: 'x' is not a number")
# A byte-order mark before a header whose first column is picked by name.
got = json_of("bom.csv", b"\xef\xbb\xbfa,b\n1,2\n3,4\n",
              ["--csv", "--column", "a", "--edges", "0,5"])
check("BOM and a named first column", got.get("counts") == [2], got)
same_everywhere("same.csv", b"a,b\n1,2\n",
                ["--csv", "--column", "a", "--weight-column", "1"], 2,
                stdout="", stderr="the same column")

# --- number spellings and missing-value tokens ------------------------------
win = b"1.#INF\n-1.#INF\n1.#INF00\n-1.#IND00\n1.#QNAN\n-1.#IND\n2\n"
got = json_of("windows.txt", win, ["--edges", "0,5"])
check("Windows infinities", (got.get("count"), got.get("missing"),
                             got.get("below"), got.get("above"))
      == (4, 3, 1, 2), got)
got = json_of("windows.csv", b"a,1.#INF\na,-1.#IND # note\na,-1.#INF0 # n\n",
              ["--csv", "--column", "2", "--edges", "0,5"])
check("Windows spellings in CSV", (got.get("count"), got.get("missing"))
      == (2, 1), got)
for word in (b"NAME", b"-12ms", b"NAN2", b"--"):
    same_everywhere("prefix.txt", b"1\n" + word + b"\n", [], 2, stdout="",
                    stderr=":2: ")

# --- options: an empty value after '=' never takes the next argument -------
two = path_of("two.txt", b"1\n2\n")
victim = path_of("victim.txt", b"1\n2\n")
for opt in ("--svg=", "--column=", "--weight-column=", "--bins=", "--range=",
            "--format=", "--delimiter=", "--width=", "--edges="):
    s, o, e = run([opt, victim])
    check(opt, s == 2 and "needs a value" in e and o == "", (s, o, e))
with open(victim, "rb") as f:
    check("victim kept", f.read() == b"1\n2\n")
# The empty value is the value: no title, no axis title.
for opt, default in (("--title=", ">Histogram of two.txt</text>"),
                     ("--xlabel=", ">value</text>"), ("--ylabel=", ">count</text>")):
    s, o, e = run(["--svg", "-", two])
    check(f"{opt} (default)", s == 0 and default in o, (s, e))
    s, o, e = run([opt, "--svg", "-", two])
    check(opt, s == 0 and "<svg" in o and default not in o, (s, e))
s, o, e = run(["--na=", "--format", "json", path_of("na.txt", b"1\nNA\n")])
check("--na= makes NA no token", s == 2 and "'NA' is not a number" in e, e)
s, o, e = run(["--comment=", path_of("hash.txt", b"1\n#2\n")])
check("--comment= is a usage error", s == 2 and "--comment= needs a value" in e, e)
s, o, e = run(["--comment", "", path_of("hash.txt", b"1\n#2\n")])
check("--comment '' turns comments off", s == 2 and "'#2'" in e, e)
# An output that is an input, by device and inode, before anything is read.
link = os.path.join(WORK, "victim-link.txt")
if os.path.lexists(link):
    os.remove(link)
os.link(victim, link)
for args, stdin in (([ "--svg", link, victim], None),
                    (["--svg", victim, two, victim], None),
                    (["--svg", victim], b"1\n")):
    if stdin is not None:
        with open(victim, "rb") as f:
            r = subprocess.run([TOOL] + args, stdin=f, capture_output=True)
        s, e = r.returncode, r.stderr.decode()
    else:
        s, _, e = run(args)
    check(f"output is an input {args}", s == 2 and "is also an input" in e,
          (s, e))
with open(victim, "rb") as f:
    check("victim kept after --svg", f.read() == b"1\n2\n")

# --- layouts and percentiles -------------------------------------------------
got = json_of("range.txt", b"0\n2.5\n10\n", ["--range", "0:10",
                                              "--bin-width", "2.5"])
check("--range 0:10 --bin-width 2.5", got.get("edges") == [0, 2.5, 5, 7.5, 10],
      got.get("edges"))
for args in (["--weights"], ["--weights", "--edges", "0,1"],
             ["--weights", "--edges", "0,1", "--stats"], []):
    got = [json.loads(o)["percentile_method"] if o else None
           for _, s, o, _ in modes("empty.txt", b"", args + J)]
    check(f"one percentile method {args}", len(set(got)) == 1, got)

# --- gzip with zero padding reads as gzip -d reads it ------------------------
padded = path_of("padded.gz", gzip.compress(b"1\n2\n") + bytes(1024))
s, o, e = run(J + [padded])
check("gzip zero padding", s == 0 and json.loads(o)["total"] == 2, e)
with open(padded, "rb") as f:
    data = f.read()
s, o, e = run(J, stdin=data)
check("gzip zero padding, pipe", s == 0 and json.loads(o)["total"] == 2, e)
s, o, e = run(J + [path_of("garbage.gz", data + b"x")])
check("gzip garbage after padding", s == 2 and "bad gzip data" in e, e)

# --- binary input on a pipe is refused at 64 KiB, line ends or not ----------
s, o, e = run([], stdin=bytes(1 << 20))
check("zeros on a pipe", s == 2 and "binary file" in e, e)
if os.path.exists("/dev/zero"):
    s, o, e = run(["/dev/zero"], timeout=30)
    check("/dev/zero", s == 2 and "binary file" in e, e)
s, o, e = run([], stdin=b"1\n" * 1000 + b"\0")
check("a late NUL within 64 KiB on a pipe", s == 2 and "binary file" in e, e)

# --- an error is told once its line is read, not when the writer is done ----
# (a lone NUL byte too: one byte that cannot start gzip data is enough). How
# to read the input is decided from its first 16 data records, so the bad
# line comes after them.
for what, data in (("a bad line", b"1\n" * 17 + b"abc\n"), ("a lone NUL", b"\0")):
    p = subprocess.Popen([TOOL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    p.stdin.write(data)
    p.stdin.flush()
    try:
        status = p.wait(timeout=60)  # the writer holds the pipe open all along
        check(f"{what}: error before the end of the pipe", status == 2)
    except subprocess.TimeoutExpired:
        check(f"{what}: error before the end of the pipe", False, "no answer in 60 s")
        p.kill()
        p.wait()
    p.stdin.close()
    p.stdout.close()
    p.stderr.close()

# --- a CSV many chunks long with quoted line breaks and weights: every CPU
# count, and fitted or given edges, count the same (2.3 MB) --------------------
rows = [b"id,note,value,w"]
for i in range(60000):
    note = b'"line\nbreak, ""q"""' if i % 3 == 0 else b"plain"
    rows.append(b"%d,%s,%d.%d,%d" % (i, note, i % 97, i % 10, 1 + i % 4))
big = b"\n".join(rows) + b"\n"
for args in (["--edges", "0,10,20,50,100"], ["--bins", "7"],
             ["--edges", "0,10,20,50,100", "--stats"]):
    for w in ([], ["--weight-column", "w"]):
        out = same_everywhere("quoted_big.csv", big,
                              ["--csv", "--column", "value"] + w + args + J, 0)
        got = json.loads(out)
        check(f"big quoted CSV {args} {w}", got["total"] ==
              (sum(1 + i % 4 for i in range(60000)) if w else 60000),
              got["total"])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all odd inputs read right")
