"""The binding's main road: analysis, offsets, readings, compilation, domains, documents as
data."""

import json
import pickle

import pytest

TEXTS_WITH_OFFSETS = [
    # (label, text): the character offsets index the Python string, the byte offsets its UTF-8.
    ("ascii", "Dr. Smith came on Monday."),
    ("latin accents", "Zoë met Dr. Smith at the café on Monday."),
    ("two-byte and three-byte", "Ωμέγα — Dr. Smith said “yes” on Monday."),
    ("beyond the basic plane", "😀 🎉 Dr. Smith came on Monday. 𝔘𝔫𝔦𝔠𝔬𝔡𝔢 ok."),
    ("nul characters", "one\x00two. Dr. Smith came."),
]


@pytest.mark.parametrize("label,text", TEXTS_WITH_OFFSETS, ids=[t[0] for t in TEXTS_WITH_OFFSETS])
def test_token_offsets_index_the_python_text_and_its_bytes(engine, label, text):
    doc = engine.analyse(text)
    assert doc.text == text
    utf8 = text.encode("utf-8")
    assert doc.tokens, label
    for token in doc.tokens:
        assert text[token.start:token.end] == utf8[token.byte_start:token.byte_end].decode()
        assert token.start <= token.end
    for sentence in doc.sentences:
        assert sentence.text == utf8[sentence.byte_start:sentence.byte_end].decode()
    words = [t.text for t in doc.tokens]
    assert "Smith" in words


def test_token_text_is_the_documents_and_literal_the_engines(engine):
    # The engine reads "e" with a combining accent as "é"; the token's text stays the text's.
    text = "Cafe\u0301 noir."
    doc = engine.analyse(text)
    assert [t.text for t in doc] == ["Cafe\u0301", "noir", "."]
    assert doc[0].literal == "Caf\u00e9"
    assert (doc[0].start, doc[0].end, doc[0].byte_end) == (0, 5, 6)


@pytest.mark.parametrize("label,text", TEXTS_WITH_OFFSETS, ids=[t[0] for t in TEXTS_WITH_OFFSETS])
def test_concept_offsets_index_the_python_text(engine, sample_domain, label, text):
    domain = engine.load_domain(sample_domain)
    doc = domain.run(engine.analyse(text))
    doctors = doc.concepts_named("Doctor")
    assert [c.text for c in doctors] == ["Dr. Smith"]
    for concept in doc.concepts:
        assert concept.text == text[concept.start:concept.end]
        assert concept.text.encode() == text.encode()[concept.byte_start:concept.byte_end]


def test_readings_stems_and_tags_come_from_the_language_package(engine):
    doc = engine.analyse("The old man said that Dr. Smith came.")
    said = next(t for t in doc if t.text == "said")
    assert ("say", "V-Past") in [(r.stem, r.pos) for r in said.readings]
    assert (said.lemma, said.tag) == (said.readings[0].stem, said.readings[0].pos)
    stem, pos, *_ = said.readings[0]
    assert (stem, pos) == (said.lemma, said.tag)
    dr = next(t for t in doc if t.text == "Dr.")
    assert dr.has_property("abbrev")
    assert dr.sentence is doc.sentences[0]


def test_document_behaves_like_a_sequence_of_tokens(engine, sample_text):
    doc = engine.analyse(sample_text)
    assert len(doc) == len(doc.tokens) == sum(len(s) for s in doc.sentences)
    assert [t.i for t in doc] == list(range(len(doc)))
    assert doc[0].text == "The"
    assert doc[-1].text == "."
    span = doc[1:3]
    assert [t.text for t in span] == ["old", "man"]
    assert span.text == "old man"
    assert sample_text[span.start:span.end] == "old man"
    assert span[1:].text == "man"
    assert doc[5:5].text == "" and len(doc[5:5]) == 0
    first = doc.sentences[0]
    assert first.text == "The old man walked to the market on Monday."
    assert [t.text for t in first][:3] == ["The", "old", "man"]
    assert len(doc.sentences) >= 4
    with pytest.raises(IndexError):
        doc[len(doc)]


