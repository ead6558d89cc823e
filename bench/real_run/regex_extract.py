#!/usr/bin/env python3
"""The extraction a user would write instead of a rule set: one Python script of regular
expressions over the same files, for the kinds of bench/real_run/rules.vex that a regular
expression can find on its own (bug closures and numbers, CVE ids, dates, years and year ranges,
versions, e-mail addresses).

    regex_extract.py FILE|DIR...

Writes one line per match on standard output, as `vexlan run --entities` does
(FILE, START, END, NAME, TEXT; byte offsets, END exclusive), and the count of each kind to
standard error as `NAME<TAB>COUNT` lines. Folders are read whole, in name order, hidden entries
left out. The benchmark compares its CPU time, its memory and its counts with the tool's.
"""
import os
import re
import sys

MONTH = (rb"(?:January|February|March|April|May|June|July|August|September|October|November|"
         rb"December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sept|Sep|Oct|Nov|Dec)")
WEEKDAY = (rb"(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday|"
           rb"Mon|Tue|Wed|Thu|Fri|Sat|Sun)")
YEAR = rb"(?:19|20)[0-9]{2}"

# One alternation per kind, scanned in one pass over the text: the kinds do not overlap in what
# they start with, except a date's day number, which comes first.
KINDS = [
    ("BugClosure", rb"\b[Cc]loses:\s*#[0-9]+(?:\s*,\s*#[0-9]+)*"),
    ("Cve", rb"\bCVE-" + YEAR + rb"-[0-9]{4,7}\b"),
    ("Date", rb"(?:\b" + WEEKDAY + rb"[ \t]*,[ \t]*)?(?:\b[0-9]{1,2}[ \t]+" + MONTH +
     rb"\b|\b" + MONTH + rb"[ \t]+[0-9]{1,2}\b(?:[ \t]*,)?)(?:[ \t]+" + YEAR + rb"\b)?"),
    ("YearRange", rb"\b" + YEAR + rb"[-,]" + YEAR + rb"\b"),
    ("BugNumber", rb"#[0-9]{3,7}\b"),
    ("Email", rb"\b[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+\b"),
    ("VersionMention", rb"\b[Vv]ersion[ \t]+[0-9]+\.[0-9]+(?:\.[0-9]+)*\b"),
    ("Year", rb"\b" + YEAR + rb"\b"),
]
PATTERN = re.compile(b"|".join(b"(?P<%s>%s)" % (name.encode(), body) for name, body in KINDS))


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def inputs(operands):
    for operand in operands:
        if not os.path.isdir(operand):
            yield operand
            continue
        found = []
        for folder, subfolders, files in os.walk(operand):
            subfolders[:] = [s for s in subfolders if not s.startswith(".")]
            found += [os.path.join(folder, f) for f in files if not f.startswith(".")]
        yield from sorted(found)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    counts = {name: 0 for name, _ in KINDS}
    out = sys.stdout
    for path in inputs(sys.argv[1:]):
        with open(path, "rb") as f:
            data = f.read()
        lines = []
        for match in PATTERN.finditer(data):
            name = match.lastgroup
            counts[name] += 1
            text = match.group().decode("utf-8", "replace")
            lines.append("%s\t%d\t%d\t%s\t%s\n" % (path, match.start(), match.end(), name,
                                                   escape(text)))
        out.write("".join(lines))
    for name, _ in KINDS:
        sys.stderr.write("%s\t%d\n" % (name, counts[name]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
