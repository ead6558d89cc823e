#!/usr/bin/env python3
"""Runs every example of the user documentation through the vexlan tool.

A guide's examples are fenced blocks; the word after the fence says what a block is:

  ```vex                  rule source of a new example (rules.vex). With "@test:" lines it is
                          run by `vexlan test`, which must pass; without, `vexlan compile` must
                          build it.
  ```vex file=NAME        a further source of the next example, compiled before its rules.vex.
  ```vex error            a source `vexlan compile` must refuse (exit 1); the next
  ```diagnostics          block lists lines that must appear among its diagnostics.
  ```text file=NAME       a file of the example (a text to run over, a word list).
  ```entities             what `vexlan run --entities` prints over the example's text.txt,
                          whitespace between the columns not counted; where the file column
                          is "-", the text is given on standard input.
  ```json result          the result document `vexlan run` prints over text.txt (compared as
                          JSON; keys named by ignore=a,b are not compared).

Every example runs under each language package given (--package NAME=FOLDER; --data FOLDER is
the package "sample"). A vex block with package=NAME runs under that package only; an entities
or json block with package=NAME is what the example prints under that package, one without it
what it prints under every package. An example that names a package not given is skipped, and
the summary says so.

Each example runs in a folder of its own, which is the tool's working folder, so the file
names the tool prints are those the guide shows. Exit 1 with one line per failed example.
Option tables (a table under a heading that ends in "options") name one option or more in
backquotes in their first column and the default in the second: with --source, each name must
stand in double quotes in the library's C++ sources, and where the sources read it with a
written default (get_bool("force", false)), that default must be the table's.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)\s*(.*)$")


def blocks(path):
    """(line, kind, words, body) of every fenced block."""
    out = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m or not m.group(1):
            i += 1
            continue
        start = i + 1
        kind, words = m.group(1), m.group(2).split()
        body = []
        i += 1
        while i < len(lines) and lines[i].rstrip() != "```":
            body.append(lines[i])
            i += 1
        out.append((start, kind, words, "\n".join(body) + "\n"))
        i += 1
    return out


def options_of(words):
    return dict(w.split("=", 1) for w in words if "=" in w)


def examples(path):
    """Groups the blocks into examples: each vex block opens one."""
    current = None
    found = []
    pending = {}  # further sources, for the next example
    for line, kind, words, body in blocks(path):
        if kind == "vex" and "file" in options_of(words):
            pending[options_of(words)["file"]] = body
            continue
        if kind == "vex":
            current = {"line": line, "source": body, "error": "error" in words,
                       "sources": pending, "files": {}, "diagnostics": None, "entities": {},
                       "result": {}, "package": options_of(words).get("package")}
            pending = {}
            found.append(current)
            continue
        if current is None:
            continue
        if kind == "text" and "file" in options_of(words):
            current["files"][options_of(words)["file"]] = body
        elif kind == "diagnostics":
            current["diagnostics"] = body
        elif kind == "entities":
            current["entities"][options_of(words).get("package")] = body
        elif kind == "json" and "result" in words:
            ignore = options_of(words).get("ignore", "")
            current["result"][options_of(words).get("package")] = (
                body, [k for k in ignore.split(",") if k])
    return found


def for_package(shown, package):
    """What an example shows for `package`: its own block, else the one for every package."""
    return shown.get(package, shown.get(None))


class Runner:
    def __init__(self, tool, package, data, timeout):
        self.tool = os.path.abspath(tool)
        self.package = package
        self.data = os.path.abspath(data)
        self.timeout = timeout

    def run(self, folder, *arguments, stdin=None):
        environment = dict(os.environ)
        environment.pop("VEXLAN_DATA", None)
        command = [self.tool, arguments[0], "--data", self.data] + list(arguments[1:])
        done = subprocess.run(command, cwd=folder, env=environment, capture_output=True,
                              text=True, timeout=self.timeout, input=stdin)
        return done.returncode, done.stdout, done.stderr


def columns(text):
    """The lines of an entity listing, its first four columns split on any white space."""
    rows = []
    for line in text.splitlines():
        if not line.strip():
            continue
        parts = line.split("\t") if "\t" in line else line.split(None, 4)
        rows.append(tuple(p.strip() for p in parts))
    return rows


def drop_keys(value, ignored):
    if isinstance(value, dict):
        return {k: drop_keys(v, ignored) for k, v in value.items() if k not in ignored}
    if isinstance(value, list):
        return [drop_keys(v, ignored) for v in value]
    return value


def check_example(runner, example):
    """The problems of one example under the runner's package, as texts; none when it holds."""
    with tempfile.TemporaryDirectory(prefix="vexlan-docs-") as folder:
        with open(os.path.join(folder, "rules.vex"), "w", encoding="utf-8") as f:
            f.write(example["source"])
        # The further sources go first: they hold what the rules of rules.vex use.
        sources = sorted(example["sources"]) + ["rules.vex"]
        for name, body in list(example["files"].items()) + list(example["sources"].items()):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(body)
        if example["error"]:
            code, out, err = runner.run(folder, "compile", *sources, "-o", "rules.dom")
            if code != 1:
                return ["compile gave exit %d, not 1 for a refused source\n%s" % (code, err)]
            wanted = [l.strip() for l in (example["diagnostics"] or "").splitlines() if l.strip()]
            if not wanted:
                return ["an error example needs a diagnostics block"]
            shown = [l.strip() for l in err.splitlines()]
            return ["diagnostic not reported: %s\n%s" % (w, err) for w in wanted if w not in shown]
        problems = []
        if any("@test:" in s for s in [example["source"]] + list(example["sources"].values())):
            code, out, err = runner.run(folder, "test", *sources)
            if code != 0 or "@test(failed)" in out:
                problems.append("vexlan test gave exit %d\n%s%s" % (code, out, err))
        code, out, err = runner.run(folder, "compile", *sources, "-o", "rules.dom")
        if code != 0:
            return problems + ["vexlan compile gave exit %d\n%s" % (code, err)]
        entities = for_package(example["entities"], runner.package)
        result = for_package(example["result"], runner.package)
        if example["entities"] or example["result"]:
            if "text.txt" not in example["files"]:
                return problems + ["an example with results needs a text file=text.txt block"]
        if entities is not None:
            piped = all(row[0] == "-" for row in columns(entities))
            code, out, err = runner.run(folder, "run", "-q", "-d", "rules.dom", "--entities",
                                        "-" if piped else "text.txt",
                                        stdin=example["files"]["text.txt"] if piped else None)
            if code != 0:
                problems.append("vexlan run gave exit %d\n%s" % (code, err))
            elif columns(out) != columns(entities):
                problems.append("vexlan run --entities printed\n%s" % out)
        if result is not None:
            body, ignored = result
            code, out, err = runner.run(folder, "run", "-q", "-d", "rules.dom", "text.txt")
            if code != 0:
                problems.append("vexlan run gave exit %d\n%s" % (code, err))
            else:
                got = drop_keys(json.loads(out), ignored)
                wanted = drop_keys(json.loads(body), ignored)
                if got != wanted:
                    problems.append("vexlan run printed\n%s" % out)
        return problems


