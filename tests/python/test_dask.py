"""vexlan.dask on a LocalCluster of two worker processes, against the engine in this process."""
import json
import os
import pickle
import subprocess

import dask
import dask.bag as db
import dask.dataframe as dd
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import vexlan
import vexlan.dask as vd

RULES = r"""
rule:{ <"Dr\."> { <+init-cap> }=Surname }=Doctor@(kind="person");
rule:{ <"Monday"> }=Day;
lexicon:{ market, park, old town }=Place@(kind="outdoor");
"""

# Texts whose concepts stand after multi-byte characters, so a worker that gave byte offsets
# where this process gives characters would differ.
TEXTS = {
    "a.txt": "Dr. Smith met Mr. Jones on Monday.",
    "b.txt": "Café «Zoë» — Dr. Brown walked to the market on Monday.",
    "c.txt": "Nothing here.",
    "d.txt": "",
    "e.txt": "The old town and the park.\nDr. Weiß came on Monday, and on Monday again.",
    "f.txt": "Monday. Monday. Monday.",
    "g.txt": "naïve — the park; Dr. Ōno.",
}


def build_dir():
    return os.environ.get("VEXLAN_BUILD_DIR") or os.path.join(
        os.path.dirname(__file__), "..", "..", "build")


@pytest.fixture(scope="module")
def data():
    return os.path.join(build_dir(), "trimel")


@pytest.fixture(scope="module")
def domain(tmp_path_factory, data):
    folder = tmp_path_factory.mktemp("domain")
    source = folder / "rules.vex"
    source.write_text(RULES, encoding="utf-8")
    tool = os.path.join(build_dir(), "tools", "vexlan", "vexlan")
    subprocess.run([tool, "compile", "--data", data, str(source), "-o", str(folder / "rules.dom")],
                   check=True, capture_output=True)
    return str(folder / "rules.dom")


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("texts")
    for name, text in TEXTS.items():
        (folder / name).write_text(text, encoding="utf-8")
    return folder


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


def single_process(data, domain, texts):
    """(id, concept, start, end, text, attributes) of every concept, found in this process."""
    rows = []
    engine = vexlan.Engine(data=data)
    loaded = engine.load_domain(domain)
    for identifier, text in texts:
        document = loaded.run(engine.analyse(text))
        rows += [(identifier, c.name, c.start, c.end, c.text,
                  {k: list(v) for k, v in c.attributes.items()})
                 for c in document.concepts]
    return rows


def rows_of(records):
    return [(r["id"], r["concept"], r["start"], r["end"], r["text"], r["attributes"])
            for r in records]


def test_a_folder_on_two_workers_gives_the_concepts_of_one_process(client, data, domain, folder):
    files = sorted(str(folder / name) for name in TEXTS)
    wanted = single_process(data, domain, [(f, open(f, encoding="utf-8").read()) for f in files])
    assert {r[1] for r in wanted} >= {"Doctor", "Surname", "Day", "Place"}
    for npartitions in (1, 2, len(files)):
        records = vd.analyse(vd.read_files(folder, npartitions=npartitions), [domain],
                             data=data).compute()
        assert [r["error"] for r in records] == [None] * len(records)
        assert rows_of(records) == wanted, npartitions


def test_each_worker_keeps_one_engine_and_loads_the_domain_once(client, data, domain):
    texts = db.from_sequence(list(TEXTS.values()) * 4, npartitions=14)
    vd.forget(client)
    vd.analyse(texts, [domain], data=data).compute()
    vd.analyse(texts, [domain], data=data, output="documents").compute()
    kept = client.run(lambda: (len(vd._engines), len(vd._domains)))
    assert sorted(kept.values()) in ([(0, 0), (1, 1)], [(1, 1), (1, 1)]), kept


def test_the_domain_travels_as_one_key_of_the_graph(domain, data):
    """Its bytes stand once in the graph whatever the number of partitions, so each worker
    fetches them once rather than with every task."""
    content = open(domain, "rb").read()
    for npartitions in (1, 3, 9):
        texts = db.from_sequence(["Monday"] * 9, npartitions=npartitions)
        (optimised,) = dask.optimize(vd.analyse(texts, [domain], data=data, client=False))
        graph = dict(optimised.__dask_graph__())
        holding = [k for k, v in graph.items() if content in pickle.dumps(v)]
        assert len(holding) == 1, (npartitions, holding)


