#!/usr/bin/env python3
"""Scores the engine's tokens, sentences and parts of speech against a CoNLL-U treebank.

    evaluate-treebank.py --library build/libvexlan.so --data build/trimel-en \
        --treebank ../shared/data/ewt/en_ewt-ud-dev.conllu [--language english] [--json]

Each document of the treebank (from "# newdoc" to the next) becomes one raw text, rebuilt the
way the treebank's own tools do it: the sentences of a paragraph joined by a space, paragraphs
separated by a blank line, tokens glued where SpaceAfter=No. The text goes through the public C
interface (engine, analyzer, document, result JSON), and the result is scored like the CoNLL 2018
shared task: system and gold are aligned on the characters of the text with white space left
out, a token or sentence counts when both ends match, and a word's part of speech counts when
its word is aligned and its tag maps to the gold UPOS.

The engine splits clitics off a word ("did" + "n't", "Today" + "'s") as separate tokens where
the treebank writes one multi-word token with two words. For the token score, adjacent engine
tokens without space between them whose second part is such a clitic are joined into one
token, as the treebank does, and so are glued tokens that together spell a form of the
package's table of forms to split ("do" + "nt" of "dont"); each part stays a word of its own
for the UPOS score.

Given a folder, each of its *.conllu files is a genre scored on its own, and the figures come
as a table of one row per genre (words, sentences, UPOS aligned accuracy and the share of tag
errors, tokens and sentences F1); the details that options ask for follow per genre. A line
that is not CoNLL-U stops the run, before any analysis, with its file and line.

The part-of-speech tags of the package map onto UPOS through TAG_TO_UPOS below: the text before
the first '-' of a tag names its class, and a whole tag may have an entry of its own.
"""

import argparse
import ctypes
import json
import os
import re
import sys
import time
import unicodedata

# Engine part of speech (whole tag first, then its class) -> UPOS.
TAG_TO_UPOS = {
    # classes
    "Nn": "NOUN",
    "Prop": "PROPN",
    "V": "VERB",
    "Aux": "AUX",
    "Adj": "ADJ",
    "Adv": "ADV",
    "Det": "DET",
    "Pron": "PRON",
    "Prep": "ADP",
    "Conj": "CCONJ",
    "Num": "NUM",
    "Punct": "PUNCT",
    "Part": "PART",
    "Interj": "INTJ",
    "Emoji": "SYM",
    # Machine text inside prose: markup, and identifiers of code ("option_name", a commit's hash).
    "Markup": "X",
    # Web and mail addresses: the web treebank reads them as names (PROPN, with XPOS ADD); the gold
    # set of other genres tags them X, so there they count as errors.
    "Url": "PROPN",
    # tags whose class maps otherwise
    "Conj-Sub": "SCONJ",
    "Part-Verb": "ADP",     # verb particles ("give up")
    "Nn-Sym": "SYM",
    "Det-Poss": "PRON",     # possessive determiners are pronouns in UD
    "Det-Rel": "PRON",
    "Adv-Neg": "ADV",
}

CLITICS = {"n't", "'s", "'m", "'re", "'ve", "'ll", "'d", "’s", "n’t", "’m", "’re", "’ve", "’ll", "’d",
           "s", "nt"}


# The forms the package splits into words ("dont", "gonna"): the treebank writes each as one
# token of several words, so the engine's glued parts of such a form are one token again.
SPLIT_FORMS = set()


