"""The full English package's sources, one module per data source: Apertium's analyser
(apertium), Lingua::EN::Tagger's counts (lingua, guesser, tagger_tables), Hunspell's dictionary
(hunspell), WordNet (wordnet), Festival's tag trigrams (festival), the context rules written by
hand (context_rules, postagger_network), the merged lexicon (lexicon) and the writing of the
package's files (writing). scripts/make-english-sources.py runs them."""
