#!/usr/bin/env python3
"""The generator of the full English package's sources, over a small fixture of the shapes that
Debian's data has: an analyser printed by lt-print (sections, empty inputs, tags, a multi-word
entry, numbers) and Lingua::EN::Tagger's word and bigram tables (quoted and bare words)."""

import importlib.util
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "english-fixture")
GENERATOR = os.path.join(HERE, "..", "..", "scripts", "make-english-sources.py")


def read_rows(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]


class GeneratedSources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.folder.name, "sources")
        subprocess.run([sys.executable, GENERATOR, "--static", os.path.join(FIXTURE, "static"),
                        "--out", cls.out, "--apertium-att", os.path.join(FIXTURE, "apertium.att"),
                        "--lingua", FIXTURE, "--hunspell", os.path.join(FIXTURE, "hunspell.dic"),
                        "--wordnet", os.path.join(FIXTURE, "wordnet")],
                       check=True, capture_output=True)
        cls.lexicon = set(read_rows(os.path.join(cls.out, "lexicon.tsv")))
        cls.transitions = {}
        for row in read_rows(os.path.join(cls.out, "hmm-transition.tsv")):
            key, p = row.split("\t")
            cls.transitions[key] = float(p)
        cls.emissions = {}
        for row in read_rows(os.path.join(cls.out, "hmm-emission.tsv")):
            key, p = row.split("\t")
            cls.emissions[key] = float(p)
        cls.starts = dict(row.split("\t") for row in read_rows(os.path.join(cls.out, "hmm-start.tsv")))
        cls.guesses = set(read_rows(os.path.join(cls.out, "guesser.tsv")))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_wordnet_decides_which_open_classes_a_word_has(self):
        kept = [
            ("blotch\tblotch\tNn-Sg", "the noun WordNet lists"),
            ("blotched\tblotch\tV-Past", "a word no source confirms keeps what it is given"),
            ("frobnicate\tfrobnicate\tV-Inf", "... and so does a word WordNet does not know"),
            ("walk\twalk\tV-Inf", "a reading the tagger's counts know, WordNet or not"),
            ("lacerated\tlacerate\tV-PaPart", "a verb WordNet lists by its lemma"),
            ("mauve\tmauve\tNn-Sg", "the noun of a word whose adjective goes"),
            ("mauvest\tmauve\tAdj-Sup", "a form without a confirmed reading"),
            ("embittered\tembitter\tV-PaPart", "a participle keeps its verb reading ..."),
            ("embittered\tembittered\tAdj-Std", "... and is an adjective where WordNet says so"),
            ("spry\tspry\tAdj-Std", "an adjective WordNet lists"),
        ]
        for row, why in kept:
            with self.subTest(why=why):
                self.assertIn(row, self.lexicon)
        gone = [
            ("blotch\tblotch\tV-Inf", "a verb reading neither WordNet nor the counts know"),
            ("blotches\tblotch\tV-Pres-Sg", "... of every form of the word"),
            ("mauve\tmauve\tAdj-Std", "an adjective reading neither source knows"),
            ("embittering\tembittering\tAdj-Std", "a participle WordNet lists no adjective of"),
            ("lacerated\tlacerated\tAdj-Std", "... nor of its verb's other participles"),
        ]
        for row, why in gone:
            with self.subTest(why=why):
                self.assertNotIn(row, self.lexicon)
        self.assertIn("blotches\tblotch\tNn-Pl", self.lexicon)  # the plural stays

    def test_words_only_wordnet_knows_come_with_their_forms(self):
        expected = [
            ("quokka", "quokka", "Nn-Sg"),
            ("quokkas", "quokka", "Nn-Pl"),
            ("thesauri", "thesaurus", "Nn-Pl"),  # the exception file's plural
            ("defenestrate", "defenestrate", "V-Inf"),
            ("defenestrate", "defenestrate", "V-Pres"),
            ("defenestrates", "defenestrate", "V-Pres-Sg"),
            ("defenestrated", "defenestrate", "V-Past"),
            ("defenestrated", "defenestrate", "V-PaPart"),
            ("defenestrating", "defenestrate", "V-PrPart"),
            ("plodded", "plod", "V-PaPart"),  # the exception file's doubled consonant
            ("vying", "vie", "V-PrPart"),
            ("elect", "elect", "Adj-Std"),  # the position mark left out
            ("gimcrack", "gimcrack", "Adj-Std"),  # a satellite adjective
            ("amain", "amain", "Adv-Std"),
        ]
        for word, stem, tag in expected:
            with self.subTest(word=word, tag=tag):
                self.assertIn(f"{word}\t{stem}\t{tag}", self.lexicon)
        words = {row.split("\t")[0] for row in self.lexicon}
        for word, why in [("thesauruses", "the exception file's plural replaces the regular one"),
                          ("ploded", "a doubled consonant that spelling alone does not settle"),
                          ("ploding", "... in either suffix"), ("plodding", "... nor guessed"),
                          ("quixote", "a word WordNet writes only capitalised is a name"),
                          ("Quokka", "a capitalised form that no source knows"),
                          ("7-up", "a word with a digit"), ("walk_up", "a lemma of many words"),
                          ("short-tailed_wallaby", "... of any class")]:
            with self.subTest(why=why):
                self.assertNotIn(word, words)
        # a word another source knows keeps that source's readings only
        self.assertNotIn("fundraiser\tfundraiser\tV-Inf", self.lexicon)

    def test_readings_from_the_analyser_and_the_tagger_lexicon(self):
        expected = [
            "walk\twalk\tV-Inf",
            "walks\twalk\tV-Pres-Sg",
            "walks\twalk\tNn-Pl",
            "has\thave\tV-Pres-Sg",  # have and do are main verbs ...
            "has\thave\tAux-Fin-have",  # ... and auxiliaries
            "is\tbe\tAux-Fin-be",    # be is only an auxiliary
            "the\tthe\tDet-Std",
            "because\tbecause\tConj-Sub",  # Penn's "in" that opens a clause
            "as\tas\tConj-Sub",  # ... and also heads a noun phrase
            "as\tas\tPrep-Std",
            "not\tnot\tPart-Neg",
            "to\tto\tPart-Inf",
            "to\tto\tPrep-to",
            "Walker\tWalker\tProp-Sg",
            "then\tthen\tAdv-Std",  # the analyser's conjunctive adverbs open no clause
            "is\tbe\tV-Pres-Sg",  # be's main verb, for the context rules ("there is")
            ".\t.\tPunct-Sent",
        ]
        for row in expected:
            with self.subTest(row=row):
                self.assertIn(row, self.lexicon)

    def test_a_personal_pronoun_has_its_subject_form_as_stem(self):
        # the analyser writes one placeholder lemma for all of them and tells them apart by tags
        expected = [
            ("he\the\tPron-Pers", "the subject form itself"),
            ("him\the\tPron-Pers", "an object form"),
            ("us\twe\tPron-Pers", "a plural of the first person"),
            ("He\the\tPron-Pers", "a capitalised form that only the tagger lexicon has"),
        ]
        for row, why in expected:
            with self.subTest(why=why):
                self.assertIn(row, self.lexicon)
        self.assertEqual([row for row in self.lexicon if row.split("\t")[1] == "prpers"], [])

    def test_left_out_of_the_lexicon(self):
        words = {row.split("\t")[0] for row in self.lexicon}
        cases = [
            ("to\tto\tPrep-Std", "a '-' line of the extra file removes a reading"),
            ("because\tbecause\tPrep-Std", "a subordinator that heads no noun phrase"),
        ]
        for row, why in cases:
            with self.subTest(why=why):
                self.assertNotIn(row, self.lexicon)
        for word, why in [("walk up", "multi-word entries"), ("7", "numbers: the tokenizer reads them"),
                          (":", "the entry syntax cannot write a colon"),
                          ("foo:bar", "nor in an extra entry"), ("zorp", "foreign-word tags")]:
            with self.subTest(why=why):
                self.assertNotIn(word, words)
        self.assertFalse(any(row.split("\t")[0].startswith("walk ") for row in self.lexicon))

    def test_a_capitalised_word_has_the_open_class_readings_of_its_lower_case_form(self):
        # the tagger lexicon knows "Snorking" only as a name, and "snorking" as a noun and a verb
        for row in ["Snorking\tSnorking\tProp-Sg", "Snorking\tsnorking\tNn-Sg",
                    "Snorking\tsnorking\tV-PrPart"]:
            with self.subTest(row=row):
                self.assertIn(row, self.lexicon)
        self.assertEqual({row for row in self.lexicon if row.startswith("Walker\t")},
                         {"Walker\tWalker\tProp-Sg"})

    def test_a_tag_seen_once_in_a_thousand_uses_is_a_slip_not_a_reading(self):
        # often: 1000 adverb counts and one past-tense verb count; snorking: one noun count of two
        self.assertIn("often\toften\tAdv-Std", self.lexicon)
        self.assertNotIn("often\toften\tV-Past", self.lexicon)
        self.assertIn("snorking\tsnorking\tNn-Sg", self.lexicon)
        # the slip still counts towards its tag
        self.assertIn("often^^V-Past", self.emissions)

    def test_common_words_of_the_spelling_dictionary_take_their_classes_from_its_flags(self):
        expected = [
            ("fundraiser", "fundraiser", "Nn-Sg"),  # a possessive: a noun ...
            ("fundraisers", "fundraiser", "Nn-Pl"),  # ... whose "s" form is its plural
            ("lacerate", "lacerate", "V-Inf"),  # "-ed" and "-ing" forms: a verb ...
            ("lacerate", "lacerate", "V-Pres"),
            ("lacerates", "lacerate", "V-Pres-Sg"),  # ... whose "s" form is its third person
            ("lacerated", "lacerate", "V-Past"),  # the rule for a final "e"
            ("lacerated", "lacerate", "V-PaPart"),
            ("lacerating", "lacerate", "V-PrPart"),  # the "e" stripped
            ("spry", "spry", "Adj-Std"),  # a superlative: an adjective
            ("spriest", "spry", "Adj-Sup"),  # "y" after a consonant becomes "i"
            ("spryly", "spry", "Adv-Std"),
            ("disputatious", "disputatious", "Adj-Std"),  # "-ly" and "-ness" forms alone ...
            ("disputatiously", "disputatious", "Adv-Std"),
            ("disputatiousness", "disputatious", "Nn-Sg"),  # ... tell an adjective too
            ("Kurdistan", "Kurdistan", "Prop-Sg"),  # capitalised stems stay names
            ("NASA", "NASA", "Prop-Sg"),  # ... an acronym without a plural too
            ("FAQ", "FAQ", "Nn-Sg"),  # an acronym with a plural is a common noun
            ("FAQs", "FAQ", "Nn-Pl"),
        ]
        for word, stem, tag in expected:
            with self.subTest(word=word, tag=tag):
                self.assertIn(f"{word}\t{stem}\t{tag}", self.lexicon)
        words = {row.split("\t")[0] for row in self.lexicon}
        for row, why in [("lacerate\tlacerate\tNn-Sg", "a verb's stem is no noun"),
                         ("the\tthe\tNn-Sg", "a word the other sources know keeps their readings"),
                         ("yeah\tyeah\tNn-Sg", "... and so does a word of the extra file"),
                         ("Kurdistan\tKurdistan\tNn-Sg", "a name is no common noun"),
                         ("FAQ\tFAQ\tProp-Sg", "an acronym with a plural is no name"),
                         ("FAQs\tFAQ\tProp-Std", "... nor is its plural")]:
            with self.subTest(why=why):
                self.assertNotIn(row, self.lexicon)
        for word, why in [("zz", "a two-letter stem"), ("zzs", "... and its forms"),
                          ("crepuscular", "a stem without a flag that tells its class"),
                          ("kurdistan", "a name's lower-case form"),
                          ("fundraiser's", "the possessive is the tokenizer's")]:
            with self.subTest(why=why):
                self.assertNotIn(word, words)

    def test_the_extra_file_s_stem_wins_over_the_counts(self):
        # the counts give Brill a name's reading with the stem "Brill"; the extra file, "brill"
        self.assertIn("Brill\tbrill\tProp-Sg", self.lexicon)
        self.assertNotIn("Brill\tBrill\tProp-Sg", self.lexicon)

    def test_a_reading_the_extra_file_removes_goes_from_the_capitalised_form_too(self):
        # Blorp has blorp's readings, but not the one the extra file removes (its counts keep
        # the share of capitalised common words at 2 of 10)
        self.assertIn("Blorp\tblorp\tAdv-Std", self.lexicon)
        self.assertNotIn("blorp\tblorp\tAdj-Comp", self.lexicon)
        self.assertNotIn("Blorp\tblorp\tAdj-Comp", self.lexicon)

    def test_a_sign_that_penn_reads_as_a_noun_is_a_symbol(self):
        # Its reading comes from the extra file, as every sign's does; its counts weigh it.
        self.assertIn("%^^Nn-Sym", self.emissions)
        self.assertFalse("%^^Nn-Sg" in self.emissions or "%\t%\tNn-Sg" in self.lexicon)

    def test_signs_are_told_from_words_and_marks(self):
        generator = load_generator()
        cases = [("%", True), ("+", True), ("€", True), ("©", True), ("#", True), ("@", True),
                 ("a", False), ("5", False), (".", False), ("-", False), ("%s", False),
                 ("", False)]
        for word, expected in cases:
            with self.subTest(word=word):
                self.assertEqual(generator.is_symbol_word(word), expected)

    def test_a_particle_that_is_never_a_preposition_is_an_adverb(self):
        self.assertIn("up\tup\tPart-Verb", self.lexicon)
        self.assertIn("away\taway\tAdv-Std", self.lexicon)
        self.assertNotIn("away\taway\tPart-Verb", self.lexicon)

    def test_be_is_weighed_as_a_main_verb_only_by_the_context_rules(self):
        self.assertNotIn("is^^V-Pres-Sg", self.emissions)

    def test_infinitive_to_leads_to_a_verb_and_the_preposition_does_not(self):
        self.assertIn("Part-Inf V-Inf", self.transitions)
        self.assertNotIn("Part-Inf Det-Std", self.transitions)
        self.assertNotIn("Prep-to V-Inf", self.transitions)
        self.assertIn("Prep-to Det-Std", self.transitions)

    def test_an_auxiliary_leads_only_to_what_it_governs(self):
        # has: a main verb before a determiner, an auxiliary never
        self.assertIn("V-Pres-Sg Det-Std", self.transitions)
        self.assertNotIn("Aux-Fin-have Det-Std", self.transitions)

    def test_rows_are_probabilities(self):
        # (A tag that borrows another's rows stands beside it, outside the distribution.)
        aliases = set(load_generator().ROW_ALIASES)
        totals = {}
        for key, p in self.transitions.items():
            before, after = key.split(" ")
            if after not in aliases:
                totals[before] = totals.get(before, 0.0) + p
        for before, total in totals.items():
            with self.subTest(tag=before):
                self.assertAlmostEqual(total, 1.0, places=4)
        self.assertAlmostEqual(sum(float(p) for tag, p in self.starts.items()
                                   if tag not in aliases), 1.0, places=4)

    def test_a_tag_without_counts_has_the_rows_of_the_penn_tag_of_its_words(self):
        # A possessive pronoun ("mine") goes on as a personal pronoun does.
        self.assertIn("Pron-Pers V-Pres-Sg", self.transitions)
        self.assertEqual(self.transitions.get("Pron-Poss V-Pres-Sg"),
                         self.transitions["Pron-Pers V-Pres-Sg"])

    def test_emissions_are_word_counts_over_tag_counts(self):
        # walks: 3 of 9 V-Pres-Sg counts (walks 3, has 6); has as an auxiliary: 6 of 6
        self.assertAlmostEqual(self.emissions["walks^^V-Pres-Sg"], 3 / 9, places=5)
        self.assertAlmostEqual(self.emissions["has^^Aux-Fin-have"], 1.0, places=5)
        for tag in ("Nn-Std", "Prop-Std", "Nn-Pl"):  # the defaults of unknown words, too
            self.assertIn(f"dummy^^{tag}", self.emissions)

    def test_a_tag_the_counts_never_saw_on_a_word_weighs_less_than_one_count(self):
        # walk: 4 counts as a base-form verb; the lexicon's noun reading has none, and weighs a
        # tenth of a count over the noun's count (snorking's one), not the "dummy^^" row
        self.assertAlmostEqual(self.emissions["walk^^Nn-Sg"], 0.1 / 1, places=5)
        self.assertNotIn("walk^^Nn-Pl", self.emissions)
        # ... but the main-verb reading of "is", there for the context rules to choose, keeps
        # the "dummy^^" row
        self.assertIn("is\tbe\tV-Pres-Sg", self.lexicon)
        self.assertNotIn("is^^V-Pres-Sg", self.emissions)

    def test_a_stem_holds_no_plus_sign(self):
        self.assertIn("+\tplus\tNn-Sym", self.lexicon)

    def test_a_capitalised_form_weighs_like_its_lower_case_form(self):
        cases = [
            # a form the counts do not know takes the lower-case form's emission
            ("Walk", "V-Inf", self.emissions["walk^^V-Inf"]),
            # a form they know keeps its own emission (The: 2 counts, the: 40), or a share of
            # the lower-case form's when that is larger: how often the counts see a common word
            # capitalised (Grand: 1 adjective count against grand's 3 and snorking's 2)
            ("The", "Det-Std", 0.2 * self.emissions["the^^Det-Std"]),
            ("Grand", "Adj-Std", max(1 / 4, 0.2 * 3 / 4)),
        ]
        for word, tag, expected in cases:
            with self.subTest(word=word):
                self.assertAlmostEqual(self.emissions[f"{word}^^{tag}"], expected, places=5)

    def test_starts_come_from_the_row_after_a_sentence_end(self):
        # pp -> det 0.5, nnp 0.3, to 0.2; both readings of "to" take all of its share
        starts = {tag: float(p) for tag, p in self.starts.items()}
        self.assertAlmostEqual(starts["Det-Std"] / starts["Part-Inf"], 0.5 / 0.2, places=4)
        self.assertAlmostEqual(starts["Prep-to"], starts["Part-Inf"], places=6)

    def test_every_tag_is_one_of_the_engines(self):
        engine_tags = set()
        with open(os.path.join(HERE, "..", "..", "document", "pos_table.cpp"), encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line.startswith('{"'):
                    engine_tags.add(line.split('"')[1])
        used = {row.split("\t")[2] for row in self.lexicon}
        used |= {key.split("^^")[1] for key in self.emissions}
        for key in self.transitions:
            used |= set(key.split(" "))
        self.assertEqual(set(), used - engine_tags)

    def test_the_guesser_reads_rare_words_by_their_suffixes(self):
        # blorking, florking, snorking, prunking: four rare words end in "king" and "ing"
        for row in ["~ing\t=\tV-PrPart", "~king\t=\tV-PrPart", "~ing\t=\tNn-Sg",
                    "^~\t=\tProp-Sg",  # Walker, Zembla, Quorn, Brill
                    "@address\t=\tUrl",  # an address is neither a word nor a name
                    # a word that ends in a digit names a program or a model ("bzip2", "Win32")
                    "~2\t=\tProp-Sg", "^~0\t=\tProp-Sg"]:
            with self.subTest(row=row):
                self.assertIn(row, self.guesses)
        # three words end in "rking": too few to tell; the common words are not rare
        for key in ["~rking", "~he", "^~ker"]:
            with self.subTest(key=key):
                self.assertFalse(any(row.startswith(key + "\t") for row in self.guesses))

    def test_suffix_emissions_weigh_a_tag_by_its_share_over_its_prior(self):
        # Among "ing" words V-PrPart has 4 of 5 counts, Nn-Sg 1 of 5 (before smoothing): the
        # ratio of the emissions is that of the shares over the priors.
        p_verb = self.emissions["~ing^^V-PrPart"]
        p_noun = self.emissions["~ing^^Nn-Sg"]
        self.assertGreater(p_verb, p_noun)
        self.assertIn("~^^Nn-Sg", self.emissions)
        self.assertIn("^~^^Prop-Sg", self.emissions)
        self.assertNotIn("~rking^^V-PrPart", self.emissions)

    def test_a_demonstrative_is_a_determiner_and_a_pronoun(self):
        self.assertIn("this\tthis\tDet-Std", self.lexicon)
        self.assertIn("this\tthis\tPron-Dem", self.lexicon)
        self.assertNotIn("the\tthe\tPron-Dem", self.lexicon)
        # the pronoun is followed by what follows a personal pronoun, the determiner by nouns
        self.assertIn("Pron-Dem V-Pres-Sg", self.transitions)
        self.assertNotIn("Pron-Dem Nn-Pl", self.transitions)
        self.assertIn("Det-Std Nn-Pl", self.transitions)

    def test_static_files_are_copied_and_the_extra_file_is_not(self):
        names = set(os.listdir(self.out))
        self.assertIn("english.language", names)
        self.assertNotIn("lexicon-extra.tsv", names)


def ngram_binary(vocabulary, counts):
    """A trigram file in the Speech Tools' binary n-gram format: the header lines, then the
    counts as big-endian doubles, runs of one number written once and followed by minus the
    run's length."""
    n = len(vocabulary)
    values = [counts.get((a, b, c), 0.0) for a in vocabulary for b in vocabulary
              for c in vocabulary]
    numbers = []
    i = 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i]:
            j += 1
        numbers.append(values[i])
        if j - i > 1:
            numbers.append(-float(j - i))
        i = j
    names = " ".join(vocabulary).encode("ascii")
    header = b"NgramBin_2 3\n" + names + b" \n" + names + b" \n"
    assert n ** 3 == len(values)
    return header + struct.pack(f">{len(numbers)}d", *numbers)


