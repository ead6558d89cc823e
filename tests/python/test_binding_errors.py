"""Bad input to every binding call: each raises a Python exception (vexlan.Error with the
engine's message where the engine refuses it), none crashes the interpreter."""

import pickle

import pytest

import vexlan
from vexlan import _vexlan


@pytest.fixture(scope="module")
def domain(engine, sample_domain):
    return engine.load_domain(sample_domain)


@pytest.fixture(scope="module")
def handles(engine, domain):
    """The low-level handles of each kind, to hand to the calls of another kind."""
    analyzer = engine._analyzer("en")
    document = _vexlan.analyze(analyzer, "Dr. Smith came.", "")
    return {"engine": engine._handle, "analyzer": analyzer, "domain": domain._handle,
            "document": document}


def closed_engine(sample_data):
    made = vexlan.Engine(data=sample_data)
    made.close()
    return made


# (label, call(engine, domain, sample_data, tmp_path), exception, message part)
BAD_CALLS = [
    ("missing data folder", lambda e, d, s, t: vexlan.Engine(data=t / "none"), vexlan.Error,
     "not valid"),
    ("option of no usable type", lambda e, d, s, t: vexlan.Engine(data=s, threads=[1]), TypeError,
     "threads"),
    ("text None", lambda e, d, s, t: e.analyse(None), TypeError, "None"),
    ("text a number", lambda e, d, s, t: e.analyse(42), TypeError, "int"),
    ("texts holding None", lambda e, d, s, t: e.analyse(["fine", None]), TypeError, "None"),
    ("bytes not UTF-8", lambda e, d, s, t: e.analyse(b"caf\xe9 au lait"), vexlan.Error,
     "not valid UTF-8"),
    ("overlong UTF-8", lambda e, d, s, t: e.analyse(b"\xc0\xaf"), vexlan.Error, "UTF-8"),
    ("lone surrogate", lambda e, d, s, t: e.analyse("a \ud800 b"), vexlan.Error, "surrogate"),
    ("unknown language code", lambda e, d, s, t: e.analyse("x", language="qq"), vexlan.Error,
     "qq"),
    ("language the data lacks", lambda e, d, s, t: e.analyse("x", language="klingon"),
     vexlan.Error, ""),
    ("language None", lambda e, d, s, t: e.analyse("x", language=None), TypeError, "language"),
    ("unicode_offset option", lambda e, d, s, t: e.analyse("x", unicode_offset=True),
     vexlan.Error, "unicode_offset"),
    ("domain file missing", lambda e, d, s, t: e.load_domain(t / "none.dom"), vexlan.Error, ""),
    ("domain file not a domain", lambda e, d, s, t: e.load_domain(
        (t / "junk.dom").write_bytes(b"\x00junk" * 100) and t / "junk.dom"), vexlan.Error, ""),
    ("domain path None", lambda e, d, s, t: e.load_domain(None), TypeError, ""),
    ("run over a str", lambda e, d, s, t: d.run("Dr. Smith"), TypeError, "str"),
    ("run over None", lambda e, d, s, t: d.run(None), TypeError, "NoneType"),
    ("run over an unpickled document", lambda e, d, s, t: d.run(
        pickle.loads(pickle.dumps(e.analyse("Dr. Smith came.")))), vexlan.Error, "unpickled"),
    ("run over a closed document", lambda e, d, s, t: d.run(
        (lambda doc: (doc.close(), doc)[1])(e.analyse("x"))), vexlan.Error, "closed"),
    ("read a closed document", lambda e, d, s, t: (lambda doc: (doc.close(), doc.tokens))(
        e.analyse("x")), vexlan.Error, "closed"),
    ("compile None", lambda e, d, s, t: e.compile(None), TypeError, ""),
    ("compile nothing", lambda e, d, s, t: e.compile([]), vexlan.Error, "no sources"),
    ("compile a path with a comma", lambda e, d, s, t: e.compile(t / "a,b.vex"), vexlan.Error,
     "','"),
    ("compile a missing source", lambda e, d, s, t: e.compile(t / "none.vex",
                                                              output=t / "none.dom"),
     vexlan.CompileError, ""),
    ("analyse on a closed engine", lambda e, d, s, t: closed_engine(s).analyse("x"), vexlan.Error,
     "closed"),
    ("load on a closed engine", lambda e, d, s, t: closed_engine(s).load_domain(t / "x.dom"),
     vexlan.Error, "closed"),
    ("pipe on a closed engine", lambda e, d, s, t: list(closed_engine(s).pipe(["x"])),
     vexlan.Error, "closed"),
    ("data of a closed engine", lambda e, d, s, t: closed_engine(s).data, vexlan.Error,
     "closed"),
    ("pipe with no workers", lambda e, d, s, t: list(e.pipe(["x"], n_process=0)), ValueError,
     "n_process"),
    ("pipe with a float worker count", lambda e, d, s, t: list(e.pipe(["x"], n_process=2.0)),
     TypeError, "n_process"),
    ("pipe with an empty batch", lambda e, d, s, t: list(e.pipe(["x"], batch_size=0)),
     ValueError, "batch_size"),
    ("pipe over a bad text", lambda e, d, s, t: list(e.pipe(["fine", b"\xff"], n_process=2)),
     vexlan.Error, "UTF-8"),
]


@pytest.mark.parametrize("label,call,exception,message", BAD_CALLS,
                         ids=[case[0] for case in BAD_CALLS])
def test_bad_input_raises(engine, domain, sample_data, tmp_path, label, call, exception, message):
    with pytest.raises(exception) as raised:
        call(engine, domain, sample_data, tmp_path)
    assert message in str(raised.value)


