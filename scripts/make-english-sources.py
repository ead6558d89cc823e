#!/usr/bin/env python3
"""Writes the readable sources of the full English language package from Debian's data.

    make-english-sources.py --static languages/english --out build/english-sources \
        [--apertium-att FILE] [--lingua DIR]

The output folder has the files of examples/english/ (lexicon.tsv, abbreviations.tsv, tags.txt,
hmm-*.tsv, postagger.txt, english.*). `make_trimel` turns it into a data folder. Where each part
comes from:

- lexicon.tsv: every word form of Apertium's English analyser (package apertium-eng-spa,
  GPL-2), printed by `lt-print` from lttoolbox-dev, with its lemma as the stem and its tags
  mapped onto the package's parts of speech (APERTIUM_TAGS below); plus the words of the
  Lingua::EN::Tagger lexicon (package liblingua-en-tagger-perl, GPL-3) with their Penn
  tags mapped (PENN_TAGS); plus the closed-class corrections of lexicon-extra.tsv. Where
  Princeton WordNet 3.0 is installed (package wordnet-base, WordNet 3.0 licence), verb and
  adjective readings that neither it nor the tagger's counts know are left out, participles
  it lists as adjectives read as adjectives too, and its open-class words that no other source
  knows are added with their forms.
- hmm-*.tsv: start, transition and emission probabilities from Lingua::EN::Tagger's tag
  bigram table (tags.yml) and word/tag counts (words.yml), over the mapped tags.
- postagger.txt: the context rules below (POSTAGGER_RULES), written from general English
  grammar and the UD annotation guidelines.
- everything else is copied from the static folder (tokenizer rules, abbreviations,
  language configuration).

Nothing of a treebank used for measuring goes in here.
"""

import argparse
import collections
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import unicodedata

APERTIUM_ANALYSER = "/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin"
LINGUA_DIR = "/usr/share/perl5/Lingua/EN/Tagger"
HUNSPELL_DIC = "/usr/share/hunspell/en_US.dic"

# Every tag below is one of the engine's parts of speech (its fixed table): a tag outside it
# would read as unknown (id 0) and the tagger could not tell such readings apart.

# Penn tag (as Lingua::EN::Tagger writes it) -> the package's part of speech.
PENN_TAGS = {
    "nn": "Nn-Sg", "nns": "Nn-Pl", "nnp": "Prop-Sg", "nnps": "Prop-Std",
    "vb": "V-Inf", "vbp": "V-Pres", "vbz": "V-Pres-Sg", "vbd": "V-Past", "vbn": "V-PaPart",
    "vbg": "V-PrPart", "md": "Aux-Fin",
    "jj": "Adj-Std", "jjr": "Adj-Comp", "jjs": "Adj-Sup",
    "rb": "Adv-Std", "rbr": "Adv-Comp", "rbs": "Adv-Sup", "wrb": "Adv-Int",
    "det": "Det-Std", "pdt": "Det-Pre", "wdt": "Pron-Rel",
    "prp": "Pron-Pers", "prps": "Det-Poss", "wp": "Pron-Int", "wps": "Pron-Int", "ex": "Pron-Std",
    "in": "Prep-Std", "cc": "Conj-Coord", "cd": "Num-Std", "to": "Prep-to", "pos": "Part-Poss",
    "rp": "Part-Verb", "uh": "Interj", "sym": "Nn-Sym",
    "pp": "Punct-Sent", "ppc": "Punct-Comma", "ppd": "Nn-Sym", "ppl": "Punct-Quote",
    "ppr": "Punct-Quote", "pps": "Punct", "lrb": "Punct-Open", "rrb": "Punct-Close",
}

# Words that Penn tags "in" but that open a clause: subordinating conjunctions.
SUBORDINATORS = {
    "because", "although", "though", "if", "whether", "while", "whilst", "unless", "since",
    "until", "till", "once", "as", "than", "that", "so", "whereas", "lest", "cause", "cuz",
}

# Demonstratives that Penn tags "det" stand for a noun phrase as often as they open one ("this
# is", "I like that"): they read as pronouns too, and the tagger tells them apart by what follows.
DEMONSTRATIVES = {"this", "that", "these", "those"}
# Subordinators that head a noun phrase as well ("as a rule", "more than ten"): prepositions too.
PREPOSITIONAL_SUBORDINATORS = {"as", "than"}

# Forms of "be" are always auxiliaries (a copula included); "have" and "do" are main verbs and
# auxiliaries both, and the tagger tells them apart by what follows.
BE_FORMS = {"be", "am", "is", "are", "was", "were", "been", "being", "'s", "'re", "'m",
            "’s", "’re", "’m"}
HAVE_FORMS = {"have", "has", "had", "having", "'ve", "’ve"}
DO_FORMS = {"do", "does", "did"}
BE_AUX = {"V-Inf": "Aux-Inf-be", "V-Pres": "Aux-Fin-be", "V-Pres-Sg": "Aux-Fin-be",
          "V-Past": "Aux-Fin-be", "V-PaPart": "Aux-PaPart", "V-PrPart": "Aux-PrPart"}
HAVE_AUX = {"V-Inf": "Aux-Inf-have", "V-Pres": "Aux-Fin-have", "V-Pres-Sg": "Aux-Fin-have",
            "V-Past": "Aux-Fin-have"}
DO_AUX = {"V-Inf": "Aux-Inf", "V-Pres": "Aux-Fin", "V-Pres-Sg": "Aux-Fin", "V-Past": "Aux-Fin"}
VERB_TAGS = set(BE_AUX)

# What may follow an auxiliary or an infinitive "to": a verb, an adverb, "not", or an inverted
# subject. Their rows keep only these successors.
VERB_SUCCESSORS = {"V-Inf", "V-PaPart", "V-PrPart", "Aux-Inf-be", "Aux-Inf-have", "Aux-Inf",
                   "Aux-PaPart", "Aux-PrPart", "Adv-Std", "Adv-Comp", "Adv-Sup", "Part-Neg",
                   "Pron-Pers", "Pron-Std"}
RESTRICTED_ROWS = {"Aux-Fin", "Aux-Inf", "Aux-Fin-have", "Aux-Inf-have", "Part-Inf"}
# A finite auxiliary that opens a question is followed by its subject, which may be a name as
# well as a pronoun ("would Bill like it", "has anyone"). (Not a determiner: the counts of "has
# a", "did the" are the main verb's, which the auxiliary row would take over; the context rules
# read the verb after a determined subject.)
INVERTED_SUBJECTS = {"Prop-Sg", "Prop-Std"}
FINITE_AUXILIARY_ROWS = {"Aux-Fin", "Aux-Fin-have"}


def word_tags(word, tag):
    """The package's tags of one word read with one (mapped) tag: auxiliaries split off."""
    lower = word.lower()
    if tag in VERB_TAGS and lower in BE_FORMS:
        return [BE_AUX[tag]]
    if tag in HAVE_AUX and lower in HAVE_FORMS:
        return [tag, HAVE_AUX[tag]]
    if tag in DO_AUX and lower in DO_FORMS:
        return [tag, DO_AUX[tag]]
    return [tag]


# Apertium gives every personal pronoun the one lemma "prpers" and tells them apart by person,
# number and gender: the stem of each is its subject form, as in the UD treebanks ("him" and "he"
# are both "he"), so that a rule written on the pronoun's stem finds all its forms.
APERTIUM_PLACEHOLDER_PRONOUN = "prpers"
PERSONAL_PRONOUN_LEMMAS = [
    ({"p1", "sg"}, "I"), ({"p1", "pl"}, "we"), ({"p2"}, "you"), ({"p3", "m", "sg"}, "he"),
    ({"p3", "f", "sg"}, "she"), ({"p3", "nt", "sg"}, "it"), ({"p3", "pl"}, "they"),
]


def personal_pronoun_lemma(tags):
    """The subject form of the personal pronoun with these Apertium tags, or None."""
    for needed, lemma in PERSONAL_PRONOUN_LEMMAS:
        if needed <= tags:
            return lemma
    return None


def apertium_tag(analysis):
    """The package's part of speech of one Apertium analysis ("walk<vblex><past>"), or None."""
    m = re.match(r"([^<]*)((?:<[^>]+>)+)$", analysis)
    if not m:
        return None, None
    lemma, tags = m.group(1), re.findall(r"<([^>]+)>", m.group(2))
    head = tags[0]
    rest = set(tags[1:])
    if lemma == APERTIUM_PLACEHOLDER_PRONOUN:
        # (A placeholder of a person the table does not know would be no word's stem.)
        lemma = personal_pronoun_lemma(rest) if head == "prn" else None
        if lemma is None:
            return None, None
    if head == "n":
        return lemma, "Nn-Pl" if "pl" in rest else "Nn-Sg"
    if head == "np":
        return lemma, "Prop-Std" if "pl" in rest else "Prop-Sg"
    if head in ("vblex", "vbser", "vbhaver", "vbdo"):
        if "inf" in rest or "imp" in rest:
            tag = "V-Inf"
        elif "pp" in rest:
            tag = "V-PaPart"
        elif "pprs" in rest or "ger" in rest or "subs" in rest:
            tag = "V-PrPart"
        elif "past" in rest:
            tag = "V-Past"
        elif "pri" in rest and "p3" in rest and "sg" in rest:
            tag = "V-Pres-Sg"
        else:
            tag = "V-Pres"
        return lemma, tag
    # "cnjadv" words ("then", "thus", "hence", "therefore") link clauses as adverbs do, without
    # opening one: adverbs.
    simple = {"vaux": "Aux-Fin", "vbmod": "Aux-Fin", "preadv": "Adv-Std", "cnjadv": "Adv-Std",
              "cnjsub": "Conj-Sub", "cnjcoo": "Conj-Coord", "pr": "Prep-Std", "rel": "Pron-Rel",
              "num": "Num-Std", "ij": "Interj", "sent": "Punct-Sent", "cm": "Punct-Comma",
              "lpar": "Punct-Open", "rpar": "Punct-Close", "guio": "Punct", "apos": "Punct",
              "lquest": "Punct", "quot": "Punct-Quote"}
    if head in simple:
        return lemma, simple[head]
    if head == "adj":
        if "comp" in rest:
            return lemma, "Adj-Comp"
        if "sup" in rest:
            return lemma, "Adj-Sup"
        if "pos" in rest:
            return lemma, "Det-Poss"
        return lemma, "Adj-Std"
    if head == "adv":
        return lemma, "Adv-Int" if "itg" in rest else "Adv-Std"
    if head == "det":
        if "pos" in rest:
            return lemma, "Det-Poss"
        if "ord" in rest:
            return lemma, "Adj-Ord"
        return lemma, "Det-Std"
    if head == "prn":
        if "pos" in rest:
            return lemma, "Pron-Poss"
        if "itg" in rest:
            return lemma, "Pron-Int"
        return lemma, "Pron-Pers"
    return None, None


def read_att_sections(lines):
    section = []
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        if fields == ["--"]:
            yield section
            section = []
            continue
        section.append(fields)
    yield section


def apertium_forms(att_lines):
    """(surface, analysis) of every path of the analyser that holds no digit or currency sign
    (those sections spell numbers and amounts, millions of paths the tokenizer reads anyway)."""
    skip = set("0123456789$€£¥")
    for section in read_att_sections(att_lines):
        arc_lines = [f for f in section if len(f) >= 4]
        digits = sum(1 for f in arc_lines if f[2] in skip)
        if len(arc_lines) > 1000 and digits * 10 > len(arc_lines):
            continue  # the section of numbers and amounts
        arcs = collections.defaultdict(list)
        finals = set()
        for f in section:
            if len(f) >= 4:
                arcs[int(f[0])].append((int(f[1]), "" if f[2] == "ε" else f[2],
                                        "" if f[3] == "ε" else f[3]))
            elif f and f[0]:
                finals.add(int(f[0]))
        on_path = {0}
        inputs, outputs = [""], [""]
        stack = [(0, iter(arcs[0]))]
        while stack:
            state, it = stack[-1]
            arc = next(it, None)
            if arc is None:
                stack.pop()
                on_path.discard(state)
                inputs.pop()
                outputs.pop()
                continue
            target, a, b = arc
            if target in on_path or a in skip:
                continue
            on_path.add(target)
            inputs.append(inputs[-1] + a)
            outputs.append(outputs[-1] + b)
            stack.append((target, iter(arcs[target])))
            if target in finals:
                yield inputs[-1], outputs[-1]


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


# --- the unknown-word guesser ---------------------------------------------------------------
# Words that Lingua::EN::Tagger saw this often or less stand for the words no lexicon knows
# (rare words are the ones a lexicon misses), as in the suffix models of statistical taggers.
RARE_COUNT = 10
# Longest suffix (in characters) the guesser and the tagger's emissions look at.
SUFFIX_LENGTH = 5
# A suffix seen on fewer rare words than this tells little: a shorter one stands in for it.
SUFFIX_MIN_WORDS = 4
# How much of a suffix's distribution comes from the next shorter suffix's.
SUFFIX_SMOOTHING = 0.3
# A tag is one of a guessed word's readings when it has at least this share of its suffix.
GUESS_MIN_SHARE = 0.04
# The tags a guessed word may have: the open classes.
OPEN_PENN = {"nn", "nns", "nnp", "nnps", "vb", "vbp", "vbz", "vbd", "vbn", "vbg", "jj", "jjr",
             "jjs", "rb", "uh", "fw"}
