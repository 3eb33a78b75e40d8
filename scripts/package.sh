#!/usr/bin/env bash
# Builds the Debian package: a release build of the program alone (no tests, no benchmarks,
# no sanitizers) in build/package, packaged by CPack from the install rules. Prints the
# package's path. Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF "$@"
cmake --build "$build" --target vellumo vellumo_icons
(cd "$build" && cpack --config CPackConfig.cmake -B "$PWD/packages" >&2)
ls "$PWD/$build"/packages/*.deb
