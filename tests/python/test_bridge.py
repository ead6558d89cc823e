"""The Python plug-in bridge in a Python host: rules whose f-string attributes and date
functions are answered by Python functions of this process, errors raised in them, calls from
many engine threads, and what a context kept past its call does."""

import concurrent.futures
import sys
import threading

import pytest

import bridge_host

import vexlan.plugin as plugin


@pytest.fixture(scope="module")
def library():
    return bridge_host.Library()


@pytest.fixture(scope="module")
def engine(library):
    engine = bridge_host.Engine(library)
    yield engine
    engine.close()


@pytest.fixture(scope="module")
def dates():
    return bridge_host.install_dates_stand_in()


@pytest.fixture
def registered():
    """Registers functions for one test and takes them back afterwards."""
    names = []

    def add(name, function):
        plugin.register(name, function)
        names.append(name)

    yield add
    for name in names:
        plugin.unregister(name)


# Named groups are made after the concept of the whole rule, in order, each with the rule's
# match as its capture: an f-string of a group reaches the groups made before it.
PERSON_RULES = r"""
rule:{ <"Mr\."> ( { <+init-cap> }=First )? { <+init-cap> }=Surname@(
    surname=f"{this.text}",
    loud=f"{this.text.upper()}!",
    first=f"{capture.First.text}",
    both=f"{capture.First.text} {this.text}",
    braces=f"{{x}} {this.text}",
    folded=f"{this.text.normalize()}") }=Person@(
  whole=f"{capture.text}",
  camel=f"{camelize.capture.text}",
  token=f"{capture.tokens[0].text}-{capture.tokens[-1].stem}");
"""


@pytest.mark.parametrize("text, expected", [
    ("Mr. Smith came.", {
        "Surname": {"surname": "Smith", "loud": "SMITH!", "braces": "{x} Smith",
                    "folded": "smith", "both": " Smith"},
        "Person": {"whole": "Mr. Smith", "camel": "MrSmith", "token": "Mr.-Smith"}}),
    ("Mr. John Smith came.", {
        "Surname": {"surname": "Smith", "first": "John", "both": "John Smith"},
        "Person": {"whole": "Mr. John Smith", "camel": "MrJohnSmith"}}),
    ("Mr. Émile Zola wrote.", {
        "Surname": {"first": "Émile", "folded": "zola", "loud": "ZOLA!"},
        "Person": {"whole": "Mr. Émile Zola"}}),
])
def test_fstring_attributes_are_resolved_from_the_match(engine, tmp_path, text, expected):
    domain = engine.compile(tmp_path, PERSON_RULES)
    document = engine.run(domain, text)
    for name, values in expected.items():
        found = document.concepts(name)
        assert len(found) == 1, document.result
        attributes = {key: value[0] for key, value in found[0][3].items()}
        for key, value in values.items():
            assert attributes.get(key) == value, (name, key, attributes)
        # A placeholder naming an optional group that did not match leaves its part empty, and
        # an empty value drops the attribute.
        if name == "Surname" and "first" not in values:
            assert "first" not in attributes


def test_a_registered_function_replaces_the_default_and_unregister_restores_it(
        engine, tmp_path, registered):
    domain = engine.compile(tmp_path, r'rule:{ <"Mr\."> { <+init-cap> }=Surname }=Person@('
                                      r'label=f"{capture.text}");')
    seen = []

    def resolve(ctx, format):
        seen.append((format, ctx.function_name, ctx.language))
        return "mine"

    registered("resolve_formated_attribute", resolve)
    document = engine.run(domain, "Mr. Smith came.")
    assert document.concepts("Person")[0][3]["label"] == ["mine"]
    assert seen == [("{capture.text}", "resolve_formated_attribute", "english")]
    plugin.unregister("resolve_formated_attribute")
    document = engine.run(domain, "Mr. Smith came.")
    assert document.concepts("Person")[0][3]["label"] == ["Mr. Smith"]


DATE_RULES = r"""
rule:{ <"Dateline"> { <"([0-9]){1,2}"> <+init-cap> <"([0-9]){4}"> }=vex::set_document_date };
rule:{ <"yesterday"> }=vex::resolve_date;
rule:{ <"([0-9]){1,2}/([0-9]){1,2}/([0-9]){4}"> }=vex::resolve_date;
"""