def test_a_domain_finds_its_concepts_with_attributes(engine, sample_domain, sample_text):
    domain = engine.load_domain(sample_domain)
    doc = engine.analyse(sample_text)
    before = [c.name for c in doc.concepts]
    assert "Doctor" not in before
    assert domain.run(doc) is doc
    found = {(c.name, c.text) for c in doc.concepts}
    assert {("Doctor", "Dr. Smith"), ("Surname", "Smith"), ("Time", "on Monday"),
            ("Day", "Monday")} <= found
    doctor = doc.concepts_named("Doctor")[0]
    assert doctor.attributes == {"kind": ["person"]}
    assert doctor.attribute("kind") == "person" and doctor.attribute("none", "-") == "-"
    assert [t.text for t in doctor.span] == ["Dr.", "Smith"]
    assert doctor in doctor.sentence.concepts
    assert doctor in doc[doctor.span.first:doctor.span.last].concepts


def test_to_json_is_the_engines_result_and_to_dict_plain_data(engine, sample_domain):
    text = "Zoë said that Dr. Smith came on Monday."
    doc = engine.load_domain(sample_domain).run(engine.analyse(text, id="zoe"))
    result = json.loads(doc.to_json())
    assert result["id"] == "zoe" == doc.id
    assert result["language"] == doc.language == "english"
    as_dict = doc.to_dict()
    assert json.loads(json.dumps(as_dict)) == as_dict
    assert as_dict["text"] == text
    concept = next(c for c in as_dict["concepts"] if c["name"] == "Doctor")
    assert concept["text"] == "Dr. Smith" and text[concept["start"]:concept["end"]] == "Dr. Smith"
    assert concept["byte_start"] == len("Zoë said that ".encode())
    assert as_dict["metadata"] == doc.metadata == {}


def test_a_document_pickles_as_data(engine, sample_domain):
    doc = engine.load_domain(sample_domain).run(engine.analyse("Then Dr. Smith came on Monday."))
    copy = pickle.loads(pickle.dumps(doc))
    assert copy.text == doc.text
    assert [(c.name, c.start, c.end) for c in copy.concepts] == [
        (c.name, c.start, c.end) for c in doc.concepts]
    assert copy.to_dict() == doc.to_dict()


def test_a_list_of_texts_gives_a_list_of_documents_and_bytes_read_as_utf8(engine):
    docs = engine.analyse(["Dr. Smith came.", "Zoë went.".encode("utf-8")])
    assert [d.text for d in docs] == ["Dr. Smith came.", "Zoë went."]
    assert [t.text for t in docs[1]][:2] == ["Zoë", "went"]
    assert docs[1][1].start == 4 and docs[1][1].byte_start == 5


@pytest.mark.parametrize("language", ["en", "EN", "english"])
def test_language_is_a_code_or_a_name(engine, language):
    assert engine.analyse("Dr. Smith came.", language=language).language == "english"


def test_compile_reports_rule_tests_and_writes_the_domain(engine, tmp_path):
    source = tmp_path / "rules.vex"
    source.write_text('@test: Dr. Smith\nrule:{ <"Dr\\."> <+init-cap> }=Doctor;\n')
    result = engine.compile(source, output=tmp_path / "rules.dom", tests=True)
    assert result.ok and (tmp_path / "rules.dom").exists()
    assert [(t.line, t.text, t.passed) for t in result.tests] == [(2, "Dr. Smith", True)]
    assert result.tests[0].file.endswith("rules.vex")
    doc = engine.load_domain(tmp_path / "rules.dom").run(engine.analyse("So Dr. Smith came."))
    assert [c.text for c in doc.concepts_named("Doctor")] == ["Dr. Smith"]


def test_compile_errors_raise_with_their_diagnostics(vexlan_module, engine, tmp_path):
    source = tmp_path / "broken.vex"
    source.write_text('rule:{ <"a"> }=Fine;\nrule:{ <"b" }=Broken;\n')
    with pytest.raises(vexlan_module.CompileError) as raised:
        engine.compile(source, output=tmp_path / "broken.dom")
    errors = [d for d in raised.value.diagnostics if d.severity == "error"]
    assert errors and errors[0].line == 2 and errors[0].file.endswith("broken.vex")
    assert errors[0].column > 0 and errors[0].message
    assert str(errors[0]) in str(raised.value)
    unchecked = engine.compile(source, output=tmp_path / "broken.dom", check=False)
    assert not unchecked.ok and unchecked.errors == errors


