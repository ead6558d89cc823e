#!/usr/bin/env python3
"""Writes the readable sources of the full English language package from Debian's data.

    make-english-sources.py --static languages/english --out build/english-sources \
        [--apertium-att FILE] [--lingua DIR]

The output folder has the same files as examples/english/ (lexicon.tsv, abbreviations.tsv,
tags.txt, hmm-*.tsv, postagger.txt, english.*), so that `make_trimel` turns it into a data
folder. Where each part comes from:

- lexicon.tsv: every word form of Apertium's English analyser (package apertium-eng-spa,
  GPL-2), printed by `lt-print` from lttoolbox-dev, with its lemma as the stem and its tags
  mapped onto the package's parts of speech (APERTIUM_TAGS below); plus the words of the
  Lingua::EN::Tagger lexicon (package liblingua-en-tagger-perl, GPL-3) with their Penn
  tags mapped (PENN_TAGS); plus the closed-class corrections of lexicon-extra.tsv.
- hmm-*.tsv: start, transition and emission probabilities from Lingua::EN::Tagger's tag
  bigram table (tags.yml) and word/tag counts (words.yml), over the mapped tags.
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
import subprocess
import sys

APERTIUM_ANALYSER = "/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin"
LINGUA_DIR = "/usr/share/perl5/Lingua/EN/Tagger"
HUNSPELL_DIC = "/usr/share/hunspell/en_US.dic"

# Penn tag (as Lingua::EN::Tagger writes it) -> the package's part of speech.
PENN_TAGS = {
    "nn": "Nn-Sg", "nns": "Nn-Pl", "nnp": "Prop-Sg", "nnps": "Prop-Pl",
    "vb": "V-Inf", "vbp": "V-Pres", "vbz": "V-Pres3", "vbd": "V-Past", "vbn": "V-PaPart",
    "vbg": "V-Ger", "md": "Aux-Mod",
    "jj": "Adj-Std", "jjr": "Adj-Comp", "jjs": "Adj-Sup",
    "rb": "Adv-Std", "rbr": "Adv-Comp", "rbs": "Adv-Sup", "wrb": "Adv-Wh",
    "det": "Det-Std", "pdt": "Det-Pre", "wdt": "Pron-Rel",
    "prp": "Pron-Pers", "prps": "Det-Poss", "wp": "Pron-Wh", "wps": "Pron-Wh", "ex": "Pron-Ex",
    "in": "Prep-Std", "cc": "Conj-Coord", "cd": "Num-Card", "to": "Prep-to", "pos": "Part-Poss",
    "rp": "Part-Rp", "uh": "Intj-Std", "sym": "Sym-Std",
    "pp": "Punct-Sent", "ppc": "Punct-Comma", "ppd": "Sym-Std", "ppl": "Punct-Quote",
    "ppr": "Punct-Quote", "pps": "Punct-Std", "lrb": "Punct-Open", "rrb": "Punct-Close",
}

# Words that Penn tags "in" but that open a clause: subordinating conjunctions.
SUBORDINATORS = {
    "because", "although", "though", "if", "whether", "while", "whilst", "unless", "since",
    "until", "till", "once", "as", "than", "that", "so", "whereas", "lest", "cause", "cuz",
}

# Forms of "be": always auxiliaries (a copula included). "have" and "do" are both.
BE_FORMS = {"be", "am", "is", "are", "was", "were", "been", "being", "'s", "'re", "'m",
            "’s", "’re", "’m", "s"}
HAVE_DO_FORMS = {"have", "has", "had", "having", "do", "does", "did", "doing", "done", "'ve",
                 "'d", "’ve", "’d"}

VERB_FORMS = {
    # Penn-mapped verb tag -> auxiliary tag of the same form
    "V-Inf": "Aux-Inf", "V-Pres": "Aux-Pres", "V-Pres3": "Aux-Pres3", "V-Past": "Aux-Past",
    "V-PaPart": "Aux-PaPart", "V-Ger": "Aux-Ger",
}


def apertium_tag(analysis):
    """The package's part of speech of one Apertium analysis ("walk<vblex><past>"), or None."""
    m = re.match(r"([^<]*)((?:<[^>]+>)+)$", analysis)
    if not m:
        return None, None
    lemma, tags = m.group(1), re.findall(r"<([^>]+)>", m.group(2))
    head = tags[0]
    rest = set(tags[1:])
    if head == "n":
        return lemma, "Nn-Pl" if "pl" in rest else "Nn-Sg"
    if head == "np":
        return lemma, "Prop-Pl" if "pl" in rest else "Prop-Sg"
    if head in ("vblex", "vbser", "vbhaver", "vbdo"):
        if "inf" in rest or "imp" in rest:
            tag = "V-Inf"
        elif "pp" in rest:
            tag = "V-PaPart"
        elif "pprs" in rest or "ger" in rest or "subs" in rest:
            tag = "V-Ger"
        elif "past" in rest:
            tag = "V-Past"
        elif "pri" in rest and "p3" in rest and "sg" in rest:
            tag = "V-Pres3"
        elif "pres" in rest or "pri" in rest:
            tag = "V-Pres"
        else:
            tag = "V-Inf"
        return lemma, tag
    if head in ("vaux", "vbmod"):
        return lemma, "Aux-Mod"
    if head == "adj":
        if "comp" in rest:
            return lemma, "Adj-Comp"
        if "sup" in rest:
            return lemma, "Adj-Sup"
        if "pos" in rest:
            return lemma, "Det-Poss"
        return lemma, "Adj-Std"
    if head == "adv":
        return lemma, "Adv-Wh" if "itg" in rest else "Adv-Std"
    if head == "preadv":
        return lemma, "Adv-Std"
    if head == "cnjadv" or head == "cnjsub":
        return lemma, "Conj-Sub"
    if head == "cnjcoo":
        return lemma, "Conj-Coord"
    if head == "pr":
        return lemma, "Prep-Std"
    if head == "det":
        if "pos" in rest:
            return lemma, "Det-Poss"
        if "ord" in rest:
            return lemma, "Adj-Std"
        return lemma, "Det-Std"
    if head == "prn":
        if "pos" in rest:
            return lemma, "Pron-Pers"
        if "itg" in rest:
            return lemma, "Pron-Wh"
        return lemma, "Pron-Pers"
    if head == "rel":
        return lemma, "Pron-Rel"
    if head == "num":
        return lemma, "Num-Card"
    if head == "ij":
        return lemma, "Intj-Std"
    if head == "sent":
        return lemma, "Punct-Sent"
    if head == "cm":
        return lemma, "Punct-Comma"
    if head == "lpar":
        return lemma, "Punct-Open"
    if head == "rpar":
        return lemma, "Punct-Close"
    if head in ("guio", "apos", "lquest", "quot"):
        return lemma, "Punct-Std"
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