# The tags of common words, as against names and closed classes.
COMMON_PENN = {"nn", "nns", "jj", "jjr", "jjs", "vb", "vbp", "vbz", "vbd", "vbn", "vbg", "rb"}
# A word the counts know, read with a tag they never saw on it (a lexicon reading of another
# source), weighs as this share of one count: a word seen twice as a noun is likelier a noun
# than a verb, which the "dummy^^" row of a smaller class would otherwise make it.
UNSEEN_COUNT = 0.1
# Scale of the guessed emissions: about the emission of a word seen once under a common tag.
GUESS_EMISSION_SCALE = 1e-5


def known_capital_share(words):
    """The share of its lower-case form's emissions that a capitalised form the counts know
    themselves takes (see the emission table): how often the counts see a common word
    capitalised, as against in lower case, over the words they see both ways."""
    capitalised = lower = 0
    for word, counts in words.items():
        if not word[:1].islower():
            continue
        upper = words.get(word[:1].upper() + word[1:])
        if upper is None:
            continue
        lower += sum(n for penn, n in counts.items() if penn in COMMON_PENN)
        capitalised += sum(n for penn, n in upper.items() if penn in COMMON_PENN)
    return capitalised / lower if lower else 0.0


def suffix_key(word, length):
    """The guesser's key of a word's last `length` characters: "~ing", "^~ing" for a word that
    begins with a capital, "~" / "^~" for the word's class as a whole."""
    head = "^~" if word[:1].isupper() else "~"
    return head + word.lower()[len(word) - length:] if length > 0 else head


def guess_tags(penn, word):
    """The package's tags of a rare word read with an open-class Penn tag."""
    if penn == "fw":
        return ["Nn-Sg"]
    if penn not in OPEN_PENN:
        return []
    return [PENN_TAGS[penn]]


def suffix_model(words):
    """key -> {tag: P(tag | key)}, smoothed towards the shorter suffixes, and the prior
    P(tag) of the rare words, for the suffix keys seen on enough rare words."""
    counts = collections.defaultdict(collections.Counter)
    word_counts = collections.Counter()
    prior = collections.Counter()
    for word, tags in words.items():
        total = sum(tags.values())
        if total > RARE_COUNT or not word.replace("-", "").isalpha() or len(word) < 2:
            continue
        for penn, n in tags.items():
            for tag in guess_tags(penn, word):
                prior[tag] += n
                for length in range(0, min(SUFFIX_LENGTH, len(word) - 1) + 1):
                    key = suffix_key(word, length)
                    counts[key][tag] += n
        for length in range(0, min(SUFFIX_LENGTH, len(word) - 1) + 1):
            word_counts[suffix_key(word, length)] += 1
    prior_total = sum(prior.values())
    prior = {tag: n / prior_total for tag, n in prior.items()}
    model = {}
    for key in sorted(counts, key=len):
        if word_counts[key] < SUFFIX_MIN_WORDS:
            continue
        total = sum(counts[key].values())
        own = {tag: n / total for tag, n in counts[key].items()}
        shorter = key[:-1] if key not in ("~", "^~") else None
        while shorter is not None and shorter not in model:
            shorter = shorter[:-1]
        if shorter is None:
            model[key] = own
            continue
        base = model[shorter]
        mixed = {tag: (own.get(tag, 0.0) + SUFFIX_SMOOTHING * base.get(tag, 0.0))
                 / (1 + SUFFIX_SMOOTHING) for tag in set(own) | set(base)}
        model[key] = mixed
    return model, prior


# --- tags that the counts give no rows -----------------------------------------------------------
# The tokenizer tags numbers written in digits ("Num") itself, the abbreviations file gives
# titles ("Mr.", "Dr.") a tag of their own, and Apertium reads ordinals ("first", "fifth") and
# possessive pronouns ("mine", "theirs") with tags of their own; no Penn tag maps onto them, so
# they would have no transition rows: every path through them would score the same, and the
# words beside them would be tagged as if they stood at a sentence's edge. Each takes the rows
# of the tag that Penn gives the same words: digits are "cd", a title "nnp", an ordinal "jj", a
# possessive pronoun "prp", and a web or mail address (the guesser's and the tokenizer's "Url")
# stands where a name does, and so does an identifier of code (the tokenizer's "Markup": tags
# in markup are skipped by the tagger, code is not). (The tokenizer's dashes, "Punct-Line",
# stay without rows: Penn's ":" rows gained nothing on them.)
ROW_ALIASES = {"Num": "Num-Std", "Prop-Abbr": "Prop-Sg", "Adj-Ord": "Adj-Std",
               "Pron-Poss": "Pron-Pers", "Url": "Prop-Sg", "Markup": "Prop-Sg"}


def alias_rows(transitions, starts, tag_class, aliases=None):
    """The transitions, starts and tag classes with each alias tag given its source tag's
    entries, in and out (as a probability beside the source's, not a share taken from it)."""
    aliases = ROW_ALIASES if aliases is None else aliases
    sources = collections.defaultdict(list)
    for alias, source in aliases.items():
        sources[source].append(alias)

    def names(tag):
        return [tag] + sources.get(tag, [])

    transitions = sorted({(a2, b2): p for a, b, p in transitions
                          for a2 in names(a) for b2 in names(b)}.items())
    starts = sorted({t2: p for t, p in starts for t2 in names(t)}.items())
    tag_class = dict(tag_class)
    for alias, source in aliases.items():
        if source in tag_class:
            tag_class.setdefault(alias, tag_class[source])
    return [(a, b, p) for (a, b), p in transitions], starts, tag_class


def hunspell_capitalised_tags(stem, flags):
    """(form, tag) of a capitalised stem of the spelling dictionary that no other source knows:
    a name, with the plural its flags allow ("Kennedys"). An acronym that takes a plural ("ID",
    "IDs"; "FAQ", "FAQs") stands for a kind of thing, not for one: a common noun, as the UD
    guidelines read an acronym of a common noun. (Acronyms of names take none: "NASA", "IBM".)"""
    if stem.isupper() and len(stem) > 1 and "S" in flags:
        return [(stem, "Nn-Sg"), (stem + "s", "Nn-Pl")]
    tags = [(stem, "Prop-Sg")]
    if "S" in flags:
        tags.append((stem + "s", "Prop-Std"))
    return tags


# --- common words of the spelling dictionary ----------------------------------------------------
# Hunspell's English dictionary knows many words that neither source above has ("fundraiser",
# "homepage"). Its affix flags tell their classes: a flag that makes a possessive marks a noun,
# one that makes an "-ed" or "-ing" form a verb, one that makes a superlative an adjective; the
# forms the flags make have the matching tags. A stem with none of these flags is left to the
# guesser.
HUNSPELL_FORMS = {
    "M": None,                             # the possessive: a noun, no form of its own here
    "S": {"noun": "Nn-Pl", "verb": "V-Pres-Sg"},
    "D": {"verb": ["V-Past", "V-PaPart"]},
    "G": {"verb": "V-PrPart"},
    "T": {"adjective": "Adj-Sup"},
    "Y": {"any": "Adv-Std"},               # "-ly"
    "P": {"any": "Nn-Sg"},                 # "-ness"
}
HUNSPELL_STEM_TAGS = {"noun": ["Nn-Sg"], "verb": ["V-Inf", "V-Pres"], "adjective": ["Adj-Std"]}


def read_hunspell_suffixes(path):
    """flag -> [(strip, add, condition regex)] of the suffix rules of a Hunspell affix file."""
    rules = collections.defaultdict(list)
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5 or fields[0] != "SFX":
                continue
            strip = "" if fields[2] == "0" else fields[2]
            suffix = "" if fields[3] == "0" else fields[3].split("/", 1)[0]
            try:
                condition = re.compile("(?:" + fields[4] + ")$")
            except re.error:
                continue
            rules[fields[1]].append((strip, suffix, condition))
    return rules


def hunspell_suffixed(stem, rules):
    """The forms of `stem` that its suffix rules make (the first rule whose condition holds)."""
    for strip, suffix, condition in rules:
        if condition.search(stem) and stem.endswith(strip):
            return stem[:len(stem) - len(strip)] + suffix
    return None


def extra_words(path):
    """The words that the extra file gives or takes readings."""
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as f:
        return {line.split("\t", 1)[0].lstrip("-") for line in f
                if line.strip() and not line.startswith("#")}


def hunspell_common_words(dic_lines, suffixes):
    """(form, stem, tag) of the lower-case stems of a Hunspell dictionary whose affix flags tell
    their class, with the forms those flags make."""
    for line in dic_lines:
        stem, _, flags = line.strip().partition("/")
        # (Letters and two-letter stems are names of letters, units and chat's words.)
        if len(stem) < 3 or not stem.isalpha() or not stem.islower():
            continue
        classes = set()
        if "M" in flags or ("S" in flags and not {"D", "G"} & set(flags)):
            classes.add("noun")
        if {"D", "G"} & set(flags):
            classes.add("verb")
        # ("-ly" and "-ness" forms come of adjectives too, where no other flag tells a class.)
        if "T" in flags or ({"Y", "P"} & set(flags) and not classes):
            classes.add("adjective")
        if not classes:
            continue
        for cls in sorted(classes):
            for tag in HUNSPELL_STEM_TAGS[cls]:
                yield stem, stem, tag
        for flag in flags:
            forms = HUNSPELL_FORMS.get(flag)
            if not forms or flag not in suffixes:
                continue
            form = hunspell_suffixed(stem, suffixes[flag])
            if form is None:
                continue
            for cls in sorted(classes) + ["any"]:
                tags = forms.get(cls, [])
                for tag in [tags] if isinstance(tags, str) else tags:
                    yield form, stem, tag


# --- WordNet -------------------------------------------------------------------------------
# Princeton WordNet 3.0 (package wordnet-base) lists the nouns, verbs, adjectives and adverbs of
# English with their senses. It tells which open classes a word has at all, where the tagger's
# counts do not: the analyser and the spelling dictionary give many words a class by their
# shape alone ("-ed" a verb, "-s" a plural or a third person).
WORDNET_DIR = "/usr/share/wordnet"
WORDNET_CLASSES = {"noun": "Nn", "verb": "V", "adj": "Adj", "adv": "Adv"}
# The package's tags of each open class that WordNet can confirm.
WORDNET_TAGS = {
    "Nn": {"Nn-Sg", "Nn-Pl"},
    "V": {"V-Inf", "V-Pres", "V-Pres-Sg", "V-Past", "V-PaPart", "V-PrPart"},
    "Adj": {"Adj-Std", "Adj-Comp", "Adj-Sup"},
}
# The classes whose unconfirmed readings go. (Noun readings stay: a noun is the usual class of
# an open-class word nobody counted, and WordNet's nouns leave out many compounds and new words.)
WORDNET_RULED_OUT = {"V", "Adj"}
# Penn tags of the tagger's counts by open class.
PENN_OPEN_CLASSES = {"nn": "Nn", "nns": "Nn", "vb": "V", "vbp": "V", "vbz": "V", "vbd": "V",
                     "vbn": "V", "vbg": "V", "jj": "Adj", "jjr": "Adj", "jjs": "Adj",
                     "rb": "Adv", "rbr": "Adv", "rbs": "Adv"}
# A line of an index file is at most this long in the published data (a lemma with dozens of
# senses); a longer one is no index line.
WORDNET_MAX_LINE = 10000
PARTICIPLE_ENDINGS = ("ed", "en", "ing")


def read_wordnet_index(lines):
    """{lemma: senses} of one WordNet index file (index.noun …): a lemma as written there, lower
    case with "_" for a space. Licence lines (indented) and malformed lines are skipped."""
    lemmas = {}
    for line in lines:
        if line.startswith(" ") or len(line) > WORDNET_MAX_LINE:
            continue
        fields = line.split()
        if len(fields) < 4 or not fields[2].isdigit():
            continue
        lemmas[fields[0]] = int(fields[2])
    return lemmas


def read_wordnet(folder):
    """{class: {lemma: senses}} for the package's open classes ("Nn", "V", "Adj", "Adv"), or None
    when the folder has no WordNet index files."""
    if not folder or not os.path.exists(os.path.join(folder, "index.verb")):
        return None
    classes = {}
    for name, cls in WORDNET_CLASSES.items():
        path = os.path.join(folder, "index." + name)
        if not os.path.exists(path):
            classes[cls] = {}
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            classes[cls] = read_wordnet_index(f)
    return classes


def wordnet_key(word):
    return word.lower().replace(" ", "_")


def wordnet_unlisted_readings(lexicon, words, wordnet):
    """(word, tag) of open-class readings that neither WordNet (by the reading's lemma or the
    word itself) nor the tagger's counts of the word know, of words that keep some reading of an
    open class those sources do know: "lives" has no verb reading unless a source gives "live"
    a verb, and a word neither source knows keeps what the analyser says."""
    counted = collections.defaultdict(set)
    for word, counts in words.items():
        for penn in counts:
            cls = PENN_OPEN_CLASSES.get(penn)
            if cls:
                counted[word.lower()].add(cls)
    unlisted = []
    for word, readings in lexicon.items():
        confirmed, doubtful = False, []
        for tag, lemma in readings.items():
            cls = tag.split("-", 1)[0]
            if cls not in WORDNET_TAGS or tag not in WORDNET_TAGS[cls]:
                continue
            if cls in counted.get(word.lower(), ()) or \
                    wordnet_key(lemma or word) in wordnet[cls] or wordnet_key(word) in wordnet[cls]:
                confirmed = True
            elif cls in WORDNET_RULED_OUT:
                doubtful.append(tag)
        if confirmed:
            unlisted.extend((word, tag) for tag in doubtful)
    return unlisted


