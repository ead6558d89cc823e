#!/usr/bin/env bash
# Installs the dependencies, builds what the main job needs (scripts/build.sh: the library, the
# tool, the language packages, the host programs, the Python package), analyses the sample text
# from end to end (sentences, tokens and their readings with tags) and runs the sample rules over
# it (the concepts they find); then takes the same road as a C host does, through the C interface
# alone, and prints the result JSON; last, the command-line tool compiles the sample rules, runs
# their tests and lists the concepts it finds in the text.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
# The full English package when the build makes it (Debian's data installed), else the sample.
build_dir="${VEXLAN_BUILD_DIR:-build}"
package="$build_dir/trimel"
targets="$(cmake --build "$build_dir" --target help)"
if grep -qx '\.\.\. english_package' <<<"$targets"; then
  package="$build_dir/trimel-english"
fi
echo "Language package: $package"
"$build_dir/examples/analyse_text" "$package" examples/sample.txt --rules examples/sample.vex
echo
echo "The same text and rules through the C interface (result JSON):"
"$build_dir/examples/host_analysis" "$package" examples/sample.txt examples/sample.vex
echo
echo "The same rules with the command-line tool: compile, their tests, the concepts found:"
vexlan="$build_dir/tools/vexlan/vexlan"
"$vexlan" compile --data "$package" examples/sample.vex -o "$build_dir/sample.dom"
"$vexlan" test --data "$package" examples/sample.vex
"$vexlan" run --data "$package" -d "$build_dir/sample.dom" --entities examples/sample.txt
