#!/usr/bin/env bash
# Copies the glyphs the interface uses from npm's lucide-static (ISC) into this folder.
# Run by hand when the catalogue gains a glyph; the copies are committed so the build
# needs no network.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm init -y >/dev/null && npm install --no-audit --no-fund lucide-static >/dev/null)
files=$(grep -oE '\{"[A-Za-z]+", "[a-z0-9-]+"' "$here/../tokens/IconCatalogue.cpp" | sed -E 's/.*, "([a-z0-9-]+)"/\1/' | sort -u)
for file in $files; do
  cp "$work/node_modules/lucide-static/icons/$file.svg" "$here/$file.svg"
done
cp "$work/node_modules/lucide-static/LICENSE" "$here/LICENSE-lucide.txt"
