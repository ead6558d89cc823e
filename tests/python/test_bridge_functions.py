"""vexlan.plugin's functions over a stand-in context (the shape the bridge hands them): f-string
placeholders, the registry, and the date functions' choice of the reference date. The road
through the engine is in test_bridge.py."""

import datetime

import pytest

import bridge_host

import vexlan.plugin as plugin


class Token:
    def __init__(self, text, stem=None, pos="Nn"):
        self.text = text
        self.stem = stem if stem is not None else text.lower()
        self.pos = pos
        self.head = self.stem
        self.readings = [(self.stem, pos)]


class Concept:
    def __init__(self, uri, tokens, concepts=(), attributes=None):
        self.uri = uri
        self.tokens = list(tokens)
        self.concepts = list(concepts)
        self.attributes = dict(attributes or {})
        self.added = []

    @property
    def text(self):
        return " ".join(t.text for t in self.tokens)

    def get_attribute(self, key, default=None):
        return self.attributes.get(key, default)

    def add_attribute(self, key, value):
        self.added.append((key, value))
        return True


class Context:
    def __init__(self, function=None, capture=None, properties=None, state=None, tokens=()):
        self.function = function
        self.capture = capture
        self.document_properties = dict(properties or {})
        self.state = {} if state is None else state
        self.tokens = list(tokens)
        self.language = "english"

    @property
    def sentence_text(self):
        return " ".join(t.text for t in self.tokens)


def person():
    mr, jose, garcia = Token("Mr.", "mister"), Token("José"), Token("García")
    given = Concept("Given", [jose])
    family = Concept("Family", [garcia], attributes={"origin": "es"})
    match = Concept("Person", [mr, jose, garcia], [given, family], {"kind": "human"})
    return Context(function=family, capture=match, tokens=[mr, jose, garcia, Token(".")])


@pytest.mark.parametrize("text, expected", [
    ("{capture.text}", "Mr. José García"),
    ('f"{capture.text}"', "Mr. José García"),
    ("{this.text}", "García"),
    ("{rule.Given.text} {capture.Family.text}", "José García"),
    ("{capture.Family.origin}", "es"),
    ("{capture.kind}", "human"),
    ("{capture.Given}", "José"),
    ("{capture.Nickname.text}", ""),
    ("{capture.Nickname.text.upper()}", ""),
    ("{capture.Given.text.upper()}!", "JOSÉ!"),
    ("{capture.text.normalize()}", "mr. jose garcia"),
    ("{normalize.capture.Family.text}", "garcia"),
    ("{camelize.capture.text}", "MrJoséGarcía"),
    ("{capture.text.lower().initial_caps()}", "Mr. José García"),
    ("{capture.tokens[0].stem}", "mister"),
    ("{capture.tokens[-1].text}", "García"),
    ("{capture.tokens[7].text}", ""),
    ("{capture.Given[0].text}", "José"),
    ("{capture.Given[1].text}", ""),
    ("{sentence.text}", "Mr. José García ."),
    ("{{literal}} {this.uri}", "{literal} Family"),
    ("no placeholder", "no placeholder"),
])
def test_fstring_placeholders(text, expected):
    assert plugin.resolve_fstring(person(), text) == expected


@pytest.mark.parametrize("text, message", [
    ("{capture.text.shout()}", "no function shout()"),
    ("{self.text}", "unknown name self"),
    ("{capture.text-1}", "cannot read"),
    ("{capture.text.foo}", "a text has no foo"),
    ("{capture.tokens[0].colour}", "a token has no colour"),
    ("{normalize}", "needs what it applies to"),
])
def test_fstring_placeholders_that_cannot_be_read_are_errors(text, message):
    with pytest.raises(ValueError, match=message):
        plugin.resolve_fstring(person(), text)


def test_an_fstring_that_comes_out_empty_gives_no_answer():
    assert plugin.resolve_formated_attribute(person(), "{capture.Nickname.text}") is None
    assert plugin.resolve_formated_attribute(person(), "{capture.Given.text}") == "José"


def test_the_match_without_a_capture_is_the_function_concept():
    ctx = person()
    ctx.capture = None
    assert plugin.resolve_fstring(ctx, "{capture.text}|{this.text}") == "García|García"


def test_registry():
    with pytest.raises(ValueError):
        plugin.register("not a name", lambda ctx: None)
    with pytest.raises(TypeError):
        plugin.register("fine", 42)

    @plugin.function
    def shout(ctx):
        return "!"

    @plugin.function(name="whisper")
    def quiet(ctx):
        return "."

    try:
        assert plugin.shout is shout and plugin.whisper is quiet
        assert {"shout", "whisper"} <= set(plugin.registered())
        default = plugin.resolve_date
        plugin.register("resolve_date", quiet)
        assert plugin.resolve_date is quiet
        plugin.unregister("resolve_date")
        assert plugin.resolve_date is default
    finally:
        plugin.unregister("shout")
        plugin.unregister("whisper")
    with pytest.raises(AttributeError):
        plugin.shout


@pytest.fixture
def dates():
    return bridge_host.install_dates_stand_in()


def today_minus(days):
    return (datetime.date.today() - datetime.timedelta(days=days)).isoformat()


@pytest.mark.parametrize("properties, state, expected", [
    ({}, {}, today_minus(1)),
    ({"initial_date": "2020-05-01"}, {}, "2020-04-30"),
    ({"document_date": "1.5.2021", "document_date_format": "%d.%m.%Y",
      "initial_date": "2020-05-01"}, {}, "2021-04-30"),
    ({"document_date": "2021-05-01"}, {"reference": datetime.date(1999, 1, 2)}, "1999-01-01"),
])
def test_resolve_date_takes_the_reference_the_document_has(dates, properties, state, expected):
    function = Concept("vex::resolve_date", [Token("yesterday")])
    ctx = Context(function=function, properties=properties, state=state)
    assert plugin.resolve_date(ctx) == expected
    # Every value of the resolution goes into the function's concept.
    assert {("date", expected), ("granularity", "day")} <= set(function.added)


def test_set_document_date_prefers_the_text_and_keeps_it_for_the_document(dates):
    state = {}
    dateline = Concept("vex::set_document_date", [Token("6"), Token("May"), Token("2024")])
    ctx = Context(function=dateline, properties={"document_date": "2020-01-01"}, state=state)
    assert plugin.set_document_date(ctx) == "2024-05-06"
    assert state["reference"] == datetime.date(2024, 5, 6)
    # A text that is no date, or names no single day, leaves the options' date.
    for words in (["soon"], ["May", "2024"]):
        state.clear()
        ctx.function = Concept("vex::set_document_date", [Token(w) for w in words])
        assert plugin.set_document_date(ctx) == "2020-01-01"
    # A relative day counts from the options, not from a date set before in the document.
    state["reference"] = datetime.date(1999, 1, 1)
    ctx.function = Concept("vex::set_document_date", [Token("yesterday")])
    assert plugin.set_document_date(ctx) == "2019-12-31"
    # Nothing at all: no answer, and no reference kept.
    state.clear()
    ctx.function = Concept("vex::set_document_date", [Token("soon")])
    ctx.document_properties = {}
    assert plugin.set_document_date(ctx) is None
    assert "reference" not in state


def test_resolve_date_of_a_text_that_is_no_date_writes_nothing(dates):
    function = Concept("vex::resolve_date", [Token("soon")])
    assert plugin.resolve_date(Context(function=function)) is None
    assert function.added == []