def load_generator():
    spec = importlib.util.spec_from_file_location("make_english_sources", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class WordNetIndex(unittest.TestCase):
    def test_the_reader_keeps_lemma_lines_only(self):
        generator = load_generator()
        lines = [
            "  1 This software and database is being provided to you, the LICENSEE, by  \n",
            "walk v 10 6 @ ~ * > + 10 7 01904930 01912893  \n",
            "walk_out v 1 1 @ 1 0 02074915  \n",
            "\n",
            "broken v\n",  # too few fields
            "odd v many 1 @ 1 0 00000001\n",  # no sense count
            "long v 1 1 @ 1 0 " + "0" * generator.WORDNET_MAX_LINE + "\n",
        ]
        self.assertEqual(generator.read_wordnet_index(lines), {"walk": 10, "walk_out": 1})

    def test_the_data_reader_keeps_lower_case_single_words(self):
        generator = load_generator()
        lines = [
            "  1 This software and database is being provided to you, the LICENSEE, by  \n",
            "00001 05 n 03 Quixote 0 quixote 0 tilt-yard 1 000 | x\n",
            "00002 00 a 02 elect(p) 0 New_York 0 000 | y\n",
            "00003 00 a zz word 0 000 | count not hex\n",
            "00004 00 a 05 short 0 000 | more words counted than written\n",
            "00005 00\n",
            "00006 00 a 01 " + "a" * generator.WORDNET_MAX_LINE + " 0 000 | too long\n",
        ]
        self.assertEqual(generator.read_wordnet_words(lines),
                         {"quixote", "tilt-yard", "elect"})

    def test_regular_forms(self):
        generator = load_generator()
        cases = [  # word, -s, -ed, -ing (None: not sure without the exception file)
            ("walk", "walks", "walked", "walking"),
            ("wash", "washes", "washed", "washing"),
            ("carry", "carries", "carried", "carrying"),
            ("play", "plays", "played", "playing"),
            ("bake", "bakes", "baked", "baking"),
            ("agree", "agrees", "agreed", "agreeing"),
            ("tie", "ties", "tied", "tying"),
            ("stop", "stops", None, None),
            ("fix", "fixes", "fixed", "fixing"),
        ]
        for word, s_form, ed_form, ing_form in cases:
            with self.subTest(word=word):
                self.assertEqual(generator.regular_s(word), s_form)
                self.assertEqual(generator.regular_ed(word), ed_form)
                self.assertEqual(generator.regular_ing(word), ing_form)

    def test_a_folder_without_index_files_is_no_wordnet(self):
        generator = load_generator()
        with tempfile.TemporaryDirectory() as folder:
            self.assertIsNone(generator.read_wordnet(folder))
            self.assertIsNone(generator.read_wordnet(os.path.join(folder, "missing")))
            self.assertIsNone(generator.read_wordnet(""))
        classes = generator.read_wordnet(os.path.join(FIXTURE, "wordnet"))
        self.assertEqual(set(classes), {"Nn", "V", "Adj", "Adv"})
        self.assertIn("walk_up", classes["Nn"])
        self.assertNotIn("wordy", classes["Adj"])

    def test_without_wordnet_the_readings_stay_as_the_other_sources_give_them(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "sources")
            subprocess.run([sys.executable, GENERATOR, "--static", os.path.join(FIXTURE, "static"),
                            "--out", out, "--apertium-att", os.path.join(FIXTURE, "apertium.att"),
                            "--lingua", FIXTURE, "--hunspell", os.path.join(FIXTURE, "hunspell.dic"),
                            "--wordnet", os.path.join(folder, "no-wordnet")],
                           check=True, capture_output=True)
            lexicon = set(read_rows(os.path.join(out, "lexicon.tsv")))
        self.assertIn("blotch\tblotch\tV-Inf", lexicon)
        self.assertIn("mauve\tmauve\tAdj-Std", lexicon)
        self.assertNotIn("embittered\tembittered\tAdj-Std", lexicon)


class RowAliases(unittest.TestCase):
    def test_an_alias_has_its_source_s_entries_in_and_out(self):
        generator = load_generator()
        transitions = [("A", "B", 0.5), ("A", "A", 0.5), ("B", "A", 0.2), ("B", "B", 0.8)]
        starts = [("A", 0.6), ("B", 0.4)]
        classes = {"B": ("bc", 1.0)}
        # C borrows B's entries; D borrows those of a tag that has none, and gets none.
        rows, firsts, tag_class = generator.alias_rows(transitions, starts, classes,
                                                       {"C": "B", "D": "E"})
        expected = {("A", "A"): 0.5, ("A", "B"): 0.5, ("A", "C"): 0.5,
                    ("B", "A"): 0.2, ("B", "B"): 0.8, ("B", "C"): 0.8,
                    ("C", "A"): 0.2, ("C", "B"): 0.8, ("C", "C"): 0.8}
        self.assertEqual({(a, b): p for a, b, p in rows}, expected)
        self.assertEqual(len(rows), len(expected))
        self.assertEqual(dict(firsts), {"A": 0.6, "B": 0.4, "C": 0.4})
        self.assertEqual(tag_class, {"B": ("bc", 1.0), "C": ("bc", 1.0)})
        # The tables given are left as they were.
        self.assertEqual(classes, {"B": ("bc", 1.0)})

    def test_the_aliases_are_tags_of_the_engine_with_sources_of_the_counts(self):
        generator = load_generator()
        for alias, source in generator.ROW_ALIASES.items():
            with self.subTest(alias=alias):
                self.assertIn(source, generator.PENN_TAGS.values())
                self.assertNotIn(alias, generator.PENN_TAGS.values())


class TrigramModel(unittest.TestCase):
    VOCABULARY = ["dt", "nns", "of", "in", "to"]
    COUNTS = {("dt", "nns", "in"): 6.0, ("dt", "nns", "of"): 4.0, ("dt", "nns", "to"): 10.0,
              ("to", "nns", "to"): 20.0, ("dt", "dt", "nns"): 5.0}

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.folder.name, "sources")
        cls.model = os.path.join(cls.folder.name, "tags.ngrambin")
        with open(cls.model, "wb") as f:
            f.write(ngram_binary(cls.VOCABULARY, cls.COUNTS))
        subprocess.run([sys.executable, GENERATOR, "--static", os.path.join(FIXTURE, "static"),
                        "--out", cls.out, "--apertium-att", os.path.join(FIXTURE, "apertium.att"),
                        "--lingua", FIXTURE, "--trigram", cls.model], check=True,
                       capture_output=True)
        cls.classes = dict(row.split("\t")[0].split(" ")
                           for row in read_rows(os.path.join(cls.out, "hmm-tagclass.tsv")))
        cls.trigrams = {}
        for row in read_rows(os.path.join(cls.out, "hmm-trigram.tsv")):
            key, p = row.split("\t")
            cls.trigrams[key] = float(p)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_reader_expands_runs(self):
        vocabulary, counts = load_generator().read_ngram_binary(self.model)
        self.assertEqual(vocabulary, self.VOCABULARY)
        self.assertEqual(len(counts), 125)
        self.assertEqual(counts[("dt", "nns", "of")], 4.0)
        self.assertEqual(counts[("to", "nns", "to")], 20.0)
        self.assertEqual(sum(counts.values()), 45.0)

    def test_the_reader_refuses_other_files(self):
        generator = load_generator()
        good = ngram_binary(["a", "b"], {("a", "b", "a"): 1.0})
        cases = [
            ("another format", b"NgramText 3\na b\na b\n" + good.split(b"\n", 3)[3]),
            ("bigrams", good.replace(b"NgramBin_2 3", b"NgramBin_2 2", 1)),
            ("two vocabularies", good.replace(b"a b \n", b"a c \n", 1)),
            ("too few counts", good[:-8]),
            ("a run before any count", good.split(b"\n", 3)[0] + b"\na b\na b\n"
             + struct.pack(">d", -8.0)),
        ]
        for name, data in cases:
            with self.subTest(name=name):
                path = os.path.join(self.folder.name, "bad.ngrambin")
                with open(path, "wb") as f:
                    f.write(data)
                with self.assertRaises(ValueError):
                    generator.read_ngram_binary(path)

    def test_each_tag_takes_the_class_of_its_penn_tags(self):
        # Punctuation and "vbz" are classes the small model lacks: their tags have no class.
        expected = {"Det-Std": "dt", "Nn-Pl": "nns", "Prep-Std": "in", "Conj-Sub": "in",
                    "Part-Inf": "to", "Punct-Quote": None, "V-Pres-Sg": None}
        for tag, cls in expected.items():
            with self.subTest(tag=tag):
                self.assertEqual(self.classes.get(tag), cls)

    def test_a_sentence_begins_after_a_punctuation_mark(self):
        self.assertEqual(self.classes.get("^"), "punc")

    def test_of_is_read_as_any_preposition(self):
        self.assertFalse(any("of" in key.split(" ") for key in self.trigrams))
        # P(in | nns): of's and in's counts together, 10 of the 40 after "nns"
        self.assertAlmostEqual(self.trigrams["nns in"], 0.25)

    def test_trigrams_lean_on_the_bigram_where_their_history_is_rare(self):
        # (count + 20 P(c | b)) / (count of the history + 20)
        self.assertAlmostEqual(self.trigrams["dt nns in"], (10 + 20 * 0.25) / (20 + 20))
        self.assertAlmostEqual(self.trigrams["to nns in"], (0 + 20 * 0.25) / (20 + 20))
        self.assertAlmostEqual(self.trigrams["to nns to"], (20 + 20 * 0.75) / (20 + 20))
        # a history never seen is the bigram itself
        self.assertAlmostEqual(self.trigrams["in nns to"], 0.75)
        # no bigram, no trigram
        self.assertNotIn("dt in nns", self.trigrams)

    def test_without_a_model_there_are_no_trigram_tables(self):
        self.assertIn("hmm-trigram.tsv", os.listdir(self.out))
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "sources")
            subprocess.run([sys.executable, GENERATOR, "--static",
                            os.path.join(FIXTURE, "static"), "--out", out, "--apertium-att",
                            os.path.join(FIXTURE, "apertium.att"), "--lingua", FIXTURE,
                            "--trigram", os.path.join(folder, "missing.ngrambin")],
                           check=True, capture_output=True)
            self.assertNotIn("hmm-trigram.tsv", os.listdir(out))
            self.assertNotIn("hmm-tagclass.tsv", os.listdir(out))


