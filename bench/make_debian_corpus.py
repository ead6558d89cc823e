#!/usr/bin/env python3
"""Writes a corpus of the texts a Debian machine ships, one whole file per document, for the
benchmark that runs the command-line tool as a user does (bench/real_run_bench.cpp).

    make_debian_corpus.py OUTPUT_DIR [--mib N] [--man-pages N]

Takes, in this order of kinds and until the corpus holds N MiB (default 48):
  - the licences of /usr/share/common-licenses (all of them),
  - manual pages of section 1 rendered as plain text by groff (at most --man-pages of them, in
    at most an eighth of the corpus),
  - package changelogs (/usr/share/doc/*/changelog*.gz, unpacked) and copyright files
    (/usr/share/doc/*/copyright), taken in turn.
Within a kind, files are taken in an order fixed by a hash of their path, so that a capped corpus
is a spread of packages rather than those whose names come first, and the same machine gives the
same corpus. A file of more than 8 MiB is left out (a corpus of whole files is the point, one
giant does not make it), and so is one that is not UTF-8 (a few old changelogs are Latin-1: the
analyzer refuses them, a run over them measures nothing). Writes OUTPUT_DIR/NNNN-<kind>-<name>.txt and OUTPUT_DIR/.manifest (kind,
bytes, source path per line); replaces an earlier corpus in OUTPUT_DIR.
"""
import argparse
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys

MAX_FILE_BYTES = 8 << 20


def spread(paths):
    return sorted(paths, key=lambda p: hashlib.sha1(p.encode()).hexdigest())


def read_plain(path):
    with open(path, "rb") as f:
        return f.read(MAX_FILE_BYTES + 1)


def read_gzip(path):
    with gzip.open(path, "rb") as f:
        return f.read(MAX_FILE_BYTES + 1)


def render_man(path):
    # groff straight away: man(1) would look for a pager, a cache and the locale first.
    try:
        source = read_gzip(path) if path.endswith(".gz") else read_plain(path)
    except (OSError, EOFError):
        return None
    if source.startswith(b".so "):
        return None  # a link to another page
    result = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=78n"],
                            input=source, capture_output=True, timeout=60)
    return result.stdout if result.returncode == 0 else None


def files_under(folder, pattern):
    found = []
    try:
        entries = sorted(os.listdir(folder))
    except OSError:
        return found
    for package in entries:
        sub = os.path.join(folder, package)
        if not os.path.isdir(sub) or os.path.islink(sub):
            continue
        for name in sorted(os.listdir(sub)):
            path = os.path.join(sub, name)
            if re.fullmatch(pattern, name) and os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--mib", type=float, default=48)
    parser.add_argument("--man-pages", type=int, default=400)
    args = parser.parse_args()
    budget = int(args.mib * (1 << 20))

    licences = sorted(os.path.join("/usr/share/common-licenses", n)
                      for n in os.listdir("/usr/share/common-licenses")) \
        if os.path.isdir("/usr/share/common-licenses") else []
    changelogs = spread(files_under("/usr/share/doc", r"changelog(\.Debian)?\.gz"))
    copyrights = spread(files_under("/usr/share/doc", r"copyright"))
    man_folder = "/usr/share/man/man1"
    man_pages = spread([os.path.join(man_folder, n) for n in os.listdir(man_folder)]
                       if os.path.isdir(man_folder) and shutil.which("groff") else [])

    shutil.rmtree(args.output, ignore_errors=True)
    os.makedirs(args.output)
    manifest = []
    total = 0

    def take(kind, path, text):
        nonlocal total
        if text is None or not text.strip() or len(text) > MAX_FILE_BYTES:
            return True
        try:
            text.decode("utf-8")
        except UnicodeDecodeError:
            return True  # the analyzer takes UTF-8 only: such a file is refused, not measured
        if total + len(text) > budget:
            return False
        package = os.path.basename(os.path.dirname(path)) if kind != "man" else \
            os.path.basename(path).split(".")[0]
        name = re.sub(r"[^A-Za-z0-9.+-]", "_", package if kind != "licence" else
                      os.path.basename(path))
        out = os.path.join(args.output, "%04d-%s-%s.txt" % (len(manifest), kind, name))
        with open(out, "wb") as f:
            f.write(text)
        manifest.append("%s\t%d\t%s" % (kind, len(text), path))
        total += len(text)
        return True

    def safely(reader, path):
        try:
            return reader(path)
        except (OSError, EOFError, subprocess.SubprocessError):
            return None

    for path in licences:
        if os.path.isfile(path):
            take("licence", path, safely(read_plain, path))
    # Manual pages take at most an eighth of the budget, then changelogs and copyright files in
    # turn until the budget is spent.
    man_budget = budget // 8
    man_start = total
    for path in man_pages[:args.man_pages]:
        text = safely(render_man, path)
        if text is not None and total + len(text) - man_start > man_budget:
            break
        take("man", path, text)
    full = False
    for i in range(max(len(changelogs), len(copyrights))):
        for kind, paths, reader in (("changelog", changelogs, read_gzip),
                                    ("copyright", copyrights, read_plain)):
            if i < len(paths) and not full:
                full = not take(kind, paths[i], safely(reader, paths[i]))
        if full:
            break

    with open(os.path.join(args.output, ".manifest"), "w") as f:
        f.write("\n".join(manifest) + ("\n" if manifest else ""))
    print("%d documents, %d bytes in %s" % (len(manifest), total, args.output))
    return 0


if __name__ == "__main__":
    sys.exit(main())