def option_names(path):
    """(line, name, default) of every option an option table of the guide lists; the default is
    the second column's text when it is one word in backquotes, else None."""
    names = []
    in_options = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("#"):
                in_options = line.rstrip().endswith("options")
            elif in_options and line.startswith("| `"):
                cells = line.split("|")
                default = re.fullmatch(r"\s*`([^`\s]+)`\s*", cells[2]) if len(cells) > 3 else None
                names += [(number, n, default.group(1) if default else None)
                          for n in re.findall(r"`([A-Za-z_]+)`", cells[1])]
    return names


def sources_text(root):
    texts = []
    for folder in ("api", "analyzer", "compiler", "document", "domain", "engine", "language"):
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                        texts.append(f.read())
    return "\n".join(texts)


def check_option_tables(guides, root):
    """Problems of the option tables: names the library's sources never spell, and defaults
    other than those its reads with a written default give (get("threads", "auto"))."""
    text = sources_text(root)
    problems = []
    for guide in guides:
        for line, name, default in option_names(guide):
            if '"%s"' % name not in text:
                problems.append("%s:%d: the option %s is not read by the library" %
                                (guide, line, name))
                continue
            pattern = r'\(\s*"%s"\s*,\s*(?:"([^"]*)"|(true|false|-?[0-9]+))\s*\)' % re.escape(name)
            found = {quoted or bare for quoted, bare in re.findall(pattern, text)}
            if default is not None and found and default not in found:
                problems.append("%s:%d: the option %s defaults to %s in the library, not %s" %
                                (guide, line, name, " or ".join(sorted(found)), default))
    return problems