# (label, call(handles)): a handle of another kind in each position; the engine refuses it.
WRONG_HANDLES = [
    ("analyzer from a domain", lambda h: _vexlan.get_analyzer(h["domain"], "")),
    ("analyzer from a document", lambda h: _vexlan.get_analyzer(h["document"], "")),
    ("domain from an analyzer", lambda h: _vexlan.load_domain(h["analyzer"], "x.dom", "")),
    ("analyse with the engine", lambda h: _vexlan.analyze(h["engine"], "x", "")),
    ("analyse with a domain", lambda h: _vexlan.analyze(h["domain"], "x", "")),
    ("analyse with a document", lambda h: _vexlan.analyze(h["document"], "x", "")),
    ("run the engine", lambda h: _vexlan.domain_process(h["engine"], h["document"])),
    ("run an analyzer", lambda h: _vexlan.domain_process(h["analyzer"], h["document"])),
    ("run a document over itself", lambda h: _vexlan.domain_process(h["document"],
                                                                    h["document"])),
    ("domain information of the engine", lambda h: _vexlan.domain_info(h["engine"])),
    ("engine information of a domain", lambda h: _vexlan.engine_info(h["domain"])),
    ("engine property of a document", lambda h: _vexlan.engine_property(h["document"], "x")),
    ("engine property it lacks", lambda h: _vexlan.engine_property(h["engine"], "no-such")),
]


@pytest.mark.parametrize("label,call", WRONG_HANDLES, ids=[case[0] for case in WRONG_HANDLES])
def test_a_handle_of_another_kind_raises_the_engines_error(handles, label, call):
    with pytest.raises(vexlan.Error) as raised:
        call(handles)
    assert str(raised.value)


# (label, call): the low-level calls given no handle, or an object that is none.
NOT_HANDLES = [
    ("analyzer from None", lambda: _vexlan.get_analyzer(None, "")),
    ("analyse with None", lambda: _vexlan.analyze(None, "x", "")),
    ("run None over None", lambda: _vexlan.domain_process(None, None)),
    ("result of a str", lambda: _vexlan.result_json("document")),
    ("engine options not a str", lambda: _vexlan.get_engine(None)),
]


@pytest.mark.parametrize("label,call", NOT_HANDLES, ids=[case[0] for case in NOT_HANDLES])
def test_no_handle_at_all_is_a_type_error(label, call):
    with pytest.raises(TypeError):
        call()


def test_engine_options_that_are_not_json_raise_the_engines_error():
    with pytest.raises(vexlan.Error):
        _vexlan.get_engine("{not json")


def test_a_closed_low_level_handle_raises(engine):
    analyzer = _vexlan.get_analyzer(engine._handle, '{"language": "english"}')
    document = _vexlan.analyze(analyzer, "Dr. Smith came.", "")
    analyzer.close()
    assert analyzer.closed
    with pytest.raises(vexlan.Error, match="analyzer is closed"):
        _vexlan.analyze(analyzer, "x", "")
    # The document keeps what it was made from.
    assert b"Smith" in _vexlan.result_json(document)
    document.close()
    document.close()
    with pytest.raises(vexlan.Error, match="document is closed"):
        _vexlan.result_json(document)


# (label, text): texts the engine must take in stride, however odd.
ODD_TEXTS = [
    ("empty", ""),
    ("only spaces", " \n\t  \n"),
    ("one long word", "x" * 2_000_000),
    ("long line without a sentence end", "word " * 200_000),
    ("many empty lines", "\n" * 300_000),
    ("control characters", "".join(chr(c) for c in range(32)) * 100),
    ("replacement characters", "\ufffd" * 1000),
    ("combining marks", "e\u0301" * 5000),
]


@pytest.mark.parametrize("label,text", ODD_TEXTS, ids=[case[0] for case in ODD_TEXTS])
def test_odd_and_large_texts_analyse(engine, domain, label, text):
    doc = domain.run(engine.analyse(text))
    assert doc.text == text
    utf8 = text.encode("utf-8")
    for token in doc.tokens[:50] + doc.tokens[-50:]:
        assert token.text == text[token.start:token.end]
        assert token.text == utf8[token.byte_start:token.byte_end].decode("utf-8")
    assert doc.to_dict()["text"] == text



# (label, result JSON): texts that are not results in the engine's format; reading their
# outline raises, never crashes.
NOT_RESULTS = [
    ("empty", b""),
    ("not JSON", b"{sentences"),
    ("an array", b"[1, 2]"),
    ("sentences not a list", b'{"sentences": 3}'),
    ("sentence too short", b'{"sentences": [[1, 0, 3]]}'),
    ("items not a list", b'{"sentences": [[1, 0, 3, 7]]}'),
    ("item of no known kind", b'{"sentences": [[1, 0, 3, [[9, 0, 3]]]]}'),
    ("concept without attributes", b'{"sentences": [[1, 0, 3, [[2, 0, 3, "X"]]]]}'),
    ("negative offset", b'{"sentences": [[1, -1, 3, []]]}'),
    ("offset a string", b'{"sentences": [[1, "0", 3, []]]}'),
]


@pytest.mark.parametrize("label,result", NOT_RESULTS, ids=[case[0] for case in NOT_RESULTS])
def test_a_result_not_in_the_engines_format_raises(label, result):
    with pytest.raises(vexlan.Error, match="result"):
        _vexlan.result_outline(result)


def test_a_result_without_sentences_has_an_empty_outline():
    assert _vexlan.result_outline(b'{"language": "english"}') == ([], [], 0)
