#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds every #include "..." under src/ to the layer table in docs/ARCHITECTURE.md.

The table is read from the document itself, so the two cannot drift apart. Each crossing is named
with its file and line; a folder without a row, or a row without its folder, fails too.
"""
import os
import re
import sys

ROW = re.compile(r"^\|\s*`([^`]+)`[^|]*\|(.*)\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
WILDCARD = "*"


def layer_table(document):
    """The rows of the first table after the "## Layers" heading: folder -> folders it may include."""
    rows = {}
    in_layers = in_table = False
    with open(document, encoding="utf-8") as text:
        for line in text:
            if line.startswith("## "):
                if in_layers:
                    break
                in_layers = line.strip() == "## Layers"
                continue
            if not in_layers:
                continue
            if line.startswith("|"):
                in_table = True
                match = ROW.match(line)
                if match:
                    rows[match.group(1)] = set(re.findall(r"`([^`]+)`", match.group(2)))
            elif in_table:
                break
    return rows


def folder_of(path, src):
    return os.path.relpath(os.path.dirname(path), src).replace(os.sep, "/") + "/"


def row_for(folder, rows):
    """A folder's own row, else the row of its parent's `parent/*/`."""
    if folder in rows:
        return folder
    parent = folder.rstrip("/").rpartition("/")[0]
    wildcard = f"{parent}/{WILDCARD}/" if parent else None
    return wildcard if wildcard in rows else None


def allowed(source, target, rows):
    """Whether a file in `source` may include a header in `target` (both folders under src/)."""
    if source == target:
        return True
    row = row_for(source, rows)
    if row is None:
        return False
    for entry in rows[row]:
        if entry == target:
            return True
        if entry.endswith(f"/{WILDCARD}/") and row_for(target, rows) == entry:
            return True
    return False


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    src = os.path.join(root, "src")
    rows = layer_table(os.path.join(root, "docs", "ARCHITECTURE.md"))
    if not rows:
        print("docs/ARCHITECTURE.md: no layer table under ## Layers")
        return 1

    headers, sources, folders = {}, [], set()
    for directory, _, files in os.walk(src):
        for name in files:
            if name.endswith((".h", ".cpp")):
                path = os.path.join(directory, name)
                sources.append(path)
                folders.add(folder_of(path, src))
                if name.endswith(".h"):
                    headers.setdefault(name, []).append(path)

    problems = []
    for folder in sorted(folders):
        if row_for(folder, rows) is None:
            problems.append(f"src/{folder}: no row in the layer table")
    for row in sorted(rows):
        if row not in folders and not any(row_for(folder, rows) == row for folder in folders):
            problems.append(f"layer table: `{row}` is no folder under src/")
    for name, paths in sorted(headers.items()):
        if len(paths) > 1:
            problems.append(f"{name}: more than one header of that name, an include cannot say which")

    for path in sorted(sources):
        source = folder_of(path, src)
        with open(path, encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
                found = beside if os.path.isfile(beside) else None
                if found is None and os.path.basename(included) == included:
                    found = headers.get(included, [None])[0]
                if found is None:
                    continue  # a generated header or a library's
                target = folder_of(found, src)
                if not allowed(source, target, rows):
                    problems.append(f"{os.path.relpath(path, root)}:{number}: includes {included} from "
                                    f"src/{target}, which src/{source} may not include")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