def test_a_failing_rule_test_fails_the_build_with_its_outcome(vexlan_module, engine, tmp_path):
    source = tmp_path / "rules.vex"
    source.write_text('@test: Mr. Smith\nrule:{ <"Dr\\."> <+init-cap> }=Doctor;\n')
    with pytest.raises(vexlan_module.CompileError) as raised:
        engine.compile(source, output=tmp_path / "rules.dom", tests=True)
    tests = raised.value.result.tests
    assert [(t.text, t.passed) for t in tests] == [("Mr. Smith", False)]


def test_documents_stay_readable_after_their_engine_closed(vexlan_module, sample_data,
                                                          sample_domain):
    engine = vexlan_module.Engine(data=sample_data)
    domain = engine.load_domain(sample_domain)
    doc = domain.run(engine.analyse("Then Dr. Smith came."))
    unread = engine.analyse("Dr. Jones came.")
    engine.close()
    assert engine.closed and domain.closed
    assert [c.text for c in doc.concepts_named("Doctor")] == ["Dr. Smith"]
    assert [t.text for t in unread][:2] == ["Dr.", "Jones"]
    with pytest.raises(vexlan_module.Error, match="closed"):
        domain.run(unread)


def test_the_package_data_is_found_without_options(vexlan_module):
    with vexlan_module.Engine() as engine:
        assert engine.analyse("Dr. Smith came.")[1].text == "Smith"


def test_sentences_and_concepts_agree_with_the_tokens(engine, sample_domain, sample_text):
    # Sentences and concepts are read apart from the tokens; their token indexes must match.
    doc = engine.load_domain(sample_domain).run(engine.analyse("Zoë: " + sample_text))
    assert len(doc) == len(doc.tokens)
    for sentence in doc.sentences:
        tokens = sentence.tokens
        assert tokens and all(t.sentence is sentence for t in tokens)
        assert (tokens[0].start, tokens[-1].end) == (sentence.start, sentence.end)
    for concept in doc.concepts:
        assert doc.tokens[concept.first_token].byte_start == concept.byte_start
        assert concept.span.end == concept.end
        assert concept in concept.sentence.concepts


# (label, result JSON, outline): sentences (begin, end, first token, last token, attributes),
# concepts (sentence, begin, end, name, attributes, first token), token count.
OUTLINES = [
    ("no sentences", b'{"language": "english"}', ([], [], 0)),
    ("a heading sentence with a concept",
     b'{"id": "x", "sentences": [[1, 0, 3, [[2, 0, 3, "X", {"a": ["1", "\\u00e9"]}],'
     b' [3, 0, 3, "abc", ["init-cap"], [["abc", "Nn", [["a", "b"]]]]]], {"header": ["true"]}]]}',
     ([(0, 3, 0, 1, {"header": ["true"]})], [(0, 0, 3, "X", {"a": ["1", "é"]}, 0)], 1)),
    ("concepts counted from the tokens before them",
     b'{"sentences": [[1, 0, 9, [[3, 0, 1, "a", [], []], [2, 2, 9, "Y", {}],'
     b' [3, 2, 5, "bcd", [], []], [3, 6, 9, "efg", [], []]]], [1, 10, 12, [[3, 10, 12, "hi",'
     b' [], []], [2, 10, 12, "Z", {"k": []}]]]], "language": "english"}',
     ([(0, 9, 0, 3, {}), (10, 12, 3, 4, {})],
      [(0, 2, 9, "Y", {}, 1), (1, 10, 12, "Z", {"k": []}, 4)], 4)),
]


@pytest.mark.parametrize("label,result,outline", OUTLINES, ids=[case[0] for case in OUTLINES])
def test_the_outline_of_a_result(label, result, outline):
    from vexlan import _vexlan

    sentences, concepts, tokens = _vexlan.result_outline(result)
    assert (sentences, concepts, tokens) == outline
