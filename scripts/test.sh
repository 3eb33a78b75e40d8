#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, then builds and tests Vellumo twice:
# once with warnings as errors, once with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

run_build build/werror -DVELLUMO_WERROR=ON -DCMAKE_CXX_FLAGS="-O2"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan -DVELLUMO_SANITIZE=ON -DVELLUMO_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-O1 -g1"