def wordnet_participle_adjectives(lexicon, wordnet):
    """(word, tag) of the adjective readings of participles that WordNet lists as adjectives
    ("interested", "married", "used") and the lexicon reads only as verbs: a participle that
    describes a state rather than an event is an adjective, the way dictionaries list it."""
    found = []
    for word, readings in lexicon.items():
        if not word.islower() or "Adj-Std" in readings or \
                not {"V-PaPart", "V-PrPart"} & set(readings):
            continue
        if word.endswith(PARTICIPLE_ENDINGS) and wordnet_key(word) in wordnet["Adj"]:
            found.append((word, "Adj-Std"))
    return found


def read_wordnet_words(lines):
    """The single words that a WordNet data file (data.noun …) writes in lower case in some
    synset: a word written only capitalised there is a name ("einstein" in the index is
    "Einstein"). Hyphens are kept; words with other signs, and malformed lines, are skipped."""
    found = set()
    for line in lines:
        if line.startswith(" ") or len(line) > WORDNET_MAX_LINE:
            continue
        fields = line.split(" ", 4)
        if len(fields) < 5:
            continue
        try:
            count = int(fields[3], 16)
        except ValueError:
            continue
        # Word and lexical id (one hex digit) pairs; a line whose count runs past them is no
        # synset line.
        pairs = fields[4].split(" ", 2 * count)[:2 * count]
        if len(pairs) < 2 * count or \
                not all(len(lex_id) == 1 and lex_id in "0123456789abcdef" for lex_id in pairs[1::2]):
            continue
        for word in pairs[::2]:
            # (An adjective may carry its position: "elect(p)".)
            word = word.split("(", 1)[0]
            if word.islower() and word.replace("-", "").isalpha() and len(word) > 2:
                found.add(word)
    return found


def read_wordnet_capitalised_adjectives(lines):
    """The single words that a WordNet adjective file (data.adj) writes capitalised: adjectives
    of peoples, places, faiths and schools ("American", "Islamic", "Freudian"). Malformed lines
    are skipped."""
    found = set()
    for line in lines:
        if line.startswith(" ") or len(line) > WORDNET_MAX_LINE:
            continue
        fields = line.split(" ", 4)
        if len(fields) < 5:
            continue
        try:
            count = int(fields[3], 16)
        except ValueError:
            continue
        # (Word and lexical id pairs, as in read_wordnet_words.)
        pairs = fields[4].split(" ", 2 * count)[:2 * count]
        if len(pairs) < 2 * count or \
                not all(len(lex_id) == 1 and lex_id in "0123456789abcdef" for lex_id in pairs[1::2]):
            continue
        for word in pairs[::2]:
            word = word.split("(", 1)[0]
            if len(word) > 2 and word.isalpha() and word[0].isupper() and word[1:].islower():
                found.add(word)
    return found


def read_wordnet_exceptions(lines):
    """{base: [inflected forms]} of a WordNet exception file (verb.exc: "ran run")."""
    forms = collections.defaultdict(list)
    for line in lines:
        fields = line.split()
        if len(fields) >= 2 and len(line) <= WORDNET_MAX_LINE:
            for base in fields[1:]:
                forms[base].append(fields[0])
    return forms


def regular_s(word):
    if word.endswith(("s", "x", "z", "ch", "sh")):
        return word + "es"
    if word.endswith("y") and word[-2:-1] not in ("a", "e", "i", "o", "u"):
        return word[:-1] + "ies"
    return word + "s"


def doubling_unsure(word):
    """Whether a suffix might double the final consonant ("stop" "stopped", "visit" "visited"):
    a final consonant after one vowel, which the spelling alone does not settle."""
    vowels = "aeiou"
    return len(word) >= 3 and word[-1] not in vowels + "wxy" and word[-2] in vowels and \
        word[-3] not in vowels


def regular_ed(word):
    if word.endswith("e"):
        return word + "d"
    if word.endswith("y") and word[-2:-1] not in ("a", "e", "i", "o", "u"):
        return word[:-1] + "ied"
    return None if doubling_unsure(word) else word + "ed"


def regular_ing(word):
    if word.endswith("ie"):
        return word[:-2] + "ying"
    if word.endswith("e") and not word.endswith(("ee", "ye", "oe")):
        return word[:-1] + "ing"
    return None if doubling_unsure(word) else word + "ing"


def wordnet_forms(word, cls, exceptions):
    """(form, tag) of a WordNet lemma of one class with the forms English spelling makes of it:
    the exception file's where it lists some, else the regular ones where they are sure."""
    if cls == "Nn":
        yield word, "Nn-Sg"
        for form in exceptions.get(word) or [regular_s(word)]:
            yield form, "Nn-Pl"
    elif cls == "V":
        yield word, "V-Inf"
        yield word, "V-Pres"
        yield regular_s(word), "V-Pres-Sg"
        irregular = exceptions.get(word)
        for form in irregular or [regular_ed(word)]:
            if form:
                yield form, "V-Past"
                yield form, "V-PaPart"
        form = regular_ing(word)
        if form:
            yield form, "V-PrPart"
    elif cls == "Adj":
        yield word, "Adj-Std"
    elif cls == "Adv":
        yield word, "Adv-Std"


def read_wordnet_lemmas(folder):
    """[(form, lemma, tag)] of WordNet's lower-case single-word lemmas with their forms."""
    found = []
    for name, cls in WORDNET_CLASSES.items():
        data = os.path.join(folder, "data." + name)
        if not os.path.exists(data):
            continue
        with open(data, encoding="utf-8", errors="replace") as f:
            lemmas = read_wordnet_words(f)
        exceptions = {}
        exc = os.path.join(folder, name + ".exc")
        if os.path.exists(exc):
            with open(exc, encoding="utf-8", errors="replace") as f:
                exceptions = read_wordnet_exceptions(f)
        for lemma in sorted(lemmas):
            for form, tag in wordnet_forms(lemma, cls, exceptions):
                found.append((form, lemma, tag))
    return found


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


# --- context rules before the tagger ----------------------------------------------------------
# The tagger weighs a word by the one before it; these rules settle readings that depend on a
# wider context, as the UD annotation guidelines decide them. They become the package's
# postagger network, which weighs the readings of each ambiguous token before the tagger runs:
# the first rule of a reading that holds gives it its weight, and the readings below the
# token's best are dropped. A reading no rule holds for keeps its lookup weight, 1/n for a word
# of n readings: between 0 and 1. So weight 1 keeps a reading over the others, and any weight
# of 0 or below drops it wherever another reading is left unruled; write -1 for a drop (a weight
# 0 is no "neutral" stop).
#
# Rules are keyed on the rarer of the readings they decide between (a rule is tried on every
# reading of its tag): a negative weight drops a reading in favour of the others.
#
# A rule is (tag, stems, conditions, weight): the reading's tag ("Prep-" stands for every tag of
# the class), the stems it holds for (None: any), and conditions that must all hold. A condition
# (offset, texts) holds when some reading of the token `offset` places away has one of the tags;
# (offset, STEM, texts) compares that token's stems instead. A stem condition other than the last
# compares the stem's beginning only.
STEM = "stem"
# (offset, PROPERTY, name) holds when the token `offset` places away has the property `name`
# that the analyser sets on tokens: "init-token" marks the word that opens a sentence.
PROPERTY = "property"
SENTENCE_START = (0, PROPERTY, "init-token")
# Finite verb forms, as what follows a clause's subject.
FINITE = ["V-Pres", "V-Pres-Sg", "V-Past", "Aux-Fin", "Aux-Fin-be", "Aux-Fin-have"]
# Prepositions whose object may be a clause: a gerund ("for coming", "by doing so"), or for
# some of them a clause with a subject ("before you go"). Such a preposition marks the clause
# and is a subordinating conjunction; the lexicon gives them that reading too.
CLAUSE_PREPOSITIONS = {
    "about", "after", "against", "before", "besides", "by", "despite", "for", "from", "in",
    "instead", "of", "on", "upon", "with", "without", "through", "like", "since", "until",
    "till", "than", "as", "while", "into", "towards", "toward", "at", "to",
}
SUBJECT_CLAUSE_PREPOSITIONS = {"after", "before", "since", "until", "till", "like", "as", "once",
                               "than"}
# Adverbs of degree that grade adjectives and adverbs but no verb.
DEGREE_ADVERBS = ["extremely", "so", "too", "very"]
# Verbs that link a subject to an adjective that describes it.
LINKING_VERBS = ["appear", "become", "feel", "get", "grow", "keep", "look", "prove", "remain",
                 "seem", "smell", "sound", "stay", "taste", "turn"]
# Verbs whose object may be an infinitive.
INFINITIVE_VERBS = ["able", "agree", "choose", "decide", "go", "have", "hate", "hope", "like",
                    "love", "mean", "need", "ought", "plan", "prefer", "promise", "refuse", "try",
                    "use", "want", "wish"]
# Adjectives that serve as adverbs in the same form ("arrive late", "work hard").
FLAT_ADVERBS = ["close", "deep", "early", "fast", "free", "hard", "high", "late", "long", "loud",
                "low", "near", "quick", "right", "short", "slow", "straight", "well", "wrong"]
# Interrogative and relative words that determine a noun as well as stand for one.
WH_DETERMINERS = {"what", "whatever", "which", "whichever"}
# The main-verb readings of the finite forms of "be", for the rules below.
BE_MAIN_VERB = {"is": "V-Pres-Sg", "'s": "V-Pres-Sg", "’s": "V-Pres-Sg", "are": "V-Pres",
                "'re": "V-Pres", "’re": "V-Pres", "was": "V-Past", "were": "V-Past"}
# The past participles of the verbs of feeling (the "amuse" verbs, whose object feels what
# the verb names): before a noun they describe a state, as adjectives do.
FEELING_PARTICIPLES = [
    "alarmed", "amazed", "amused", "annoyed", "ashamed", "astonished", "bored", "concerned",
    "confused", "delighted", "depressed", "disappointed", "disgusted", "embarrassed",
    "excited", "exhausted", "frightened", "frustrated", "horrified", "impressed", "interested",
    "irritated", "pleased", "puzzled", "relieved", "satisfied", "scared", "shocked",
    "surprised", "terrified", "thrilled", "tired", "upset", "worried",
]
# Verbs that link a subject only to a state: the verbs of the senses and of being.
STATE_LINKING_VERBS = ["appear", "become", "feel", "remain", "seem", "smell", "sound", "taste"]
# The verbs of those participles (by the participle's stem).
FEELING_VERBS = [
    "alarm", "amaze", "amuse", "annoy", "astonish", "bore", "concern", "confuse", "delight",
    "depress", "disappoint", "disgust", "embarrass", "excite", "exhaust", "frighten",
    "frustrate", "horrify", "impress", "interest", "irritate", "please", "puzzle", "relieve",
    "satisfy", "scare", "shock", "surprise", "terrify", "thrill", "tire", "upset", "worry",
]
# Pronouns that take the possessive "'s" as nouns do ("else" closes "someone else").
INDEFINITE_PRONOUNS = ["anybody", "anyone", "else", "everybody", "everyone", "nobody", "one",
                       "somebody", "someone"]
# Adverbs that qualify a whole clause and stand before its verb ("by just asking").
CLAUSE_ADVERBS = ["actually", "also", "always", "even", "just", "never", "only", "really",
                  "simply"]
# Nouns that stand for a proposition, whose "that" clause is their content, seldom a relative
# clause.
CONTENT_NOUNS = ["assumption", "belief", "fact", "likelihood", "notion", "possibility",
                 "realization"]
# Adjectives of faiths and their branches that WordNet lists only as nouns of their followers:
# before a noun they describe it ("the Sunni heartland", "Shiite clerics"), as the adjectives of
# peoples do.
GROUP_ADJECTIVES = ["Alawite", "Arab", "Baathist", "Kurdish", "Salafi", "Shia", "Shiite", "Sufi",
                    "Sunni", "Wahhabi"]
# Adjectives of peoples, places and faiths that the lexicon also reads as names; the generator
# adds WordNet's capitalised adjectives (see demonym_rules).
DEMONYMS = sorted(GROUP_ADJECTIVES)
# Particles that take no object after a verb of motion: they tell the direction ("came out",
# "moved on", "come over."), adverbs.
DIRECTION_PARTICLES = ["across", "along", "around", "back", "down", "in", "inside", "off", "on",
                       "out", "outside", "over", "through", "up"]
MOTION_VERBS = ["come", "drive", "fall", "fly", "go", "head", "jump", "move", "rain", "run",
                "step", "walk"]
# Words after which "to" marks an infinitive: verbs and adjectives that take one, and "in
# order".
TO_INFINITIVE_HEADS = sorted(set(INFINITIVE_VERBS) | {"able", "begin", "continue", "going",
                                                      "order", "ready", "start", "willing"})
