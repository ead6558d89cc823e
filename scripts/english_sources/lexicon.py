"""The lexicon: every source's readings merged, with the corrections of the static folder."""

import collections
import os

from .apertium import apertium_forms, apertium_tag
from .context_rules import BE_MAIN_VERB, CLAUSE_PREPOSITIONS, DEMONYMS
from .hunspell import (extra_words, hunspell_capitalised_tags, hunspell_common_words,
                       read_hunspell_suffixes)
from .lingua import SLIP_SHARE, engine_tags, read_lingua_words
from .tags import word_tags
from .wordnet import (read_wordnet, read_wordnet_capitalised_adjectives, read_wordnet_lemmas,
                      wordnet_participle_adjectives, wordnet_unlisted_readings)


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


class Sources:
    """What the sources give the tagger's tables: the lexicon (word -> {tag: lemma}), the tagger's
    counts (`words`: word -> {Penn tag: count}; `mass[penn][tag]`: how much of a Penn tag's count
    goes to a package tag; `penn_counts`, `tag_counts`, `emission_counts` per (word, tag)), the
    readings only the context rules choose (`rule_readings`) and the adjectives of peoples whose
    name or noun readings need rules (`demonyms`)."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


def build(att, lingua, hunspell, wordnet_folder, static):
    """The lexicon and the tagger's counts from the analyser's paths (`att`, lt-print's lines),
    Lingua::EN::Tagger's folder, Hunspell's dictionary, WordNet's folder (each left out where
    missing) and the static folder's corrections."""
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
    words = read_lingua_words(os.path.join(lingua, "words.yml"))
    wordnet = read_wordnet(wordnet_folder)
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
    if hunspell and os.path.exists(hunspell):
        with open(hunspell, encoding="utf-8", errors="replace") as f:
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
    affix_path = os.path.splitext(hunspell)[0] + ".aff" if hunspell else ""
    if hunspell and os.path.exists(hunspell) and os.path.exists(affix_path):
        with open(hunspell, encoding="utf-8", errors="replace") as f:
            next(f, None)  # the entry count
            dictionary = list(hunspell_common_words(f, read_hunspell_suffixes(affix_path)))
        # (The extra file's words have the readings it gives them.)
        known = set(lexicon) | extra_words(os.path.join(static, "lexicon-extra.tsv"))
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
        known = set(lexicon) | extra_words(os.path.join(static, "lexicon-extra.tsv"))
        for form, lemma, tag in read_wordnet_lemmas(wordnet_folder):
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
        with open(os.path.join(wordnet_folder, "data.adj"), encoding="utf-8", errors="replace") as f:
            demonyms |= {word for word in read_wordnet_capitalised_adjectives(f)
                         if word.lower() not in lexicon}
    for word in sorted(demonyms):
        add(word, word, "Adj-Std")
    # (Only the words the lexicon reads as names or nouns too need rules.)
    demonyms = {word for word in demonyms
                if {"Prop-Sg", "Nn-Sg"} & set(lexicon.get(word, {}))}

    # (Before the extra file: a name reading it gives stays.)
    drop_names_of_non_nouns(lexicon)

    extra_path = os.path.join(static, "lexicon-extra.tsv")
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

    return Sources(lexicon=lexicon, words=words, mass=mass, penn_counts=penn_counts,
                   tag_counts=tag_counts, emission_counts=emission_counts,
                   rule_readings=rule_readings, demonyms=demonyms)
