#!/usr/bin/env bash
# Builds the Debian package: a release build of the program alone (no tests, no benchmarks,
# no sanitizers) in build/package, packaged by CPack from the install rules, and checked by
# lintian, whose errors fail it. Prints the package's path. Extra arguments go to the
# configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF "$@"
cmake --build "$build" --target vellumo vellumo_icons vellumo_package_docs vellumo_qml_packages
rm -f "$build"/packages/*.deb
(cd "$build" && cpack --config CPackConfig.cmake -B "$PWD/packages" >&2)
package=$(ls "$PWD/$build"/packages/*.deb)
lintian --fail-on error --display-info "$package" >&2
echo "$package"
