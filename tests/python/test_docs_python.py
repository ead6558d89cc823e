"""Runs every Python example of the user documentation (docs/python.md, the README, and the
date recipes of the cookbook and the rule guide).

A ```python block is a script. It runs with /usr/bin/python3 in a folder of its own that holds
`build` (the build folder, so the guide's `build/trimel` paths hold), every block of the same
guide before it that is marked file=NAME (NAME may name a subfolder), and, as rules.vex, the
last unmarked ```vex block before it. It must exit 0; when an ```output block follows it, the
script must print exactly that.
"""
import os
import re
import subprocess

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GUIDES = ["docs/python.md", "README.md", "docs/cookbook.md", "docs/rule-language.md"]
# The rule guide shows Python only where a chapter needs it; the others always do.
ALWAYS_PYTHON = {"docs/python.md", "README.md", "docs/cookbook.md"}
FENCE = re.compile(r"^```(\S*)\s*(.*)$")


def build_dir():
    return os.path.abspath(os.environ.get("VEXLAN_BUILD_DIR") or os.path.join(ROOT, "build"))


def blocks(path):
    """(line, kind, options, body) of every fenced block of a guide."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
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
    """Every python block of a guide with the files it runs among and what it must print."""
    found, files = [], {}
    listed = blocks(os.path.join(ROOT, guide))
    for n, (line, kind, options, body) in enumerate(listed):
        if "file" in options:
            files[options["file"]] = body
        elif kind == "vex":
            files["rules.vex"] = body
        elif kind == "python":
            following = listed[n + 1] if n + 1 < len(listed) else None
            output = following[3] if following and following[1] == "output" else None
            found.append(pytest.param(body, dict(files), output, id="%s:%d" % (guide, line)))
    return found


ALL = [e for guide in GUIDES for e in examples(guide)]


def test_the_guides_hold_python_examples():
    assert ALWAYS_PYTHON <= {p.id.split(":")[0] for p in ALL}


def test_the_date_recipe_has_a_python_example_with_its_output():
    cookbook = [p for p in ALL if p.id.startswith("docs/cookbook.md")]
    assert cookbook and all(p.values[2] is not None for p in cookbook)


@pytest.mark.parametrize("script,files,output", ALL)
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
    paths = [os.path.join(build_dir(), "python")]
    paths += [p for p in [environment.get("PYTHONPATH")] if p]
    environment["PYTHONPATH"] = os.pathsep.join(paths)
    done = subprocess.run(["/usr/bin/python3", "example.py"], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    if output is not None:
        assert done.stdout == output, done.stderr
