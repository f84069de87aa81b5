#!/usr/bin/env python3
"""The include graph of the user-interface layers.

Each group below is one library; it may include its own headers and those of
the groups it stands on, never a header of a group above it or beside it. Inside
a group the units (a header and its source) include each other one way only:
no unit reaches, through its includes, a unit that includes it back. The
service registry is the one hub: its source makes the Qt services, and their
sources look each other up through it at run time, so a source's include of
UiServices.h is no arrow of the graph (a header's would be).

    ui-includes.py [--root <tree>]

Prints every offending include and exits 1 when there is one.
"""
import argparse
import os
import re
import sys

# Each group and the groups it stands on, lowest first.
GROUPS = {
    "platform/ui/interfaces": [],
    "platform/ui/store": [],
    "platform/ui/documents": ["platform/ui/store"],
    "platform/ui/services": ["platform/ui/interfaces", "platform/ui/store"],
    "platform/ui/dataaware": ["platform/ui/services", "platform/ui/interfaces", "platform/ui/store"],
    "app/engineui": ["platform/ui/services", "platform/ui/interfaces", "platform/ui/store"],
}
# Headers whose includes from a source are look-ups at run time, not arrows.
HUBS = {("platform/ui/services", "UiServices")}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def files_of(root, group):
    base = os.path.join(root, group)
    for folder, _, names in os.walk(base):
        for name in sorted(names):
            if name.endswith(SOURCES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, base).replace(os.sep, "/")


def unit(relative):
    return os.path.splitext(relative)[0]


def cycles(edges):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    root = os.path.abspath(parser.parse_args().root)

    # Where each header lives: its path relative to its group's folder.
    owner = {}
    problems = []
    for group in GROUPS:
        if not os.path.isdir(os.path.join(root, group)):
            problems.append(f"{group}: no such folder")
            continue
        for relative in files_of(root, group):
            if relative.endswith((".h", ".hpp")):
                if relative in owner:
                    problems.append(f'"{relative}" is a header of both {owner[relative]} and {group}')
                owner[relative] = group

    allowed = {}
    for group in GROUPS:
        reach, todo = set(), list(GROUPS[group])
        while todo:
            lower = todo.pop()
            if lower not in reach:
                reach.add(lower)
                todo.extend(GROUPS[lower])
        allowed[group] = reach

    edges = {}
    for group in GROUPS:
        for relative in files_of(root, group):
            with open(os.path.join(root, group, relative), encoding="utf-8", errors="replace") as f:
                text = f.read()
            here = os.path.dirname(relative)
            for name in INCLUDE.findall(text):
                beside = os.path.normpath(os.path.join(here, name)).replace(os.sep, "/")
                target = beside if owner.get(beside) == group else name
                if target not in owner:
                    continue  # a platform, engine, Qt or generated header
                other = owner[target]
                where = f"{group}/{relative}"
                if other != group and other not in allowed[group]:
                    problems.append(f'{where}: includes "{name}" of {other}, which {group} does not stand on')
                lookup = (group, unit(target)) in HUBS and not relative.endswith((".h", ".hpp"))
                if other == group and not lookup and unit(target) != unit(relative):
                    edges.setdefault((group, unit(relative)), set()).add((group, unit(target)))

    for component in cycles(edges):
        group = component[0][0]
        names = ", ".join(u for _, u in component)
        problems.append(f"{group}: units that include each other both ways: {names}")

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(GROUPS)} groups, {len(owner)} headers: every include runs down, and one way inside each group")
    return 0


if __name__ == "__main__":
    sys.exit(main())
