#!/usr/bin/env bash
# Installs the dependencies, builds everything (the main job's targets and the tests and
# benchmarks, in the same build folder), and runs all tests through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs="$(vexlan_jobs)"
bash scripts/install-deps.sh
bash scripts/build.sh --target all
ctest --test-dir "${VEXLAN_BUILD_DIR:-build}" --output-on-failure -j "$jobs"
