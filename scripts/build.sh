#!/usr/bin/env bash
# Configures and builds the project in ./build with every core, or VEXLAN_JOBS of them (ccache
# when present). CMAKE_BUILD_TYPE picks the build type of a new build folder (RelWithDebInfo).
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
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j "$jobs" "$@"