def first_score(lines, tokens, position, reading, properties=None):
    """The score of the first accepted path of the postagger network `lines` for the reading
    (tag, stem) of token `position` of `tokens` (each a list of (tag, stem) readings), searched
    depth first in arc order as the engine does; None when no path accepts it. `properties`
    holds each token's set of properties, for the "+m" jumps."""
    arcs, finals = {}, set()
    for line in lines:
        fields = line.split(" ")
        if len(fields) == 1:
            finals.add(int(fields[0]))
        else:
            arcs.setdefault(int(fields[0]), []).append(
                (int(fields[1]), fields[2], float(fields[3][1:]) if len(fields) > 3 else 0.0))

    def walk(state, text, at, score):
        # -> the first score recorded from `state` over text[at:]
        for target, label, weight in arcs.get(state, []):
            if label[0] in "+-" and len(label) > 1:
                if at < len(text) and text[at] == "-":
                    continue
                offset = int(label[2:].split(":")[0]) * (1 if label[0] == "+" else -1)
                if not 0 <= position + offset < len(tokens):
                    continue
                if label[1] == "m":
                    if label[4:] in (properties or {}).get(position + offset, ()):
                        if target in finals:
                            return score + weight
                        found = walk(target, "", 0, score + weight)
                        if found is not None:
                            return found
                    continue
                for tag, stem in tokens[position + offset]:
                    found = walk(target, stem if label[1] == "s" else tag, 0, score + weight)
                    if found is not None:
                        return found
            elif at < len(text) and label[0] == text[at]:
                if target in finals and (at + 1 == len(text) or text[at] == "-"):
                    return score + weight
                found = walk(target, text, at + 1, score + weight)
                if found is not None:
                    return found
        return None

    return walk(0, reading[0], 0, 0.0)


