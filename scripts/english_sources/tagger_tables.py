"""The tagger's tables over the package's tags: transitions, starts and emissions from
Lingua::EN::Tagger's counts, and the rows of tags that the counts do not know."""

import collections

from .guesser import UNSEEN_COUNT, known_capital_share
from .tags import FINITE_AUXILIARY_ROWS, INVERTED_SUBJECTS, RESTRICTED_ROWS, VERB_SUCCESSORS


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


def transition_tables(bigrams, sources):
    """The transitions (before, after, probability), the starts (tag, probability) and every tag
    of the tables, from Lingua::EN::Tagger's Penn bigrams (`bigrams`: tag -> {next tag:
    probability}) and the counts of `sources` (a lexicon.Sources)."""
    # Joint counts of package tags from the Penn bigrams: C(a, b) is the sum over Penn pairs
    # (s, t) of C(s) P(t | s) times the shares of s that go to a and of t that go to b.
    share = {penn: {tag: n / sources.penn_counts[penn] for tag, n in tags.items()}
             for penn, tags in sources.mass.items() if sources.penn_counts[penn] > 0}
    joint = collections.defaultdict(collections.Counter)
    for s, row in bigrams.items():
        if s not in share:
            continue
        for t2, p in row.items():
            if t2 not in share:
                continue
            weight = sources.penn_counts[s] * p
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
    all_tags = set(sources.tag_counts) | {tag for tags in sources.lexicon.values() for tag in tags}
    all_tags |= {"Nn-Std", "Prop-Std"}
    transitions, starts, _ = alias_rows(transitions, starts, {})
    all_tags |= set(ROW_ALIASES)
    return transitions, starts, all_tags


def emission_rows(sources):
    """(word, tag) -> P(word | tag) of the words the counts know, and of their capitalised forms."""
    # The tagger reads a word as written, and a capitalised word is often a lower-case
    # word in a title or at the start of a sentence (where the language's
    # "hmm_lowered_initials" weighs the lower-case form too): a capitalised form is at least
    # as likely under a tag as its lower-case form is. Where the counts know the capitalised
    # form itself, they hold its uses inside a sentence, where a capital mostly marks a name
    # ("Court" in "the Supreme Court"): the lower-case form then gives only a share.
    rows = {}
    for (word, tag), n in sources.emission_counts.items():
        if "\t" not in word and " " not in word:
            rows[(word, tag)] = n / sources.tag_counts[tag]
    seen_words = {word for word, _ in rows}
    for word in seen_words:
        for tag in sources.lexicon.get(word, {}):
            if (word, tag) not in rows and (word, tag) not in sources.rule_readings and \
                    sources.tag_counts.get(tag, 0) > 0:
                rows[(word, tag)] = UNSEEN_COUNT / sources.tag_counts[tag]
    capital_share = known_capital_share(sources.words)
    for (word, tag), p in list(rows.items()):
        if word[:1].islower():
            capitalised = word[:1].upper() + word[1:]
            if capitalised in sources.words:
                p *= capital_share
            key = (capitalised, tag)
            rows[key] = max(rows.get(key, 0.0), p)
    return rows
