#!/usr/bin/env python3
"""Runs the shell examples of the README and of the docs/ pages and
compares what they print with what the page shows; with --bless, writes
what they print into the page instead.

    readme_examples.py TOOL_DIR DATA_DIR PAGE.md... [--bless]

An example is a fenced ```text block whose lines starting with "$ " are
commands, each followed by its output up to the next command or the end of
the block. A block without commands is an example too when the line above
its fence reads <!-- output of: COMMAND -->: the whole block is that
command's output. Every block runs in one bash, in a copy of DATA_DIR, with
TOOL_DIR first on PATH, standard input from /dev/null, LC_ALL=C.UTF-8 and
no COLUMNS; standard error is shown with standard output, and `echo $?`
sees the status of the command before it.

A line of a ```sh block that starts with "xelo-hist " is a command whose
output is not shown: it runs the same way and must succeed (status 0), so
that every sample file it names is shipped in DATA_DIR.

Exits 1 when an output differs, with the command, the output shown and the
output printed, or when a ```sh command fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
MARK = re.compile(r"^<!--\s*output of:\s*(.*?)\s*-->\s*$")
SEPARATOR = "\x1e"  # between the outputs of one block's commands


def examples(lines):
    """The blocks: lists of (command, first output line, end of output)."""
    blocks = []
    for lang, start, end in fences(lines):
        if lang != "text":
            continue
        mark = MARK.match(lines[start - 2]) if start > 1 else None
        block = []
        for k in range(start, end):
            if lines[k].startswith("$ "):
                if block:
                    block[-1][2] = k
                block.append([lines[k][2:], k + 1, end])
        if not block and mark:
            block.append([mark.group(1), start, end])
        if block:
            blocks.append(block)
    return blocks


def commands(lines):
    """The commands of the ```sh blocks that run the tool: (line, command)."""
    found = []
    for lang, start, end in fences(lines):
        if lang == "sh":
            found += [(k, lines[k]) for k in range(start, end)
                      if lines[k].startswith("xelo-hist ")]
    return found


def fences(lines):
    """The fenced blocks: (language, first line inside, closing fence)."""
    blocks = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        lang = m.group(1)
        start = i + 1
        end = start
        while end < len(lines) and not FENCE.match(lines[end]):
            end += 1
        blocks.append((lang, start, end))
        i = end + 1
    return blocks


def run_block(block, tool_dir, data_dir):
    script = ["__status=0"]
    for command, _, _ in block:
        script.append(f"(exit $__status); {command}")
        script.append("__status=$?")
        script.append(f"printf '{SEPARATOR}'")
    env = dict(os.environ)
    env["PATH"] = os.path.abspath(tool_dir) + os.pathsep + env.get("PATH", "")
    env["LC_ALL"] = "C.UTF-8"
    env.pop("COLUMNS", None)
    done = subprocess.run(
        ["bash", "-c", "\n".join(script)],
        cwd=data_dir,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=120,
    )
    outputs = done.stdout.decode("utf-8", "replace").split(SEPARATOR)
    return outputs[: len(block)]


def check_page(page, tool_dir, data_dir, bless):
    """Runs one page's examples: (outputs checked, outputs differing)."""
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    name = os.path.basename(page)
    failures = 0
    replacements = []  # (first line, end, new lines)
    count = 0
    for block in examples(lines):
        outputs = run_block(block, tool_dir, data_dir)
        for (command, first, end), got in zip(block, outputs):
            count += 1
            shown = "\n".join(lines[first:end])
            got_lines = got.split("\n")
            if got_lines and got_lines[-1] == "":
                got_lines.pop()
            if "\n".join(got_lines) == shown:
                continue
            if bless:
                replacements.append((first, end, got_lines))
                continue
            failures += 1
            print(f"{name}:{first}: $ {command}\n--- the page shows:\n"
                  f"{shown}\n--- the command prints:\n" + "\n".join(got_lines)
                  + "\n")
    for line, command in commands(lines):
        count += 1
        status, got = run_command(command, tool_dir, data_dir)
        if status != 0:
            failures += 1
            print(f"{name}:{line + 1}: {command}\n--- exits with {status}:\n{got}")
    if bless and replacements:
        for first, end, new in sorted(replacements, reverse=True):
            lines[first:end] = new
        with open(page, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
    if bless:
        print(f"{len(replacements)} of {count} outputs rewritten in {page}")
    return count, failures


def run_command(command, tool_dir, data_dir):
    env = dict(os.environ)
    env["PATH"] = os.path.abspath(tool_dir) + os.pathsep + env.get("PATH", "")
    env["LC_ALL"] = "C.UTF-8"
    env.pop("COLUMNS", None)
    done = subprocess.run(["bash", "-c", command], cwd=data_dir, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace")[-2000:]


def main(argv):
    bless = "--bless" in argv
    args = [a for a in argv[1:] if a != "--bless"]
    if len(args) < 3:
        print(__doc__)
        return 2
    tool_dir, data_dir, pages = args[0], args[1], args[2:]
    count = failures = 0
    # A copy of the samples, so that what the examples write (an SVG file)
    # stays out of the source tree.
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "data")
        shutil.copytree(data_dir, copy)
        # The samples the repository does not keep (app.log) are written.
        subprocess.run([sys.executable, os.path.join(data_dir, "make_sample.py"),
                        "--out", copy], check=True, stdout=subprocess.DEVNULL)
        for page in pages:
            c, f = check_page(page, tool_dir, copy, bless)
            count += c
            failures += f
    if bless:
        return 0
    if failures:
        print(f"{failures} of {count} example outputs differ or fail; if the "
              "tool is right, bless them: cmake --build <build> --target readme-bless")
        return 1
    print(f"{count} example outputs match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