class ContextRules(unittest.TestCase):
    def test_the_first_rule_of_a_stem_that_holds_decides(self):
        generator = load_generator()
        stem = generator.STEM
        # "ab" and "ac" share the first letter of their stems' tree.
        rules = [("Adv-Std", ["ac"], [(1, ["Nn-Sg"])], 2),
                 ("Adv-Std", ["ab"], [], -1),
                 ("Adv-Std", ["ab"], [(1, ["Nn-Sg"])], 1),
                 ("Adv-Std", ["ad"], [(-1, stem, ["x"])], 3),
                 ("Adv-Std", ["ad"], [], -2)]
        lines = generator.postagger_lines(rules)
        cases = [
            ("an unconditioned rule before a conditioned one wins", "ab", "Nn-Sg", -1.0),
            ("a conditioned rule of another stem is not tried", "ac", "V-Inf", None),
            ("a conditioned rule of its stem holds", "ac", "Nn-Sg", 2.0),
            ("a conditioned rule before an unconditioned one wins", "ad", "Nn-Sg", 3.0),
            ("the unconditioned rule when the condition fails", "ad", "V-Inf", -2.0),
        ]
        for name, word, following, expected in cases:
            with self.subTest(name):
                before = [("Nn-Sg", "x" if word == "ad" and following == "Nn-Sg" else "y")]
                tokens = [before, [("Adv-Std", word)], [(following, "z")]]
                self.assertEqual(first_score(lines, tokens, 1, ("Adv-Std", word)), expected)

    def test_a_property_condition_tells_where_a_sentence_begins(self):
        generator = load_generator()
        stem = generator.STEM
        # The property last (its arc carries the score), and before a tag and a stem check.
        rules = [("V-Inf", None, [(1, ["Det-"]), generator.SENTENCE_START], 1),
                 ("Nn-Sg", ["ab"], [generator.SENTENCE_START, (1, ["Det-"])], -1),
                 ("Adj-Std", None, [(-1, generator.PROPERTY, "init-token"),
                                    (0, stem, ["x"])], 2)]
        lines = generator.postagger_lines(rules)
        self.assertIn("+m0:init-token", " ".join(lines))
        first = {0: {"init-token"}}
        cases = [
            ("the first word with its condition met", "V-Inf", "v", 0, first, 1.0),
            ("the same word inside the sentence", "V-Inf", "v", 0, {}, None),
            ("a property before a tag condition", "Nn-Sg", "ab", 0, first, -1.0),
            ("a property before a tag condition, inside the sentence", "Nn-Sg", "ab", 0, {},
             None),
            ("a property of the token before", "Adj-Std", "x", 1, first, 2.0),
            ("the property on another token", "Adj-Std", "x", 1, {1: {"init-token"}}, None),
        ]
        for name, tag, word, position, properties, expected in cases:
            with self.subTest(name):
                tokens = [[("Nn-Sg", "y")], [("Det-Std", "the")], [("Nn-Sg", "z")]]
                tokens[position] = [(tag, word)]
                tokens[position + 1] = [("Det-Std", "the")]
                self.assertEqual(first_score(lines, tokens, position, (tag, word), properties),
                                 expected)

    def test_texts_of_a_condition_that_begin_alike_each_match_whole(self):
        generator = load_generator()
        stem = generator.STEM
        # "Jun" begins "June" and "Junk": the three share their first states.
        lines = generator.postagger_lines([("Nn-Sg", None, [(-1, stem, ["Jun", "June", "Junk"])],
                                            2)])
        cases = [("Jun", 2.0), ("June", 2.0), ("Junk", 2.0), ("Ju", None), ("Junes", None),
                 ("Jul", None)]
        for word, expected in cases:
            with self.subTest(word=word):
                tokens = [[("Prop-Sg", word)], [("Nn-Sg", "x")]]
                self.assertEqual(first_score(lines, tokens, 1, ("Nn-Sg", "x")), expected)
        # (one arc per letter of the shared beginning, not one per text)
        self.assertEqual(sum(1 for line in lines if line.endswith(" J")), 1)

    def test_a_property_condition_needs_one_name(self):
        generator = load_generator()
        for name in ("", "two words"):
            with self.subTest(repr(name)):
                with self.assertRaises(ValueError):
                    generator.postagger_lines([("V-Inf", None, [(0, generator.PROPERTY, name)],
                                                1)])