def read_split_forms(data_folder):
    config_path = None
    for name in os.listdir(data_folder):
        if name.endswith(".language"):
            config_path = os.path.join(data_folder, name)
    if config_path is None:
        return
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    if not isinstance(config, dict) or "splits" not in config:
        return
    with open(os.path.join(data_folder, config["splits"]), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#") or "\t" not in line:
                continue
            SPLIT_FORMS.add(line.split("\t", 1)[0])


def upos_of(tag):
    if tag in TAG_TO_UPOS:
        return TAG_TO_UPOS[tag]
    return TAG_TO_UPOS.get(tag.split("-", 1)[0], "X")


# --- the treebank --------------------------------------------------------------------------

class Document:
    def __init__(self, name):
        self.name = name
        self.paragraphs = []  # list of paragraphs, each a list of sentences
        # per sentence that has a "# text" comment: (line number, that text, the sentence)
        self.texts = []


UPOS_TAGS = {"ADJ", "ADP", "ADV", "AUX", "CCONJ", "DET", "INTJ", "NOUN", "NUM", "PART", "PRON",
             "PROPN", "PUNCT", "SCONJ", "SYM", "VERB", "X"}


def read_treebank(path):
    """Documents of sentences; a sentence is a list of surface tokens, each
    (text, space_after, [(form, upos), ...]). A line that is not CoNLL-U as the scoring reads
    it (ten columns, words numbered from 1 in order, a multi-word token's range followed by
    its words, a UPOS of the universal set) stops the run with the file and the line."""
    documents = []
    document = None
    paragraph_open = False
    sentence = []
    words_left = 0
    mwt = None
    next_word = 1
    text = None
    number = 0

    def fail(message):
        raise SystemExit(f"{path}:{number}: {message}")

    def close_sentence():
        nonlocal sentence, next_word, text
        if words_left > 0:
            fail(f"the multi-word token {mwt[0]!r} lacks {words_left} of its words")
        if sentence:
            if document is None or not document.paragraphs:
                fail("a sentence before any document or paragraph")
            document.paragraphs[-1].append(sentence)
            if text is not None:
                document.texts.append((text[0], text[1], sentence))
        elif text is not None:
            fail("a sentence text without words")
        sentence = []
        next_word = 1
        text = None

    try:
        f = open(path, encoding="utf-8")
    except OSError as error:
        raise SystemExit(f"{path}: {error.strerror}")
    with f:
        try:
            lines = [line.rstrip("\n") for line in f]
        except UnicodeDecodeError as error:
            raise SystemExit(f"{path}: not UTF-8 ({error.reason} at byte {error.start})")
        for line in lines:
            number += 1
            if line.startswith("# newdoc"):
                close_sentence()
                document = Document(line.split("=", 1)[-1].strip())
                documents.append(document)
                document.paragraphs.append([])
                paragraph_open = True
                continue
            if line.startswith("# newpar"):
                close_sentence()
                if document is None:
                    document = Document("doc")
                    documents.append(document)
                if not (paragraph_open and not document.paragraphs[-1]):
                    document.paragraphs.append([])
                paragraph_open = True
                continue
            if line.startswith("# text ="):
                text = (number, line.split("=", 1)[1].strip())
                continue
            if line.startswith("#"):
                continue
            if not line.strip():
                close_sentence()
                paragraph_open = False
                continue
            cols = line.split("\t")
            if len(cols) != 10:
                fail(f"{len(cols)} columns where a word line has 10")
            ident = cols[0]
            if re.fullmatch(r"[0-9]+\.[0-9]+", ident):
                continue  # empty nodes
            if not cols[1]:
                fail("a word without a form")
            space_after = "SpaceAfter=No" not in cols[9].split("|")
            range_match = re.fullmatch(r"([0-9]+)-([0-9]+)", ident)
            if range_match:
                first, last = int(range_match.group(1)), int(range_match.group(2))
                if words_left > 0:
                    fail(f"the range {ident} inside the multi-word token {mwt[0]!r}")
                if first != next_word or last <= first:
                    fail(f"the range {ident} where word {next_word} and at least one more "
                         "come next")
                mwt = [cols[1], space_after, []]
                words_left = last - first + 1
                sentence.append(mwt)
                continue
            if ident != str(next_word):
                fail(f"word {ident!r} where word {next_word} comes next")
            next_word += 1
            if cols[3] not in UPOS_TAGS:
                fail(f"{cols[3]!r} is not a universal part of speech")
            if words_left > 0:
                mwt[2].append((cols[1], cols[3]))
                words_left -= 1
                continue
            sentence.append([cols[1], space_after, [(cols[1], cols[3])]])
    number += 1
    close_sentence()
    return documents


def sentence_text(sentence):
    """The text of a sentence as its tokens and their SpaceAfter spell it."""
    parts = []
    for t, (text, space_after, _) in enumerate(sentence):
        parts.append(text)
        if space_after and t + 1 < len(sentence):
            parts.append(" ")
    return "".join(parts)


def text_mismatches(documents):
    """The sentences whose "# text" the tokens do not spell: (line, given text, spelled text)."""
    return [(line, given, sentence_text(sentence))
            for document in documents
            for line, given, sentence in document.texts
            if given != sentence_text(sentence)]


def document_text(document):
    """The raw text of a document and, per sentence, its tokens' character spans."""
    parts = []
    position = 0
    sentences = []
    for p, paragraph in enumerate(document.paragraphs):
        if p > 0:
            parts.append("\n\n")
            position += 2
        for s, sentence in enumerate(paragraph):
            if s > 0:
                parts.append(" ")
                position += 1
            spans = []
            for t, (text, space_after, words) in enumerate(sentence):
                spans.append((position, position + len(text), words))
                parts.append(text)
                position += len(text)
                if space_after and t + 1 < len(sentence):
                    parts.append(" ")
                    position += 1
            sentences.append(spans)
    return "".join(parts), sentences


# --- the engine through its C interface ------------------------------------------------------

class TirException(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("message", ctypes.c_char * 1024)]


class Engine:
    def __init__(self, library, data_folder, language, analyzer_options):
        self.lib = ctypes.CDLL(library)
        lib = self.lib
        lib.tir_api_get_engine.restype = ctypes.c_void_p
        lib.tir_api_get_engine.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(TirException)]
        lib.tir_api_get_analyzer.restype = ctypes.c_void_p
        lib.tir_api_get_analyzer.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(TirException)]
        lib.tir_api_analyze_document.restype = ctypes.c_void_p
        lib.tir_api_analyze_document.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                                 ctypes.c_char_p, ctypes.c_size_t,
                                                 ctypes.POINTER(TirException)]
        lib.tir_api_get_result_json_buffer.restype = ctypes.c_void_p
        lib.tir_api_get_result_json_buffer.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t),
                                                       ctypes.POINTER(TirException)]
        lib.tir_api_dec_ref.restype = ctypes.c_int32
        lib.tir_api_dec_ref.argtypes = [ctypes.c_void_p, ctypes.POINTER(TirException)]
        data_folder = os.path.realpath(data_folder)
        options = json.dumps({"root_path": os.path.dirname(data_folder), "trimel": data_folder})
        self.engine = self._call(lib.tir_api_get_engine, options.encode(), len(options.encode()))
        analyzer = dict(analyzer_options)
        analyzer["language"] = language
        text = json.dumps(analyzer).encode()
        self.analyzer = self._call(lib.tir_api_get_analyzer, self.engine, text, len(text))

    def _call(self, function, *arguments):
        error = TirException()
        result = function(*arguments, ctypes.byref(error))
        if error.type != 0:
            raise RuntimeError(error.message.decode("utf-8", "replace"))
        return result

    def analyse(self, text):
        data = text.encode("utf-8")
        document = self._call(self.lib.tir_api_analyze_document, self.analyzer, data, len(data), None, 0)
        try:
            length = ctypes.c_size_t(0)
            buffer = self._call(self.lib.tir_api_get_result_json_buffer, document, ctypes.byref(length))
            return json.loads(ctypes.string_at(buffer, length.value).decode("utf-8"))
        finally:
            self._call(self.lib.tir_api_dec_ref, document)

    def close(self):
        self._call(self.lib.tir_api_dec_ref, self.analyzer)
        self._call(self.lib.tir_api_dec_ref, self.engine)


