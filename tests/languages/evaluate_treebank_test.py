#!/usr/bin/env python3
"""The treebank scorer over the gold set of other genres (tests/data/genres): the files read as
CoNLL-U and spell their texts, the reader stops at a malformed line with its file and line, and
a folder scores each genre as the same file alone scores.

    evaluate_treebank_test.py --library LIB --sample PACKAGE [--english PACKAGE]

With --english (the full package, when the build made it) the genres' figures are printed for
the record; no figure is held to a bound, so that a better tagger never fails the test."""

import argparse
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "evaluate-treebank.py")
GENRES = os.path.join(HERE, "..", "data", "genres")
GENRE_NAMES = ["changelog", "licence", "manual", "prose"]

spec = importlib.util.spec_from_file_location("evaluate_treebank", SCRIPT)
evaluate = importlib.util.module_from_spec(spec)
spec.loader.exec_module(evaluate)

OPTIONS = argparse.Namespace(library=None, sample=None, english=None)


def run_script(*arguments):
    return subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True, text=True)


def words_of(documents):
    return sum(len(token[2]) for document in documents for paragraph in document.paragraphs
               for sentence in paragraph for token in sentence)


class GoldSet(unittest.TestCase):
    def test_each_genre_is_one_document_of_about_a_thousand_words_that_spells_its_texts(self):
        self.assertEqual(GENRE_NAMES, sorted(n[: -len(".conllu")] for n in os.listdir(GENRES)
                                             if n.endswith(".conllu")))
        for name in GENRE_NAMES:
            with self.subTest(genre=name):
                path = os.path.join(GENRES, name + ".conllu")
                documents = evaluate.read_treebank(path)
                self.assertEqual(1, len(documents))
                sentences = sum(len(p) for p in documents[0].paragraphs)
                self.assertEqual(sentences, len(documents[0].texts), "a sentence without # text")
                self.assertEqual([], evaluate.text_mismatches(documents))
                self.assertTrue(900 <= words_of(documents) <= 1200, words_of(documents))
                with open(path, encoding="utf-8") as f:
                    ids = [line for line in f if line.startswith("# sent_id")]
                self.assertEqual(len(ids), len(set(ids)))
                self.assertEqual(sentences, len(ids))


