"""The package outside the build tree: `cmake --install` into a prefix's site-packages, and pip
from the checkout into a virtual environment, with no package index. Each copy analyses text
with its own data and finds its plug-in folder."""

import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest

pytestmark = pytest.mark.install

# Run by the installed copy, from a folder away from the checkout: the engine's root, its data
# and its plug-in folder, and an analysis.
PROBE = """
import json, os, sys, vexlan
engine = vexlan.Engine()
doc = engine.analyse("Dr. Smith came on Monday.")
print(json.dumps({"package": os.path.dirname(vexlan.__file__), "root": engine.root,
                  "data": engine.data, "tokens": [t.text for t in doc],
                  "lemma": doc[2].lemma}))
"""


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "VEXLAN_ROOT", "VEXLAN_TRIMEL", "VEXLAN_PLUGIN_DIR",
                        "VEXLAN_DATA")}
    env.update(extra)
    return env


def probe(python, cwd, env):
    done = subprocess.run([python, "-c", PROBE], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    import json

    return json.loads(done.stdout.strip().splitlines()[-1])


def test_cmake_install_puts_the_package_in_the_prefixs_site_packages(build_dir, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=600)
    site = pathlib.Path(sysconfig.get_path("platlib", "posix_prefix",
                                           vars={"base": str(prefix), "platbase": str(prefix)}))
    assert (site / "vexlan" / "__init__.py").is_file()
    found = probe(sys.executable, tmp_path, clean_environment(PYTHONPATH=str(site)))
    assert pathlib.Path(found["package"]) == site / "vexlan"
    # The engine's root is the prefix: its plug-in folder is <prefix>/lib, where the library is.
    assert pathlib.Path(found["root"]) == prefix.resolve()
    assert (prefix / "lib" / "libvexlan.so").is_file()
    assert pathlib.Path(found["data"]).is_relative_to(prefix.resolve() / "share" / "vexlan")
    assert found["tokens"] == ["Dr.", "Smith", "came", "on", "Monday", "."]
    assert found["lemma"] == "come"


def test_pip_installs_from_the_checkout_without_an_index(build_dir, source_dir, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, timeout=300)
    python = str(venv / "bin" / "python")
    # No index, no build isolation, no configuration that could name one.
    env = clean_environment(VEXLAN_BUILD_DIR=str(build_dir), PIP_NO_INDEX="1",
                            PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1")
    done = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation",
                           str(source_dir / "python")], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    found = probe(python, tmp_path, clean_environment())
    package = pathlib.Path(found["package"])
    assert package.is_relative_to(venv)
    assert not (package / "lib" / "libvexlan.so").is_symlink()
    # The wheel carries the engine: its root is the package, its data inside, its plug-ins in
    # vexlan/lib.
    assert pathlib.Path(found["root"]) == package.resolve()
    assert pathlib.Path(found["data"]) == package.resolve() / "trimel"
    assert found["tokens"] == ["Dr.", "Smith", "came", "on", "Monday", "."]
    # Nothing of the build was left in the checkout.
    assert not (source_dir / "python" / "build").exists()
    assert not list((source_dir / "python").glob("*.egg-info"))