def system_sentences(result, text):
    """Per sentence, its tokens as (start, end, text, upos, unknown) in characters of `text`."""
    data = text.encode("utf-8")
    # byte offset -> character offset
    char_at = {}
    b = 0
    for i, ch in enumerate(text):
        char_at[b] = i
        b += len(ch.encode("utf-8"))
    char_at[b] = len(text)
    sentences = []
    for sentence in result.get("sentences", []):
        tokens = []
        for item in sentence[3]:
            if item[0] != 3:
                continue
            start, end = char_at[item[1]], char_at[item[2]]
            readings = item[5] if len(item) > 5 else []
            tag = readings[0][1] if readings else "X"
            unknown = "nf" in item[4]
            tokens.append((start, end, text[start:end], upos_of(tag), unknown, tag))
        if tokens:
            sentences.append(tokens)
    del data
    return sentences


# --- scoring -------------------------------------------------------------------------------

def non_space_index(text):
    """Map a character offset to the count of non-space characters before it."""
    index = [0] * (len(text) + 1)
    n = 0
    for i, ch in enumerate(text):
        index[i] = n
        if not ch.isspace():
            n += 1
    index[len(text)] = n
    return index


def f1(correct, gold, system):
    p = correct / system if system else 0.0
    r = correct / gold if gold else 0.0
    return 100.0 * (2 * p * r / (p + r) if p + r else 0.0), 100.0 * p, 100.0 * r