class Demonyms(unittest.TestCase):
    def test_capitalised_adjectives_of_wordnet_are_read_as_adjectives(self):
        lines = ["  1 This software and database is being provided to you",
                 "00000001 00 a 02 American 0 american 0 000 | of the United States",
                 "00000002 00 a 01 Freudian(a) 0 000 | of Freud's theories",
                 "00000003 00 a 01 NATO 0 000 | in capitals: an abbreviation",
                 "00000004 00 a 01 Anglo-Saxon 0 000 | with a hyphen",
                 "00000005 00 a 05 Broken 0 000 | a count that runs past its words"]
        generator = load_generator()
        self.assertEqual(generator.read_wordnet_capitalised_adjectives(lines),
                         {"American", "Freudian"})

    def test_the_generated_lexicon_reads_them_as_adjectives(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "sources")
            subprocess.run([sys.executable, GENERATOR, "--static",
                            os.path.join(FIXTURE, "static"), "--out", out, "--apertium-att",
                            os.path.join(FIXTURE, "apertium.att"), "--lingua", FIXTURE,
                            "--wordnet", os.path.join(FIXTURE, "wordnet")],
                           check=True, capture_output=True)
            lexicon = set(read_rows(os.path.join(out, "lexicon.tsv")))
        cases = [
            ("Zemblan\tZemblan\tAdj-Std", True, "a capitalised adjective of WordNet"),
            ("Zemblan\tZemblan\tProp-Sg", True, "... keeps the name reading the counts give it"),
            ("Sunni\tSunni\tAdj-Std", True, "a faith's branch that WordNet lists as a noun"),
            ("Spry\tSpry\tAdj-Std", False, "a common adjective written capitalised"),
        ]
        for row, present, why in cases:
            with self.subTest(why=why):
                self.assertEqual(row in lexicon, present)

    def test_before_what_they_describe_and_after_be_they_are_no_names(self):
        generator = load_generator()
        lines = generator.postagger_lines(generator.demonym_rules({"Zemblan"}))
        word = [("Prop-Sg", "Zemblan"), ("Adj-Std", "Zemblan")]
        # (tokens, position of the word, score of its name reading, why)
        cases = [
            ([word, [("Nn-Pl", "troop")]], 0, -1.0, "before a noun"),
            ([word, [("Prop-Sg", "Party")]], 0, -1.0, "before a name"),
            ([[("Aux-Fin-be", "be")], word, [("Punct-Sent", ".")]], 1, -1.0, "after be"),
            ([word, [("Conj-Coord", "and")], [("Adj-Std", "x")], [("Nn-Pl", "y")]], 0, -1.0,
             "joined to another adjective before their noun"),
            ([[("Det-Std", "the")], word, [("Punct-Sent", ".")]], 1, None,
             "alone it may name a people"),
            ([word, [("V-Past", "came")]], 0, None, "as the subject"),
        ]
        for tokens, position, expected, why in cases:
            with self.subTest(why=why):
                self.assertEqual(first_score(lines, tokens, position, ("Prop-Sg", "Zemblan")),
                                 expected)