class MalformedInput(unittest.TestCase):
    HEAD = "# newdoc id = d\n# newpar\n# text = it is\n"
    CASES = [
        ("nine columns", HEAD + "1\tit\t_\tPRON\t_\t_\t_\t_\t_\n", 4, "9 columns"),
        ("a word left out", HEAD + "1\tit\t_\tPRON\t_\t_\t_\t_\t_\t_\n"
         "3\tis\t_\tAUX\t_\t_\t_\t_\t_\t_\n", 5, "where word 2 comes next"),
        ("numbering from 0", HEAD + "0\tit\t_\tPRON\t_\t_\t_\t_\t_\t_\n", 4,
         "where word 1 comes next"),
        ("a range ahead of its words", HEAD + "2-3\tdon't\t_\t_\t_\t_\t_\t_\t_\t_\n", 4,
         "the range 2-3"),
        ("a range of one word", HEAD + "1-1\tit\t_\t_\t_\t_\t_\t_\t_\t_\n", 4, "the range 1-1"),
        ("a range short of its words", HEAD + "1-2\tdon't\t_\t_\t_\t_\t_\t_\t_\t_\n"
         "1\tdo\t_\tAUX\t_\t_\t_\t_\t_\t_\n\n", 6, "lacks 1 of its words"),
        ("a tag outside the universal set", HEAD + "1\tit\t_\tPRP\t_\t_\t_\t_\t_\t_\n", 4,
         "'PRP' is not a universal part of speech"),
        ("a word without a form", HEAD + "1\t\t_\tPRON\t_\t_\t_\t_\t_\t_\n", 4,
         "a word without a form"),
        ("a sentence before any document", "1\tit\t_\tPRON\t_\t_\t_\t_\t_\t_\n\n", 2,
         "a sentence before any document"),
        ("a text without words", HEAD + "\n", 4, "a sentence text without words"),
    ]

    def test_a_malformed_line_stops_the_reader_with_its_file_and_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.conllu")
            for name, text, line, message in self.CASES:
                with self.subTest(case=name):
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                    with self.assertRaises(SystemExit) as stop:
                        evaluate.read_treebank(path)
                    self.assertIn(f"{path}:{line}: ", str(stop.exception))
                    self.assertIn(message, str(stop.exception))

    def test_a_text_the_tokens_do_not_spell_is_reported(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "text.conllu")
            with open(path, "w", encoding="utf-8") as f:
                f.write("# newdoc id = d\n# newpar\n# text = it's\n"
                        "1\tit\t_\tPRON\t_\t_\t_\t_\t_\t_\n2\t's\t_\tAUX\t_\t_\t_\t_\t_\t_\n\n")
            self.assertEqual([(3, "it's", "it 's")],
                             evaluate.text_mismatches(evaluate.read_treebank(path)))

    def test_the_script_stops_before_the_engine_on_a_bad_missing_or_empty_input(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.conllu")
            with open(path, "w", encoding="utf-8") as f:
                f.write(self.CASES[0][1])
            latin1 = os.path.join(folder, "latin1.conllu")
            with open(latin1, "wb") as f:
                f.write((self.HEAD + "1\tcaf\xe9\t_\tNOUN\t_\t_\t_\t_\t_\t_\n").encode("latin-1"))
            for target, message in ((path, f"{path}:4: "),
                                    (latin1, f"{latin1}: not UTF-8"),
                                    (os.path.join(folder, "none.conllu"), "No such file"),
                                    (os.path.join(folder, "empty"), "without *.conllu files")):
                with self.subTest(target=target):
                    os.makedirs(os.path.join(folder, "empty"), exist_ok=True)
                    # (a library that does not exist: the input is read first)
                    result = run_script("--library", os.path.join(folder, "none.so"), "--data",
                                        folder, "--treebank", target)
                    self.assertNotEqual(0, result.returncode)
                    self.assertIn(message, result.stderr)
                    self.assertNotIn("Traceback", result.stderr)


class Scoring(unittest.TestCase):
    def score(self, package, target):
        result = run_script("--library", OPTIONS.library, "--data", package, "--treebank", target,
                            "--json")
        self.assertEqual(0, result.returncode, result.stderr)
        return json.loads(result.stdout)

    def test_a_folder_scores_each_genre_as_its_file_alone_scores(self):
        if not OPTIONS.library or not OPTIONS.sample:
            self.skipTest("no library or sample package given")
        genres = self.score(OPTIONS.sample, GENRES)["genres"]
        self.assertEqual(GENRE_NAMES, sorted(genres))
        for name in GENRE_NAMES:
            with self.subTest(genre=name):
                path = os.path.join(GENRES, name + ".conllu")
                alone = self.score(OPTIONS.sample, path)
                for figures in (alone, genres[name]):
                    figures.pop("analysis_cpu_seconds")
                self.assertEqual(alone, genres[name])
                self.assertEqual(words_of(evaluate.read_treebank(path)), alone["gold_words"])
                self.assertAlmostEqual(100.0, alone["upos_aligned_accuracy"]
                                       + alone["upos_error_percent"], places=1)

    def test_the_full_package_reports_every_genre(self):
        if not OPTIONS.library or not OPTIONS.english or not os.path.isdir(OPTIONS.english):
            self.skipTest("the full English package was not built")
        genres = self.score(OPTIONS.english, GENRES)["genres"]
        self.assertEqual(GENRE_NAMES, sorted(genres))
        for name in GENRE_NAMES:
            figures = genres[name]
            print(f"{name}: words {figures['gold_words']}, sentences {figures['gold_sentences']}, "
                  f"UPOS aligned {figures['upos_aligned_accuracy']}, tokens F1 "
                  f"{figures['tokens_f1']}, sentences F1 {figures['sentences_f1']}",
                  file=sys.stderr)
            for key in ("upos_aligned_accuracy", "tokens_f1", "sentences_f1"):
                self.assertTrue(0.0 <= figures[key] <= 100.0, (name, key, figures[key]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--library")
    parser.add_argument("--sample")
    parser.add_argument("--english")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