def join_clitics(tokens, text):
    """Engine tokens grouped into surface tokens: a clitic glued to the token before it joins it."""
    groups = []
    i = 0
    while i < len(tokens):
        glued = 1
        for count in range(2, 5):
            run = tokens[i:i + count]
            if len(run) < count or any(run[k][1] != run[k + 1][0] for k in range(count - 1)):
                break
            if "".join(t[2] for t in run).lower() in SPLIT_FORMS:
                glued = count
                break
        if glued > 1:
            groups.append(list(tokens[i:i + glued]))
            i += glued
            continue
        token = tokens[i]
        start, form = token[0], token[2]
        if groups and groups[-1][-1][1] == start and form.lower() in CLITICS and start > 0:
            groups[-1].append(token)
        else:
            groups.append([token])
        i += 1
    return groups


def boundary_errors(text, gold_spans, system_spans, ns, limit, shown):
    """Prints the sentence ends that only gold or only the system has, with the text around
    them; `shown` counts what was printed so far, per kind, against `limit`."""
    position = {}
    for i in range(len(text) - 1, -1, -1):
        if not text[i].isspace():
            position[ns[i] + 1] = i + 1
    gold_ends = {end for _, end in gold_spans}
    system_ends = {end for _, end in system_spans}
    for kind, ends in (("missed", gold_ends - system_ends), ("spurious", system_ends - gold_ends)):
        for end in sorted(ends):
            if shown[kind] >= limit or end not in position:
                continue
            at = position[end]
            before = text[max(0, at - 50):at].replace("\n", "\u21b5")
            after = text[at:at + 30].replace("\n", "\u21b5")
            print(f"{kind:8} {before:>50}|{after}")
            shown[kind] += 1


def word_shape(form):
    letters = [c for c in form if c.isalpha()]
    if not letters:
        return "other"
    if len(letters) > 1 and all(c.isupper() for c in letters):
        return "caps"
    return "title" if letters[0].isupper() else "lower"


def name_case(tokens, position, gold_upos, upos):
    """The case of a word that gold and engine read one as a name, the other as a common noun:
    (gold, engine, known or unknown, first in its sentence or inside, its shape, whether a word
    beside it is capitalised too)."""
    form, unknown = tokens[position][2], tokens[position][4]
    where = "first" if position == 0 else "inside"
    beside = [tokens[i][2] for i in (position - 1, position + 1) if 0 <= i < len(tokens)]
    run = "run" if any(word_shape(w) in ("title", "caps") for w in beside) else "alone"
    # (a name reading the engine chose shows in its tag: Prop-Sg from the lexicon or a guess,
    # Prop-Std from the defaults)
    return (gold_upos, upos, "unknown" if unknown else "known", where, word_shape(form), run,
            tokens[position][5])


