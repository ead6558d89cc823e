"""The Python plug-in bridge in a C host: the example host program (examples/host_analysis.c),
which has no Python in it, runs rules whose f-string attributes and date functions are answered
by Python functions; the bridge starts the interpreter. Also how the bridge's runtime is linked
in each kind of host."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

import bridge_host

HOST = bridge_host.BUILD / "examples" / "host_analysis"
HERE = pathlib.Path(__file__).parent

RULES = r"""
rule:{ <"Mr\."> { <+init-cap> }=Surname@(label=f"{this.text.upper()}") }=Person;
rule:{ <"Dateline"> { <"([0-9]){1,2}"> <+init-cap> <"([0-9]){4}"> }=vex::set_document_date };
rule:{ <"yesterday"> }=vex::resolve_date;
"""


def concepts(result):
    found = []

    def walk(items):
        for item in items:
            if item[0] == 2:
                found.append((item[3], item[1], item[2], item[4]))
            elif item[0] == 1:
                walk(item[3])

    for sentence in result["sentences"]:
        walk([sentence])
    return found


@pytest.fixture
def host(tmp_path):
    """Runs the C host over a text with the rules; returns the finished process."""
    if not HOST.exists():
        pytest.skip("the example host is not built")
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    # The interpreter the bridge starts imports this first: the date module's stand-in, until
    # the package has the real one.
    (stubs / "sitecustomize.py").write_text(
        "import bridge_host\nbridge_host.install_dates_stand_in()\n")

    def run(text, rules=RULES, extra_path=()):
        (tmp_path / "text.txt").write_text(text, encoding="utf-8")
        (tmp_path / "rules.vex").write_text(rules, encoding="utf-8")
        environment = dict(os.environ)
        environment["VEXLAN_PLUGIN_DIR"] = str(bridge_host.LIB)
        environment["PYTHONPATH"] = os.pathsep.join(
            [str(stubs), str(HERE), *map(str, extra_path)])
        environment.pop("PYTHONHOME", None)
        return subprocess.run(
            [str(HOST), str(bridge_host.data_folder()), str(tmp_path / "text.txt"),
             str(tmp_path / "rules.vex")],
            env=environment, capture_output=True, text=True, timeout=300)

    return run


def test_fstring_and_date_rules_in_a_c_host(host):
    finished = host("Dateline 6 May 2024. Mr. Smith came yesterday.")
    assert finished.returncode == 0, finished.stderr
    found = concepts(json.loads(finished.stdout))
    assert ("Surname", 25, 30, {"label": ["SMITH"]}) in found
    dates = [c[3]["date"] for c in found if "date" in c[3]]
    assert dates == [["2024-05-05"]], found


@pytest.mark.parametrize("function, returncode, expected", [
    # An error raised in Python is the C call's error, with where it was raised.
    ("def label(ctx, *arguments):\n    raise KeyError('no label')\n", 1,
     ["python host_functions::label: KeyError: 'no label'", "host_functions.py:2"]),
    # What a function adds to the document is in the host's result.
    ("def label(ctx, *arguments):\n"
     "    ctx.add_concept('Added', 1, 2).add_attribute('by', ctx.function.uri)\n", 0,
     ['[2,4,9,"Added",{"by":["::python::host_functions::label"]}]']),
])
def test_user_functions_in_a_c_host(host, tmp_path, function, returncode, expected):
    (tmp_path / "functions").mkdir()
    (tmp_path / "functions" / "host_functions.py").write_text(function)
    # Made by a rule with a plug-in uri for a name: the call comes with the match.
    rules = r'rule:{ <"Mr\."> { <+init-cap> }=Surname }=Person@(label=f"{capture.text}");' "\n"
    rules += 'rule:{ Person }=::python::host_functions::label;\n'
    finished = host("Mr. Smith came.", rules=rules, extra_path=[tmp_path / "functions"])
    assert finished.returncode == returncode, finished.stderr
    for text in expected:
        assert text in (finished.stderr if returncode else finished.stdout)


def mapped_libraries(pid="self"):
    with open(f"/proc/{pid}/maps") as maps:
        return {line.split()[-1] for line in maps if "/" in line}


def test_a_python_host_keeps_its_own_runtime(tmp_path):
    """The bridge binds to the interpreter that runs the program: no second libpython is mapped
    into a Python program that has the runtime built in."""
    check = (
        "import bridge_host, sys\n"
        "bridge_host.install_dates_stand_in()\n"
        "library = bridge_host.Library()\n"
        "engine = bridge_host.Engine(library)\n"
        "domain = engine.compile(sys.argv[1], sys.argv[2])\n"
        "document = engine.run(domain, 'Mr. Smith came yesterday.', document_date='2024-05-06')\n"
        "print(sorted(v[0] for c in document.concepts() for k, v in c[3].items()"
        " if k in ('label', 'date')))\n"
        "maps = open('/proc/self/maps').read()\n"
        "print('libpython' in maps, '_vexlan_bridge' in maps)\n")
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join([str(HERE), str(bridge_host.BUILD / "python")])
    finished = subprocess.run([sys.executable, "-c", check, str(tmp_path), RULES],
                              env=environment, capture_output=True, text=True, timeout=300)
    assert finished.returncode == 0, finished.stderr
    linked_in = "libpython" in open(f"/proc/{os.getpid()}/maps").read()
    assert finished.stdout.splitlines() == [
        "['2024-05-05', 'SMITH']", f"{linked_in} True"], finished.stderr
