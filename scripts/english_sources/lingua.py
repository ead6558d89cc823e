"""Lingua::EN::Tagger's lexicon and tag bigrams (package liblingua-en-tagger-perl, GPL-3): per
word and Penn tag a count, per Penn tag the probabilities of the next one."""

import re
import unicodedata

from .tags import (DEMONSTRATIVES, PENN_TAGS, PREPOSITIONAL_SUBORDINATORS, SUBORDINATORS,
                   word_tags)


LINGUA_DIR = "/usr/share/perl5/Lingua/EN/Tagger"


def read_lingua_words(path):
    """word -> {penn tag: count} from words.yml ("word": { tag: n, ... })."""
    words = {}
    line_re = re.compile(r'^(?:"((?:[^"\\]|\\.)*)"|([^"\s][^:]*)): \{(.*)\}\s*$')
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = line_re.match(line)
            if not m:
                continue
            if m.group(1) is not None:
                word = m.group(1).replace('\\"', '"').replace("\\\\", "\\")
            else:
                word = m.group(2)
            counts = {}
            for item in m.group(3).split(","):
                if ":" not in item:
                    continue
                tag, n = item.rsplit(":", 1)
                try:
                    counts[tag.strip()] = int(n)
                except ValueError:
                    pass
            words[word] = counts
    return words


def read_lingua_tags(path):
    """tag -> {next tag: probability} from tags.yml."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([a-z]+): \{(.*)\}\s*$", line)
            if not m:
                continue
            row = {}
            for item in m.group(2).split(","):
                tag, p = item.rsplit(":", 1)
                row[tag.strip()] = float(p)
            table[m.group(1)] = row
    return table


# Penn tags under which the tagger lexicon has signs that stand for words ("%" as a noun).
SYMBOL_PENN = {"nn", "nns", "jj", "sym"}


def is_symbol_word(word):
    """Whether the word is written with signs only: Unicode's symbols, and the percent, number
    and at signs that Unicode counts as punctuation."""
    return bool(word) and all(unicodedata.category(c).startswith("S") or c in "%#@" for c in word)


def engine_tags(word, penn, prepositions=frozenset()):
    """The package's tags of a word that Lingua::EN::Tagger reads with a Penn tag."""
    tag = PENN_TAGS.get(penn)
    if tag is None:
        return []
    lower = word.lower()
    if penn == "in" and lower in PREPOSITIONAL_SUBORDINATORS:
        return ["Conj-Sub", "Prep-Std"]
    if penn == "in" and lower in SUBORDINATORS:
        return ["Conj-Sub"]
    if penn == "det" and lower in DEMONSTRATIVES:
        return ["Det-Std", "Pron-Dem"]
    if penn == "rb" and lower in ("not", "n't", "n’t"):
        return ["Part-Neg"]
    if penn == "to":
        return ["Prep-to", "Part-Inf"]
    if penn in SYMBOL_PENN and is_symbol_word(word):
        # Penn reads "%" as a noun; UD reads a sign that stands for a word as a symbol.
        return ["Nn-Sym"]
    if penn == "rp" and lower not in prepositions:
        # A particle that is never a preposition ("give back", "run away") is an adverb.
        return ["Adv-Std"]
    return word_tags(word, tag)


# A tag that the counts give a word in fewer than this share of its uses is a slip of the
# corpus's annotators ("the" as a noun, "and" as an adjective), not a reading of the word: it
# counts towards the tag's total but gives the word no reading.
SLIP_SHARE = 0.001