def score(documents, engine, verbose=False, sentence_errors=0):
    totals = dict(gold_tokens=0, system_tokens=0, tokens=0, gold_sentences=0, system_sentences=0,
                  sentences=0, gold_words=0, system_words=0, aligned_words=0, upos=0, unknown=0,
                  seconds=0.0, characters=0)
    confusion = {}
    word_errors = {}
    # (gold, engine, case of the word) -> count, for the words that are names or common nouns
    name_cases = {}
    # gold surface token (lowered, with its words) -> how many of its words no engine word matches
    unaligned = {}
    # per gold UPOS: [words, right]; the same for the words the lexicon does not know
    per_tag = {}
    unknown_tags = {}
    # (engine tag, gold UPOS) -> count over the aligned words
    engine_tags = {}
    shown = {"missed": 0, "spurious": 0}
    for document in documents:
        text, gold = document_text(document)
        started = time.process_time()
        result = engine.analyse(text)
        totals["seconds"] += time.process_time() - started
        totals["characters"] += len(text)
        system = system_sentences(result, text)
        ns = non_space_index(text)

        gold_token_spans = set()
        gold_word_upos = {}
        gold_word_token = {}  # word span -> the key of its surface token in `unaligned`
        gold_sentence_spans = set()
        for sentence in gold:
            gold_sentence_spans.add((ns[sentence[0][0]], ns[sentence[-1][1]]))
            for start, end, words in sentence:
                gold_token_spans.add((ns[start], ns[end]))
                totals["gold_words"] += len(words)
                token_key = text[start:end].lower()
                if len(words) > 1:
                    token_key += " = " + " + ".join(w.lower() for w, _ in words)
                if len(words) == 1:
                    gold_word_upos[(ns[start], ns[end])] = words[0][1]
                    gold_word_token[(ns[start], ns[end])] = token_key
                else:
                    # words of a multi-word token: aligned on their own text where it is a
                    # contiguous split of the token ("did" + "n't")
                    offset = start
                    joined = "".join(w for w, _ in words)
                    token_text = text[start:end]
                    if joined == token_text:
                        for form, upos in words:
                            gold_word_upos[(ns[offset], ns[offset + len(form)])] = upos
                            gold_word_token[(ns[offset], ns[offset + len(form)])] = token_key
                            offset += len(form)
                    else:
                        unaligned[token_key] = unaligned.get(token_key, 0) + len(words)
        system_token_spans = set()
        system_sentence_spans = set()
        aligned_spans = set()
        for tokens in system:
            system_sentence_spans.add((ns[tokens[0][0]], ns[tokens[-1][1]]))
            for group in join_clitics(tokens, text):
                system_token_spans.add((ns[group[0][0]], ns[group[-1][1]]))
            for position, (start, end, form, upos, unknown, tag) in enumerate(tokens):
                totals["system_words"] += 1
                totals["unknown"] += 1 if unknown else 0
                span = (ns[start], ns[end])
                if span in gold_word_upos:
                    totals["aligned_words"] += 1
                    aligned_spans.add(span)
                    gold_upos = gold_word_upos[span]
                    engine_tags[(tag, gold_upos)] = engine_tags.get((tag, gold_upos), 0) + 1
                    for table, counts in ((per_tag, True), (unknown_tags, unknown)):
                        if counts:
                            cell = table.setdefault(gold_upos, [0, 0])
                            cell[0] += 1
                            cell[1] += 1 if gold_upos == upos else 0
                    if gold_upos == upos:
                        totals["upos"] += 1
                    else:
                        confusion[(gold_upos, upos)] = confusion.get((gold_upos, upos), 0) + 1
                        if unknown:
                            key = ("unknown", gold_upos, upos)
                            confusion[key] = confusion.get(key, 0) + 1
                        key = (form, gold_upos, upos)
                        word_errors[key] = word_errors.get(key, 0) + 1
                    if {gold_upos, upos} <= {"PROPN", "NOUN"}:
                        key = name_case(tokens, position, gold_upos, upos)
                        name_cases[key] = name_cases.get(key, 0) + 1
        for span, key in gold_word_token.items():
            if span not in aligned_spans:
                unaligned[key] = unaligned.get(key, 0) + 1
        totals["gold_tokens"] += len(gold_token_spans)
        totals["system_tokens"] += len(system_token_spans)
        totals["tokens"] += len(gold_token_spans & system_token_spans)
        totals["gold_sentences"] += len(gold_sentence_spans)
        totals["system_sentences"] += len(system_sentence_spans)
        totals["sentences"] += len(gold_sentence_spans & system_sentence_spans)
        if sentence_errors:
            boundary_errors(text, gold_sentence_spans, system_sentence_spans, ns, sentence_errors,
                            shown)
        if verbose:
            for span in sorted(gold_sentence_spans - system_sentence_spans)[:3]:
                print(f"  missed sentence in {document.name}: {span}", file=sys.stderr)
    totals["per_tag"] = per_tag
    totals["unaligned"] = unaligned
    totals["unknown_tags"] = unknown_tags
    totals["name_cases"] = name_cases
    totals["engine_tags"] = engine_tags
    return totals, confusion, word_errors


