"""The context rules that settle readings before the tagger runs, written from English grammar
and the UD annotation guidelines."""

from .tags import DEMONSTRATIVES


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
# Present participles that place what they modify in time or in a race.
SEQUENCE_PARTICIPLES = ["coming", "leading"]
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
# The parts of a document that a number labels ("Section 7", "Article 4.6"): common nouns,
# capitalised.
DOCUMENT_PARTS = ["Appendix", "Article", "Chapter", "Clause", "Exhibit", "Paragraph", "Schedule",
                  "Section"]
# Words after which "to" marks nothing but an infinitive (by their stems: "used" of "used to"
# is "use").
INFINITIVE_ONLY_HEADS = ["able", "have", "how", "need", "order", "refuse", "use", "want"]
# Verbs after which "home" is where one arrives ("drove home", "get home"): the adverb.
HOME_VERBS = sorted(set(MOTION_VERBS) | {"arrive", "bring", "get", "return", "send", "take"})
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
# The fields of Debian's control data and changelogs, as dpkg knows them (libdpkg-perl's
# Dpkg::Control::FieldsCore): the names a changelog item bumps or sets ("Bump
# Standards-Version", "Set Rules-Requires-Root"), whose parts spell common nouns and verbs.
CONTROL_FIELDS = [
    "Acquire-By-Hash", "Auto-Built-Package", "Binary-Only", "Build-Architecture",
    "Build-Conflicts", "Build-Conflicts-Arch", "Build-Conflicts-Indep", "Build-Date",
    "Build-Depends", "Build-Depends-Arch", "Build-Depends-Indep", "Build-Essential",
    "Build-Origin", "Build-Path", "Build-Profiles", "Built-For-Profiles", "Built-Using",
    "Changed-By", "Config-Version", "Installed-Size", "Multi-Arch", "Package-List",
    "Package-Type", "Pre-Depends", "Rules-Requires-Root", "Standards-Version",
    "Static-Built-Using", "Test-Command", "Testsuite-Triggers", "Upstream-Contact",
    "Upstream-Name", "Vcs-Browser", "Vcs-Git", "Vcs-Svn",
]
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


def control_field_rules(fields):
    """Each part of a field's name, between the other parts and their hyphens, is a name: the
    whole field is one ("Standards-Version", "Rules-Requires-Root"), never the nouns or verbs its
    parts spell elsewhere."""
    rules = []
    for field in fields:
        parts = field.split("-")
        for i, part in enumerate(parts):
            conditions = []
            for j, other in enumerate(parts):
                if j != i:
                    # (A stem condition before the last compares beginnings: the part's stem
                    # as a noun or verb, "require" of "Requires", begins with its form less a
                    # closing "s".)
                    other = other[:-1] if other.endswith("s") else other
                    conditions.append((2 * (j - i), STEM, [other, other.lower()]))
            hyphen = 1 if i + 1 < len(parts) else -1
            rules.append(("Prop-Sg", [part], [(hyphen, STEM, ["-"])] + conditions, 2))
    return rules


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
    # In the plural, capitalised, they name the people, as the name of a nation would: names,
    # not common nouns ("the Americans", "young Palestinians"), wherever the lexicon reads the
    # form as a name too.
    rules.append(("Nn-Pl", None, [(0, PROPERTY, "init-cap"), (0, ["Prop-Std"]), own_stem], -1))
    return rules


