#!/usr/bin/env python3
"""Counts the include arrows between the layout's folders, and those that run from a lower
layer to a higher one, by the order of VEXLAN_LAYOUT in the top CMakeLists.txt.

An arrow is a pair of folders (from, to) such that some source of `from` includes a header of
`to`; --list prints the upward arrows with one including file each."""
import argparse
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent


def layout():
    text = (root / "CMakeLists.txt").read_text()
    found = re.search(r"set\(VEXLAN_LAYOUT\s+([^)]*)\)", text)
    if not found:
        sys.exit("layer-arrows: no VEXLAN_LAYOUT in CMakeLists.txt")
    return found.group(1).split()


def folder_of(path, folders):
    # The longest layout folder that holds the path: compiler/builder before compiler.
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the upward arrows")
    args = parser.parse_args()
    folders = layout()
    rank = {folder: i for i, folder in enumerate(folders)}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    arrows = {}
    for folder in folders:
        for source in sorted((root / folder).glob("*")):
            if source.suffix not in (".h", ".cpp") or not source.is_file():
                continue
            for header in include.findall(source.read_text(errors="replace")):
                target = folder_of(header, folders)
                if target is None or target == folder:
                    continue
                arrows.setdefault((folder, target), source.relative_to(root).as_posix())
    upward = sorted((pair for pair in arrows if rank[pair[0]] < rank[pair[1]]),
                    key=lambda pair: (rank[pair[0]], rank[pair[1]]))
    if args.list:
        for source_folder, target in upward:
            print(f"{source_folder} -> {target}  ({arrows[(source_folder, target)]})")
    print(f"{len(upward)} of {len(arrows)} include arrows between folders run upward")


if __name__ == "__main__":
    main()
