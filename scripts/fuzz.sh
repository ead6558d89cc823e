#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UndefinedBehavior-
# Sanitizer, the whole engine instrumented) and runs each for the given number of seconds
# (default 60). Exits non-zero when any target reports a finding: a crash, a sanitizer report,
# a leak, an input slower than the time-out or a process above the memory limit.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# Work folder: build-fuzz/fuzz-run/<target>/ with corpus/ (the growing corpus, kept between
# runs), seeds/ (generated seeds), artifacts/ (reproducers of findings) and log.txt.
# VEXLAN_FUZZ_JOBS sets how many targets run at once (default: half the cores).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
case "$seconds" in '' | *[!0-9]*)
  echo "fuzz.sh: seconds must be a whole number, not '$seconds'" >&2
  exit 2
  ;;
esac

# clang with libFuzzer and the sanitizer runtimes, and the symbolizer for readable reports.
bash scripts/install-deps.sh clang libclang-rt-14-dev llvm

build_dir="${VEXLAN_FUZZ_BUILD_DIR:-build-fuzz}"
# -O1 with assertions on: the usual fuzzing trade between speed and checks.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DVEXLAN_BUILD_FUZZERS=ON -DVEXLAN_SANITIZE=address,undefined \
  -DVEXLAN_BUILD_TESTS=OFF -DVEXLAN_BUILD_BENCHMARKS=OFF -DVEXLAN_BUILD_PYTHON=OFF >/dev/null
source scripts/jobs.sh
cmake --build "$build_dir" -j "$(vexlan_jobs)" --target fuzzers

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for src in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

symbolizer="$(command -v llvm-symbolizer || ls /usr/bin/llvm-symbolizer-* 2>/dev/null | head -n 1 || true)"
export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:symbolize=1"

run_dir="$build_dir/fuzz-run"
mkdir -p "$run_dir"

# One target: seeds (checked-in and generated), then fuzzing. A finding leaves a reproducer
# under artifacts/ and makes the exit status non-zero.
run_target() {
  local name="$1" short="${1%_fuzzer}"
  local exe="$build_dir/fuzz/$name" dir="$run_dir/$1"
  rm -rf "$dir/seeds" "$dir/artifacts" "$dir/status"
  mkdir -p "$dir/corpus" "$dir/seeds" "$dir/artifacts"
  if [ -d "fuzz/corpus/$short" ]; then cp fuzz/corpus/"$short"/* "$dir/seeds/" 2>/dev/null || true; fi
  # Targets with seed writers write them and stop; the others run nothing (-runs=0).
  VEXLAN_FUZZ_SEEDS="$dir/seeds" "$exe" -runs=0 "$dir/artifacts" >"$dir/seeds.log" 2>&1 || true
  # Limits: inputs up to 64 KiB, 10 s and 2 GiB each; anything beyond counts as a finding.
  "$exe" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "$dir/seeds" >"$dir/log.txt" 2>&1 && echo 0 >"$dir/status" || echo 1 >"$dir/status"
}

jobs="${VEXLAN_FUZZ_JOBS:-$(($(nproc) / 2))}"
[ "$jobs" -ge 1 ] || jobs=1
for name in "${targets[@]}"; do
  if [ ! -x "$build_dir/fuzz/$name" ]; then
    echo "fuzz.sh: no fuzz target $name" >&2
    exit 2
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzzing $name for ${seconds}s"
  run_target "$name" &
done
wait

status=0
printf '%-22s %12s %10s %s\n' target executions exec/s result
for name in "${targets[@]}"; do
  result=clean
  if [ "$(cat "$run_dir/$name/status" 2>/dev/null)" != 0 ]; then
    result="FINDING (see $run_dir/$name/log.txt, $run_dir/$name/artifacts/)"
    status=1
  fi
  log="$run_dir/$name/log.txt"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  printf '%-22s %12s %10s %s\n' "$name" "${execs:-?}" "${rate:-?}" "$result"
done
exit "$status"