# Weekdays as trailers of mail and changelogs shorten them.
WEEKDAY_ABBREVIATIONS = ["Fri", "Mon", "Sat", "Sun", "Thu", "Thur", "Thurs", "Tue", "Tues", "Wed"]
# The suites and urgencies of a Debian changelog's heading.
SUITES = ["experimental", "oldstable", "stable", "testing", "unstable"]
URGENCIES = ["critical", "emergency", "high", "low", "medium"]
# Roman numerals that label the items of a list.
ROMAN_NUMERALS = ["i", "ii", "iii", "iv", "vii", "viii"]
# Verbs whose participle after "be" or "get" names a state (by the participle's stem), and the
# readings of "be" before it.
STATE_PARTICIPLE_VERBS = ["commit", "determine", "incline", "involve", "lose", "rid", "waste"]
BE_FORMS_TAGS = ["Aux-Fin-be", "Aux-Inf-be", "Aux-PaPart"]
# The months, by the stems of their names and of their shortened names.
MONTHS = ["Apr", "April", "Aug", "August", "Dec", "December", "Feb", "February", "Jan", "January",
          "Jul", "July", "Jun", "June", "Mar", "March", "May", "Nov", "November", "Oct", "October",
          "Sep", "Sept", "September"]
# A stem that begins with one of these is written in digits.
DIGITS = list("0123456789")
# Nouns of an amount or a span, which "about" before their article makes rough.
QUANTITY_NOUNS = ["day", "dozen", "fifth", "half", "hour", "hundred", "million", "minute", "month",
                  "quarter", "third", "thousand", "week", "year"]
# The modals, by their stems.
MODALS = ["can", "could", "may", "might", "must", "shall", "should", "will", "would"]
# Verb forms, as what a quantity word that stands for a noun phrase follows ("has more on it").
VERB_FORMS = ["V-Inf", "V-Pres", "V-Pres-Sg", "V-Past", "V-PaPart", "V-PrPart"]


def demonym_rules(demonyms):
    """The context rules of the adjectives of peoples, places and faiths that the lexicon also
    reads as names or nouns: before the noun, name or adjective they describe, and after "be",
    they are adjectives, as the UD guidelines read them ("American troops", "the Sunni vote",
    "he is Iraqi"); alone, or in the plural, they name the people ("the Americans")."""
    # (The word's own stem is checked last, where a stem condition compares whole stems: one
    # path per stem for each rule, where rules keyed on the stems would repeat every condition
    # for every one of hundreds of words.)
    own_stem = (0, STEM, sorted(demonyms))
    rules = []
    for tag in ("Prop-Sg", "Nn-Sg"):
        rules.append((tag, None, [(1, ["Nn-", "Prop-", "Adj-"]), own_stem], -1))
        rules.append((tag, None, [(-1, ["Aux-Fin-be", "Aux-Inf-be", "Aux-PaPart"]), own_stem],
                      -1))
        # ... and joined to another before its noun ("Sunni and Shiite clerics").
        rules.append((tag, None, [(1, ["Conj-Coord"]), (2, ["Adj-"]), (3, ["Nn-", "Prop-"]),
                                  own_stem], -1))
    return rules


