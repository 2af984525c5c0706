#!/usr/bin/env bash
# Cross-builds the Windows executable and its per-machine MSI package:
# build-windows/korvane-business-desktop-<version>-x64.msi
#
#   KORVANE_PORTAL_HOST=portal.example.com scripts/package-windows-msi.sh
#
# KORVANE_PORTAL_HOST names the business portal the build opens (kept from the last build when
# unset); KORVANE_WINDOWS_BUILD_DIR picks the build directory (default: build-windows). The
# package installs with `msiexec /i <package> /qn` for every user of the machine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
build_dir="${KORVANE_WINDOWS_BUILD_DIR:-build-windows}"
configure=(-G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake)
if [ -n "${KORVANE_PORTAL_HOST:-}" ]; then
  configure+=("-DKORVANE_PORTAL_HOST=${KORVANE_PORTAL_HOST}")
fi
cmake -S . -B "$build_dir" "${configure[@]}"
cmake --build "$build_dir" --target msi
ls "$build_dir"/*-x64.msi
