#!/usr/bin/env python3
"""No function body of the project's Python or JavaScript runs past 150 lines.

The C++ is held to the same length by clang-tidy (readability-function-size,
.clang-tidy). A body is counted from the line of its opening to the line of
its closing: for Python from the `def` line to its last statement.

    function_size.py ROOT python      # every .py under ROOT
    function_size.py ROOT javascript  # every .js and .mjs, parsed by acorn

Exit 77 (skipped) when the JavaScript parser (Debian's node-acorn) or node
is missing; 1 with one line per function that is too long.
"""
import ast
import os
import shutil
import subprocess
import sys

LIMIT = 150
SKIPPED_DIRS = {".git", "node_modules", "build", "deps", "__pycache__", ".venv"}


def files(root, suffixes):
    for top, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(names):
            if name.endswith(suffixes):
                yield os.path.join(top, name)


def python_faults(root):
    faults = []
    for path in files(root, (".py",)):
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read(), path)
        for node in ast.walk(tree):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
                lines = node.end_lineno - node.lineno
                if lines > LIMIT:
                    faults.append(f"{os.path.relpath(path, root)}:{node.lineno}: "
                                  f"{node.name} is {lines} lines")
    return faults


# Every function of a script or a module whose body is a block: declarations,
# expressions, arrows and methods alike.
JS_WALK = r"""
const acorn = require('/usr/share/nodejs/acorn/dist/acorn.js');
const walk = require('/usr/share/nodejs/acorn-walk/dist/walk.js');
const fs = require('fs');
const limit = Number(process.argv[1]);
for (const f of process.argv.slice(2)) {
  const src = fs.readFileSync(f, 'utf8');
  const opts = {ecmaVersion: 'latest', locations: true, allowHashBang: true};
  let tree;
  try { tree = acorn.parse(src, {...opts, sourceType: 'module'}); }
  catch (e) { tree = acorn.parse(src, {...opts, sourceType: 'script'}); }
  walk.full(tree, (n) => {
    if (/Function/.test(n.type) && n.body && n.body.type === 'BlockStatement') {
      const lines = n.body.loc.end.line - n.body.loc.start.line;
      if (lines > limit)
        console.log(`${f}:${n.loc.start.line}: ${n.id ? n.id.name : 'a function'} is ${lines} lines`);
    }
  });
}
"""


def javascript_faults(root):
    node = shutil.which("node") or shutil.which("nodejs")
    if not node or not os.path.exists("/usr/share/nodejs/acorn/dist/acorn.js") \
            or not os.path.exists("/usr/share/nodejs/acorn-walk/dist/walk.js"):
        print("node or node-acorn is missing: skipped")
        sys.exit(77)
    paths = [os.path.relpath(p, root) for p in files(root, (".js", ".mjs"))]
    run = subprocess.run([node, "-e", JS_WALK, str(LIMIT), *paths], cwd=root,
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"the JavaScript could not be read:\n{run.stderr}")
    return run.stdout.splitlines()


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("python", "javascript"):
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    faults = python_faults(root) if sys.argv[2] == "python" else javascript_faults(root)
    for fault in faults:
        print(f"{fault} (at most {LIMIT})")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
