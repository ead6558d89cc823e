"""Hunspell's English dictionary (package hunspell-en-us): names and common words that the other
sources do not know, with the forms its affix flags make."""

import collections
import os
import re


HUNSPELL_DIC = "/usr/share/hunspell/en_US.dic"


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
