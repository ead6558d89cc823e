"""The Python plug-in bridge on the package's own road: vexlan.Engine analyses, a domain runs,
and the rules' f-strings and date functions are answered by Python functions of this process,
also from the threads of engine.pipe."""

import threading

import pytest

import bridge_host

import vexlan
import vexlan.plugin as plugin

RULES = r"""
rule:{ <"Mr\."> { <+init-cap> }=Surname@(label=f"{this.text.upper()}") }=Person;
rule:{ <"Dateline"> { <"([0-9]){1,2}"> <+init-cap> <"([0-9]){4}"> }=vex::set_document_date };
rule:{ <"yesterday"> }=vex::resolve_date;
"""


@pytest.fixture(scope="module")
def road(tmp_path_factory):
    bridge_host.install_dates_stand_in()
    folder = tmp_path_factory.mktemp("bridge-binding")
    (folder / "rules.vex").write_text(RULES, encoding="utf-8")
    with vexlan.Engine() as engine:
        engine.compile(folder / "rules.vex", output=folder / "rules.dom")
        yield engine, engine.load_domain(folder / "rules.dom")


def values(document):
    return sorted((c.name, c.text, key, value[0]) for c in document.concepts
                  for key, value in c.attributes.items() if key in ("label", "date"))


@pytest.mark.parametrize("text, options, expected", [
    ("Dateline 6 May 2024. Mr. Smith came yesterday.", {},
     [("Surname", "Smith", "label", "SMITH"),
      ("vex::resolve_date", "yesterday", "date", "2024-05-05")]),
    ("Mr. Jones came yesterday.", {"document_date": "2023-01-01"},
     [("Surname", "Jones", "label", "JONES"),
      ("vex::resolve_date", "yesterday", "date", "2022-12-31")]),
])
def test_rules_answered_by_python_through_the_package(road, text, options, expected):
    engine, domain = road
    document = domain.run(engine.analyse(text, **options))
    assert values(document) == expected


def test_pipe_threads_call_python_at_once(road):
    engine, domain = road
    threads = set()
    inside = [0, 0]  # now, most at once
    lock = threading.Lock()
    default = plugin.resolve_formated_attribute

    def resolve(ctx, text):
        with lock:
            threads.add(threading.get_ident())
            inside[0] += 1
            inside[1] = max(inside)
        try:
            return default(ctx, text)
        finally:
            with lock:
                inside[0] -= 1

    names = [f"Name{chr(97 + i % 26)}{chr(97 + i // 26 % 26)}" for i in range(240)]
    plugin.register("resolve_formated_attribute", resolve)
    try:
        documents = list(engine.pipe([f"Mr. {name} came." for name in names], domains=[domain],
                                     n_process=8, batch_size=4))
    finally:
        plugin.unregister("resolve_formated_attribute")
    assert [values(d) for d in documents] == [
        [("Surname", name, "label", name.upper())] for name in names]
    assert len(threads) > 1


def test_a_python_error_is_the_domain_runs_error(road):
    engine, domain = road

    def broken(ctx, *arguments):
        return {}["missing"]

    plugin.register("resolve_date", broken)
    try:
        document = engine.analyse("We met yesterday.")
        with pytest.raises(vexlan.Error, match=r"python vexlan.plugin::resolve_date: KeyError"):
            domain.run(document)
    finally:
        plugin.unregister("resolve_date")
    assert values(domain.run(engine.analyse("Mr. Smith came."))) == [
        ("Surname", "Smith", "label", "SMITH")]


def test_the_contexts_error_is_the_packages(road):
    import _vexlan_plugin
    assert issubclass(_vexlan_plugin.Error, vexlan.Error)
