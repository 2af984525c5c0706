#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the format check, unit,
# end-to-end (a real window under Xvfb) and the checks of the Windows executable, then the unit
# tests and the window, download and link tests again against a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
scripts/install-node-deps.sh
scripts/check-format.sh

build_dir="${KORVANE_BUILD_DIR:-build}"
# In CI every warning in the project's own code is an error.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
# The Windows executable, cross-built with mingw-w64; the `windows` tests check it.
windows_dir="${KORVANE_WINDOWS_BUILD_DIR:-build-windows}"
cmake -S . -B "$windows_dir" -G Ninja -DKORVANE_WERROR="$werror" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
cmake --build "$windows_dir"
# The Windows installer, made by the command an administrator uses; the `windows` tests check it.
KORVANE_WINDOWS_BUILD_DIR="$windows_dir" scripts/package-windows.sh
# The per-machine MSI package, made the same way; the `windows` tests check it under Wine.
KORVANE_WINDOWS_BUILD_DIR="$windows_dir" scripts/package-windows-msi.sh
cmake -S . -B "$build_dir" -G Ninja -DKORVANE_WERROR="$werror" \
  -DKORVANE_WINDOWS_BUILD_DIR="$(realpath "$windows_dir")"
cmake --build "$build_dir"
# The package the packaging tests check (and CI installs).
KORVANE_BUILD_DIR="$build_dir" scripts/package-deb.sh
ctest --test-dir "$build_dir" --output-on-failure --timeout 900 "$@"

# The sanitizer build. Leak detection stays off: the toolkit keeps allocations for the life of
# the process that it never frees.
sanitize_dir="${KORVANE_SANITIZE_BUILD_DIR:-build-sanitize}"
cmake -S . -B "$sanitize_dir" -G Ninja -DKORVANE_WERROR="$werror" -DKORVANE_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build "$sanitize_dir" --target korvane-business-desktop korvane-test-bad-portal-host \
  unit_tests navigation_script_tool gtk-shell-tests
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$sanitize_dir" --output-on-failure --timeout 900 -L unit
ctest --test-dir "$sanitize_dir" --output-on-failure --timeout 900 \
  -R '^e2e\.test_(window|downloads|links_and_commands|gtk_shell)$'