def print_tag_table(title, table):
    print(title)
    for tag, (n, right) in sorted(table.items(), key=lambda item: -item[1][0]):
        print(f"  {tag:6} {n:6} {100.0 * right / n:6.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--library", required=True, help="path of libvexlan.so")
    parser.add_argument("--data", required=True, help="the language package's data folder")
    parser.add_argument("--treebank", help="a CoNLL-U file, or a folder of them, each a genre "
                        "reported apart (tests/data/genres holds such a set)")
    parser.add_argument("--text", help="instead of a treebank: a plain text file, of which only "
                        "the share of tokens unknown to the lexicon is reported")
    parser.add_argument("--language", default="english")
    parser.add_argument("--analyzer-options", default="{}", help="further analyzer options (JSON)")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    parser.add_argument("--confusions", type=int, default=0, help="print the N commonest UPOS errors")
    parser.add_argument("--sentence-errors", type=int, default=0, metavar="N",
                        help="print up to N missed and N spurious sentence ends with their context")
    parser.add_argument("--word-errors", type=int, default=0, metavar="N",
                        help="print the N commonest (word, gold UPOS, engine UPOS) errors")
    parser.add_argument("--tags", action="store_true",
                        help="print the UPOS accuracy per gold tag, of all words and of the words "
                        "the lexicon does not know")
    parser.add_argument("--engine-tags", action="store_true",
                        help="print per engine tag how often it was chosen, how often its UPOS "
                        "was right, and the gold UPOS it stood for (counts only)")
    parser.add_argument("--unaligned", type=int, default=0, metavar="N",
                        help="print the N gold surface tokens (lowered, with their words) whose "
                        "words most often match no engine word")
    parser.add_argument("--name-cases", type=int, default=0, metavar="N",
                        help="print the N commonest cases (known or not, place, shape, engine tag) "
                        "of the words gold and engine read as names or common nouns, right or "
                        "confused")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    if args.text:
        engine = Engine(args.library, args.data, args.language, json.loads(args.analyzer_options))
        read_split_forms(args.data)
        with open(args.text, encoding="utf-8") as f:
            text = f.read()
        tokens = [t for sentence in system_sentences(engine.analyse(text), text) for t in sentence]
        unknown = sum(1 for t in tokens if t[4])
        engine.close()
        print(f"{'tokens':24} {len(tokens)}")
        print(f"{'unknown_percent':24} {100.0 * unknown / max(1, len(tokens)):.2f}")
        return
    if not args.treebank:
        parser.error("--treebank or --text is needed")
    # (read before the engine starts, so that a bad file stops the run before any analysis)
    genres = read_genres(args.treebank)
    engine = Engine(args.library, args.data, args.language, json.loads(args.analyzer_options))
    read_split_forms(args.data)
    try:
        results = [(name, documents) + score(documents, engine, args.verbose, args.sentence_errors)
                   for name, documents in genres]
    finally:
        engine.close()

    if not os.path.isdir(args.treebank):
        _, documents, totals, confusion, word_errors = results[0]
        figures = figures_of(documents, totals)
        if args.json:
            print(json.dumps(figures))
        else:
            for key, value in figures.items():
                print(f"{key:24} {value}")
        print_details(args, totals, confusion, word_errors)
        return
    table = {name: figures_of(documents, totals) for name, documents, totals, _, _ in results}
    if args.json:
        print(json.dumps({"genres": table}))
        return
    columns = ("gold_words", "gold_sentences", "upos_aligned_accuracy", "upos_error_percent",
               "tokens_f1", "sentences_f1")
    width = max(len("genre"), *(len(name) for name in table))
    print(f"{'genre':{width}} " + " ".join(columns))
    for name, figures in table.items():
        print(f"{name:{width}} " + " ".join(f"{figures[c]:>{len(c)}}" for c in columns))
    for name, _, totals, confusion, word_errors in results:
        if any((args.tags, args.confusions, args.engine_tags, args.unaligned, args.name_cases,
                args.word_errors)):
            print(f"--- {name}")
            print_details(args, totals, confusion, word_errors)


def read_genres(path):
    """(name, documents) of a CoNLL-U file, or of each *.conllu file of a folder (a genre each,
    named by its file)."""
    if not os.path.isdir(path):
        return [(os.path.splitext(os.path.basename(path))[0], read_treebank(path))]
    names = sorted(n for n in os.listdir(path) if n.endswith(".conllu"))
    if not names:
        raise SystemExit(f"{path}: a folder without *.conllu files")
    return [(n[: -len(".conllu")], read_treebank(os.path.join(path, n))) for n in names]


