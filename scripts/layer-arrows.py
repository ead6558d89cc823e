#!/usr/bin/env python3
"""Counts the include arrows between the layout's folders, and those that run from a lower
layer to a higher one, by the order of VEXLAN_LAYOUT in the top CMakeLists.txt.

An arrow is a pair of folders (from, to) such that some source of `from` includes a header of
`to`; --list prints the upward arrows with one including file each.

--cycles prints the groups of folders that reach each other through arrows (a folder's code is
in one static library, so such a group is a library cycle and a static link must repeat it), with
the upward arrows inside each group, and exits with 1 when there is one. With --archives BUILD the
arrows come from the built static libraries instead (the list CMake writes in BUILD says which
folder each is made of): an arrow is a symbol that one library uses and another defines, which
is what the linker follows. With --acyclic FOLDER..., --cycles exits with 1 only when a group
holds one of those folders. --repeats, with --archives BUILD, lists the link commands of BUILD
that name one of the project's static libraries more than once, and exits with 1 when there is
one. --at-most N exits with 1 when more than N arrows run upward (with --archives, 0 means that
every library calls only libraries before it in the layout), so that a count can only fall."""
import argparse
import pathlib
import re
import subprocess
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


def archive_symbols(archive, defined):
    option = ["--defined-only"] if defined else ["--undefined-only"]
    out = subprocess.run(["nm", "-g", *option, str(archive)], capture_output=True, text=True,
                         check=True).stdout
    symbols = set()
    for line in out.splitlines():
        parts = line.split()
        # Weak and common definitions are copies any user may make: only strong ones pull.
        if defined and len(parts) == 3 and parts[1] in "TDBRG":
            symbols.add(parts[2])
        elif not defined and len(parts) == 2 and parts[0] == "U":
            symbols.add(parts[1])
    return symbols


def static_libraries(build):
    """(folder, archive) per static library of BUILD, from the list CMake writes there."""
    manifest = pathlib.Path(build) / "static-libraries.txt"
    if not manifest.is_file():
        sys.exit(f"layer-arrows: no {manifest}: configure and build that tree first")
    libraries = []
    for line in manifest.read_text().splitlines():
        parts = line.split()
        if len(parts) == 2:
            libraries.append((parts[1], pathlib.Path(parts[0])))
    return libraries


def link_arrows(libraries):
    """(from, to) -> one symbol that the library `from` takes from the library `to`."""
    defined, used = {}, {}
    for node, archive in libraries:
        if not archive.is_file():
            continue
        defined[node] = archive_symbols(archive, True)
        used[node] = archive_symbols(archive, False) - defined[node]
    arrows = {}
    for source_node, symbols in used.items():
        for target, offered in defined.items():
            if target != source_node:
                shared = symbols & offered
                if shared:
                    arrows[(source_node, target)] = min(shared)
    return arrows


def repeated_links(build, libraries):
    """(link.txt, [archive names]) for each link of BUILD that names one of the project's static
    libraries more than once (the Makefile generator writes each link command in a link.txt)."""
    ours = {archive.name for _, archive in libraries}
    found = []
    for link in sorted(pathlib.Path(build).rglob("link.txt")):
        words = link.read_text().split()
        # The archive commands (ar, ranlib) name their own library twice; they link nothing.
        if any(pathlib.Path(word).name in ("ar", "ranlib", "llvm-ar", "llvm-ranlib")
               for word in words[:1]):
            continue
        named = [pathlib.Path(word).name for word in words if pathlib.Path(word).name in ours]
        repeated = sorted({name for name in named if named.count(name) > 1})
        if repeated:
            found.append((link.relative_to(build), repeated))
    return found


def cycles(folders, arrows):
    """The groups of two or more folders that reach each other (Tarjan), in layout order."""
    successors = {folder: [] for folder in folders}
    for source_folder, target in arrows:
        successors[source_folder].append(target)
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(folder):
        index[folder] = low[folder] = len(index)
        stack.append(folder)
        on_stack.add(folder)
        for target in successors[folder]:
            if target not in index:
                visit(target)
                low[folder] = min(low[folder], low[target])
            elif target in on_stack:
                low[folder] = min(low[folder], index[target])
        if low[folder] == index[folder]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == folder:
                    break
            if len(group) > 1:
                groups.append(group)

    for folder in folders:
        if folder not in index:
            visit(folder)
    rank = {folder: i for i, folder in enumerate(folders)}
    return sorted((sorted(group, key=rank.get) for group in groups), key=lambda g: rank[g[0]])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="print the upward arrows")
    parser.add_argument("--cycles", action="store_true",
                        help="print the library cycles; exit 1 when there is one")
    parser.add_argument("--archives", metavar="BUILD",
                        help="take the arrows from the static libraries built in BUILD")
    parser.add_argument("--acyclic", metavar="FOLDER", nargs="+", default=None,
                        help="with --cycles, fail only on a cycle that holds one of these")
    parser.add_argument("--repeats", action="store_true",
                        help="with --archives, print the links that name a static library more "
                             "than once; exit 1 when there is one")
    parser.add_argument("--at-most", metavar="N", type=int, default=None,
                        help="exit 1 when more than N arrows run upward")
    args = parser.parse_args()
    layout_folders = layout()
    rank = {folder: i for i, folder in enumerate(layout_folders)}
    if args.archives:
        libraries = static_libraries(args.archives)
        folders = sorted((folder for folder, _ in libraries), key=rank.get)
        arrows = link_arrows(libraries)
        kind = "link"
    else:
        folders = layout_folders
        arrows = include_arrows(folders)
        kind = "include"
    upward = sorted((pair for pair in arrows if rank[pair[0]] < rank[pair[1]]),
                    key=lambda pair: (rank[pair[0]], rank[pair[1]]))
    if args.repeats:
        if not args.archives:
            sys.exit("layer-arrows: --repeats reads the link lines of a build: give --archives")
        repeats = repeated_links(args.archives, libraries)
        for link, names in repeats:
            print(f"{link} names more than once: {' '.join(names)}")
        if repeats:
            sys.exit(1)
        print("every link names each static library once")
        return
    if args.list:
        for source_folder, target in upward:
            print(f"{source_folder} -> {target}  ({arrows[(source_folder, target)]})")
    print(f"{len(upward)} of {len(arrows)} {kind} arrows between folders run upward")
    if args.at_most is not None and len(upward) > args.at_most:
        if not args.list:
            for source_folder, target in upward:
                print(f"{source_folder} -> {target}  ({arrows[(source_folder, target)]})")
        sys.exit(f"layer-arrows: {len(upward)} upward {kind} arrows, more than {args.at_most}")
    if args.cycles:
        groups = cycles(folders, arrows)
        for group in groups:
            print(f"cycle of {len(group)} libraries: {' '.join(group)}")
            for source_folder, target in upward:
                if source_folder in group and target in group:
                    print(f"  {source_folder} -> {target}  ({arrows[(source_folder, target)]})")
        if args.acyclic is not None:
            unknown = sorted(set(args.acyclic) - set(layout_folders))
            if unknown:
                sys.exit(f"layer-arrows: not in VEXLAN_LAYOUT: {' '.join(unknown)}")
            caught = [folder for group in groups for folder in group if folder in args.acyclic]
            if caught:
                print(f"in a cycle though kept out of every one: {' '.join(caught)}")
                sys.exit(1)
            print(f"none of {' '.join(args.acyclic)} in a library cycle")
            return
        if groups:
            sys.exit(1)
        print("no library cycle")


def include_arrows(folders):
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
    return arrows


if __name__ == "__main__":
    main()