def test_bag_and_dataframe_roads_give_the_same_concepts(client, data, domain):
    names = sorted(TEXTS)
    texts = [TEXTS[n] for n in names]
    wanted = single_process(data, domain, list(zip(names, texts)))
    frame = pd.DataFrame({"text": texts, "other": range(len(texts))}, index=names)
    roads = {
        "bag of pairs": lambda: vd.analyse(db.from_sequence(list(zip(names, texts)),
                                                            npartitions=3), [domain], data=data),
        "dataframe column": lambda: vd.analyse(dd.from_pandas(frame, npartitions=3), [domain],
                                               data=data),
        "dataframe, named column": lambda: vd.analyse(
            dd.from_pandas(frame.rename(columns={"text": "body"}), npartitions=2), [domain],
            data=data, column="body"),
        "series": lambda: vd.analyse(dd.from_pandas(frame["text"], npartitions=4), [domain],
                                     data=data),
    }
    for road, make in roads.items():
        result = make()
        if isinstance(result, dd.DataFrame):
            computed = result.compute()
            assert list(computed.columns) == list(vd.CONCEPT_COLUMNS), road
            assert dict(computed.dtypes) == dict(result.dtypes), road
            records = computed.to_dict("records")
        else:
            records = result.compute()
        assert rows_of(records) == wanted, road


def test_plain_texts_are_named_by_partition_and_position(client, data, domain):
    texts = ["on Monday", "nothing", "Monday and Monday", "Monday"]
    records = vd.analyse(db.from_sequence(texts, npartitions=2), [domain], data=data).compute()
    assert [(r["id"], r["start"]) for r in records if r["concept"] == "Day"] == [
        ((0, 0), 3), ((1, 0), 0), ((1, 0), 11), ((1, 1), 0)]


def test_documents_give_the_result_json_of_one_process(client, data, domain):
    names = sorted(TEXTS)
    engine = vexlan.Engine(data=data)
    loaded = engine.load_domain(domain)
    wanted = {n: json.loads(loaded.run(engine.analyse(TEXTS[n])).to_json()) for n in names}
    records = vd.analyse(db.from_sequence([(n, TEXTS[n]) for n in names], npartitions=2),
                         [domain], data=data, output="documents").compute()
    assert [r["id"] for r in records] == names
    assert {r["id"]: json.loads(r["json"]) for r in records} == wanted
    # JSON Lines, as a user writes them out
    assert all(json.loads(json.dumps(r))["error"] is None for r in records)


def test_a_failing_document_is_an_error_record_and_its_partition_goes_on(client, data, domain,
                                                                         tmp_path):
    unreadable = tmp_path / "gone.txt"  # listed, then removed before the workers read it
    unreadable.write_text("Monday", encoding="utf-8")
    (tmp_path / "latin1.txt").write_bytes("Café on Monday".encode("latin-1"))
    (tmp_path / "good.txt").write_text("Monday", encoding="utf-8")
    files = vd.read_files(tmp_path, npartitions=1)
    os.remove(unreadable)
    cases = [
        # (what the element is, the element, words the error holds)
        ("None", ("none", None), ["not a text", "NoneType"]),
        ("a number", ("number", 12), ["not a text", "int"]),
        ("bytes not UTF-8", ("bytes", b"\xff\xfe Monday"), ["not UTF-8"]),
    ]
    elements = [("before", "Monday")] + [c[1] for c in cases] + [("after", "on Monday")]
    for output in ("concepts", "documents"):
        records = vd.analyse(db.from_sequence(elements, npartitions=1), [domain], data=data,
                             output=output).compute()
        by_id = {r["id"]: r for r in records}
        for what, (identifier, _), words in cases:
            error = by_id[identifier]["error"]
            assert error and all(w in error for w in words), (output, what, error)
        assert by_id["before"]["error"] is None and by_id["after"]["error"] is None, output
        assert set(by_id) == {"before", "after"} | {c[1][0] for c in cases}, output
    records = vd.analyse(files, [domain], data=data).compute()
    errors = {os.path.basename(r["id"]): r["error"] for r in records if r["error"]}
    assert set(errors) == {"gone.txt", "latin1.txt"}, errors
    assert "FileNotFoundError" in errors["gone.txt"]
    assert "UnicodeDecodeError" in errors["latin1.txt"]
    assert {os.path.basename(r["id"]) for r in records if not r["error"]} == {"good.txt"}