class Names(unittest.TestCase):
    def test_a_capitalised_word_that_is_no_noun_in_lower_case_is_no_name(self):
        generator = load_generator()
        # (capitalised form's readings, lower-case form's readings, readings left, why)
        cases = [
            ({"Prop-Sg", "Adj-Std"}, {"Adj-Std"}, {"Adj-Std"}, "an adjective"),
            ({"Prop-Sg", "Prop-Std", "V-Past"}, {"V-Past", "V-PaPart", "Adj-Std"}, {"V-Past"},
             "a verb and an adjective, both name readings go"),
            ({"Prop-Sg", "Interj"}, {"Interj"}, {"Interj"}, "an interjection"),
            ({"Prop-Sg", "Nn-Sg", "Adj-Std"}, {"Nn-Sg", "Adj-Std"}, {"Prop-Sg", "Nn-Sg", "Adj-Std"},
             "a noun in lower case may be a name"),
            ({"Prop-Sg"}, {"Adj-Std"}, {"Prop-Sg"}, "a name that has no other reading keeps it"),
            ({"Prop-Sg", "Conj-Sub"}, {"Prep-Std", "Conj-Sub"}, {"Prop-Sg", "Conj-Sub"},
             "a closed-class word in lower case is left alone"),
        ]
        for capitalised, lower, left, why in cases:
            with self.subTest(why=why):
                lexicon = {"Zorb": {tag: "x" for tag in capitalised},
                           "zorb": {tag: "x" for tag in lower}}
                generator.drop_names_of_non_nouns(lexicon)
                self.assertEqual(set(lexicon["Zorb"]), left)
                self.assertEqual(set(lexicon["zorb"]), lower)
        # Only a capitalised form: not one in capitals or mixed case, nor a word without a
        # lower-case entry.
        lexicon = {word: {"Prop-Sg": "x", "Adj-Std": "x"} for word in ("ZORB", "ZoRb", "Blip")}
        lexicon["zorb"] = {"Adj-Std": "x"}
        generator.drop_names_of_non_nouns(lexicon)
        for word in ("ZORB", "ZoRb", "Blip"):
            with self.subTest(word=word):
                self.assertIn("Prop-Sg", lexicon[word])


if __name__ == "__main__":
    unittest.main()
