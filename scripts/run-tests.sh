#!/usr/bin/env bash
# Installs the dependencies, builds the main job's targets and the tests (in the same build
# folder), and runs all tests through ctest. The benchmarks, which no test runs, are left out:
# `VEXLAN_BUILD_BENCHMARKS=ON` here, or `scripts/build.sh --target all`, builds them too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs="$(vexlan_jobs)"
bash scripts/install-deps.sh
VEXLAN_BUILD_BENCHMARKS="${VEXLAN_BUILD_BENCHMARKS:-OFF}" bash scripts/build.sh --target all
ctest --test-dir "${VEXLAN_BUILD_DIR:-build}" --output-on-failure -j "$jobs"
