"""What the Python road's benchmarks share: the package from the build tree, the licence corpus
and the generated 1,000-rule domain (the same rules as bench/api_bench.cpp makes)."""

import glob
import os
import pathlib
import re
import sys

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("VEXLAN_BUILD_DIR") or SOURCE_DIR / "build").resolve()
if "vexlan" not in sys.modules and str(BUILD_DIR / "python") not in sys.path:
    sys.path.insert(0, str(BUILD_DIR / "python"))

RULES = 1000


def licence_text(size: int = 3 << 20) -> str:
    """The system's licence texts, concatenated and repeated up to about `size` bytes."""
    parts = []
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as handle:
                parts.append(handle.read())
    if not parts:
        raise SystemExit("no licence texts in /usr/share/common-licenses")
    corpus = "\n\n".join(parts)
    copies = max(1, size // len(corpus.encode("utf-8")))
    return "\n\n".join([corpus] * copies)


def split_documents(text: str, size: int) -> list:
    """The text cut at paragraph breaks into documents of about `size` characters."""
    documents, current, length = [], [], 0
    for paragraph in re.split(r"\n\s*\n", text):
        current.append(paragraph)
        length += len(paragraph) + 2
        if length >= size:
            documents.append("\n\n".join(current))
            current, length = [], 0
    if current:
        documents.append("\n\n".join(current))
    return documents


def _usable(word: str) -> bool:
    return bool(word) and all(c.isascii() and (c.isalnum() or c == "-") for c in word)


def generated_rules() -> str:
    """One rule per distinct word of the sample lexicon, then phrases of a determiner or an
    adjective with a noun, up to RULES rules; concept names shared by many rules."""
    words, nouns = set(), []
    lexicon = SOURCE_DIR / "examples" / "english" / "lexicon.tsv"
    for line in lexicon.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 3 or not _usable(fields[0]):
            continue
        words.add(fields[0])
        if fields[2].startswith("Nn-"):
            nouns.append(fields[0])
    rules = ["namespace grammar {"]
    count = 0
    for word in sorted(words):
        if count == RULES:
            break
        rules.append(f'  rule:{{ <"{word}"> }}=Word{count % 40};')
        count += 1
    rules.append("}\nnamespace entities {")
    leads = ['<"the">', '<"a">', "<Adj>", "<Det> <Adj>"]
    lead = 0
    while count < RULES and nouns:
        for noun in nouns:
            if count == RULES:
                break
            rules.append(f'  rule:{{ {leads[lead % 4]} <"{noun}"> }}=Phrase{count % 30};')
            count += 1
        lead += 1
    rules.append("}")
    return "\n".join(rules) + "\n"
