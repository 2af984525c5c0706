#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit, end-to-end (a real
# window under Xvfb) and the checks of the Windows executable.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
scripts/install-node-deps.sh
build_dir="${KORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir"
# The package the packaging tests check (and CI installs).
KORVANE_BUILD_DIR="$build_dir" scripts/package-deb.sh
ctest --test-dir "$build_dir" --output-on-failure --timeout 900 "$@"
