"""Shared fixtures of the Python package's tests: the build tree, its language data, an engine
over the sample package and a small compiled domain.

ctest runs each test file with PYTHONPATH=<build>/python and VEXLAN_BUILD_DIR=<build>; run by
hand, the tests find ../../build (or VEXLAN_BUILD_DIR) themselves."""

import os
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE_DIR = HERE.parent.parent


def _build_dir() -> pathlib.Path:
    configured = os.environ.get("VEXLAN_BUILD_DIR")
    return pathlib.Path(configured).resolve() if configured else SOURCE_DIR / "build"


BUILD_DIR = _build_dir()
if str(BUILD_DIR / "python") not in sys.path:
    sys.path.insert(0, str(BUILD_DIR / "python"))


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "install: builds and installs the package (cmake --install, pip into a venv); runs in CI "
        "as its own ctest entry, never reaches a package index")


# The sample rules of the examples, with their tests: the concepts they find over the sample
# text are known (see examples/sample.vex).
SAMPLE_RULES = """\
namespace grammar {
  @test: Dr. Smith said that the weather would be warm.
  @expected: Dr. Smith = Doctor
  rule:{ <"Dr\\."> { <+init-cap> }=Surname }=Doctor@(kind="person");
}
namespace entities {
  rule:{ <"on"> { <"Monday"> }=Day }=Time;
  rule:{ <"café"> }=Place;
}
"""


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    return BUILD_DIR


@pytest.fixture(scope="session")
def source_dir() -> pathlib.Path:
    return SOURCE_DIR


@pytest.fixture(scope="session")
def sample_data(build_dir) -> pathlib.Path:
    """The sample English package (always built)."""
    folder = build_dir / "trimel"
    if not folder.is_dir():
        pytest.fail(f"no sample package at {folder}: build the project first")
    return folder


@pytest.fixture(scope="session")
def vexlan_module():
    import vexlan

    return vexlan


@pytest.fixture(scope="module")
def engine(vexlan_module, sample_data):
    """An engine over the sample package, shared by a test file."""
    with vexlan_module.Engine(data=sample_data) as made:
        yield made


@pytest.fixture(scope="session")
def sample_domain(tmp_path_factory, vexlan_module, sample_data) -> pathlib.Path:
    """SAMPLE_RULES compiled into a domain file."""
    folder = tmp_path_factory.mktemp("sample-domain")
    (folder / "rules.vex").write_text(SAMPLE_RULES, encoding="utf-8")
    with vexlan_module.Engine(data=sample_data) as compiler:
        compiler.compile(folder / "rules.vex", output=folder / "rules.dom")
    return folder / "rules.dom"


@pytest.fixture(scope="session")
def sample_text(source_dir) -> str:
    return (source_dir / "examples" / "sample.txt").read_text(encoding="utf-8")
