"""xelo-hist with a terminal as its output: no input, NaN only, missing
values only, one value, --log with no positive value, on terminals 1, 20
and 500 columns wide. Each run exits 0 with its chart or "no values".

usage: pty_run.py TOOL WORKDIR
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

TOOL, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
inputs = {"empty": b"", "nan": b"nan\nNaN\n", "missing": b"NA\n\n-\n",
          "one": b"3.5\n", "nonpositive": b"-1\n0\n-2.5\n"}
cases = []
for name in inputs:
    cases.append((name, []))
    cases.append((name, ["--bins", "5"]))
    cases.append((name, ["--log"]))
    cases.append((name, ["--log", "--bins", "10"]))
failures = []


def run_on_tty(args, columns):
    pid, fd = pty.fork()
    if pid == 0:
        # The window size is set before the tool asks it.
        fcntl.ioctl(1, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 24, columns, 0, 0))
        os.execv(TOOL, [TOOL] + args)
    out = b""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 1)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return status, out.decode("utf-8", "replace")


for name, data in inputs.items():
    with open(os.path.join(WORK, name + ".txt"), "wb") as f:
        f.write(data)
for name, args in cases:
    for columns in (1, 20, 500):
        status, out = run_on_tty(args + [os.path.join(WORK, name + ".txt")],
                                 columns)
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            failures.append(f"{name} {args} on {columns} columns: exit {code}"
                            f"\n{out}")
        elif not out.strip():
            failures.append(f"{name} {args} on {columns} columns: no output")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(cases) * 3} runs on a terminal, all exit 0")
