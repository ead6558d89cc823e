#!/usr/bin/env bash
# Configures and builds the project in ./build (VEXLAN_BUILD_DIR) with every core, or VEXLAN_JOBS
# of them (ccache when present). Without arguments it builds what the main job needs (target
# vexlan_main: the library, the tool, the language packages, the example hosts, the Python
# package); arguments go to `cmake --build`, so `--target all` adds the tests and benchmarks.
# CMAKE_BUILD_TYPE sets the build type; a new build folder gets Release, an existing one keeps
# its own.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs="$(vexlan_jobs)"
build_dir="${VEXLAN_BUILD_DIR:-build}"
# ccache then keys objects by paths relative to the checkout, so every clone and worktree on a
# machine shares them; without the folder in the key, debug builds share them too (their debug
# information then names the folder of whichever clone compiled first).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Release: optimised code (the tool runs several times faster than at -O1) without debug
# information, which costs compile time and disk and which a user of the tool never reads.
# A configured folder keeps its type unless CMAKE_BUILD_TYPE names one: a default that differed
# from it would recompile everything.
build_type=()
if [ -n "${CMAKE_BUILD_TYPE:-}" ]; then
  build_type=(-DCMAKE_BUILD_TYPE="$CMAKE_BUILD_TYPE")
elif [ ! -f "$build_dir/CMakeCache.txt" ]; then
  build_type=(-DCMAKE_BUILD_TYPE=Release)
fi
# VEXLAN_BUILD_BENCHMARKS=OFF leaves the benchmarks out (the test command, which never runs them);
# said on every configure, so that a folder configured so once builds them again without it.
cmake -S . -B "$build_dir" "${build_type[@]}" \
  -DVEXLAN_BUILD_BENCHMARKS="${VEXLAN_BUILD_BENCHMARKS:-ON}" >/dev/null
if [ "$#" -eq 0 ]; then
  set -- --target vexlan_main
fi
cmake --build "$build_dir" -j "$jobs" "$@"
