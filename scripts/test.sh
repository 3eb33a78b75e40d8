#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything once (AddressSanitizer, UBSan and
# warnings as errors; the benchmarks are built, not run) and runs every test.
# With VELLUMO_TEST_OPTIMISED=1 it also builds and tests at -O2 with warnings as errors:
# a few warnings appear only when the optimiser runs.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
timings=()
phase() {
  local name=$1; shift
  local start=$SECONDS
  "$@"
  timings+=("$name $((SECONDS - start)) s")
}

phase packages bash scripts/setup.sh --tests

run_preset() {
  local preset=$1
  phase "$preset: configure" cmake --preset "$preset"
  phase "$preset: build" cmake --build --preset "$preset" -j "$jobs"
  phase "$preset: tests" ctest --preset "$preset" -j "$jobs"
}

run_preset ci
if [ "${VELLUMO_TEST_OPTIMISED:-0}" = 1 ]; then
  run_preset optimised
fi

echo "Time per phase:"
printf '  %s\n' "${timings[@]}"
