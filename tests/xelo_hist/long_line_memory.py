# A line of a million fields costs memory in proportion to its bytes: the
# reading decision looks at a bounded number of fields, and the reading
# keeps only the fields up to the value column. Each case runs the tool
# once and takes its peak resident memory from the kernel (wait4), less
# that of the same run on a small file; the bound is a multiple of the
# line's size. A string per field (32 bytes or more for a field of four)
# is far past every bound, and so is a copy of the line kept for each
# record's text. A child's peak starts at this process's size
# when it forks, so the lines are written in pieces and this process stays
# small beside the tool.
#
# usage: long_line_memory.py TOOL WORK [sanitized]
import os
import subprocess
import sys

if len(sys.argv) > 3 and sys.argv[3] == "sanitized":
    print("skipped: a sanitizer's allocator measures its own memory")
    sys.exit(77)
if not hasattr(os, "wait4"):
    print("skipped: no wait4 here")
    sys.exit(77)

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)

FIELDS = 4_000_000  # of "NNN" and a separator: 16 MB
LAST = 1_000_000  # the largest field number --column takes


def number(i):
    return str(100 + i % 900)


def instant(i):
    return "2024-%02d-%02dT%02d:00:00Z" % (1 + i % 12, 1 + i % 28, i % 24)


def write_line(path, sep, fields, field=number):
    with open(path, "w") as f:
        for start in range(0, fields, 10000):
            f.write("".join(field(i) + (sep if i + 1 < fields else "\n")
                            for i in range(start, min(fields, start + 10000))))


def peak_kib(args, stdin_path=None):
    """Runs the tool; returns (status, stdout+stderr, peak RSS in KiB)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    p = subprocess.Popen([tool] + args, stdin=stdin, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if stdin_path:
        stdin.close()
    return p.returncode, out.decode("utf-8", "replace"), usage.ru_maxrss


INSTANTS = 800_000  # of 20 bytes and a separator: 16.8 MB

# name, separator, fields, options, from a pipe, status, what stdout
# holds, bound (multiples of the line's bytes), the fields' text.
CASES = [
    ("comma-separated, several columns refused", ",", FIELDS, [], False, 2,
     "4000000 columns", 2),
    ("comma-separated, one column", ",", FIELDS, ["--column", "5"], False,
     0, "total 1", 2),
    ("comma-separated, the last column", ",", LAST,
     ["--column", str(LAST)], False, 0, "total 1", 2),
    ("blank-separated, one column", " ", FIELDS, ["--column", "7"], False,
     0, "total 1", 2),
    # Every field a value: the values themselves (8 bytes per 4 of the line)
    # are kept for the exact percentiles.
    ("blank-separated, every field", " ", FIELDS, [], False, 0,
     "total 4000000", 8),
    ("blank-separated, every field, from a pipe", " ", FIELDS, [], True, 0,
     "total 4000000", 8),
    # Durations and instants are read field by field too, without a
    # reference per field (32 bytes: 8 times a field of four).
    ("blank-separated, every field, durations", " ", FIELDS,
     ["--unit", "ms"], False, 0, "total 4000000", 8),
    # Instants of 20 bytes: each copy of their values is 0.4 times the
    # line, and a reference per field 1.5 times more.
    ("blank-separated, every field, instants", " ", INSTANTS, ["--time"],
     False, 0, "total 800000", 4, instant),
]

failures = []
for name, sep, fields, args, pipe, status, want, bound, *text in CASES:
    field = text[0] if text else number
    tag = ("comma" if sep == "," else "blank") + str(fields) + field.__name__
    big = os.path.join(work, tag + "_line.txt")
    little = os.path.join(work, tag + "_small.txt")
    if not os.path.exists(big):
        write_line(big, sep, fields, field)
        write_line(little, sep, 20, field)
    size = os.path.getsize(big)
    small_args = [a if a != str(LAST) else "20" for a in args]
    if pipe:
        _, _, base = peak_kib(small_args, little)
        code, out, peak = peak_kib(args, big)
    else:
        _, _, base = peak_kib(small_args + [little])
        code, out, peak = peak_kib(args + [big])
    grown = (peak - base) * 1024
    print(f"{name}: {grown / size:.1f} times the line ({peak} KiB, "
          f"{base} KiB on a small file)")
    if code != status or want not in out:
        failures.append(f"{name}: status {code}, output {out[:300]!r}")
    elif grown > bound * size:
        failures.append(f"{name}: {grown} bytes for a line of {size} "
                        f"(bound {bound} times)")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
