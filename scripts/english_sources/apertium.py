"""Apertium's English analyser (package apertium-eng-spa, GPL-2), as `lt-print` prints it: its
word forms with their lemmas and tags mapped onto the package's parts of speech."""

import collections
import re


APERTIUM_ANALYSER = "/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin"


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
