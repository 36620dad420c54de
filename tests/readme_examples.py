#!/usr/bin/env python3
"""Runs the README's shell examples and compares what they print with what
the README shows; with --bless, writes what they print into the README
instead.

    readme_examples.py README.md TOOL_DIR DATA_DIR [--bless]

An example is a fenced ```text block whose lines starting with "$ " are
commands, each followed by its output up to the next command or the end of
the block. A block without commands is an example too when the line above
its fence reads <!-- output of: COMMAND -->: the whole block is that
command's output. Every block runs in one bash, in DATA_DIR, with TOOL_DIR
first on PATH, standard input from /dev/null, LC_ALL=C.UTF-8 and no
COLUMNS; standard error is shown with standard output, and `echo $?` sees
the status of the command before it. Exits 1 when an output differs, with
the command, the output shown and the output printed.
"""
import os
import re
import subprocess
import sys

FENCE = re.compile(r"^```(\w*)\s*$")
MARK = re.compile(r"^<!--\s*output of:\s*(.*?)\s*-->\s*$")
SEPARATOR = "\x1e"  # between the outputs of one block's commands


def examples(lines):
    """The blocks: lists of (command, first output line, end of output)."""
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
        if lang == "text":
            mark = MARK.match(lines[i - 1]) if i > 0 else None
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


def main(argv):
    bless = "--bless" in argv
    args = [a for a in argv[1:] if a != "--bless"]
    if len(args) != 3:
        print(__doc__)
        return 2
    readme, tool_dir, data_dir = args
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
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
            print(f"README.md:{first}: $ {command}\n--- the README shows:\n"
                  f"{shown}\n--- the command prints:\n" + "\n".join(got_lines)
                  + "\n")
    if bless:
        for first, end, new in sorted(replacements, reverse=True):
            lines[first:end] = new
        with open(readme, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        print(f"{len(replacements)} of {count} outputs rewritten in {readme}")
        return 0
    if failures:
        print(f"{failures} of {count} README outputs differ; if the tool is "
              "right, bless them: cmake --build <build> --target readme-bless")
        return 1
    print(f"{count} README outputs match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
