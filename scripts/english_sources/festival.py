"""Festival's tag trigram counts (package festlex-poslex): the tag trigram model over coarse
classes."""

import collections
import struct


# --- tag trigrams -------------------------------------------------------------------------
# The tagger weighs a tag by the one before it (the bigram tables above); a tag trigram model of
# coarse classes adds the tag two places back. It comes from the Wall Street Journal tag trigram
# counts of Festival's part-of-speech model (package festlex-poslex), over its 38 classes.
TRIGRAM_FILE = "usr/share/festival/dicts/wsj.wp39.tri.ngrambin"
# Penn tags (as Lingua::EN::Tagger writes them) -> the trigram model's classes, where the names
# differ.
PENN_CLASSES = {"det": "dt", "prps": "prp", "wps": "wp", "pp": "punc", "ppc": "punc",
                "ppd": "punc", "ppl": "punc", "ppr": "punc", "pps": "punc", "lrb": "punc",
                "rrb": "punc"}
# The model has a class of its own for "of"; the package reads "of" as any other preposition.
MERGED_CLASSES = {"of": "in"}
# The class of a sentence's end in the model: what a window's first token follows.
SENTENCE_BOUNDARY_CLASS = "punc"
# Weight of the bigram P(c | b) as a prior for P(c | a b): pairs seen rarely lean on it.
TRIGRAM_PRIOR = 20.0


def read_ngram_binary(path):
    """(vocabulary, {(a, b, c): count}) of a tag trigram file in the binary n-gram format of the
    Edinburgh Speech Tools: a line "NgramBin_2 <order>", a line of the vocabulary and one of the
    predicted vocabulary (names separated by spaces), then one big-endian double per n-gram in
    index order (the last name varying fastest); a negative number -n stands for the number
    before it repeated to fill n places in all."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n", 3)
    if len(lines) < 4 or not lines[0].startswith(b"NgramBin_2 "):
        raise ValueError(f"{path}: not a binary n-gram file")
    order = int(lines[0].split()[1])
    vocabulary = lines[1].decode("ascii").split()
    predicted = lines[2].decode("ascii").split()
    if order != 3 or vocabulary != predicted:
        raise ValueError(f"{path}: expected a trigram model over one vocabulary")
    body = lines[3]
    numbers = struct.unpack(f">{len(body) // 8}d", body[:len(body) // 8 * 8])
    values = []
    for x in numbers:
        if x < 0:
            if not values:
                raise ValueError(f"{path}: a repeat before any count")
            values.extend([values[-1]] * (int(-x) - 1))
        else:
            values.append(x)
    n = len(vocabulary)
    if len(values) != n ** 3:
        raise ValueError(f"{path}: {len(values)} counts for {n} classes")
    counts = {}
    for i, a in enumerate(vocabulary):
        for j, b in enumerate(vocabulary):
            for k, c in enumerate(vocabulary):
                counts[(a, b, c)] = values[(i * n + j) * n + k]
    return vocabulary, counts


def trigram_tables(counts, mass):
    """The class of each package tag (the class of the Penn tag that gives it most of its
    count) with its share, and P(c | a b) and P(c | b) over the classes."""
    merged = collections.Counter()
    for (a, b, c), n in counts.items():
        merged[(MERGED_CLASSES.get(a, a), MERGED_CLASSES.get(b, b), MERGED_CLASSES.get(c, c))] += n
    by_tag = collections.defaultdict(collections.Counter)
    for penn, tags in mass.items():
        cls = MERGED_CLASSES.get(PENN_CLASSES.get(penn, penn), PENN_CLASSES.get(penn, penn))
        for tag, n in tags.items():
            by_tag[tag][cls] += n
    classes = {c for key in merged for c in key}
    tag_class = {}
    for tag, row in by_tag.items():
        cls, n = max(row.items(), key=lambda item: (item[1], item[0]))
        if cls in classes and n > 0:
            tag_class[tag] = (cls, n / sum(row.values()))
    pair = collections.Counter()
    before = collections.Counter()
    for (a, b, c), n in merged.items():
        pair[(b, c)] += n
        before[b] += n
    bigram = {(b, c): n / before[b] for (b, c), n in pair.items() if before[b] > 0}
    history = collections.Counter()
    for (a, b, c), n in merged.items():
        history[(a, b)] += n
    trigram = {}
    for (a, b, c), n in merged.items():
        prior = bigram.get((b, c), 0.0)
        trigram[(a, b, c)] = (n + TRIGRAM_PRIOR * prior) / (history[(a, b)] + TRIGRAM_PRIOR)
    return tag_class, bigram, trigram
