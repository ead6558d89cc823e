#!/usr/bin/env bash
# Sanitizer runs; exits 0 only when both are clean.
#   1. build-asan: a Debug build of every C and C++ test with AddressSanitizer (leaks included) and
#      UndefinedBehaviorSanitizer, run whole through ctest. Any report fails its test. The Python
#      package is left out: an interpreter that did not start with the sanitizer runtime cannot
#      load it.
#   2. build-tsan: a ThreadSanitizer build of the test that analyses through one engine from
#      eight threads, of the engine's tests (domain eviction while another thread runs the
#      domain), of the lexicon builds on worker threads, of rule networks built on the build's
#      helper thread, and of the tests that share a pooled name table, an intern pool, slot pools,
#      a word cache or a compiled tokenizer between threads, and of rules whose networks are read
#      on first use, whichever thread comes first. Suppressions
#      (scripts/tsan.supp) cover only reports wholly inside uninstrumented system libraries;
#      each says why.
# VEXLAN_SANITIZE_STEPS=asan or =tsan runs one step alone.
set -euo pipefail
cd "$(dirname "$0")/.."

steps="${VEXLAN_SANITIZE_STEPS:-asan tsan}"
# The gcc runtimes come with build-essential; the symbolizer makes the reports readable.
bash scripts/install-deps.sh llvm
symbolizer="$(command -v llvm-symbolizer || ls /usr/bin/llvm-symbolizer-* 2>/dev/null | head -n 1 || true)"
export ASAN_SYMBOLIZER_PATH="$symbolizer"

source scripts/jobs.sh
jobs="$(vexlan_jobs)"
status=0

if [[ " $steps " == *" asan "* ]]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVEXLAN_SANITIZE=address,undefined \
    -DVEXLAN_BUILD_BENCHMARKS=OFF -DVEXLAN_BUILD_PYTHON=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  if ctest --test-dir build-asan --output-on-failure -j "$jobs"; then
    echo "check-sanitizers: AddressSanitizer and UndefinedBehaviorSanitizer clean"
  else
    echo "check-sanitizers: AddressSanitizer/UndefinedBehaviorSanitizer run FAILED" >&2
    status=1
  fi
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

if [[ " $steps " == *" tsan "* ]]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVEXLAN_SANITIZE=thread \
    -DVEXLAN_BUILD_BENCHMARKS=OFF -DVEXLAN_BUILD_PYTHON=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target engine_concurrent_analysis_test engine_tests \
    compiler_builder_tests document_tests lookup_tests analyzer_tests rules_tests tokens_tests
  # Without address-space randomisation: ThreadSanitizer's fixed memory layout does not
  # survive high randomisation settings of newer kernels.
  norandom=()
  if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
  # The eight-thread analysis, the engine's tests (purges and reloads on one thread while
  # another runs the evicted domain), and lexicon builds whose bucket and stream tasks share
  # one database connection. The hostile-entry build is left out: its source parses tens of
  # thousands of calls deep, past the thread sanitizer's own shadow call stack.
  if "${norandom[@]}" build-tsan/tests/engine/engine_concurrent_analysis_test &&
    "${norandom[@]}" build-tsan/tests/engine/engine_tests &&
    "${norandom[@]}" build-tsan/tests/compiler/builder/compiler_builder_tests \
      --gtest_filter='LexiconBuild.*:NetworkThread.*:CompileRule.*:-LexiconBuild.HostileEntriesGiveDiagnostics' &&
    "${norandom[@]}" build-tsan/tests/document/document_tests \
      --gtest_filter='PropertySet.*:SlotPool.*:InternPool.*:ResultList.*:TokenReadings.*' &&
    "${norandom[@]}" build-tsan/tests/tokens/tokens_tests --gtest_filter='LookupResultSharedLists.*' &&
    "${norandom[@]}" build-tsan/tests/lookup/lookup_tests --gtest_filter='WordCache.*:AcceptedInputs.*' &&
    "${norandom[@]}" build-tsan/tests/analyzer/analyzer_tests \
      --gtest_filter='TokenizerReuse.*' &&
    "${norandom[@]}" build-tsan/tests/rules/rules_tests --gtest_filter='LoadedRules.*'; then
    echo "check-sanitizers: ThreadSanitizer clean"
  else
    echo "check-sanitizers: ThreadSanitizer run FAILED" >&2
    status=1
  fi
fi

exit "$status"
