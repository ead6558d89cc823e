"""Princeton WordNet 3.0 (package wordnet-base): which open classes a word has, and the
open-class words no other source knows."""

import collections
import os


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


def synset_words(lines):
    """The words of each synset line of a WordNet data file (data.noun …), with an adjective's
    position taken off ("elect(p)" is "elect"). Malformed lines are skipped."""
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
            yield word.split("(", 1)[0]


def read_wordnet_words(lines):
    """The single words that a WordNet data file (data.noun …) writes in lower case in some
    synset: a word written only capitalised there is a name ("einstein" in the index is
    "Einstein"). Hyphens are kept; words with other signs, and malformed lines, are skipped."""
    return {word for word in synset_words(lines)
            if word.islower() and word.replace("-", "").isalpha() and len(word) > 2}


def read_wordnet_capitalised_adjectives(lines):
    """The single words that a WordNet adjective file (data.adj) writes capitalised: adjectives
    of peoples, places, faiths and schools ("American", "Islamic", "Freudian"). Malformed lines
    are skipped."""
    return {word for word in synset_words(lines)
            if len(word) > 2 and word.isalpha() and word[0].isupper() and word[1:].islower()}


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