def slug(heading):
    """The anchor a heading gets where the guides are read (GitHub's rule)."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return {slug(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", text, re.M)}


def check_links(guides):
    """Problems of the links between and inside the guides: a heading that is not there."""
    problems = []
    for guide in guides:
        with open(guide, encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r"\]\(([^)#\s]*)#([^)\s]+)\)", text):
            target = os.path.join(os.path.dirname(guide), m.group(1)) if m.group(1) else guide
            if not os.path.exists(target) or m.group(2) not in anchors(target):
                problems.append("%s: no heading for the link %s#%s" %
                                (guide, m.group(1), m.group(2)))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--data", help="the sample language package (the package \"sample\")")
    parser.add_argument("--package", action="append", default=[], metavar="NAME=FOLDER",
                        help="a language package to run every example under")
    parser.add_argument("--source", help="the project's folder, to check option tables")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="examples checked at once (each runs the tool in its own folder)")
    parser.add_argument("--timeout", type=float, default=300,
                        help="seconds one run of the tool may take")
    parser.add_argument("guides", nargs="+")
    arguments = parser.parse_args()
    packages = [("sample", arguments.data)] if arguments.data else []
    for given in arguments.package:
        name, _, folder = given.partition("=")
        if not name or not folder:
            parser.error("--package takes NAME=FOLDER, not %s" % given)
        packages.append((name, folder))
    if not packages:
        parser.error("no language package: give --data or --package")
    runners = [Runner(arguments.tool, name, folder, arguments.timeout)
               for name, folder in packages]
    names = {name for name, _ in packages}
    failed = 0
    skipped = []
    checks = []
    for guide in arguments.guides:
        found = examples(guide)
        if not found:
            print("%s: no examples" % guide)
            failed += 1
        for example in found:
            wanted = [name for shown in (example["entities"], example["result"])
                      for name in shown if name]
            wanted += [example["package"]] if example["package"] else []
            missing = sorted(set(wanted) - names)
            if missing:
                skipped.append("%s:%d: needs the package %s" %
                               (guide, example["line"], ", ".join(missing)))
                if example["package"]:
                    continue
            for runner in runners:
                if example["package"] and example["package"] != runner.package:
                    continue
                checks.append((guide, example, runner))
    # Each example runs in a folder of its own, so they are checked side by side; the problems
    # are printed in the guides' order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, arguments.jobs)) as pool:
        found_problems = list(pool.map(lambda check: check_example(check[2], check[1]), checks))
    total = len(checks)
    for (guide, example, runner), problems in zip(checks, found_problems):
        failed += 1 if problems else 0
        for problem in problems:
            print("%s:%d: [%s] %s" % (guide, example["line"], runner.package, problem))
    for line in skipped:
        print("skipped: %s" % line)
    print("examples: %d passed, %d failed" % (total - failed, failed))
    problems = check_links(arguments.guides)
    if arguments.source:
        problems += check_option_tables(arguments.guides, arguments.source)
    if problems:
        for problem in problems:
            print(problem)
        failed += len(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
