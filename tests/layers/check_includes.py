#!/usr/bin/env python3
"""Holds every include line of a source tree against the layer table.

    check_includes.py [--table TABLE] [SOURCE_DIR]

SOURCE_DIR defaults to the repository's src/, TABLE to layers.txt beside this script. Each include that
goes against the table is printed as `file:line: what it breaks`, and the status is then 1; a table that
cannot be read is status 2.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".in")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')


class TableError(Exception):
    pass


class Layers:
    def __init__(self):
        self.builds_on = {}  # folder -> the folders its line names, in order
        self.takes = {}  # folder -> the single headers its line names of folders it does not build on
        self.private = set()
        self.reach = {}  # folder -> every folder its files may include
        self.public = {}  # folder -> the headers other folders may include of it, where it lists them
        self.headers = []  # (pattern, admitted folders, folders whose builders are admitted too)
        self.libraries = {}  # library of others -> the folders that may link it, and what builds on them

    def add_folder(self, name, private, deps, where):
        if name in self.builds_on:
            raise TableError(f"{where}: {name} is listed twice")
        reach = {name}
        folders, takes = [], set()
        for dep in deps:
            # `folder/header.h` takes that one header of a folder, and none of what the folder builds on.
            base = dep.split("/", 1)[0]
            if base not in self.builds_on:
                # Lowest first keeps the layers free of cycles.
                raise TableError(f"{where}: {name} builds on {base}, which is not listed above it")
            if "/" in dep:
                takes.add(dep)
                continue
            folders.append(dep)
            reach.add(dep)
            reach.update(f for f in self.reach[dep] if f not in self.private)
        self.builds_on[name] = folders
        self.takes[name] = takes
        self.reach[name] = reach
        if private:
            self.private.add(name)

    def add_header(self, pattern, folders, where):
        plain, with_builders = set(), set()
        for folder in folders:
            base = folder.rstrip("+")
            if base not in self.builds_on:
                raise TableError(f"{where}: {pattern} names {base}, which is not a listed folder")
            (with_builders if folder.endswith("+") else plain).add(base)
        self.headers.append((pattern, plain, with_builders))

    def add_library(self, names, folders, where):
        if not folders:
            raise TableError(f"{where}: {' '.join(names)} names no folder that may link it")
        for folder in folders:
            if folder not in self.builds_on:
                raise TableError(f"{where}: {' '.join(names)} names {folder}, which is not a listed folder")
        for name in names:
            if name in self.libraries:
                raise TableError(f"{where}: {name} is listed twice")
            self.libraries[name] = set(folders)

    def add_public(self, folder, headers, where):
        if folder not in self.builds_on:
            raise TableError(f"{where}: {folder} is not a listed folder")
        if not headers:
            raise TableError(f"{where}: {folder} names no header")
        # A long list goes on several lines.
        self.public.setdefault(folder, set()).update(headers)

    def header_rule(self, header):
        for pattern, plain, with_builders in self.headers:
            if pattern.endswith("/") or pattern.endswith("*"):
                if header.startswith(pattern.rstrip("*")):
                    return pattern, plain, with_builders
            elif header == pattern:
                return pattern, plain, with_builders
        return None

    def admits(self, folder, plain, with_builders):
        return folder in plain or any(base in self.reach[folder] for base in with_builders)


def read_table(path):
    layers = Layers()
    section = None
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            where = f"{path}:{number}"
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
                if section not in ("folders", "headers", "libraries", "public"):
                    raise TableError(f"{where}: unknown section {line}")
                continue
            # The first colon that is not half of a `::` (library names such as `fmt::fmt` hold them).
            split = re.match(r"^(.*?)(?<!:):(?!:)(.*)$", line)
            if not split or section is None:
                raise TableError(
                    f"{where}: expected `name: ...` inside [folders], [public], [headers] or [libraries]")
            name, rest = split.group(1).strip(), split.group(2)
            if section == "libraries":
                layers.add_library(name.split(), rest.split(), where)
            elif section == "folders":
                private = name.endswith("(private)")
                name = name.removesuffix("(private)").strip()
                layers.add_folder(name, private, rest.split(), where)
            elif section == "public":
                layers.add_public(name, rest.split(), where)
            else:
                for pattern in name.split():
                    layers.add_header(pattern, rest.split(), where)
    return layers


def describe(layers, folder):
    deps = layers.builds_on[folder] + sorted(layers.takes[folder])
    return f"{folder} builds on {', '.join(deps)}" if deps else f"{folder} builds on no other folder"


def check_line(layers, folder, kind, header):
    """What the include of `header` from a file of `folder` breaks, or None."""
    if kind == "<":
        rule = layers.header_rule(header)
        if rule and not layers.admits(folder, rule[1], rule[2]):
            admitted = sorted(rule[1]) + sorted(f"{base} and what builds on it" for base in rule[2])
            return f"<{header}>: only {', '.join(admitted)} may include {rule[0]} headers"
        return None
    parts = header.split("/")
    if len(parts) < 2 or ".." in parts or parts[0] in ("", "."):
        return f'"{header}": quoted includes name the header from src/ ("model/scene.h")'
    target = parts[0]
    if target not in layers.builds_on:
        return f'"{header}": {target} is not a folder of the layer table'
    if "detail" in parts[1:-1] and target != folder:
        return f'"{header}": headers under {target}/detail/ belong to {target} alone'
    if header in layers.takes[folder]:
        return None
    if target not in layers.reach[folder]:
        taken = sorted(h for h in layers.takes[folder] if h.startswith(target + "/"))
        if taken:
            taken = ", ".join(taken)
            return f'"{header}": {folder} takes only {taken} of {target} ({describe(layers, folder)})'
        if target in layers.private:
            serves = f"{target} serves only the folders that name it"
            return f'"{header}": {serves}, and {describe(layers, folder)}'
        return f'"{header}": {folder} does not build on {target} ({describe(layers, folder)})'
    own = "/".join(parts[1:])
    if target != folder and target in layers.public and own not in layers.public[target]:
        return f'"{header}": {own} is {target}\'s own; other folders include only those [public] lists for it'
    return None


def check_tree(layers, source_dir, out):
    offences = 0
    files = 0
    root = os.path.normpath(source_dir)
    shown = os.path.basename(root)
    for directory, subdirs, names in os.walk(root):
        subdirs.sort()
        relative = os.path.relpath(directory, root)
        folder = None if relative == "." else relative.split(os.sep)[0]
        if folder is not None and directory == os.path.join(root, folder) and folder not in layers.builds_on:
            print(f"{shown}/{folder}: not a folder of the layer table; add it where it belongs", file=out)
            offences += 1
            subdirs.clear()
            continue
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            shown_path = os.path.join(shown, os.path.relpath(path, root))
            if folder is None:
                print(f"{shown_path}: every source file lives in a folder of the layer table", file=out)
                offences += 1
                continue
            files += 1
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE_LINE.match(line)
                    if not match:
                        continue
                    broken = check_line(layers, folder, match.group(1), match.group(2))
                    if broken:
                        print(f"{shown_path}:{number}: {broken}", file=out)
                        offences += 1
    return files, offences


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Holds the include lines of src/ against the layer table.")
    parser.add_argument("source_dir", nargs="?", default=os.path.join(here, "..", "..", "src"))
    parser.add_argument("--table", default=os.path.join(here, "layers.txt"))
    args = parser.parse_args(argv)
    try:
        layers = read_table(args.table)
    except (OSError, TableError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    if not os.path.isdir(args.source_dir):
        print(f"error: {args.source_dir} is not a folder", file=sys.stderr)
        return 2
    files, offences = check_tree(layers, args.source_dir, sys.stdout)
    if offences:
        table = os.path.relpath(args.table, os.path.join(here, "..", ".."))
        print(f"{offences} include(s) against the layer table {table}")
        return 1
    print(f"the includes of {files} files follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
