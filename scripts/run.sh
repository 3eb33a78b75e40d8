#!/usr/bin/env bash
# Installs what the build needs, builds the application (release, no sanitizers) and
# starts it. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF
cmake --build build/release --target vellumo
exec build/release/bin/vellumo "$@"