def figures_of(documents, totals):
    tokens = f1(totals["tokens"], totals["gold_tokens"], totals["system_tokens"])
    sentences = f1(totals["sentences"], totals["gold_sentences"], totals["system_sentences"])
    upos = f1(totals["upos"], totals["gold_words"], totals["system_words"])
    aligned = max(1, totals["aligned_words"])
    return {
        "documents": len(documents),
        "tokens_f1": round(tokens[0], 2),
        "sentences_f1": round(sentences[0], 2),
        "upos_f1": round(upos[0], 2),
        "upos_aligned_accuracy": round(100.0 * totals["upos"] / aligned, 2),
        # the share of the aligned words whose tag is wrong
        "upos_error_percent": round(100.0 * (totals["aligned_words"] - totals["upos"]) / aligned,
                                    2),
        "unknown_percent": round(100.0 * totals["unknown"] / max(1, totals["system_words"]), 2),
        "gold_words": totals["gold_words"],
        "gold_tokens": totals["gold_tokens"],
        "system_tokens": totals["system_tokens"],
        # (the counts behind the UPOS figure: a change of one word shows)
        "aligned_words": totals["aligned_words"],
        "upos_right": totals["upos"],
        "gold_sentences": totals["gold_sentences"],
        "system_sentences": totals["system_sentences"],
        "analysis_cpu_seconds": round(totals["seconds"], 3),
    }


def print_details(args, totals, confusion, word_errors):
    if args.tags:
        print_tag_table("UPOS accuracy per gold tag (words, percent right):", totals["per_tag"])
        print_tag_table("... of the words the lexicon does not know:", totals["unknown_tags"])
    if args.confusions:
        print("commonest UPOS errors (gold -> engine):")
        cells = [item for item in confusion.items() if len(item[0]) == 2]
        for (g, s), n in sorted(cells, key=lambda x: -x[1])[: args.confusions]:
            print(f"  {g:6} -> {s:6} {n}")
        print("... of the words the lexicon does not know:")
        cells = [item for item in confusion.items() if len(item[0]) == 3]
        for (_, g, s), n in sorted(cells, key=lambda x: -x[1])[: args.confusions]:
            print(f"  {g:6} -> {s:6} {n}")
    if args.engine_tags:
        rows = {}
        for (tag, gold_upos), n in totals["engine_tags"].items():
            rows.setdefault(tag, {})[gold_upos] = n
        print("engine tags (tag, UPOS, chosen, right, gold UPOS: count):")
        for tag, row in sorted(rows.items(), key=lambda item: -sum(item[1].values())):
            chosen = sum(row.values())
            golds = ", ".join(f"{g} {n}" for g, n in sorted(row.items(), key=lambda x: -x[1]))
            print(f"  {tag:14} {upos_of(tag):6} {chosen:6} {row.get(upos_of(tag), 0):6}  {golds}")
    if args.unaligned:
        table = totals["unaligned"]
        print(f"gold words that match no engine word: {sum(table.values())}; commonest tokens:")
        for key, n in sorted(table.items(), key=lambda x: (-x[1], x[0]))[: args.unaligned]:
            print(f"  {n:5}  {key}")
    if args.name_cases:
        table = totals["name_cases"]
        print(f"names and common nouns, read right or as each other: {sum(table.values())}; "
              "commonest cases:")
        for key, n in sorted(table.items(), key=lambda x: (-x[1], x[0]))[: args.name_cases]:
            print(f"  {n:5}  " + " ".join(key))
        for index, title in ((2, "known"), (3, "place"), (4, "shape"), (5, "beside")):
            sums = {}
            for key, n in table.items():
                sub = (key[0], key[1], key[index])
                sums[sub] = sums.get(sub, 0) + n
            print(f"  by {title}: " + ", ".join(f"{g}->{e} {v} {n}" for (g, e, v), n in
                                                sorted(sums.items(), key=lambda x: -x[1])))
    if args.word_errors:
        print("commonest word errors (word: gold -> engine):")
        for (form, g, s), n in sorted(word_errors.items(), key=lambda x: -x[1])[: args.word_errors]:
            print(f"  {form:20} {g:6} -> {s:6} {n}")




if __name__ == "__main__":
    main()
