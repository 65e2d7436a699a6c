#!/usr/bin/env python3
"""Holds what each target of src/ links against the layer table.

    check_links.py [--table TABLE] SOURCE_DIR LINK_TABLE

LINK_TABLE is the build tree's link_libraries.txt (tests/layers/tests.cmake writes it as CMake configures:
each target's source folder, sources and link libraries). A target is held to the table when its sources
lie in folders of SOURCE_DIR; it then links, directly or through the libraries it links, only

  - targets of ours whose source folders are all among what its own folders build on (layers.txt's
    [folders]; a private folder comes along with the folder that uses it), or that [libraries] gives to
    one of the folders it builds on, and
  - libraries of others that layers.txt's [libraries] gives to one of the folders it builds on.

Each library that goes against the table is printed as `target: what it breaks`, and the status is then
1; a table that cannot be read is status 2.
"""

import argparse
import os
import re
import sys

import check_includes

LINK_ONLY = re.compile(r"^\$<LINK_ONLY:(.*)>$")


class Target:
    def __init__(self, name):
        self.name = name
        self.source_dir = ""
        self.sources = []
        self.links = []  # what it links itself
        self.interface = []  # what those that link it link with it


def read_link_table(path):
    targets = {}
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 3:
                raise check_includes.TableError(f"{path}:{number}: expected `target<TAB>field<TAB>value`")
            name, field, value = fields
            target = targets.setdefault(name, Target(name))
            if field == "source_dir":
                target.source_dir = value
            elif field == "SOURCES":
                target.sources.append(value)
            elif field == "LINK_LIBRARIES":
                target.links.append(plain_name(value))
            elif field == "INTERFACE_LINK_LIBRARIES":
                target.interface.append(plain_name(value))
    return targets


def plain_name(item):
    """A link item as the table names it: a library file by its name (`/usr/lib/libimgui.a` is `imgui`),
    a private link of a static library as the library itself."""
    match = LINK_ONLY.match(item)
    if match:
        item = match.group(1)
    if os.path.isabs(item):
        base = os.path.basename(item)
        base = base.removeprefix("lib")
        return re.sub(r"\.(a|so)(\.[0-9.]*)?$", "", base)
    return item


def folders_of(target, source_dir):
    """The folders of SOURCE_DIR that a target's sources lie in."""
    root = os.path.normpath(os.path.abspath(source_dir))
    folders = set()
    for source in target.sources:
        if "$<" in source:
            continue
        path = os.path.normpath(os.path.join(target.source_dir, source))
        relative = os.path.relpath(path, root)
        if relative.startswith("..") or os.sep not in relative:
            continue
        folders.add(relative.split(os.sep)[0])
    return folders


def link_reach(layers, folder):
    """The folders whose code a folder's target may link: what it builds on, and what those build on in
    turn, private folders included (a private folder's code comes along with the folder that uses it)."""
    reach = {folder}
    for dep in layers.builds_on[folder]:
        reach |= link_reach(layers, dep)
    return reach


def closure(targets, start):
    """Everything `start` links, each with the chain of targets it comes through."""
    reached = {}
    pending = [(name, []) for name in targets[start].links]
    while pending:
        name, chain = pending.pop(0)
        if name in reached or name == start:
            continue
        reached[name] = chain
        if name in targets:
            pending.extend((item, chain + [name]) for item in targets[name].interface)
    return reached


def check_targets(layers, targets, source_dir, out):
    offences = 0
    checked = 0
    folders = {name: folders_of(target, source_dir) for name, target in targets.items()}
    for name in sorted(targets):
        own = folders[name]
        if not own:
            continue  # tests, benchmarks, stubs: not a layer's code
        unknown = sorted(f for f in own if f not in layers.builds_on)
        if unknown:
            print(f"{name}: its sources in {', '.join(unknown)} are not of a folder of the layer table", file=out)
            offences += 1
            continue
        checked += 1
        reach = set().union(*(link_reach(layers, f) for f in own))
        builds_on = "; ".join(check_includes.describe(layers, f) for f in sorted(own))
        for item, chain in sorted(closure(targets, name).items()):
            through = f" (through {', '.join(chain)})" if chain else ""
            if item in targets and folders[item]:
                outside = sorted(folders[item] - reach)
                if outside and not layers.libraries.get(item, set()) & reach:
                    print(f"{name}: links {item}{through}, whose {', '.join(outside)} it does not build on "
                          f"({builds_on})", file=out)
                    offences += 1
            elif item in targets and item.startswith("kinora_lazy_") and item not in layers.libraries:
                continue  # stubs of a test's own library (tests/lazy_link)
            elif item not in layers.libraries:
                print(f"{name}: links {item}{through}, which the layer table's [libraries] does not name",
                      file=out)
                offences += 1
            elif not layers.libraries[item] & reach:
                allowed = ", ".join(sorted(layers.libraries[item]))
                print(f"{name}: links {item}{through}, which only {allowed} and what builds on it may link",
                      file=out)
                offences += 1
    return checked, offences


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Holds what each target of src/ links against the layers.")
    parser.add_argument("source_dir")
    parser.add_argument("link_table")
    parser.add_argument("--table", default=os.path.join(here, "layers.txt"))
    args = parser.parse_args(argv)
    try:
        layers = check_includes.read_table(args.table)
        targets = read_link_table(args.link_table)
    except (OSError, check_includes.TableError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    checked, offences = check_targets(layers, targets, args.source_dir, sys.stdout)
    if offences:
        table = os.path.relpath(args.table, os.path.join(here, "..", ".."))
        print(f"{offences} link(s) against the layer table {table}")
        return 1
    if checked == 0:
        print(f"error: no target of {args.link_table} has its sources in {args.source_dir}", file=sys.stderr)
        return 2
    print(f"the links of {checked} targets follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