def engine_tag(word, penn):
    tag = PENN_TAGS.get(penn)
    if tag is None:
        return None
    lower = word.lower()
    if penn == "in" and lower in SUBORDINATORS:
        return "Conj-Sub"
    if penn == "rb" and lower in ("not", "n't", "n’t"):
        return "Part-Neg"
    if tag in VERB_FORMS and lower in BE_FORMS:
        return VERB_FORMS[tag]
    return tag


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
    args = parser.parse_args()

    if args.apertium_att:
        with open(args.apertium_att, encoding="utf-8") as f:
            att = f.read().splitlines()
    else:
        att = subprocess.run(["lt-print", APERTIUM_ANALYSER], check=True, capture_output=True,
                             text=True).stdout.splitlines()

    # word -> {tag: lemma}
    lexicon = collections.defaultdict(dict)

    def add(word, lemma, tag):
        # The network's entry syntax has no way to write these characters.
        if not word or not tag or any(c in word or c in lemma for c in "\t :[]"):
            return
        lexicon[word].setdefault(tag, lemma)

    for surface, analysis in apertium_forms(att):
        if " " in surface or "#" in analysis or "+" in analysis:
            continue
        lemma, tag = apertium_tag(analysis)
        if tag is None:
            continue
        lower = surface.lower()
        if tag in VERB_FORMS and lower in BE_FORMS:
            tag = VERB_FORMS[tag]
        add(surface, lemma, tag)
        if tag in VERB_FORMS and lower in HAVE_DO_FORMS:
            add(surface, lemma, VERB_FORMS[tag])

    words = read_lingua_words(os.path.join(args.lingua, "words.yml"))
    tag_counts = collections.Counter()
    emission_counts = collections.Counter()
    for word, counts in words.items():
        for penn, n in counts.items():
            tag = engine_tag(word, penn)
            if tag is None:
                continue
            tag_counts[tag] += n
            emission_counts[(word, tag)] += n
            if tag in VERB_FORMS and word.lower() in HAVE_DO_FORMS:
                tag_counts[VERB_FORMS[tag]] += n
                emission_counts[(word, VERB_FORMS[tag])] += n
            if penn == "to":
                tag_counts["Part-Inf"] += n
                emission_counts[(word, "Part-Inf")] += n
            lemma = lexicon.get(word.lower(), {}).get(tag, word if tag.startswith("Prop") else word.lower())
            if tag.startswith("Punct") or tag == "Sym-Std":
                continue
            add(word, lemma, tag)
            if tag in VERB_FORMS and word.lower() in HAVE_DO_FORMS:
                add(word, lemma, VERB_FORMS[tag])
            if penn == "to":
                add(word, "to", "Part-Inf")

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
                add(stem, stem, "Prop-Sg")
                if "S" in flags:
                    add(stem + "s", stem, "Prop-Pl")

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
                add(fields[0], fields[1], fields[2])
    for word, tag in removals:
        lexicon.get(word, {}).pop(tag, None)

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "lexicon.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated by scripts/make-english-sources.py from Debian's data; do not edit.\n")
        for word in sorted(lexicon):
            for tag, lemma in sorted(lexicon[word].items()):
                if lemma and "\t" not in lemma:
                    out.write(f"{word}\t{lemma}\t{tag}\n")

    # --- tagger tables -----------------------------------------------------------------
    all_tags = set(PENN_TAGS.values()) | {"Conj-Sub", "Part-Neg", "Part-Inf", "Nn-Std", "Prop-Std"}
    all_tags |= set(VERB_FORMS.values())
    for tags in lexicon.values():
        all_tags |= set(tags)

    # Each package tag stands for Penn rows: the package tag's transitions are those of the
    # Penn tag it came from.
    penn_of = {tag: penn for penn, tag in PENN_TAGS.items()}
    penn_of.update({"Conj-Sub": "in", "Part-Neg": "rb", "Part-Inf": "to", "Prep-to": "to",
                    "Nn-Std": "nn", "Prop-Std": "nnp", "Punct-Quote": "ppr", "Sym-Std": "sym"})
    for v, aux in VERB_FORMS.items():
        penn_of[aux] = penn_of[v]
    bigrams = read_lingua_tags(os.path.join(args.lingua, "tags.yml"))
    tags_of_penn = collections.defaultdict(list)
    for tag in sorted(all_tags):
        if tag in penn_of:
            tags_of_penn[penn_of[tag]].append(tag)

    def share(tag):
        """How much of its Penn tag's mass a package tag takes as the next tag."""
        penn = penn_of[tag]
        siblings = tags_of_penn[penn]
        total = sum(tag_counts.get(t, 0) for t in siblings)
        if total == 0:
            return 1.0 / len(siblings)
        return max(tag_counts.get(tag, 0), 1) / total

    floor = 1e-7
    transitions = []
    for before in sorted(all_tags):
        if before not in penn_of:
            continue
        row = bigrams.get(penn_of[before], {})
        for after in sorted(all_tags):
            if after not in penn_of:
                continue
            p = row.get(penn_of[after], 0.0)
            if before == "Part-Inf":
                p = row.get("vb", 0.0) if after in ("V-Inf", "Aux-Inf") else p * 0.02
            elif before == "Prep-to":
                p = 0.0 if after in ("V-Inf", "Aux-Inf") else p
            p *= share(after) if after not in ("Part-Inf", "Prep-to") else 1.0
            if p > 0:
                transitions.append((before, after, max(p, floor)))
    start_row = bigrams.get("pp", {})
    starts = []
    for tag in sorted(all_tags):
        if tag in penn_of and start_row.get(penn_of[tag], 0) > 0:
            starts.append((tag, start_row[penn_of[tag]] * (share(tag) if tag not in ("Part-Inf", "Prep-to") else 1.0)))

    with open(os.path.join(args.out, "hmm-transition.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated from Lingua::EN::Tagger's tag bigrams; do not edit.\n")
        for before, after, p in transitions:
            out.write(f"{before} {after}\t{p:.6g}\n")
    with open(os.path.join(args.out, "hmm-start.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated from Lingua::EN::Tagger's tag bigrams after a sentence end; do not edit.\n")
        for tag, p in starts:
            out.write(f"{tag}\t{p:.6g}\n")
    with open(os.path.join(args.out, "hmm-emission.tsv"), "w", encoding="utf-8") as out:
        out.write("# Generated from Lingua::EN::Tagger's word/tag counts; do not edit.\n")
        # The tagger reads a word as written; a sentence's first word is capitalised, so a
        # lower-case word's emissions also stand for its capitalised form where that form has
        # none of its own for the tag.
        rows = {}
        for (word, tag), n in emission_counts.items():
            if "\t" not in word and " " not in word:
                rows[(word, tag)] = n / tag_counts[tag]
        for (word, tag), p in list(rows.items()):
            if word[:1].islower():
                rows.setdefault((word[:1].upper() + word[1:], tag), p)
        for (word, tag), p in sorted(rows.items()):
            out.write(f"{word}^^{tag}\t{p:.6g}\n")
        for tag in sorted(all_tags):
            total = tag_counts.get(tag, 0)
            out.write(f"dummy^^{tag}\t{1.0 / (total + 1000):.6g}\n")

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