@pytest.mark.parametrize("text, options, document_date, dates_found", [
    # The dateline sets the document's date; "yesterday" is resolved against it.
    ("Dateline 6 May 2024. We met yesterday.", {}, "2024-05-06", ["2024-05-05"]),
    # No dateline: the document option, read with its format.
    ("We met yesterday.", {"document_date": "02.03.2021", "document_date_format": "%d.%m.%Y"},
     None, ["2021-03-01"]),
    # The order of day and month comes from the option.
    ("We met on 05/06/2024.", {"date_order": "MDY", "initial_date": "2024-01-01"}, None,
     ["2024-05-06"]),
    ("We met on 05/06/2024.", {"date_order": "DMY", "initial_date": "2024-01-01"}, None,
     ["2024-06-05"]),
])
def test_date_rules_are_resolved_through_the_bridge(engine, tmp_path, dates, text, options,
                                                    document_date, dates_found):
    domain = engine.compile(tmp_path, DATE_RULES)
    document = engine.run(domain, text, **options)
    if document_date is not None:
        assert document.metadata.get("document_date") == [document_date], document.metadata
    resolved = [c[3].get("date", [None])[0] for c in document.concepts()
                if "date" in c[3]]
    assert resolved == dates_found, document.result


def test_the_date_of_one_document_does_not_reach_the_next(engine, tmp_path, dates):
    domain = engine.compile(tmp_path, DATE_RULES)
    runs = [("Dateline 6 May 2024. We met yesterday.", {"document_date": "2020-01-10"}),
            ("We met yesterday.", {"document_date": "2022-07-01"}),
            ("Dateline 1 March 2023. We met yesterday.", {"initial_date": "2000-01-01"}),
            ("We met yesterday.", {"initial_date": "2019-12-01"})]
    found = []
    for text, options in runs:
        document = engine.run(domain, text, **options)
        found += [c[3]["date"][0] for c in document.concepts() if "date" in c[3]]
    assert found == ["2024-05-05", "2022-06-30", "2023-02-28", "2019-11-30"]


@pytest.fixture
def failing_rules(engine, tmp_path):
    return engine.compile(tmp_path, r'rule:{ <"Mr\."> { <+init-cap> }=Surname }=Person@('
                                    r'label=f"{capture.text}");')


@pytest.mark.parametrize("function, message", [
    ("::python::vexlan.plugin::boom", "python vexlan.plugin::boom: ValueError: no dates here"),
    ("::python::no_such_module_xyz::f",
     "python no_such_module_xyz::f: ModuleNotFoundError: No module named 'no_such_module_xyz'"),
    ("::python::vexlan.plugin::no_such_function",
     "python vexlan.plugin::no_such_function: the module vexlan.plugin has no function "
     "no_such_function"),
    ("::python::vexlan.plugin::takes_nothing", "python vexlan.plugin::takes_nothing: TypeError"),
    ("::python::vexlan.plugin::answers_a_number",
     "python vexlan.plugin::answers_a_number: the function answered int, not str or None"),
    ("::python::vexlan.plugin::answers_a_lone_surrogate",
     "python vexlan.plugin::answers_a_lone_surrogate: UnicodeEncodeError"),
    # A function that ends the interpreter ends only its call.
    ("::python::vexlan.plugin::exits", "python vexlan.plugin::exits: SystemExit: 3"),
    ("::python::.relative::f", "python .relative::f: ModuleNotFoundError"),
])
def test_failures_in_python_come_back_as_errors(engine, library, failing_rules, registered,
                                                function, message):
    def boom(ctx, *arguments):
        raise ValueError("no dates here")

    registered("boom", boom)
    registered("takes_nothing", lambda: "takes no context")
    registered("answers_a_number", lambda ctx, *arguments: 42)
    registered("exits", lambda ctx, *arguments: sys.exit(3))
    registered("answers_a_lone_surrogate", lambda ctx, *arguments: "\udcff")
    library.log_lines.clear()
    error, document = engine.try_run(
        failing_rules, "Mr. Smith came.",
        analyzer_options={"resolve_formated_attribute_function": function})
    # The domain run stops with the function's error; the document stays analysed, with what
    # the run made before the failure, and the engine logs nothing more.
    assert error is not None and message in error.message
    assert [t[3] for t in document.result["sentences"][0][3] if t[0] == 3][:2] == ["Mr.", "Smith"]
    assert library.log_lines == []
    # The process goes on: the next document with a working function is analysed.
    document = engine.run(failing_rules, "Mr. Smith came.")
    assert document.concepts("Person")[0][3]["label"] == ["Mr. Smith"]


