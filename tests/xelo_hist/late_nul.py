"""A NUL byte past the first 64 KiB of a text file is a bad number with its
line, as any other bad byte, not a binary file.

    python3 late_nul.py TOOL WORKDIR
"""
import os
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
path = os.path.join(work, "late_nul.txt")
with open(path, "wb") as f:
    f.write(b"1\n" * 40000 + b"2\0\n")
p = subprocess.run([tool, path], capture_output=True)
want = b"late_nul.txt:40001: '2\\0' is not a number"
if p.returncode != 2 or want not in p.stderr:
    sys.exit(f"status {p.returncode}, stderr {p.stderr!r}")
print("the late NUL byte is a bad number")