POSTAGGER_RULES = [
    # --- questions: the subject after an opening auxiliary ---
    # An auxiliary that opens a question is followed by its subject and then the verb it
    # serves ("did John call", "does the hotel offer parking"): the base form after a name or
    # a determined noun that follow an auxiliary is that verb.
    ("V-Inf", None, [(-2, ["Aux-Fin"]), (-1, ["Prop-"])], 1),
    ("V-Inf", None, [(-3, ["Aux-Fin"]), (-2, ["Det-"]), (-1, ["Nn-"])], 1),
    # --- end of the questions block ---
    # "like" after a subject, an auxiliary or "to" is the verb ("I like it", "would like"), also
    # before a gerund ("I like swimming"): the first rule of a reading that holds decides, so
    # this one comes before the gerund's below.
    ("Prep-Std", ["like"], [(-1, ["Pron-Pers", "Aux-Fin", "Part-Inf", "Part-Neg"])], -1),
    ("Conj-Sub", ["like"], [(-1, ["Pron-Pers", "Aux-Fin", "Part-Inf", "Part-Neg"])], -1),
    # A word of letters and digits ("command1", "mp3") is a name or an identifier, never a
    # gerund, whatever its guessed readings: a preposition before it heads it ("of command1").
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, PROPERTY, "alphanum")], -1),
    # A preposition before a gerund marks the gerund's clause.
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, ["V-PrPart"])], 1),
    # ... and one before a clause with a subject: a pronoun, or a noun with its determiner,
    # then a finite verb ("after it rained", "until the store opens").
    ("Conj-Sub", sorted(SUBJECT_CLAUSE_PREPOSITIONS), [(1, ["Pron-Pers", "Pron-Std"]),
                                                       (2, FINITE)], 1),
    ("Conj-Sub", sorted(SUBJECT_CLAUSE_PREPOSITIONS), [(1, ["Det-"]), (2, ["Nn-"]),
                                                       (3, FINITE)], 1),
    ("Conj-Sub", sorted(SUBJECT_CLAUSE_PREPOSITIONS), [(1, ["Nn-", "Prop-"]), (2, FINITE)], 1),
    # "for" before the subject of an infinitive ("for him to go").
    ("Conj-Sub", ["for"], [(1, ["Pron-Pers", "Nn-", "Prop-"]), (2, ["Part-Inf"]),
                           (3, ["V-Inf", "Aux-Inf"])], 1),
    # "that" after a plural noun, or a noun with its determiner, opens a relative clause: a
    # relative pronoun ("the things that matter", "the book that I read").
    # (A word that may be a verb too leaves it to the tagger: "he says that".)
    # Between a noun and an auxiliary it is the subject of a relative clause ("anything that
    # will help", "the one that is"): a clause that complements a noun has a subject of its own.
    ("Pron-Rel", ["that"], [(-1, ["Nn-", "Prop-", "Pron-Pers"]),
                            (1, ["Aux-Fin", "Aux-Fin-be", "Aux-Fin-have"])], 1),
    ("Pron-Rel", ["that"], [(-1, ["V-", "Aux-"])], -1),
    # The "that" that opens a clause comes before the clause's subject, never right before its
    # auxiliary ("I think that is right", "lol that is funny"): there it is the subject.
    ("Conj-Sub", ["that"], [(1, ["Aux-Fin", "Aux-Fin-be", "Aux-Fin-have"])], -1),
    ("Pron-Rel", ["that"], [(-1, ["Nn-Pl", "Prop-Std"])], 1),
    ("Pron-Rel", ["that"], [(-1, ["Nn-"]), (-2, ["Det-", "Adj-"])], 1),
    # A demonstrative between a form of "be" and an adjective that closes the clause is the
    # subject of a question ("is that ok?", "was this helpful?"), not a determiner; so is one
    # between an auxiliary and "be" or "have" ("would that be ok?", "will this have").
    ("Pron-Dem", sorted(DEMONSTRATIVES), [(-1, ["Aux-Fin-be"]), (1, ["Adj-"]),
                                          (2, ["Punct-", "Prep-"])], 1),
    ("Pron-Dem", sorted(DEMONSTRATIVES), [(-1, ["Aux-Fin", "Aux-Fin-be", "Aux-Fin-have"]),
                                          (1, ["Aux-Inf-be", "Aux-Inf-have"])], 1),
    # "there" before a form of "be" or a modal is the existential pronoun ("there is", "there
    # will be"); elsewhere an adverb of place.
    ("Pron-Std", ["there"], [(1, ["Aux-Fin-be", "Aux-Fin", "Aux-Fin-have", "V-Pres-Sg",
                                   "V-Past"])], 1),
    # (Tokens are weighed in order: a form of "be" before "there" may hold only its main-verb
    # reading by then.)
    ("Pron-Std", ["there"], [(-1, ["Aux-Fin-be", "V-Pres-Sg", "V-Pres", "V-Past"]),
                             (1, ["Det-", "Num-"])], 1),
    ("Pron-Std", ["there"], [], -1),
    # After the existential "there", "be" is the clause's main verb ("there are two"), and so
    # it is in a question that puts "there" behind it ("is there a way").
    ("Aux-Fin-be", ["be"], [(-1, ["Pron-Std"])], -1),
    ("Aux-Fin-be", ["be"], [(1, ["Pron-Std"]), (2, ["Det-", "Num-"])], -1),
    # ... and after a subject pronoun "be" is the auxiliary ("I AM fine").
    ("Aux-Fin-be", ["be"], [(-1, ["Pron-Pers"])], 1),
    # "am" and "pm" after a number are the nouns of a time of day ("5 PM"), not "be".
    # (Digits only: "I" may be a Roman numeral.)
    ("Aux-Fin-be", ["am"], [(-1, ["Num"])], -1),
    # "to" before a number is the preposition: the infinitive marker comes before a verb ("moved
    # to 3:00", "from 5 to 10").
    ("Part-Inf", ["to"], [(1, ["Num"])], -1),
    # It is the infinitive marker before an adverb or "not" and then a base form ("to really
    # understand", "to not worry").
    ("Part-Inf", ["to"], [(1, ["Adv-", "Part-Neg"]), (2, ["V-Inf", "Aux-Inf"])], 1),
    # Closing a clause after a verb that takes an infinitive, it stands for the infinitive left
    # out ("I would love to.", "you have to, but"): the marker.
    ("Part-Inf", ["to"], [(1, ["Punct-", "Conj-Coord"]), (-1, STEM, INFINITIVE_VERBS)], 1),
    # "'s" after "let" is "us" ("let's go"), whose stem is "we".
    ("Pron-Pers", ["we"], [(-1, STEM, ["let"])], 1),
    # "'s" after "there" is "is", not a possessive.
    ("Part-Poss", None, [(-1, ["Pron-Std"])], -1),
    # A lone apostrophe marks a possessive only behind the noun or name it ends ("the kids'
    # toys"); behind a function word, a verb form a noun never takes, or a mark it opens a quote
    # ("called it 'great'"); before a mark, a conjunction or an auxiliary it closes one
    # ("'experts',", "'experts' were").
    ("Part-Poss", ["'"], [(-1, ["Det-", "Pron-", "Prep-", "Conj-", "Punct-", "Aux-", "Adv-",
                                "Interj", "V-Past", "V-PaPart", "V-Inf", "V-PrPart"])], -1),
    ("Part-Poss", ["'"], [(1, ["Punct-", "Punct", "Conj-", "Aux-"])], -1),
    # A contracted "is" or "has" never ends a clause ("yes, he is", not "he's."): "'s" before a
    # mark or a conjunction is the possessive of a noun left out ("at my mom's.").
    ("Part-Poss", None, [(1, ["Punct-", "Conj-Coord"])], 1),
    # Between a noun or a name and a noun, "'s" is the possessive ("Bush's speech", "the
    # company's new plan"): a contracted "is" or "has" is followed by what it says of the
    # subject, a participle, an adjective or a phrase of its own, seldom by a bare noun.
    ("Part-Poss", ["'s", "’s"], [(-1, ["Prop-", "Nn-Sg"]), (1, ["Nn-"])], 2),
    ("Part-Poss", ["'s", "’s"], [(-1, ["Prop-", "Nn-Sg"]), (1, ["Adj-"]), (2, ["Nn-"])], 2),
] + [
    # "have" is an auxiliary before a past participle, near enough to allow "not", an adverb or
    # an inverted subject between them ("have seen", "has not been", "have you tried"); else it
    # is the main verb ("I have a question", "you have to go").
    (tag, ["have"], conditions, weight) for tag in ("Aux-Fin-have", "Aux-Inf-have")
    for conditions, weight in (
        ([(1, ["V-PaPart", "Aux-PaPart"])], 1),
        ([(1, ["Part-Neg", "Adv-", "Pron-Pers"]), (2, ["V-PaPart", "Aux-PaPart"])], 1),
        ([], -1))
] + [
    # "do" is an auxiliary before "not" or a base form, or with an inverted subject before one
    # ("do not", "did you see", "did John call", "does the car work", "I really do like it").
    (tag, ["do"], conditions, 1) for tag in ("Aux-Fin", "Aux-Inf")
    for conditions in ([(1, ["Part-Neg"])], [(1, ["Pron-Pers"]), (2, ["V-Inf", "Aux-Inf"])],
                       [(1, ["Prop-", "Nn-"]), (2, ["V-Inf", "Aux-Inf"])],
                       [(1, ["Det-"]), (2, ["Nn-"]), (3, ["V-Inf", "Aux-Inf"])],
                       [(1, ["Adv-"]), (2, ["V-Inf", "Aux-Inf", "Part-Neg"])],
                       [(1, ["Pron-"]), (2, ["Adv-"]), (3, ["V-Inf", "Aux-Inf"])])
] + [
    # With a pronoun and then no verb it is the main verb with its object ("do it now", "did
    # them a favour", "I did it for you"). (Before a mark the pronoun may be the subject of a
    # verb left out: "did you?")
    (tag, ["do"], [(1, ["Pron-Pers", "Pron-Dem"]), (2, ["Prep-", "Conj-", "Det-", "Adv-"])], -1)
    for tag in ("Aux-Fin", "Aux-Inf")
] + [
    # Elsewhere the base form is the main verb ("to do", "what can I do"): only the finite
    # forms stand for a verb left out ("I did.", "so does he"), as auxiliaries still.
    ("Aux-Inf", ["do"], [], -1),
] + [
    # "<" and ">" around one token ("<john@example.com>") are brackets; the tagger weighs them
    # as marks elsewhere (quoted lines of mail begin with ">").
    # (The tokenizer's readings of a mark weigh 1.)
    ("Punct-Open", ["<"], [(2, STEM, [">"])], 3),
    ("Punct-Close", [">"], [(-2, STEM, ["<"])], 3),
    # After a quotation mark it opens an address that follows a quoted name ('"Ann" <ann@x>').
    ("Punct-Open", ["<"], [(-1, STEM, ['"'])], 3),
    # Before a number they compare ("x < 5").
    ("Punct-Open", ["<"], [(1, ["Num"])], -1),
    ("Punct-Close", [">"], [(1, ["Num"])], -1),
    # The first "as" of a comparison is a degree adverb ("as good as"), not a conjunction or
    # a preposition.
    ("Conj-Sub", ["as"], [(1, ["Adj-", "Adv-"]), (2, STEM, ["as"])], -1),
    ("Prep-Std", ["as"], [(1, ["Adj-", "Adv-"]), (2, STEM, ["as"])], -1),
    # "as" before a past participle opens a clause whose subject and auxiliary are left out
    # ("as mentioned above", "as expected"): a subordinating conjunction.
    ("Conj-Sub", ["as"], [(1, ["V-PaPart"])], 1),
    # "as if" and "as though" join two subordinating conjunctions that open one clause.
    ("Conj-Sub", ["as"], [(1, STEM, ["if", "though"])], 1),
    # "so" opens a clause of purpose with "that" ("so that you can go"); alone it links a
    # clause as an adverb of result ("it rained, so we left").
    # -- so that --
    # "so that" opens a clause of purpose only when a subject follows "that": right before a
    # finite verb "that" is itself the subject ("so that is why", "so that was it") and "so"
    # links the clause as an adverb. (A verb form in -s or in the past: "we" has a present
    # verb reading in the lexicon, and "so that we can" is the purpose clause.)
    ("Conj-Sub", ["so"], [(1, STEM, ["that"]), (2, ["Aux-Fin", "Aux-Fin-be", "Aux-Fin-have",
                                                    "V-Pres-Sg", "V-Past"])], 0),
    # -- end of so that --
    ("Conj-Sub", ["so"], [(1, STEM, ["that"])], 1),
    ("Conj-Sub", ["so"], [], -1),
    # "both" before "X and Y" pairs them: a coordinating conjunction.
    ("Conj-Coord", ["both"], [(2, STEM, ["and"])], 1),
    ("Conj-Coord", ["both"], [(3, STEM, ["and"])], 1),
    # So do "either ... or" and "neither ... nor".
    ("Conj-Coord", ["either"], [(2, STEM, ["or"])], 1),
    ("Conj-Coord", ["either"], [(3, STEM, ["or"])], 1),
    ("Conj-Coord", ["neither"], [(2, STEM, ["nor"])], 1),
    ("Conj-Coord", ["neither"], [(3, STEM, ["nor"])], 1),
    # "yet" between two adjectives, or after a comma before a clause or an adjective, joins
    # them as "but" does ("simple yet effective", "it is cheap, yet it works").
    ("Conj-Coord", ["yet"], [(-1, ["Adj-", "Punct-Comma"]), (1, ["Adj-", "Pron-Pers", "Det-"])],
     1),
    # A degree adverb grades an adjective, never a verb: a participle after one is the
    # adjective ("very interested", "too tired").
    ("V-PaPart", None, [(-1, STEM, DEGREE_ADVERBS)], -1),
    ("V-Past", None, [(-1, STEM, DEGREE_ADVERBS)], -1),
    # -- graded adjectives --
    # ... and grades no noun: a word after one that may be an adjective and closes the phrase
    # is that adjective ("they were very kind and nice", "so cool!"), not the noun it may also
    # be. (Before a noun, "very" may be the adjective of "the very kind of help".)
    ("Nn-Sg", None, [(0, ["Adj-"]), (1, ["Punct-", "Conj-Coord"]), (-1, STEM, DEGREE_ADVERBS)], -1),
    ("Nn-Pl", None, [(0, ["Adj-"]), (1, ["Punct-", "Conj-Coord"]), (-1, STEM, DEGREE_ADVERBS)], -1),
    # -- end of graded adjectives --
    # The second "as" of "as X as" compares: it is not the degree adverb the first one is.
    ("Adv-Std", ["as"], [(-1, ["Adj-", "Adv-"]), (-2, STEM, ["as"])], -1),
    # "about" and "around" before a number mean "roughly", "over" and "under" "more than" and
    # "less than": adverbs that grade the number ("about 20 people", "over 100 dollars").
    ("Prep-Std", ["about", "around", "over", "under"], [(1, ["Num"])], -1),
    # ... and so before an amount of money ("about $20,000") or a quantity with its article
    # ("about a month", "for about a third of the price").
    ("Prep-Std", ["about", "around"], [(1, ["Nn-Sym"]), (2, ["Num"])], -1),
    ("Prep-Std", ["about", "around"], [(1, STEM, ["a", "an"]), (2, STEM, QUANTITY_NOUNS)], -1),
    # "as well" closing a clause adds to it ("great with SEO as well."): "as" grades "well".
    ("Prep-Std", ["as"], [(1, STEM, ["well"])], -1),
    ("Conj-Sub", ["as"], [(1, STEM, ["well"])], -1),
    ("Part-Verb", ["about", "around", "over"], [(1, ["Num"])], -1),
    # "because of" is one preposition, as "due to" is ("because of the rain"); "because" alone
    # opens a clause.
    ("Prep-Std", ["because"], [(1, STEM, ["of"])], 1),
    ("Prep-Std", ["because"], [], -1),
    # "as of" names a point in time as one preposition ("as of today"): "as" is neither an
    # adverb nor a conjunction. ("of" is matched by its beginning: "as offered" is left to the
    # participle's rule, which comes first.)
    ("Adv-Std", ["as"], [(1, STEM, ["of"])], -1),
    ("Conj-Sub", ["as"], [(1, STEM, ["of"])], -1),
    # A direction word before "here" or "there" takes no object: it is an adverb that the
    # place adverb makes precise ("over there", "up here", "out there").
    ("Prep-Std", ["around", "down", "out", "over", "up"], [(1, STEM, ["here", "there"])], -1),
    ("Part-Verb", ["around", "down", "out", "over", "up"], [(1, STEM, ["here", "there"])], -1),
    # "after", "before" and "since" closing a clause take no object: adverbs of time ("I have
    # seen it before.", "not since.", "the day after,").
    ("Prep-Std", ["after", "before", "since"], [(1, ["Punct-"])], -1),
    ("Conj-Sub", ["after", "before", "since"], [(1, ["Punct-"])], -1),
    # "about" closing a clause has its object in front of it ("what is it about?", "the
    # thing I told you about."): a preposition left behind, not an adverb.
    ("Adv-Std", ["about"], [(1, ["Punct-"])], -1),
    # -- wh-words and demonstratives before "one" or a verb in -s --
    # (Before the rules of "which" and "what" below: the first rule of a reading decides.)
    # Before "one" they determine it ("which one", "that one"), though "one" may be a pronoun.
    ("Det-Std", sorted(WH_DETERMINERS | DEMONSTRATIVES), [(1, STEM, ["one"])], 1),
    # Before a word in -s that may be a verb and then a word that begins no noun's phrase
    # ("whatever works.", "which means that", "what looks like a bug") they are its subject.
    ("Det-Std", sorted(WH_DETERMINERS), [(1, ["V-Pres-Sg"]),
                                         (2, ["Punct-", "Prep-", "Conj-", "Det-", "Pron-",
                                              "Adv-", "Adj-"])], -1),
    # -- end of the wh-words block --
    # "which" and "what" before a noun determine it ("which hotel", "what time"); before a
    # word that may be a pronoun or a function word they stand for a noun phrase ("what it
    # is", "which I like").
    ("Det-Std", sorted(WH_DETERMINERS), [(1, ["Pron-", "Det-", "Aux-", "Prep-", "Conj-"])], -1),
    ("Det-Std", sorted(WH_DETERMINERS), [(1, ["Nn-", "Adj-"])], 1),
    # Before a determiner or a number they head a noun phrase, not a clause ("as a result",
    # "more than 10", "as many as ten", "until the end"); the rules above have read a clause
    # with a subject. (Digits read "Num", number words "Num-Std".)
    ("Conj-Sub", ["as", "like", "since", "than", "till", "until"],
     [(1, ["Det-", "Num", "Num-Std"])], -1),
    # ... and so before a noun or a name that no finite verb follows ("until Monday", "as
    # president", "since childhood").
    ("Conj-Sub", ["as", "like", "since", "than", "till", "until"], [(1, ["Nn-", "Prop-"])], -1),
    ("Adv-Std", ["since", "until"], [(1, ["Det-", "Num", "Num-Std"])], -1),
    # A modal after a pronoun is the pronoun's auxiliary, not a noun or a verb ("I will.",
    # "you can").
    ("Nn-Sg", ["can", "may", "might", "must", "will"], [(-1, ["Pron-"])], -1),
    ("V-Inf", ["will"], [(-1, ["Pron-"])], -1),
    # "close to" and "prior to" describe where or when something is ("places close to the
    # hall"): adjectives, whatever comes around them (see the adjectives the counts read as
    # adverbs below).
    ("Adj-Std", ["close", "prior"], [(1, STEM, ["to"])], 1),
    # An adjective that serves as its own adverb, after "be" and closing the clause, is the
    # subject's complement: an adjective ("he was late.", "it is early, but").
    # (By the auxiliary readings of "be": a stem condition here would take "behave" too.)
    ("Adj-Std", FLAT_ADVERBS, [(1, ["Punct-", "Conj-"]),
                               (-1, ["Aux-Fin-be", "Aux-Inf-be", "Aux-PaPart", "Aux-PrPart"])],
     1),
    # After another verb it tells how the action went: an adverb ("arrived late.", "worked
    # hard and"), but after a verb that links its subject to an adjective it is one ("it
    # seems hard.", "feel free.").
    ("Adj-Std", FLAT_ADVERBS, [(1, ["Punct-", "Conj-"]), (-1, STEM, LINKING_VERBS)], 1),
    ("Adj-Std", FLAT_ADVERBS, [(1, ["Punct-", "Conj-"]),
                               (-1, ["V-Past", "V-Pres", "V-Pres-Sg", "V-Inf", "V-PaPart",
                                     "V-PrPart"])], -1),
    # "that" after "not" and before an adjective or adverb grades it ("not that bad", "not
    # that often"): a degree adverb.
    ("Adv-Std", ["that"], [(-1, ["Part-Neg"]), (1, ["Adj-", "Adv-"])], 1),
    # "any" and "no" that grade a comparative with no noun after it are adverbs ("any longer",
    # "no better than", "is it any good"): a determiner needs its noun.
    ("Adv-Std", ["any", "no"], [(1, ["Adj-Comp", "Adv-Comp"]),
                                (2, ["Punct-", "Conj-", "Prep-", "Aux-"])], 1),
    # "all" quantifies a noun phrase, as a determiner, wherever it stands ("we all know", "all
    # I want"). (It grades an adjective in "all alone", but "the" and most words have an
    # adverb's or an adjective's reading: what follows cannot tell that use apart.)
    # Before a preposition other than "of", or a participle, it grades what follows: an
    # adverb ("all over the city", "it's all about money", "get all wasted").
    ("Adv-Std", ["all"], [(1, STEM, ["of"])], -1),
    ("Adv-Std", ["all"], [(1, ["Prep-", "V-PaPart"])], 1),
    ("Adv-Std", ["all"], [], -1),
] + [
    # --- open-class words told apart by their neighbours ---
    # "more", "most", "less" and "least" before a plural noun count it: adjectives of
    # quantity ("more people", "most cases"), not adverbs of degree.
    # UD tags these quantity words adjectives, not determiners.
    (tag, ["least", "less", "more", "most"], [(1, ["Nn-Pl"])], -1)
    for tag in ("Adv-Comp", "Adv-Sup", "Adv-Std", "Det-Std")
] + [
    # Before an adjective they grade it, as adverbs ("more expensive", "most likely").
    (tag, ["least", "less", "more", "most"], [(1, ["Adj-Std"])], -1)
    for tag in ("Adj-Comp", "Adj-Sup", "Adj-Std", "Det-Std")
] + [
    # "even", "just", "only" and "still" are adjectives only before the noun they describe
    # ("an even number", "the only way"): before a determiner, a pronoun, an auxiliary or
    # "not" they are focusing adverbs ("only the", "just do it", "still not").
    ("Adj-Std", ["even", "just", "only", "still"],
     [(1, ["Det-Std", "Det-Poss", "Pron-Pers", "Aux-Fin-be", "Aux-Fin", "Part-Neg"])], -1),
    # "pretty" before an adjective or an adverb grades it ("pretty good", "pretty well").
    ("Adj-Std", ["pretty"], [(1, ["Adj-Std", "Adv-Std"])], -1),
] + [
    # "right" before an adverb or a preposition makes its place or time exact ("right now",
    # "right after lunch"): an adverb.
    (tag, ["right"], [(1, ["Adv-", "Prep-"])], -1) for tag in ("Adj-Std", "Nn-Sg")
] + [
    # -- function words: possessives, symbols, clause markers --
    # An indefinite pronoun takes the possessive "'s" as a noun does ("someone's car",
    # "nobody's fault", "someone else's idea", "everyone's favourite song"); before a noun,
    # or an adjective and its noun, "'s" is that possessive and not "is" or "has". (These
    # pronouns read "Pron-Pers", after which the rule of "be" above weighs "is" 1: the
    # possessive weighs more.) A participle after it makes it "is" or "has" ("someone's
    # coming", "everyone's gone"), also where the participle may be a noun.
    ("Part-Poss", None, [(-1, STEM, INDEFINITE_PRONOUNS), (1, ["V-PrPart", "V-PaPart"])], -1),
    ("Part-Poss", None, [(-1, STEM, INDEFINITE_PRONOUNS), (1, ["Nn-"])], 2),
    ("Part-Poss", None, [(-1, STEM, INDEFINITE_PRONOUNS), (1, ["Adj-"]), (2, ["Nn-"])], 2),
    # The gerund a preposition marks may be "being" or "having" ("thanks for being patient"),
    # and "not" or an adverb of the clause may come before it ("for not smoking", "by just
    # doing it"): the preposition still marks a clause.
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, ["Aux-PrPart"])], 1),
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, ["Part-Neg"]),
                                               (2, ["V-PrPart", "Aux-PrPart"])], 1),
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, STEM, CLAUSE_ADVERBS),
                                               (2, ["V-PrPart", "Aux-PrPart"])], 1),
    # A noun that stands for a proposition takes a whole clause after "that" as its content
    # ("the fact that they lied", "the possibility that it fails"): "that" marks the clause
    # and stands for nothing in it. (It weighs more than the relative pronoun's rules above,
    # which read any noun before "that".) Right before a verb, "that" is the subject of a
    # relative clause still ("facts that matter").
    ("Conj-Sub", ["that"], [(-1, STEM, CONTENT_NOUNS), (1, FINITE)], -1),
    ("Conj-Sub", ["that"], [(-1, STEM, CONTENT_NOUNS)], 2),
    # "that" grades a quantity word ("that much", "that many people") and, after a subject and
    # "be", an adjective that closes the clause ("it is that big."): a degree adverb, as "so"
    # would be there. (The question "is that big?" has no subject before "be".) It weighs
    # more than the pronouns' rules, which read the noun or verb before it.
    ("Adv-Std", ["that"], [(1, STEM, ["many", "much"])], 2),
    ("Adv-Std", ["that"], [(-2, ["Pron-Pers", "Nn-", "Prop-"]), (-1, ["Aux-Fin-be"]),
                           (1, ["Adj-"]), (2, ["Punct-", "Conj-"])], 2),
    # "on" after an adverb of time carries the time forward and takes no object ("later on",
    # "from now on", "early on"): an adverb. Before a noun phrase it is the preposition of a
    # day or a date ("later on Monday", "early on the first day").
    ("Adv-Std", ["on"], [(-1, STEM, ["earlier", "early", "later"]),
                         (1, ["Det-", "Det-Poss", "Nn-", "Prop-", "Num", "Num-Std", "Adj-"])], -1),
    ("Adv-Std", ["on"], [(-1, STEM, ["earlier", "early", "later", "now"])], 1),
    # "about" before a wh-word or "whether" takes the clause they open as its object ("care
    # about how it looks", "think about whether it works"): not an adverb (the rule of the
    # prepositions before a wh-clause reads it as the clause's marker).
    ("Adv-Std", ["about"], [(1, ["Pron-Int", "Adv-Int"])], -1),
    ("Adv-Std", ["about"], [(1, STEM, ["whether"])], -1),
] + [
    # -- open classes: the verb that opens a sentence --
    # A sentence that opens with a base form followed by a determiner or a pronoun has no
    # subject before its verb: an imperative ("Check the list", "Call me", "Hope this helps").
    # A noun there would be a subject with no verb after it. (Not before a preposition: a
    # title or a heading opens with its noun there, "Price for two".) So is one whose
    # particle comes first ("Back up your files", "Sign up for it").
    ("V-Inf", None, [SENTENCE_START, (1, ["Det-", "Pron-"])], 1),
    ("V-Inf", None, [SENTENCE_START, (1, ["Part-Verb"]), (2, ["Det-", "Pron-", "Prep-"])], 1),
] + [
    # -- open classes: participles that modify a noun --
    # A word that is both an adjective and a past participle, between a determiner and the
    # noun it modifies, is the participle: UD tags a participle VERB where it keeps the
    # verb's meaning ("the attached file", "the required fields"). The participles of the
    # verbs of feeling name the state the feeling leaves, not an event: adjectives ("an
    # interested buyer", "the tired men"), so they are settled first.
    ("Adj-Std", FEELING_PARTICIPLES, [(0, ["V-PaPart"]), (-1, ["Det-"]), (1, ["Nn-"])], 1),
    ("Adj-Std", None, [(0, ["V-PaPart"]), (-1, ["Det-"]), (1, ["Nn-"])], -1),
] + [
    # -- open classes: the complement of a verb that links its subject to a state --
    # "seem", "become", "remain" and the verbs of the senses say how the subject is, never
    # what was done to it: a participle after them describes a state, and UD tags it ADJ
    # ("she seemed interested", "they became involved", "he looked tired"). ("get" is left
    # out: "got fired" is a passive.)
    ("V-PaPart", None, [(0, ["Adj-Std"]), (-1, STEM, STATE_LINKING_VERBS + ["look"])], -1),
] + [
    # -- open classes: the participles of the verbs of feeling --
    # Wherever the lexicon lists them as adjectives too, they name the state the feeling
    # leaves ("I am interested in it", "we were very pleased"): adjectives, as UD tags them.
    # They stay participles of a passive with its agent ("was surprised by the news") and
    # of a perfect ("it has interested me").
    ("V-PaPart", FEELING_VERBS, [(1, STEM, ["by"])], 1),
    ("V-PaPart", FEELING_VERBS, [(-1, ["Aux-Fin-have", "Aux-Inf-have"])], 1),
    ("V-PaPart", FEELING_VERBS, [(0, ["Adj-Std"])], -1),
] + [
    # -- open classes: the verb of a request --
    # "please" asks for an action: the word after it that may be a base form is the verb of
    # the request ("please review", "please send"), not a noun or an adjective.
    (tag, None, [(0, ["V-Inf"]), (-1, STEM, ["please"])], -1)
    for tag in ("Nn-Sg", "Nn-Pl", "Adj-Std", "Prop-Sg")
] + [
    # -- open classes: no verb after an article --
    # An article opens a noun phrase: the word after it is never a base or a present verb
    # form ("it has a handle", "the look"), whatever the tagger weighs. (Participles may
    # modify the noun: "the attached file".)
    (tag, None, [(-1, STEM, ["a", "an", "the"])], -1) for tag in ("V-Inf", "V-Pres")
] + [
    # -- quantity words that stand for a noun phrase --
    # "more", "less" and "fewer" before "than" count what follows ("more than 300 deaths"), and
    # after a verb, before a preposition or a mark, they are its object ("has more on it",
    # "expected much from it", "lots more."): adjectives of quantity, as UD reads them, not
    # adverbs of degree.
    (tag, ["fewer", "less", "more"], [(1, STEM, ["than"])], -1)
    for tag in ("Adv-Comp", "Adv-Std")
] + [
    (tag, ["less", "more", "much"], [(-1, VERB_FORMS + ["Nn-Pl"]), (1, ["Prep-", "Punct-"])], -1)
    for tag in ("Adv-Comp", "Adv-Std")
] + [
    # "how much" and "how many" ask for a quantity; "a little" is one ("a little sooner").
    ("Adv-Std", ["many", "much"], [(-1, STEM, ["how"])], -1),
    ("Adv-Std", ["little"], [(-1, STEM, ["a"])], -1),
] + [
    # -- the verb after "to" and after a modal --
    # After a verb or an adjective that takes an infinitive and "to", a word that may be a base
    # form is that infinitive ("going to party", "ready to rock", "in order to norm it"), not
    # the noun it may also be.
    (tag, None, [(0, ["V-Inf"]), (-1, STEM, ["to"]), (-2, STEM, TO_INFINITIVE_HEADS)], -1)
    for tag in ("Nn-Sg", "Adj-Std")
] + [
    # A modal is followed by the base form it serves ("you can party", "could slot him").
    (tag, None, [(0, ["V-Inf"]), (-1, STEM, MODALS)], -1) for tag in ("Nn-Sg", "Adj-Std")
] + [
    # -- the complement of be --
    # A word that may be an adjective or a noun, after "be" and closing the clause, says what
    # the subject is like: the adjective ("this is fun.", "the staff is welcoming and fun").
    ("Nn-Sg", None, [(0, ["Adj-"]), (-1, ["Aux-Fin-be", "Aux-Inf-be", "Aux-PaPart"]),
                     (1, ["Punct-", "Conj-Coord"])], -1),
    # "to" after a word that takes an infinitive and before a base form marks it ("used to
    # tan", "how to pledge", "able to go").
    ("Prep-to", ["to"], [(-1, STEM, TO_INFINITIVE_HEADS + ["how"]), (1, ["V-Inf"])], -1),
] + [
    # -- prepositions before a wh-clause --
    # A preposition whose object is a clause opened by "how", "what", "why" or "whether" marks
    # that clause ("remarking on how agreeable they are", "unsure of what to wear", "a question
    # about whether it works"): a subordinating conjunction, as before a gerund. (Before "who"
    # and "which" the clause is mostly relative: "to whom", "in which".)
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, STEM, ["how", "what", "whether", "why"])], 1),
] + [
    # -- adjectives that the counts read as adverbs --
    # "close to" and "prior to" describe where or when something is, as adjectives ("close to
    # the hall", "prior to the storm"); "alike" closing a clause says how things are ("they are
    # different and alike."); "dear" opening a letter addresses its reader ("Dear Nina,").
    ("Adv-Std", ["close", "prior"], [(1, STEM, ["to"])], -1),
    ("Nn-Sg", ["close"], [(1, STEM, ["to"])], -1),
    ("V-Inf", ["close"], [(1, STEM, ["to"]), (-1, ["Adj-", "Adv-", "Conj-", "Nn-", "Punct-"])], -1),
    ("V-Pres", ["close"], [(1, STEM, ["to"]), (-1, ["Adj-", "Adv-", "Conj-", "Nn-", "Punct-"])],
     -1),
    ("Adv-Std", ["alike"], [(1, ["Punct-"])], -1),
    ("Adv-Std", ["dear"], [], -1),
] + [
    # -- participles that name a state --
    # After "be" or "get" these participles say in what state the subject is, not what was done
    # to it ("get involved", "I'm inclined to", "was determined to", "got lost"): adjectives,
    # as UD reads them, also after an adverb ("was really involved").
    ("V-PaPart", STATE_PARTICIPLE_VERBS, [(0, ["Adj-"]), (-1, BE_FORMS_TAGS)], -1),
    ("V-PaPart", STATE_PARTICIPLE_VERBS, [(0, ["Adj-"]), (-1, STEM, ["get"])], -1),
    ("V-PaPart", STATE_PARTICIPLE_VERBS, [(0, ["Adj-"]), (-1, ["Adv-"]), (-2, BE_FORMS_TAGS)],
     -1),
    # "United" inside a capitalised name is the adjective of the name ("the United States").
    ("V-PaPart", ["unite"], [(0, PROPERTY, "init-cap"), (1, PROPERTY, "init-cap")], -1),
    ("V-Past", ["unite"], [(0, PROPERTY, "init-cap"), (1, PROPERTY, "init-cap")], -1),
] + [
    # -- trailers and headings of mail and changelogs --
    # A shortened weekday before a comma and a date, or before the date, names the day ("Sat,
    # 04 Jun 2022"); elsewhere "Sat" and "Wed" are the verbs they spell.
    ("Prop-Sg", WEEKDAY_ABBREVIATIONS, [(1, ["Punct-Comma"]), (2, ["Num"])], 2),
    ("Prop-Sg", WEEKDAY_ABBREVIATIONS, [(1, ["Num"])], 2),
    ("Prop-Sg", ["Sat", "Wed"], [], -1),
    # A changelog's heading names the suite between the version and the urgency ("(3.3a-3)
    # unstable; urgency=medium"), and its urgency is an adjective.
    ("Prop-Sg", SUITES, [(-1, STEM, [")"]), (1, STEM, [";"])], 2),
    # ... and the suite a package is uploaded to, closing its item ("* Upload to unstable.").
    ("Prop-Sg", SUITES, [(-1, STEM, ["to"]), (1, ["Punct-Sent"])], 2),
    ("Prop-Sg", SUITES, [], -1),
    ("Nn-Sg", URGENCIES, [(-1, STEM, ["="]), (-2, STEM, ["urgency"])], -1),
    # A plus sign opening a line is its item's bullet ("+ Bump the version"), as an asterisk
    # is: punctuation; elsewhere it is the sign ("2 + 3").
    ("Punct", ["+"], [SENTENCE_START], 2),
    ("Punct", ["+"], [], -1),
    # A commit followed by its identifier names a recorded change, as "bug" before its number
    # does ("cherry-pick commit 19344efa78"): a noun, not the verb.
    ("V-Inf", ["commit"], [(1, PROPERTY, "alphanum")], -1),
    ("V-Pres", ["commit"], [(1, PROPERTY, "alphanum")], -1),
    # "upstream" before a noun describes it ("upstream patches", "from upstream Git"); as the
    # object of a preposition with no noun after it, it names the project ("merged from
    # upstream to fix"): never the adverb in either place.
    ("Adv-Std", ["downstream", "upstream"], [(1, ["Nn-", "Prop-"])], -1),
    ("Nn-Sg", ["downstream", "upstream"], [(1, ["Nn-", "Prop-"])], -1),
    ("Adv-Std", ["downstream", "upstream"], [(-1, ["Prep-"])], -1),
    ("Adj-Std", ["downstream", "upstream"],
     [(-1, ["Prep-"]), (1, ["Punct-", "Prep-", "Part-Inf", "Conj-"])], -1),
    # A changelog's heading opens with the package's name, before its version in brackets
    # ("tmux (3.3a-3)", "dash (0.5.12-2)"): a name, though written in lower case.
    ("Prop-Sg", None, [SENTENCE_START, (1, STEM, ["("]), (2, ["Num"])], 2),
    # An ordinal written in digits beside a month names the day ("Aug 29th", "3rd Dec"): a
    # noun, as UD reads a date's day; elsewhere it counts ("the 3rd time", "came 2nd") as an
    # adjective. (The tokenizer gives it both readings; its stem begins with a digit.)
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"]), (-1, STEM, MONTHS)], 2),
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"]), (1, STEM, MONTHS)], 2),
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"]), (1, STEM, ["of"]),
                     (2, STEM, MONTHS)], 2),
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"])], -1),
    # A Roman numeral between brackets labels an item of a list ("(ii)", "(iv)"): a number.
    # Elsewhere "i" is the pronoun, and the others letters or words.
    ("Num-Std", ROMAN_NUMERALS, [(-1, STEM, ["("]), (1, STEM, [")"])], 2),
    ("Num-Std", ROMAN_NUMERALS, [], -1),
    # A manual page describes an option by its letter and name, then what it does in the
    # imperative ("-i interactive Force the shell to ...", "-a allexport Export all variables"):
    # a capitalised word inside the line, after a word that describes and before a determiner,
    # opens that clause as its verb, not a noun ("the Export the" never reads so).
] + [
    (tag, None, [(0, PROPERTY, "init-cap"), (0, ["V-Inf"]), (-1, ["Adj-", "Nn-"]), (1, ["Det-"])],
     -1)
    for tag in ("Nn-Sg", "Prop-Sg")
] + [
    # -- particles of motion --
    # "out of" is one compound preposition ("came out of the room", "are out of business").
    ("Prep-Std", ["out"], [(1, STEM, ["of"])], 1),
    ("Part-Verb", ["out"], [(1, STEM, ["of"])], 1),
] + [
    # After a verb of motion, a particle with no object after it tells the direction: an
    # adverb ("came out against", "we moved on.", "come over."). Before a noun phrase it is the
    # verb's particle or a preposition ("go over the payment").
    (tag, DIRECTION_PARTICLES, [(-1, STEM, MOTION_VERBS),
                                (1, ["Punct-", "Prep-", "Adv-", "Conj-", "Part-Inf"])], -1)
    for tag in ("Prep-Std", "Part-Verb")
] + [
    # After "be" and closing the clause it says where the subject is ("you're in,", "they are
    # out?"): an adverb.
    (tag, DIRECTION_PARTICLES, [(-1, ["Aux-Fin-be", "Aux-Inf-be"]), (1, ["Punct-", "Conj-"])],
     -1)
    for tag in ("Prep-Std", "Part-Verb")
]