def test_a_context_kept_after_its_call_raises(engine, failing_rules, registered):
    kept = []

    def keep(ctx, format):
        kept.append((ctx, ctx.function, ctx.tokens[0]))
        return "kept"

    registered("resolve_formated_attribute", keep)
    engine.run(failing_rules, "Mr. Smith came.")
    ctx, function, token = kept[0]
    assert not ctx.valid
    for use in (lambda: ctx.language, lambda: ctx.tokens, lambda: function.text,
                lambda: function.add_attribute("a", "b"), lambda: token.text,
                lambda: ctx.add_concept("X", 0, 1)):
        with pytest.raises(plugin_error()):
            use()
    assert "call ended" in repr(ctx)


def plugin_error():
    import _vexlan_plugin
    return _vexlan_plugin.Error


def test_the_context_shows_the_match(engine, tmp_path, registered):
    seen = {}

    def look(ctx, format):
        seen["tokens"] = [(t.text, t.byte_start, t.byte_end, t.index) for t in ctx.tokens]
        seen["readings"] = ctx.tokens[0].readings
        seen["capture"] = (ctx.capture.uri, ctx.capture.byte_start, ctx.capture.byte_end)
        seen["groups"] = sorted(ctx.capture.groups)
        seen["sentence"] = ctx.sentence_text
        added = ctx.add_concept("Added", 1, 2)
        added.add_attribute("from", "python")
        return "x"

    registered("resolve_formated_attribute", look)
    domain = engine.compile(tmp_path, r'rule:{ <"Mr\."> { <+init-cap> }=Surname@('
                                      r'label=f"{capture.text}") }=Person;')
    document = engine.run(domain, "Mr. Smith  came.")
    assert seen["tokens"] == [("Mr.", 0, 3, 0), ("Smith", 4, 9, 1), ("came", 11, 15, 2),
                              (".", 15, 16, 3)]
    assert seen["readings"] and all(len(r) == 2 for r in seen["readings"])
    assert seen["capture"] == ("Person", 0, 9)
    assert seen["groups"] == ["Surname"]
    assert seen["sentence"] == "Mr. Smith came."
    assert ("Added", 4, 9, {"from": ["python"]}) in document.concepts("Added")


def test_eight_engine_threads_call_python_at_once(engine, tmp_path, registered):
    domain = engine.compile(tmp_path, r'rule:{ <"Mr\."> { <+init-cap> }=Surname }=Person@('
                                      r'label=f"{capture.text.upper()}");')
    threads = set()

    def resolve(ctx, format):
        threads.add(threading.get_ident())
        return plugin.resolve_fstring(ctx, format)

    registered("resolve_formated_attribute", resolve)
    names = [f"Name{chr(97 + i % 26)}{chr(97 + i // 26 % 26)}" for i in range(200)]

    def run(name):
        document = engine.run(domain, f"Mr. {name} came.")
        return [c[3]["label"][0] for c in document.concepts("Person")]

    # ctypes lets the interpreter's lock go around each call into the engine, as the binding
    # does, so the engine's threads meet in the bridge.
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        labels = list(pool.map(run, names))
    assert labels == [["MR. " + name.upper()] for name in names]
    assert len(threads) > 1


def test_the_engines_warm_up_reaches_python_without_a_document(engine, library, registered):
    import ctypes
    seen = []
    registered("warmup", lambda ctx, *arguments: seen.append(
        (ctx.function, ctx.capture, ctx.state, ctx.language, ctx.tokens, arguments)))
    library.dll.tir_api_engine_init_plugins.argtypes = [
        ctypes.c_void_p, ctypes.POINTER(bridge_host._Exception)]
    library.dll.tir_api_engine_init_plugins.restype = None
    library.checked("tir_api_engine_init_plugins", engine.handle)
    assert seen == [(None, None, None, "", [], ())]
