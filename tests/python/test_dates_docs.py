"""Runs the Python examples of the rule guide and the cookbook: their date recipes end to end.

A ```python block is a script. It runs with the interpreter of this test in a folder of its own
that holds `build` (the build folder, so the guide's `build/trimel` paths hold), each ```text
file=NAME block of the guide before it, and, as rules.vex, the last ```vex block before it
that names no file. It must exit 0, and print exactly the ```output block that follows it.
"""
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
GUIDES = ["docs/cookbook.md", "docs/rule-language.md"]
FENCE = re.compile(r"^```(\S*)\s*(.*)$")


def build_dir():
    return pathlib.Path(os.environ.get("VEXLAN_BUILD_DIR") or ROOT / "build").resolve()


def blocks(path):
    """(line, kind, options, body) of every fenced block of a guide."""
    lines = path.read_text(encoding="utf-8").split("\n")
    found, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m or not m.group(1):
            i += 1
            continue
        start, kind = i + 1, m.group(1)
        options = dict(w.split("=", 1) for w in m.group(2).split() if "=" in w)
        body = []
        i += 1
        while i < len(lines) and lines[i].rstrip() != "```":
            body.append(lines[i])
            i += 1
        found.append((start, kind, options, "\n".join(body) + "\n"))
        i += 1
    return found


def examples(guide):
    found, files = [], {}
    listed = blocks(ROOT / guide)
    for n, (line, kind, options, body) in enumerate(listed):
        if kind in ("text", "vex") and "file" in options:
            files[options["file"]] = body
        elif kind == "vex":
            files["rules.vex"] = body
        elif kind == "python":
            following = listed[n + 1] if n + 1 < len(listed) else None
            output = following[3] if following and following[1] == "output" else None
            found.append(pytest.param(body, dict(files), output, id="%s:%d" % (guide, line)))
    return found


ALL = [e for guide in GUIDES for e in examples(guide)]


def test_the_date_recipe_has_a_python_example_with_its_output():
    cookbook = [p for p in ALL if p.id.startswith("docs/cookbook.md")]
    assert cookbook and all(p.values[2] is not None for p in cookbook)


@pytest.mark.parametrize("script, files, output", ALL)
def test_example(script, files, output, tmp_path):
    os.symlink(build_dir(), tmp_path / "build")
    for name, body in files.items():
        target = tmp_path / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(body, encoding="utf-8")
    (tmp_path / "example.py").write_text(script, encoding="utf-8")
    environment = dict(os.environ)
    environment.pop("VEXLAN_DATA", None)
    # The package of the build tree, also when the test is run by hand without PYTHONPATH.
    paths = [str(build_dir() / "python")] + [p for p in [environment.get("PYTHONPATH")] if p]
    environment["PYTHONPATH"] = os.pathsep.join(paths)
    done = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout == output, done.stderr
