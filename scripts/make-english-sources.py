#!/usr/bin/env python3
"""Writes the readable sources of the full English language package from Debian's data.

    make-english-sources.py --static languages/english --out build/english-sources \
        [--apertium-att FILE] [--lingua DIR]

The output folder has the files of examples/english/ (lexicon.tsv, abbreviations.tsv, tags.txt,
hmm-*.tsv, postagger.txt, english.*). `make_trimel` turns it into a data folder. Where each part
comes from:

- lexicon.tsv: every word form of Apertium's English analyser (package apertium-eng-spa,
  GPL-2), printed by `lt-print` from lttoolbox-dev, with its lemma as the stem and its tags
  mapped onto the package's parts of speech (english_sources/apertium.py); plus the words of the
  Lingua::EN::Tagger lexicon (package liblingua-en-tagger-perl, GPL-3) with their Penn
  tags mapped (english_sources/tags.py); plus the closed-class corrections of lexicon-extra.tsv. Where
  Princeton WordNet 3.0 is installed (package wordnet-base, WordNet 3.0 licence), verb and
  adjective readings that neither it nor the tagger's counts know are left out, participles
  it lists as adjectives read as adjectives too, and its open-class words that no other source
  knows are added with their forms.
- hmm-*.tsv: start, transition and emission probabilities from Lingua::EN::Tagger's tag
  bigram table (tags.yml) and word/tag counts (words.yml), over the mapped tags.
- postagger.txt: the context rules of english_sources/context_rules.py, written from general English
  grammar and the UD annotation guidelines.
- everything else is copied from the static folder (tokenizer rules, abbreviations,
  language configuration).

Each data source has its module in english_sources/ beside this script; this script is the
entry point. Nothing of a treebank used for measuring goes in here.
"""

import argparse
import os
import subprocess
import sys

# The modules beside this script, imported without leaving compiled copies in the source tree
# (the build runs this script).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from english_sources import lexicon, writing  # noqa: E402
from english_sources.apertium import APERTIUM_ANALYSER  # noqa: E402
from english_sources.festival import TRIGRAM_FILE  # noqa: E402
from english_sources.hunspell import HUNSPELL_DIC  # noqa: E402
from english_sources.lingua import LINGUA_DIR  # noqa: E402
from english_sources.wordnet import WORDNET_DIR  # noqa: E402

# The names that callers of this script (its test among them) read from it as a module.
from english_sources.context_rules import (  # noqa: E402,F401
    PROPERTY, SENTENCE_START, STEM, demonym_rules)
from english_sources.festival import read_ngram_binary  # noqa: E402,F401
from english_sources.lexicon import drop_names_of_non_nouns  # noqa: E402,F401
from english_sources.lingua import is_symbol_word  # noqa: E402,F401
from english_sources.postagger_network import postagger_lines  # noqa: E402,F401
from english_sources.tagger_tables import ROW_ALIASES, alias_rows  # noqa: E402,F401
from english_sources.tags import PENN_TAGS  # noqa: E402,F401
from english_sources.wordnet import (  # noqa: E402,F401
    WORDNET_MAX_LINE, read_wordnet, read_wordnet_capitalised_adjectives, read_wordnet_index,
    read_wordnet_words, regular_ed, regular_ing, regular_s)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--static", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--apertium-att", help="lt-print output of the English analyser "
                        "(default: run lt-print on Debian's apertium-eng-spa)")
    parser.add_argument("--lingua", default=LINGUA_DIR)
    parser.add_argument("--hunspell", default=HUNSPELL_DIC,
                        help="a Hunspell dictionary whose capitalised stems become names "
                        "(left out when the file is missing)")
    parser.add_argument("--wordnet", default=WORDNET_DIR,
                        help="WordNet's dictionary folder (index.noun …): open-class readings "
                        "that neither it nor the tagger's counts know are left out (nothing is "
                        "left out when it is missing)")
    parser.add_argument("--trigram", help="a tag trigram model in the Speech Tools' binary "
                        f"n-gram format, such as festlex-poslex's {TRIGRAM_FILE} (left out when "
                        "not given or missing)")
    args = parser.parse_args()

    if args.apertium_att:
        with open(args.apertium_att, encoding="utf-8") as f:
            att = f.read().splitlines()
    else:
        att = subprocess.run(["lt-print", APERTIUM_ANALYSER], check=True, capture_output=True,
                             text=True).stdout.splitlines()

    sources = lexicon.build(att, args.lingua, args.hunspell, args.wordnet, args.static)
    writing.write_package(args.out, args.static, args.lingua, args.trigram, sources)


if __name__ == "__main__":
    main()
