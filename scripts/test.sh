#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit, end-to-end (a real
# window under Xvfb) and the checks of the Windows executable.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
scripts/install-node-deps.sh
build_dir="${KORVANE_BUILD_DIR:-build}"
# The Windows executable, cross-built with mingw-w64; the `windows` tests check it.
windows_dir="${KORVANE_WINDOWS_BUILD_DIR:-build-windows}"
cmake -S . -B "$windows_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
cmake --build "$windows_dir"
# The Windows installer, made by the command an administrator uses; the `windows` tests check it.
KORVANE_WINDOWS_BUILD_DIR="$windows_dir" scripts/package-windows.sh
cmake -S . -B "$build_dir" -G Ninja -DKORVANE_WINDOWS_BUILD_DIR="$(realpath "$windows_dir")"
cmake --build "$build_dir"
# The package the packaging tests check (and CI installs).
KORVANE_BUILD_DIR="$build_dir" scripts/package-deb.sh
ctest --test-dir "$build_dir" --output-on-failure --timeout 900 "$@"