def property_check(lines, state, target, offset, name, output):
    """Writes the arc of a condition on a token's property (the engine's "+m" jump, which
    reads nothing of the token it reaches) and returns its target. A property is one the
    analyser sets on the token itself, such as "init-token" on the first word of a sentence:
    a jump past the sentence's edge fails, so only a property tells where a sentence begins."""
    if not name or " " in name:
        raise ValueError(f"a property condition needs one name without spaces: {name!r}")
    lines.append(f"{state} {target} {'+' if offset >= 0 else '-'}m{abs(offset)}:{name}"
                 + (f" {output}" if output else ""))
    return target


def postagger_lines(rules):
    """The postagger network's arcs ("FROM TO INPUT [OUTPUT]") and final states for `rules`.
    The rules of a tag share the path that reads it, and then one jump that reads the token's
    stems through a tree of the rules' stems: a reading is read once, not once per rule, and
    most fail at the tag or the stem's first letters, before any other token is looked at. From
    a stem on, each rule has a path of its own (conditions, then the stem read again, this time
    to its end), tried in the order of the rules. (A tag's rules with stems are all tried where
    the first of them stands among its rules without.)"""
    lines = []
    finals = []
    count = [1]
    trees = {}  # (tree root, text read so far) -> state

    def new_state():
        count[0] += 1
        return count[0] - 1

    def tree_state(root, text):
        trees.setdefault((root, ""), root)
        for end in range(1, len(text) + 1):
            if (root, text[:end]) not in trees:
                trees[(root, text[:end])] = new_state()
                lines.append(f"{trees[(root, text[:end - 1])]} {trees[(root, text[:end])]} "
                             f"{text[end - 1]}")
        return trees[(root, text)]

    stem_roots = {}  # tag state -> the root of its stems' tree

    def stem_root(tag_state):
        if tag_state not in stem_roots:
            stem_roots[tag_state] = new_state()
            lines.append(f"{tag_state} {stem_roots[tag_state]} +s0")
        return stem_roots[tag_state]

    def read(origin, text, target, output=None):
        state = origin
        for i, ch in enumerate(text):
            last = i == len(text) - 1
            to = target if last else new_state()
            lines.append(f"{state} {to} {ch}" + (f" {output}" if last and output else ""))
            state = to

    def read_all(origin, texts, target, output):
        # The texts of one condition share the states of their common beginnings: a condition of
        # hundreds of stems is a tree, tried letter by letter, not one path per stem. Each text's
        # last letter leads to `target` (a text that begins another ends there as well).
        inner = {}
        for text in texts:
            state = origin
            for end in range(1, len(text) + 1):
                ch = text[end - 1]
                if end == len(text):
                    lines.append(f"{state} {target} {ch}" + (f" {output}" if output else ""))
                    continue
                if text[:end] not in inner:
                    inner[text[:end]] = new_state()
                    lines.append(f"{state} {inner[text[:end]]} {ch}")
                state = inner[text[:end]]

    def chain(state, checks, score):
        for i, check in enumerate(checks):
            offset, kind, texts = check if len(check) == 3 else (check[0], "tag", check[1])
            if kind == PROPERTY:
                state = property_check(lines, state, new_state(), offset, texts,
                                       score if i == len(checks) - 1 else None)
                continue
            jump = new_state()
            lines.append(f"{state} {jump} {'+' if offset >= 0 else '-'}"
                         f"{'s' if kind == STEM else 'p'}{abs(offset)}")
            state = new_state()
            read_all(jump, texts, state, score if i == len(checks) - 1 else None)
        finals.append(state)

    for tag, stems, conditions, weight in rules:
        score = f"#{weight:g}"
        if not stems and not conditions:
            state = new_state()
            read(0, tag, state, score)
            finals.append(state)
            continue
        tag_state = tree_state(0, tag)
        if not stems:
            chain(tag_state, conditions, score)
            continue
        root = stem_root(tag_state)
        for stem in stems:
            # A rule without conditions hangs off its stem's tree too, reading the stem again to
            # its end: on a path of its own from the root it would come after every rule in the
            # tree of the stem's first letter, rules that come after it among them.
            chain(tree_state(root, stem), list(conditions) + [(0, STEM, [stem])], score)
    return lines + [str(state) for state in finals]


