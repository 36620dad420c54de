"""The progress line follows standard error's terminal, not standard
output's: a pipe that stays open past the two seconds after which the line
may appear, read once with standard error on a terminal (the line must
appear there) and once with only standard output on one (standard error
must stay empty).

    python3 progress_tty.py TOOL
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time


def feed(p):
    p.stdin.write(b"1\n" * 1000)
    p.stdin.flush()
    time.sleep(2.5)  # the progress line waits two seconds
    p.stdin.write(b"2\n" * 400000)  # several chunks after the wait
    p.stdin.close()


def drain(fd, p):
    out = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        elif p.poll() is not None:
            break
    return out


def run(tool, tty_for):
    master, slave = pty.openpty()
    env = dict(os.environ, LC_ALL="C")
    with tempfile.TemporaryFile() as other:
        p = subprocess.Popen(
            [tool, "--edges", "0,3"], stdin=subprocess.PIPE,
            stdout=slave if tty_for == "stdout" else other,
            stderr=slave if tty_for == "stderr" else other, env=env)
        os.close(slave)
        feed(p)
        seen = drain(master, p)
        p.wait(timeout=60)
        os.close(master)
        other.seek(0)
        return p.returncode, seen, other.read()


def main():
    tool = sys.argv[1]
    status, tty, out = run(tool, "stderr")
    if status != 0 or b"reading" not in tty:
        sys.exit(f"no progress line on standard error's terminal: {tty!r}")
    if b"reading" in out:
        sys.exit("the progress line reached standard output")
    status, tty, err = run(tool, "stdout")
    if status != 0 or err != b"":
        sys.exit(f"standard error is not a terminal but got {err!r}")
    print("the progress line follows standard error")


main()