def test_a_bad_domain_gives_a_clear_error(client, data, tmp_path):
    missing = str(tmp_path / "missing.dom")
    not_a_domain = tmp_path / "notes.dom"
    not_a_domain.write_text("these are not rules", encoding="utf-8")
    texts = db.from_sequence(["Monday"])
    # Found on the client: nothing is sent to the cluster.
    with pytest.raises(FileNotFoundError, match="domain file not found") as caught:
        vd.analyse(texts, [missing], data=data)
    assert caught.value.filename == missing
    with pytest.raises(TypeError, match="paths of .dom files"):
        vd.analyse(texts, [None], data=data)
    # Found on the workers: the computation fails, naming the caller's file, not a worker's copy.
    cases = [
        (str(not_a_domain), True, vexlan.Error, str(not_a_domain)),
        (missing, False, FileNotFoundError, missing),
    ]
    for path, ship, error, named in cases:
        with pytest.raises(error) as caught:
            vd.analyse(texts, [path], data=data, ship_domains=ship).compute()
        assert named in str(caught.value), (path, ship, str(caught.value))
        assert "vexlan-domains-" not in str(caught.value)


def test_wrong_arguments_are_refused_before_anything_runs(data, domain):
    cases = [
        ({"texts": ["Monday"]}, TypeError, "dask bag, dataframe or series"),
        ({"output": "tokens"}, ValueError, "output must be one of"),
        ({"texts": dd.from_pandas(pd.DataFrame({"body": ["x"]}), npartitions=1)}, KeyError,
         "no column 'text'"),
    ]
    for arguments, error, message in cases:
        call = {"texts": db.from_sequence(["Monday"]), "domains": [domain], "client": False}
        call.update(arguments)
        with pytest.raises(error, match=message):
            vd.analyse(**call)


def test_read_files_lists_a_folder_a_pattern_or_paths(folder):
    names = sorted(TEXTS)
    (folder / "notes.md").write_text("not a text file", encoding="utf-8")
    cases = [
        (folder, names),
        (str(folder / "[ab].txt"), ["a.txt", "b.txt"]),
        ([folder / "c.txt", str(folder / "a.txt")], ["c.txt", "a.txt"]),
    ]
    for paths, wanted in cases:
        pairs = vd.read_files(paths).compute(scheduler="sync")
        assert [os.path.basename(p) for p, _ in pairs] == wanted, paths
        assert all(text == TEXTS[os.path.basename(p)] for p, text in pairs)
    with pytest.raises(FileNotFoundError):
        vd.read_files(folder / "no-such-folder")


def _count_setup():
    import builtins

    builtins.vexlan_dask_setups = getattr(builtins, "vexlan_dask_setups", 0) + 1


def test_setup_runs_once_in_each_worker_process(client, data, domain):
    texts = db.from_sequence(["on Monday"] * 12, npartitions=12)
    for _ in range(2):
        vd.analyse(texts, [domain], data=data, setup=_count_setup).compute()
    runs = client.run(lambda: getattr(__import__("builtins"), "vexlan_dask_setups", 0))
    assert set(runs.values()) <= {0, 1} and sum(runs.values()) >= 1, runs
    with pytest.raises(TypeError, match="setup must be a function"):
        vd.analyse(texts, [domain], setup="register", client=False)


def _initials(ctx):
    match = ctx.function
    words = [t for t in ctx.tokens if match.byte_start <= t.byte_start < match.byte_end][1:]
    added = ctx.add_concept("Initials", words[0].index, words[-1].index + 1)
    added.add_attribute("value", "".join(word.text[0] for word in words))


def _register_initials():
    import vexlan.plugin

    vexlan.plugin.register("dask_test_initials", _initials)


def test_plug_in_functions_answer_on_the_workers_once_setup_registers_them(client, data,
                                                                          tmp_path):
    source = tmp_path / "people.vex"
    source.write_text('rule:{ <"Dr\\."> { <+init-cap> ( <+init-cap> )? }=Name }='
                      '::python::vexlan.plugin::dask_test_initials;\n', encoding="utf-8")
    domain = str(tmp_path / "people.dom")
    vexlan.Engine(data=data).compile(str(source), output=domain)
    texts = db.from_sequence([("a", "Dr. Anna Smith came."), ("b", "Nobody came.")],
                             npartitions=1)
    # Unregistered on the workers: the document whose rule calls the function fails alone.
    records = vd.analyse(texts, [domain], data=data).compute()
    failed = [r for r in records if r["error"]]
    assert [r["id"] for r in failed] == ["a"] and "dask_test_initials" in failed[0]["error"]
    assert any(r["id"] == "b" and r["concept"] == "Sentence" for r in records)
    records = vd.analyse(texts, [domain], data=data, setup=_register_initials).compute()
    assert [(r["id"], r["text"], r["attributes"]) for r in records
            if r["concept"] == "Initials"] == [("a", "Anna Smith", {"value": ["AS"]})]