# The classes of a word that names nothing: a capitalised form of such a word is no name.
NON_NOUN_CLASSES = {"Adj", "Adv", "V", "Interj"}


def drop_names_of_non_nouns(lexicon):
    """Drops the name readings of a capitalised form ("Great", "Amazing", "Loved") whose
    lower-case form is only an adjective, an adverb, a verb or an interjection, where the form
    has another reading. A name is a noun: such a form is the word capitalised at the head of a
    sentence, in a heading, or inside a name, where UD tags a word that is no noun by its own
    class ("Great Food", "the Grand Hotel"). The tagger's counts read it as a name only because
    Penn tags every word of a name NNP."""
    for word in list(lexicon):
        lower = word.lower()
        if word == lower or word[1:] != lower[1:] or lower not in lexicon:
            continue
        classes = {tag.split("-", 1)[0] for tag in lexicon[lower]}
        if not classes or not classes <= NON_NOUN_CLASSES:
            continue
        names = [tag for tag in lexicon[word] if tag.startswith("Prop")]
        if len(names) < len(lexicon[word]):
            for tag in names:
                del lexicon[word][tag]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--static", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--apertium-att", help="lt-print output of the English analyser "
                        "(default: run lt-print on Debian's apertium-eng-spa)")
    parser.add_argument("--lingua", default=LINGUA_DIR)
    parser.add_argument("--hunspell", default=HUNSPELL_DIC,
                        help="a Hunspell dictionary whose capitalised stems become names "
                        "(left out when the file is missing)")
    parser.add_argument("--wordnet", default=WORDNET_DIR,
                        help="WordNet's dictionary folder (index.noun …): open-class readings "
                        "that neither it nor the tagger's counts know are left out (nothing is "
                        "left out when it is missing)")
    parser.add_argument("--trigram", help="a tag trigram model in the Speech Tools' binary "
                        f"n-gram format, such as festlex-poslex's {TRIGRAM_FILE} (left out when "
                        "not given or missing)")
    args = parser.parse_args()

    if args.apertium_att:
        with open(args.apertium_att, encoding="utf-8") as f:
            att = f.read().splitlines()
    else:
        att = subprocess.run(["lt-print", APERTIUM_ANALYSER], check=True, capture_output=True,
                             text=True).stdout.splitlines()

    # word -> {tag: lemma}
    lexicon = collections.defaultdict(dict)

    def add(word, lemma, tag, replace=False):
        # The network's entry syntax has no way to write these characters.
        if not word or not tag or any(c in word or c in lemma for c in "\t :[]"):
            return
        # A reading is read back as stem "+" tags: a stem cannot hold a '+' (the sign's own
        # reading would lose its tag).
        if "+" in lemma:
            lemma = lemma.replace("+", "plus")
        if replace:
            lexicon[word][tag] = lemma
        else:
            lexicon[word].setdefault(tag, lemma)

    for surface, analysis in apertium_forms(att):
        if " " in surface or "#" in analysis or "+" in analysis:
            continue
        lemma, tag = apertium_tag(analysis)
        if tag is None:
            continue
        for each in word_tags(surface, tag):
            add(surface, lemma, each)

    # Lingua::EN::Tagger: per word and Penn tag a count. `mass[penn][tag]` is how much of a Penn
    # tag's count goes to a package tag (a word read both as main verb and auxiliary gives its
    # count to both); `emission_counts` the same per word.
    words = read_lingua_words(os.path.join(args.lingua, "words.yml"))
    wordnet = read_wordnet(args.wordnet)
    # Words that Penn reads as prepositions somewhere.
    prepositions = {word.lower() for word, counts in words.items() if "in" in counts}
    penn_counts = collections.Counter()
    mass = collections.defaultdict(collections.Counter)
    emission_counts = collections.Counter()
    for word, counts in words.items():
        total = sum(counts.values())
        for penn, n in counts.items():
            tags = engine_tags(word, penn, prepositions)
            if not tags:
                continue
            penn_counts[penn] += n
            for tag in tags:
                mass[penn][tag] += n
                emission_counts[(word, tag)] += n
                if tag.startswith("Punct") or tag == "Nn-Sym" or n < SLIP_SHARE * total:
                    continue
                lemma = lexicon.get(word.lower(), {}).get(tag)
                if lemma is None:
                    lemma = word if tag.startswith("Prop") else word.lower()
                add(word, lemma, tag)
    # The readings the analyser gives to a word that the tagger never saw have the defaults'
    # rows: an unknown common noun or name reads like a known one.
    mass["nn"]["Nn-Std"] += mass["nn"]["Nn-Sg"]
    mass["nnp"]["Prop-Std"] += mass["nnp"]["Prop-Sg"]
    tag_counts = collections.Counter()
    for penn in mass:
        for tag, n in mass[penn].items():
            tag_counts[tag] += n

    # Names of people, places and products that neither source above knows: the capitalised
    # stems of the Hunspell dictionary, with the plural its flags allow.
    if args.hunspell and os.path.exists(args.hunspell):
        with open(args.hunspell, encoding="utf-8", errors="replace") as f:
            next(f, None)  # the entry count
            for line in f:
                stem, _, flags = line.strip().partition("/")
                if not stem[:1].isupper() or not stem.isalpha() or stem.isupper() and len(stem) == 1:
                    continue
                if stem in lexicon or stem.lower() in lexicon:
                    continue
                for form, tag in hunspell_capitalised_tags(stem, flags):
                    add(form, stem, tag)

    # A capitalised word is often a common word in a title or a heading ("Great Food"): where
    # the lexicon knows the lower-case form, the capitalised form has its open-class readings
    # too, and the tagger weighs them (its emission rows give the capitalised form the
    # lower-case form's share).
    for word in list(lexicon):
        lower = word.lower()
        if word == lower or word[1:] != lower[1:] or lower not in lexicon:
            continue
        for tag, lemma in list(lexicon[lower].items()):
            if tag.split("-", 1)[0] in ("Nn", "Adj", "V", "Adv"):
                add(word, lemma, tag)

    # Common words that only the spelling dictionary knows, where it tells their class. (Their
    # capitalised forms are not given their readings: a capitalised word the sources above do not
    # know is rather a name.)
    affix_path = os.path.splitext(args.hunspell)[0] + ".aff" if args.hunspell else ""
    if args.hunspell and os.path.exists(args.hunspell) and os.path.exists(affix_path):
        with open(args.hunspell, encoding="utf-8", errors="replace") as f:
            next(f, None)  # the entry count
            dictionary = list(hunspell_common_words(f, read_hunspell_suffixes(affix_path)))
        # (The extra file's words have the readings it gives them.)
        known = set(lexicon) | extra_words(os.path.join(args.static, "lexicon-extra.tsv"))
        for form, stem, tag in dictionary:
            if form not in known:
                add(form, stem, tag)

    if wordnet is not None:
        for word, tag in wordnet_unlisted_readings(lexicon, words, wordnet):
            del lexicon[word][tag]
        for word, tag in wordnet_participle_adjectives(lexicon, wordnet):
            add(word, word, tag)

    # Open-class words that only WordNet knows, with the forms spelling makes of them.
    if wordnet is not None:
        known = set(lexicon) | extra_words(os.path.join(args.static, "lexicon-extra.tsv"))
        for form, lemma, tag in read_wordnet_lemmas(args.wordnet):
            if form not in known:
                add(form, lemma, tag)

    # Readings for the context rules to choose: the tagger weighs them by the "dummy^^" rows.
    rule_readings = set()
    for word, tag in BE_MAIN_VERB.items():
        for form in (word, word.capitalize()):
            if "Aux-Fin-be" in lexicon.get(form, {}):
                add(form, "be", tag)
                rule_readings.add((form, tag))
    for word in CLAUSE_PREPOSITIONS:
        for form in (word, word.capitalize()):
            # ("to" is read as "Prep-to": the infinitive marker never comes before a gerund, so
            # "to" before one is the preposition, "looking forward to seeing you".)
            if {"Prep-Std", "Prep-to"} & set(lexicon.get(form, {})):
                add(form, word, "Conj-Sub")
                rule_readings.add((form, "Conj-Sub"))

    # Adjectives of peoples, places and faiths: WordNet's capitalised adjectives whose
    # lower-case form is no word of the lexicon ("American", not "Federal"), and the faiths'
    # branches it lists as nouns only. Each reads as an adjective, and the context rules choose.
    demonyms = set(DEMONYMS)
    if wordnet is not None:
        with open(os.path.join(args.wordnet, "data.adj"), encoding="utf-8", errors="replace") as f:
            demonyms |= {word for word in read_wordnet_capitalised_adjectives(f)
                         if word.lower() not in lexicon}
    for word in sorted(demonyms):
        add(word, word, "Adj-Std")
    # (Only the words the lexicon reads as names or nouns too need rules.)
    demonyms = {word for word in demonyms
                if {"Prop-Sg", "Nn-Sg"} & set(lexicon.get(word, {}))}

    # (Before the extra file: a name reading it gives stays.)
    drop_names_of_non_nouns(lexicon)

    extra_path = os.path.join(args.static, "lexicon-extra.tsv")
    removals = set()
    if os.path.exists(extra_path):
        with open(extra_path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                fields = line.split("\t")
                if fields[0].startswith("-"):
                    removals.add((fields[0][1:], fields[2]))
                    continue
                # The file's stem wins: the context rules know "'ve" by its stem "have".
                add(fields[0], fields[1], fields[2], replace=True)
    for word, tag in removals:
        lexicon.get(word, {}).pop(tag, None)
        # A capitalised form has the open-class readings of its lower-case form: it loses them
        # with it ("Everyone" at the head of a sentence is no more a noun than "everyone").
        if word.islower():
            lexicon.get(word.capitalize(), {}).pop(tag, None)

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "lexicon.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated by scripts/make-english-sources.py from Debian's data; do not edit.\n")
        for word in sorted(lexicon):
            for tag, lemma in sorted(lexicon[word].items()):
                if lemma and "\t" not in lemma:
                    out.write(f"{word}\t{lemma}\t{tag}\n")

    # --- tagger tables -----------------------------------------------------------------
    # Joint counts of package tags from the Penn bigrams: C(a, b) is the sum over Penn pairs
    # (s, t) of C(s) P(t | s) times the shares of s that go to a and of t that go to b.
    bigrams = read_lingua_tags(os.path.join(args.lingua, "tags.yml"))
    share = {penn: {tag: n / penn_counts[penn] for tag, n in tags.items()}
             for penn, tags in mass.items() if penn_counts[penn] > 0}
    joint = collections.defaultdict(collections.Counter)
    for s, row in bigrams.items():
        if s not in share:
            continue
        for t2, p in row.items():
            if t2 not in share:
                continue
            weight = penn_counts[s] * p
            for a, fa in share[s].items():
                for b, fb in share[t2].items():
                    joint[a][b] += weight * fa * fb
    # A demonstrative pronoun is followed by what follows a personal pronoun, not by the noun a
    # determiner takes.
    if joint["Pron-Pers"] and joint["Pron-Dem"]:
        scale = sum(joint["Pron-Dem"].values()) / sum(joint["Pron-Pers"].values())
        joint["Pron-Dem"] = collections.Counter(
            {b: n * scale for b, n in joint["Pron-Pers"].items()})
    for a in RESTRICTED_ROWS:
        kept = VERB_SUCCESSORS | (INVERTED_SUBJECTS if a in FINITE_AUXILIARY_ROWS else set())
        for b in list(joint[a]):
            if b not in kept:
                del joint[a][b]
    for b in ("V-Inf", "Aux-Inf-be", "Aux-Inf-have", "Aux-Inf"):
        joint["Prep-to"].pop(b, None)

    floor = 1e-7
    transitions = []
    for a in sorted(joint):
        total = sum(joint[a].values())
        for b in sorted(joint[a]):
            if total > 0 and joint[a][b] > 0:
                transitions.append((a, b, max(joint[a][b] / total, floor)))
    start_mass = collections.Counter()
    for t2, p in bigrams.get("pp", {}).items():
        for b, fb in share.get(t2, {}).items():
            start_mass[b] += p * fb
    start_total = sum(start_mass.values())
    starts = [(tag, start_mass[tag] / start_total) for tag in sorted(start_mass)
              if start_mass[tag] > 0]
    all_tags = set(tag_counts) | {tag for tags in lexicon.values() for tag in tags}
    all_tags |= {"Nn-Std", "Prop-Std"}
    transitions, starts, _ = alias_rows(transitions, starts, {})
    all_tags |= set(ROW_ALIASES)

    with open(os.path.join(args.out, "hmm-transition.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated from Lingua::EN::Tagger's tag bigrams; do not edit.\n")
        for before, after, p in transitions:
            out.write(f"{before} {after}\t{p:.6g}\n")
    with open(os.path.join(args.out, "hmm-start.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated from Lingua::EN::Tagger's tag bigrams after a sentence end; do not edit.\n")
        for tag, p in starts:
            out.write(f"{tag}\t{p:.6g}\n")
    suffixes, prior = suffix_model(words)
    with open(os.path.join(args.out, "hmm-emission.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated from Lingua::EN::Tagger's word/tag counts; do not edit.\n")
        # The tagger reads a word as written, and a capitalised word is often a lower-case
        # word in a title or at the start of a sentence (where the language's
        # "hmm_lowered_initials" weighs the lower-case form too): a capitalised form is at least
        # as likely under a tag as its lower-case form is. Where the counts know the capitalised
        # form itself, they hold its uses inside a sentence, where a capital mostly marks a name
        # ("Court" in "the Supreme Court"): the lower-case form then gives only a share.
        rows = {}
        for (word, tag), n in emission_counts.items():
            if "\t" not in word and " " not in word:
                rows[(word, tag)] = n / tag_counts[tag]
        seen_words = {word for word, _ in rows}
        for word in seen_words:
            for tag in lexicon.get(word, {}):
                if (word, tag) not in rows and (word, tag) not in rule_readings and \
                        tag_counts.get(tag, 0) > 0:
                    rows[(word, tag)] = UNSEEN_COUNT / tag_counts[tag]
        capital_share = known_capital_share(words)
        for (word, tag), p in list(rows.items()):
            if word[:1].islower():
                capitalised = word[:1].upper() + word[1:]
                if capitalised in words:
                    p *= capital_share
                key = (capitalised, tag)
                rows[key] = max(rows.get(key, 0.0), p)
        for (word, tag), p in sorted(rows.items()):
            out.write(f"{word}^^{tag}\t{p:.6g}\n")
        for tag in sorted(all_tags):
            total = tag_counts.get(tag, 0)
            out.write(f"dummy^^{tag}\t{1.0 / (total + 1000):.6g}\n")
        # A word the tables do not know is weighed by its suffix: P(word | tag) is in
        # proportion to P(tag | suffix) / P(tag).
        for key in sorted(suffixes):
            for tag, p in sorted(suffixes[key].items()):
                if p > 0:
                    out.write(f"{key}^^{tag}\t{GUESS_EMISSION_SCALE * p / prior[tag]:.6g}\n")

    if args.trigram and os.path.exists(args.trigram):
        _, counts = read_ngram_binary(args.trigram)
        tag_class, bigram, trigram = trigram_tables(counts, mass)
        _, _, tag_class = alias_rows([], [], tag_class)
        with open(os.path.join(args.out, "hmm-tagclass.tsv"), "w", encoding="utf-8") as out:
            out.write("# Generated: each tag's class in the tag trigram model, with the class's "
                      "share of the tag; do not edit.\n")
            # A sentence begins after a sentence end, in the model's classes a punctuation mark.
            out.write(f"^ {SENTENCE_BOUNDARY_CLASS}\t1\n")
            for tag in sorted(tag_class):
                cls, share_of_tag = tag_class[tag]
                out.write(f"{tag} {cls}\t{share_of_tag:.6g}\n")
        with open(os.path.join(args.out, "hmm-trigram.tsv"), "w", encoding="utf-8") as out:
            out.write("# Generated from Festival's tag trigram counts (festlex-poslex): "
                      "P(c | a b) and P(c | b) over its classes; do not edit.\n")
            for (a, b, c), p in sorted(trigram.items()):
                if p > 0:
                    out.write(f"{a} {b} {c}\t{p:.6g}\n")
            for (b, c), p in sorted(bigram.items()):
                out.write(f"{b} {c}\t{p:.6g}\n")

    # The guesser's readings: per suffix key the tags with a fair share of it.
    with open(os.path.join(args.out, "guesser.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated from Lingua::EN::Tagger's rare words by their suffixes; do not edit.\n")
        # Mail and web addresses are neither words nor names: UD reads them as "X", as the
        # tokenizer reads the web addresses it finds itself.
        out.write("@address\t=\tUrl\n")
        # A word of letters that ends in a digit names a program, a product or a model ("bzip2",
        # "Win32", "CC0"), whatever letters come before the digit.
        for digit in "0123456789":
            for head in ("~", "^~"):
                out.write(f"{head}{digit}\t=\tProp-Sg\n")
        for key in sorted(suffixes):
            tags = {tag for tag, p in suffixes[key].items() if p >= GUESS_MIN_SHARE}
            # A word in lower case that no table knows may still name a program or a package
            # ("tmux (3.3a-3) unstable"): it keeps a name's reading, which its suffix rarely
            # weighs enough to win, for the context rules that tell a name by its place.
            if key.startswith("~"):
                tags.add("Prop-Sg")
            for tag in sorted(tags):
                out.write(f"{key}\t=\t{tag}\n")

    with open(os.path.join(args.out, "postagger.txt"), "w", encoding="utf-8") as out:
        out.write("# Generated from the context rules of scripts/make-english-sources.py; "
                  "do not edit.\n")
        for line in postagger_lines(POSTAGGER_RULES + demonym_rules(demonyms)):
            out.write(line + "\n")

    with open(os.path.join(args.out, "tags.txt"), "w", encoding="utf-8") as out:
        out.write("# Generated: the parts of speech of the tagger tables.\n")
        for tag in sorted(all_tags):
            out.write(tag + "\n")

    for name in sorted(os.listdir(args.static)):
        if name == "lexicon-extra.tsv" or name.startswith("."):
            continue
        shutil.copyfile(os.path.join(args.static, name), os.path.join(args.out, name))
    print(f"make-english-sources: {sum(len(t) for t in lexicon.values())} readings of "
          f"{len(lexicon)} words, {len(transitions)} transitions, {len(emission_counts)} emissions",
          file=sys.stderr)


if __name__ == "__main__":
    main()