POSTAGGER_RULES = [
    # The existential "there" makes "be" the main verb behind a modal or "have" as well ("there
    # will be a wave", "there has been speculation", "there will not be peace"); elsewhere "be"
    # and "been" serve another verb or link their subject to its complement, as auxiliaries.
    # (First of all rules: a tag's rules with stems are tried where its first one stands, and the
    # rules of the questions below would read "will the title be" as a question's main verb.)
    ("V-Inf", ["be"], [(-2, ["Pron-Std"]), (-1, ["Aux-Fin"])], 1),
    ("V-Inf", ["be"], [(-3, ["Pron-Std"]), (-2, ["Aux-Fin"]), (-1, ["Part-Neg", "Adv-"])], 1),
    ("V-Inf", ["be"], [], -1),
    ("V-PaPart", ["be"], [(-2, ["Pron-Std"]), (-1, ["Aux-Fin-have"])], 1),
    ("V-PaPart", ["be"], [(-3, ["Pron-Std"]), (-2, ["Aux-Fin-have", "Aux-Fin"]),
                          (-1, ["Part-Neg", "Adv-", "Aux-Inf-have"])], 1),
    ("V-PaPart", ["be"], [], -1),
    # --- questions: the subject after an opening auxiliary ---
    # An auxiliary that opens a question is followed by its subject and then the verb it
    # serves ("did John call", "does the hotel offer parking", "should the Palestinians pay"):
    # the base form after a name or a determined noun or name that follow an auxiliary is that
    # verb.
    ("V-Inf", None, [(-2, ["Aux-Fin"]), (-1, ["Prop-"])], 1),
    ("V-Inf", None, [(-3, ["Aux-Fin"]), (-2, ["Det-"]), (-1, ["Nn-", "Prop-"])], 1),
    # --- end of the questions block ---
    # "like" after a subject, an auxiliary or "to" is the verb ("I like it", "would like"), also
    # before a gerund ("I like swimming"): the first rule of a reading that holds decides, so
    # this one comes before the gerund's below.
    ("Prep-Std", ["like"], [(-1, ["Pron-Pers", "Aux-Fin", "Part-Inf", "Part-Neg"])], -1),
    ("Conj-Sub", ["like"], [(-1, ["Pron-Pers", "Aux-Fin", "Part-Inf", "Part-Neg"])], -1),
    # A word of letters and digits ("command1", "mp3") is a name or an identifier, never a
    # gerund, whatever its guessed readings: a preposition before it heads it ("of command1").
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, PROPERTY, "alphanum")], -1),
    # ... and so is a capitalised word in -ing inside a sentence after "of": a name ("the
    # Department of Housing"), no gerund. (Only "of", which joins the parts of such names: the
    # rule is tried on every preposition's reading, and the others gain nothing for its cost.)
    ("Conj-Sub", ["of"], [(1, PROPERTY, "init-cap"), (1, ["V-PrPart"])], -1),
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
    # After a verb and before a quotation, "that" opens the reported clause the quotation is
    # ("alleged that \"Many of ...\"", "it has been said that \"True love ...\""): the marker.
    ("Conj-Sub", ["that"], [(-1, ["V-"]), (1, STEM, ['"', "“"])], 1),
    # "so that" opens a clause of purpose, never a relative one ("so that we can post it").
    ("Pron-Rel", ["that"], [(-1, STEM, ["so"])], -1),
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
    # ... also with an adverb between ("there still are many"), and right after a form of "be"
    # that opens a question ("Is there parking?").
    ("Pron-Std", ["there"], [(1, ["Adv-"]), (2, ["Aux-Fin-be"])], 1),
    ("Pron-Std", ["there"], [(-1, PROPERTY, "init-token"), (-1, ["Aux-Fin-be"])], 1),
    ("Pron-Std", ["there"], [], -1),
    # After the existential "there", "be" is the clause's main verb ("there are two"), and so
    # it is in a question that puts "there" behind it ("is there a way").
    ("Aux-Fin-be", ["be"], [(-1, ["Pron-Std"])], -1),
    ("Aux-Fin-be", ["be"], [(1, ["Pron-Std"]), (2, ["Det-", "Num-"])], -1),
    # (An adverb may come between: "there still are many".)
    ("Aux-Fin-be", ["be"], [(-2, ["Pron-Std"]), (-1, ["Adv-"])], -1),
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
    # toys"); behind a function word, an adjective, a verb form a noun never takes, or a mark it
    # opens a quote ("called it 'great'", "a mathematical 'proof'"); before a mark, a
    # conjunction or an auxiliary it closes one ("'experts',", "'experts' were").
    ("Part-Poss", ["'"], [(-1, ["Det-", "Pron-", "Prep-", "Conj-", "Punct-", "Aux-", "Adv-",
                                "Adj-", "Interj", "V-Past", "V-PaPart", "V-Inf", "V-PrPart"])],
     -1),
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
        ([(1, ["Part-Neg", "Adv-"]), (2, ["Adv-"]), (3, ["V-PaPart", "Aux-PaPart"])], 1),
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
    # A finite "do" right after a question word, or opening the sentence as "does" or "did",
    # asks a question whose subject comes next, however long ("what did you guys vote for",
    # "how did the CPA get there", "Does Crack Barrel ban tattoos"): the auxiliary. ("who" is
    # left out: "a host who does breakfasts" relates a clause. "Do" opening a sentence may be an
    # imperative: "Do the job".)
    ("Aux-Fin", ["do"], [(-1, STEM, ["how", "what", "when", "where", "why"])], 1),
    ("Aux-Fin", ["do"], [SENTENCE_START, (0, ["V-Pres-Sg", "V-Past"])], 1),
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
    # "both" before "X and Y" (or "X & Y") pairs them: a coordinating conjunction.
    ("Conj-Coord", ["both"], [(2, STEM, ["&", "and"])], 1),
    ("Conj-Coord", ["both"], [(3, STEM, ["&", "and"])], 1),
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
] + [
    # ... and so a word after "very", "too" or "extremely" that may be an adjective or a verb's
    # base, present or gerund is the adjective ("very clean", "very prompt", "very gratifying").
    # ("so" stays out: as a conjunction it opens a clause that may begin with a verb, "so go".)
    (tag, None, [(-1, STEM, ["extremely", "too", "very"])], -1)
    for tag in ("V-Inf", "V-Pres", "V-PrPart")
] + [
    # -- graded adjectives --
    # ... and grades no noun: a word after one that may be an adjective and closes the phrase
    # is that adjective ("they were very kind and nice", "so cool!"), not the noun it may also
    # be. (Before a noun, "very" may be the adjective of "the very kind of help".)
    ("Nn-Sg", None, [(0, ["Adj-"]), (1, ["Punct-", "Conj-Coord"]), (-1, STEM, DEGREE_ADVERBS)], -1),
    ("Nn-Pl", None, [(0, ["Adj-"]), (1, ["Punct-", "Conj-Coord"]), (-1, STEM, DEGREE_ADVERBS)], -1),
    # -- end of graded adjectives --
    # "real" and "super" before an adjective or an adverb grade it, as "very" does in writing
    # ("super friendly staff", "it's super healthy!", "checked in real late"): adverbs of
    # degree. (Before a noun, "real" describes it: "real estate", "a real problem".)
    ("Adv-Std", ["real", "super"], [(1, ["Adj-Std", "Adv-Std"])], 2),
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
    # -- fixed phrases of a preposition or an adverb --
    # Some phrases work as one preposition, their first word too: "along with" ("along with an
    # information form"), "as such" before a mark ("As such, we will distribute it"), "how
    # about" asking for an opinion on its object ("How about skis?"), and "up to" before a
    # number ("up to 40 rockets"). Others work as an adverb: "next to" puts something beside
    # another ("staying next to the airport"), "first of all" and "most of all" order what
    # follows.
    ("Prep-Std", ["along"], [(1, STEM, ["with"])], 2),
    ("Prep-Std", ["as"], [(1, STEM, ["such"]), (2, ["Punct-"])], 2),
    ("Prep-Std", ["about"], [(-1, STEM, ["how"])], 2),
    ("Prep-Std", ["up"], [(1, STEM, ["to"]), (2, ["Num"])], 2),
    ("Adv-Std", ["next"], [(1, STEM, ["to"])], 2),
    ("Adv-Std", ["first"], [(1, STEM, ["of"]), (2, STEM, ["all"]), (3, ["Punct-"])], 2),
    ("Adv-Sup", ["most"], [(1, STEM, ["of"]), (2, STEM, ["all"]), (3, ["Punct-"])], 2),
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
    # But "What" opening a sentence before "a" exclaims over the noun phrase it determines
    # ("What a joy!", "What a hidden gem"). (The article's reading is asked for as well: the
    # stem is compared by its beginning, and "What about" is a question.)
    ("Det-Std", ["what"], [SENTENCE_START, (1, ["Det-"]), (1, STEM, ["a", "an"])], 2),
    # After a comma "which" relates a clause as its pronoun (", which leaves 7", ", which only
    # means").
    ("Det-Std", ["which"], [(-1, ["Punct-Comma"])], -1),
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
    # ... and so is one after an adverb or a conjunction of the clause ("as I possibly can.",
    # "and might as well"), or opening a question ("Can children go?").
    ("Nn-Sg", ["can", "may", "might", "must", "will"], [(-1, ["Adv-", "Conj-"])], -1),
    ("Nn-Sg", ["can", "may", "might", "must", "will"], [SENTENCE_START], -1),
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
    # "no" before a pronoun, a comma or "not" answers, as an interjection ("no, it is not", "and
    # no I do not", "no not really"); "no one" is the determiner of "one".
    ("Interj", ["no"], [(1, STEM, ["one"])], -1),
    ("Interj", ["no"], [(1, ["Pron-Pers", "Punct-Comma", "Part-Neg"])], 2),
    # "Well" opening a sentence before its subject, a determiner or a comma is the interjection
    # ("Well you say", "Well, we tried").
    ("Interj", ["well"], [SENTENCE_START, (1, ["Pron-", "Det-", "Punct-Comma"])], 2),
    # Before a comparative "no" grades it still ("no longer needs", "no more having to"), unless a
    # noun follows that "more", "less" or "fewer" counts ("no more conflict"); before a word that
    # may be a noun it is the determiner of that noun ("no surprise", "no matter", "has no
    # male"), whatever else the word may be.
    ("Adv-Std", ["no"], [(1, STEM, ["fewer", "less", "more"]), (2, ["Nn-"])], -1),
    ("Adv-Std", ["no"], [(1, ["Adj-Comp", "Adv-Comp"])], 1),
    ("Adv-Std", ["no"], [(1, ["Nn-"])], -1),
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
    # A word that labels what follows its colon names it ("File: report.pdf", as "Subject:" and
    # "Date:" do): a noun before a colon and a noun, not an imperative.
    ("V-Inf", None, [(0, ["Nn-"]), (1, STEM, [":"]), (2, ["Nn-"])], -1),
] + [
    # -- open classes: participles that modify a noun --
    # A word that is both an adjective and a past participle, between a determiner and the
    # noun it modifies, is the participle: UD tags a participle VERB where it keeps the
    # verb's meaning ("the attached file", "the required fields"). The participles of the
    # verbs of feeling name the state the feeling leaves, not an event: adjectives ("an
    # interested buyer", "the tired men"), so they are settled first.
    ("Adj-Std", FEELING_PARTICIPLES, [(0, ["V-PaPart"]), (-1, ["Det-"]), (1, ["Nn-"])], 1),
    ("Adj-Std", None, [(0, ["V-PaPart"]), (-1, ["Det-"]), (1, ["Nn-"])], -1),
    # So are the present participles of "come" and "lead" that place what they modify in time
    # or in a race ("the coming months", "the leading edge"): the verb's sense is kept.
    ("Adj-Std", SEQUENCE_PARTICIPLES, [(0, ["V-PrPart"]), (-1, ["Det-"]), (1, ["Nn-"])], -1),
    ("Nn-Sg", SEQUENCE_PARTICIPLES, [(0, ["V-PrPart"]), (-1, ["Det-"]), (1, ["Nn-"])], -1),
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
    # After the words that take only an infinitive ("want to", "need to", "able to", "in order
    # to", "how to") it marks one even before a word the lexicon knows only as a noun, an
    # adjective or a name ("want to party", "in order to norm it", "how to Pledge"): spoken
    # English makes verbs of such words, and slips of spelling hide others ("need to hav").
    (tag, ["to"], [(-1, STEM, INFINITIVE_ONLY_HEADS), (1, ["Nn-Sg", "Adj-Std", "Prop-Sg"])], -1)
    for tag in ("Prep-to", "Conj-Sub")
] + [
    # -- prepositions before a wh-clause --
    # A preposition whose object is a clause opened by "how", "why" or "whether" marks that
    # clause ("remarking on how agreeable they are", "a question about whether it works"): a
    # subordinating conjunction, as before a gerund. ("what" heads a noun phrase of its own, as
    # the object of the preposition: "unsure of what to wear", "an example of what happens".
    # Before "who" and "which" the clause is mostly relative: "to whom", "in which".)
    ("Conj-Sub", sorted(CLAUSE_PREPOSITIONS), [(1, STEM, ["how", "whether", "why"])], 1),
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
    # "fun" describes as an adjective before a noun and as the complement of "be" ("a fun contest",
    # "the fun part", "it is always fun", "welcoming and fun"); elsewhere it is the noun ("have
    # fun", "some fun with it"), and in a capitalised run it is part of a name ("Just for Fun
    # Fabrics").
    ("Adj-Std", ["fun"], [(0, PROPERTY, "init-cap"), (1, PROPERTY, "init-cap")], -1),
    ("Adj-Std", ["fun"], [(1, ["Nn-"])], 1),
    ("Adj-Std", ["fun"], [(-1, BE_FORMS_TAGS)], 1),
    ("Adj-Std", ["fun"], [(-1, ["Adv-"]), (-2, BE_FORMS_TAGS)], 1),
    # (Not after "so": a stem condition before the last compares beginnings, and "some fun" would
    # hold.)
    ("Adj-Std", ["fun"], [(-1, STEM, ["extremely", "really", "too", "very"])], 1),
    ("Adj-Std", ["fun"], [(-1, ["Conj-Coord"]), (-2, ["Adj-", "V-PrPart"])], 1),
    ("Adj-Std", ["fun"], [], -1),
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
    # "States" after another capitalised word is part of the name ("the United States", "Member
    # States"), a name, not the plural noun.
    ("Nn-Pl", ["state"], [(0, PROPERTY, "init-cap"), (-1, PROPERTY, "init-cap"), (0, ["Prop-Std"])],
     -1),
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
    # A hyphen is a symbol where it stands for a word (the package's tokenizer map gives the
    # dashes a symbol's reading beside their mark's): between numbers it reads "to" ("pages
    # 5-10"), and between quotation marks it is the sign itself, named ("a dash '-'").
    # Elsewhere a dash joins or sets off words as punctuation.
    ("Nn-Sym", ["-"], [(-1, ["Num"]), (1, ["Num"])], 3),
    ("Nn-Sym", ["-"], [(-1, STEM, ["'", "‘", "“", '"']), (1, STEM, ["'", "’", "”", '"'])], 3),
    ("Nn-Sym", None, [(0, ["Punct-Line"])], -1),
    # A plus sign opening a line is its item's bullet ("+ Bump the version"), as an asterisk
    # is: punctuation; elsewhere it is the sign ("2 + 3").
    ("Punct", ["+"], [SENTENCE_START], 2),
    ("Punct", ["+"], [], -1),
    # A capital that only opens the sentence, on the first part of a compound whose second part
    # is a verb ("Cherry-pick the fix", "Spell-check it"), makes no name: the part is the
    # noun it spells, the verb's object.
    ("Nn-Sg", None, [SENTENCE_START, (0, PROPERTY, "init-cap"), (1, STEM, ["-"]), (2, ["V-Inf"])],
     2),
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
    # A word before a manual section in brackets names a program or a page ("see ksh(1)", "the
    # chsh(1) command"): a name, though written in lower case; the program has no plural
    # ("2 Euros (1 each)" counts). (The sections are 1 to 9.)
    ("Prop-Sg", None, [(0, ["Nn-Sg"]), (1, STEM, ["("]), (3, STEM, [")"]),
                       (2, STEM, list("123456789"))], 2),
    # Capitalised inside a sentence, "August" is the month, not the adjective ("dated August 1",
    # "on August 17th", "in August").
    ("Adj-Std", ["august"], [(0, PROPERTY, "init-cap"), (0, STEM, ["August"])], -1),
    # An ordinal written in digits beside a month names the day ("Aug 29th", "3rd Dec"): a
    # noun, as UD reads a date's day; elsewhere it counts ("the 3rd time", "came 2nd") as an
    # adjective. (The tokenizer gives it both readings; its stem begins with a digit.)
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"]), (-1, STEM, MONTHS)], 2),
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"]), (1, STEM, MONTHS)], 2),
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"]), (1, STEM, ["of"]),
                     (2, STEM, MONTHS)], 2),
    ("Nn-Sg", None, [(0, STEM, DIGITS), (0, ["Adj-Std"])], -1),
    # A part of a document before the number that labels it is the common noun it spells, though
    # capitalised ("changes in Section 7", "revised Article 4.6").
    ("Prop-Sg", DOCUMENT_PARTS, [(1, ["Num"])], -1),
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
    # The option's name after its letter ("-a allexport Export ...", "-e errexit If not ...")
    # is code, as the option is (the tokenizer reads "-a" as code; the guesser gives a word it
    # does not know a code reading for this rule alone): a lower-case word between an option
    # and the capitalised word that opens its description.
    ("Markup", None, [(-1, ["Markup"]), (-1, STEM, ["-", "+"]), (1, PROPERTY, "init-cap")], 2),
    # The address of a changelog's trailer, between angle brackets before the weekday of its
    # date (" -- Ann Smith <ann@example.org>  Sat, 04 Jun 2022"), is machine text, as UD reads
    # an address; elsewhere an address stays where a name stands.
    ("Markup", None, [(-1, STEM, ["<"]), (1, STEM, [">"]), (2, STEM, WEEKDAY_ABBREVIATIONS)], 2),
    # Elsewhere a word is no code.
    ("Markup", None, [], -1),
    # The capitalised verb right after an option or its name opens the option's description,
    # in the imperative ("-c Read commands ...", "-a allexport Export all variables").
    ("V-Inf", None, [(0, PROPERTY, "init-cap"), (-1, ["Markup"])], 1),
] + [
    # -- particles of motion --
    # "home" after a verb of motion or arrival is where one goes, an adverb ("we drove home",
    # "when I get home"); as the label of a telephone number it names the place ("Home:
    # 404-449-1026").
    # (The verb's stem is compared by its beginning: the verb's reading is asked for too, so
    # that "good home" is no "go home".)
    ("Nn-Sg", ["home"], [(0, ["Adv-Std"]), (-1, ["V-"]), (-1, STEM, HOME_VERBS)], -1),
    ("Adv-Std", ["home"], [(1, STEM, [":"])], -1),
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
