#!/usr/bin/env python3
"""Checks the relative links of README.md and docs/*.md: every [text](path)
and ![alt](path) that is not a URL names a file of the tree, and every
#anchor names a heading of its page, as GitHub makes its anchors (lower
case, punctuation but '-' and '_' dropped, blanks as '-', '-1', '-2' after
repeats).

    doc_links.py SOURCE_DIR

Links inside fenced blocks and inline code are not links. Exits 1 with one
line per broken link.
"""
import glob
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE = re.compile(r"(`+).*?\1")


def prose(text):
    """The page's lines outside fenced blocks, inline code blanked."""
    lines = []
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            lines.append("")
            continue
        lines.append("" if fenced else CODE.sub(" ", line))
    return lines


def slug(heading):
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text
    text = re.sub(r"<[^>]+>", "", text).strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in "-_ ")
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    seen = {}
    found = set()
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        m = HEADING.match(line)
        if fenced or not m:
            continue
        base = slug(m.group(2))
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else f"{base}-{n}")
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    root = os.path.abspath(argv[1])
    pages = [os.path.join(root, "README.md")] + sorted(
        glob.glob(os.path.join(root, "docs", "*.md")))
    broken = []
    count = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            lines = prose(f.read())
        for number, line in enumerate(lines, 1):
            for m in LINK.finditer(line):
                target = m.group(1)
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # https:, mailto:
                count += 1
                path, _, anchor = target.partition("#")
                where = (os.path.normpath(os.path.join(os.path.dirname(page), path))
                         if path else page)
                name = f"{os.path.relpath(page, root)}:{number}: {target}"
                if not where.startswith(root + os.sep) and where != root:
                    broken.append(f"{name}: outside the tree")
                elif not os.path.exists(where):
                    broken.append(f"{name}: no such file")
                elif anchor and (not where.endswith(".md") or anchor not in anchors(where)):
                    broken.append(f"{name}: no heading #{anchor}")
    for line in broken:
        print(line)
    if broken:
        return 1
    print(f"{count} relative links resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
