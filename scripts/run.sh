#!/usr/bin/env bash
# Installs what building and running the program needs (no sound server, no test tool: it
# records from the sound server the desktop runs), builds the application (release, no
# sanitizers) and starts it. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BUILD_TESTS=OFF -DVELLUMO_BUILD_BENCH=OFF
cmake --build build/release --target vellumo
exec build/release/bin/vellumo "$@"
