"""The unknown-word guesser: the tags of words no lexicon knows, by their suffixes, from the
rare words of Lingua::EN::Tagger's counts."""

import collections

from .tags import PENN_TAGS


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
