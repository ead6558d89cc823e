"""The package's parts of speech: Penn's tags mapped onto them, and the closed-class words
whose readings every source splits alike (auxiliaries, subordinators, demonstratives)."""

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
