#!/usr/bin/env bash
# Installs the dependencies, builds, and analyses the sample text as far as the system is built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --target analyse_text
"${VEXLAN_BUILD_DIR:-build}/examples/analyse_text" examples/sample.txt
