#!/usr/bin/env bash
# Configures and builds the project in ./build with every core, or VEXLAN_JOBS of them (ccache
# when present).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs="$(vexlan_jobs)"
build_dir="${VEXLAN_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j "$jobs" "$@"
