"""Builds the wheel of the vexlan package from the project's CMake build.

The build tree's package (build/python/vexlan: modules, extension modules, vexlan/lib with the
engine library and the plug-in bridge, vexlan/trimel the language data) is made by the CMake
target `vexlan_python`; this copies it, links resolved, into the wheel. VEXLAN_BUILD_DIR names
the build folder (default: build/ at the root of the checkout); a folder that was never
configured is configured in Release first."""

import os
import pathlib
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
BUILD_DIR = pathlib.Path(os.environ.get("VEXLAN_BUILD_DIR") or ROOT / "build").resolve()
CMAKE = os.environ.get("CMAKE", "cmake")


def cmake_build() -> pathlib.Path:
    if not (BUILD_DIR / "CMakeCache.txt").exists():
        subprocess.run([CMAKE, "-S", str(ROOT), "-B", str(BUILD_DIR), "-DCMAKE_BUILD_TYPE=Release",
                        "-DVEXLAN_BUILD_TESTS=OFF", "-DVEXLAN_BUILD_BENCHMARKS=OFF"],
                       check=True)
    jobs = os.environ.get("VEXLAN_JOBS") or str(os.cpu_count() or 1)
    subprocess.run([CMAKE, "--build", str(BUILD_DIR), "--target", "vexlan_python", "-j", jobs],
                   check=True)
    package = BUILD_DIR / "python" / "vexlan"
    if not (package / "__init__.py").exists():
        raise RuntimeError(f"the CMake build made no package at {package}")
    return package


class BuildPackage(build_py):
    """The modules, then the built pieces of the package, links resolved."""

    def run(self):
        super().run()
        package = cmake_build()
        target = pathlib.Path(self.build_lib) / "vexlan"
        for entry in package.iterdir():
            if entry.name == "__pycache__" or entry.suffix == ".py":
                continue
            destination = target / entry.name
            if destination.is_dir() and not destination.is_symlink():
                shutil.rmtree(destination)
            if entry.is_dir():
                shutil.copytree(entry, destination, symlinks=False,
                                ignore=shutil.ignore_patterns("*.stamp", "__pycache__"))
            else:
                shutil.copy2(entry, destination)


class BinaryDistribution(Distribution):
    """The wheel holds compiled code: it is tagged for this interpreter and platform."""

    def has_ext_modules(self):
        return True


# setuptools' scratch folders go to the CMake build folder, not into the checkout.
scratch = BUILD_DIR / "python-setuptools"
scratch.mkdir(parents=True, exist_ok=True)
setup(
    distclass=BinaryDistribution,
    cmdclass={"build_py": BuildPackage},
    options={"build": {"build_base": str(scratch / "build")},
             "egg_info": {"egg_base": str(scratch)}},
)
