# xelo-hist on a terminal: script(1) runs it on a pseudo-terminal with
# COLUMNS set; every line must fit, and --width must still set the bars.
# usage: terminal_width.py TOOL SCRIPT DATA
import shlex
import subprocess
import sys

tool, script, data = sys.argv[1:4]


def on_terminal(columns, *args):
    command = " ".join(shlex.quote(a) for a in (tool, "--ascii") + args + (data,))
    out = subprocess.run([script, "-qec", f"COLUMNS={columns} {command}", "/dev/null"],
                         capture_output=True, timeout=30, text=True)
    if out.returncode != 0:
        sys.exit(f"{command} failed on the terminal: {out.stdout}{out.stderr}")
    return [l.rstrip("\r") for l in out.stdout.split("\n")]


for columns in (40, 72, 120):
    lines = on_terminal(columns)
    longest = max(len(l) for l in lines)
    bars = max(l.count("#") for l in lines)
    if longest > columns or longest < columns - 10:
        sys.exit(f"COLUMNS={columns}: the longest line has {longest} characters:\n"
                 + "\n".join(lines))
    if bars < 5:
        sys.exit(f"COLUMNS={columns}: bars of {bars} characters")
lines = on_terminal(40, "--width", "60")
if max(l.count("#") for l in lines) != 60:
    sys.exit("--width 60 on a 40-column terminal:\n" + "\n".join(lines))
print("the chart fits 40, 72 and 120 columns; --width wins")
