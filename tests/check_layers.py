#!/usr/bin/env python3
"""Holds the tree to the layer table in docs/layers.txt.

Every C++ file must be in a folder the table names, and every
`#include "..."` of it must reach a file of the same folder or of a folder the table lets it include;
no two units (a .h and its .cpp are one unit) may include each other, even
by way of others; each layer's library (qd_add_layer in its CMakeLists.txt)
links exactly the layers its row names, and no folder's CMakeLists.txt names
a library of a layer it may not include; docs/ARCHITECTURE.md shows the
table as it is. Each fault found is one line naming the file and line.

Usage: check_layers.py SOURCE_DIR
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LAYER_CALL = re.compile(r"qd_add_layer\(\s*(\w+)([^)]*)\)")
LIBRARY = re.compile(r"\bqd([a-z]+)\b")
# Folders below a layer's folder that hold no code of it.
SKIPPED = {"corpus", "fixtures", "screens"}
# Generated headers: the file in the source tree they are made from.
GENERATED = {"core/version.h": "core/version.h.in"}


def read_table(path):
    """The table's rows in order: folder -> the folders it names, and
    folder -> the units (a path without its ending) it may not include."""
    table, refused = {}, {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        folder, names = line[0], [name for name in line[1:] if not name.startswith("-")]
        if folder in table:
            sys.exit(f"{path}:{number}: {folder} has a second row")
        for name in names:
            if name not in table:
                sys.exit(f"{path}:{number}: {folder} names {name}, which is not a row above it")
        table[folder] = names
        refused[folder] = {name[1:] for name in line[1:] if name.startswith("-")}
    return table, refused


def reachable(table):
    """Folder -> every folder it may include, its own included."""
    reach = {}
    for folder, names in table.items():  # rows name only rows above them
        reach[folder] = {folder}.union(*(reach[name] for name in names))
    return reach


def folder_of(path, table):
    """The table's folder that holds `path` (relative to the source tree)."""
    parts = path.split("/")
    for depth in (2, 1):
        if len(parts) > depth and "/".join(parts[:depth]) in table:
            return "/".join(parts[:depth])
    return None


def unit_of(path):
    return GENERATED.get(path, path).rsplit(".", 1)[0]


def source_files(root, table):
    """The C++ files of the table's folders, relative to the source tree."""
    files = []
    for folder in table:
        top = os.path.join(root, folder)
        for here, dirs, names in os.walk(top):
            relative = os.path.relpath(here, root)
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED and
                             folder_of(os.path.join(relative, d, "x"), table) == folder)
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    files.append(os.path.join(relative, name))
    return files


def resolve(root, including, target):
    """The file (relative to the source tree) that `#include "target"` in
    `including` reaches, as the build's include paths find it."""
    for base in (os.path.dirname(including), "", "tests"):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
        if candidate in GENERATED:
            return candidate
    return None


def find_circles(edges):
    """Every circle of the unit graph once, as a list of units."""
    circles, state, stack = [], {}, []

    def visit(unit):
        state[unit] = "open"
        stack.append(unit)
        for after in sorted(edges.get(unit, {})):
            if state.get(after) == "open":
                circle = stack[stack.index(after):] + [after]
                circles.append(circle)
            elif after not in state:
                visit(after)
        stack.pop()
        state[unit] = "done"

    for unit in sorted(edges):
        if unit not in state:
            visit(unit)
    return circles


def check(root):
    table_path = os.path.join(root, "docs", "layers.txt")
    table, refused = read_table(table_path)
    reach = reachable(table)
    faults = []
    edges = {}  # unit -> {unit it includes: "file:line"}

    for here, dirs, names in os.walk(root):
        relative = os.path.relpath(here, root)
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")) and d not in SKIPPED)
        for name in sorted(names):
            path = os.path.normpath(os.path.join(relative, name))
            if name.endswith((".h", ".cpp")) and folder_of(path, table) is None:
                faults.append(f"{path}: in no folder of the layer table")

    for path in source_files(root, table):
        folder = folder_of(path, table)
        for number, line in enumerate(open(os.path.join(root, path), encoding="utf-8"), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            where = f"{path}:{number}: #include \"{match.group(1)}\""
            target = resolve(root, path, match.group(1))
            if target is None:
                faults.append(f"{where}: no such file in the source tree")
                continue
            to = folder_of(target, table)
            if to is None:
                faults.append(f"{where}: {target} is in no folder of the layer table")
            elif to not in reach[folder]:
                allowed = ", ".join(sorted(reach[folder] - {folder})) or "nothing"
                faults.append(f"{where}: {folder} may not include {to} "
                              f"(it may include {allowed})")
            elif unit_of(target) in refused[folder]:
                faults.append(f"{where}: {folder} may not include {unit_of(target)}")
            if unit_of(target) != unit_of(path):
                edges.setdefault(unit_of(path), {}).setdefault(unit_of(target), f"{path}:{number}")

    for circle in find_circles(edges):
        steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(circle, circle[1:])]
        faults.append(f"{edges[circle[0]][circle[1]]}: a circle of includes: " + ", ".join(steps))

    for folder in table:
        cmake = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        text = open(cmake, encoding="utf-8").read()
        for match in LAYER_CALL.finditer(text):
            number = text.count("\n", 0, match.start()) + 1
            linked = [name for name in LIBRARY.findall(match.group(2))]
            wanted = table.get(match.group(1), [])
            if match.group(1) != folder or linked != wanted:
                faults.append(f"{folder}/CMakeLists.txt:{number}: qd_add_layer({match.group(1)}"
                              f"{match.group(2)}) should link what its row names: "
                              f"qd_add_layer({folder}{''.join(' qd' + n for n in wanted)})")
        for number, line in enumerate(text.splitlines(), 1):
            for name in LIBRARY.findall(line.split("#", 1)[0]):
                if name in table and name not in reach[folder]:
                    faults.append(f"{folder}/CMakeLists.txt:{number}: {folder} links qd{name}, "
                                  f"a layer it may not include")

    shown = open(os.path.join(root, "docs", "ARCHITECTURE.md"), encoding="utf-8").read()
    rows = "".join(line for line in open(table_path, encoding="utf-8")
                   if line.strip() and not line.startswith("#"))
    if rows not in shown:
        faults.append("docs/ARCHITECTURE.md: does not show the rows of docs/layers.txt as they are")
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against docs/layers.txt")
        return 1
    print("the includes keep to docs/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
