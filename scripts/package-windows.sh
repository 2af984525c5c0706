#!/usr/bin/env bash
# Cross-builds the Windows executable and its per-user installer:
# build-windows/korvane-business-desktop-<version>-setup.exe
#
#   KORVANE_PORTAL_HOST=portal.example.com scripts/package-windows.sh
#
# KORVANE_PORTAL_HOST names the business portal the build opens (kept from the last build when
# unset); KORVANE_WINDOWS_BUILD_DIR picks the build directory (default: build-windows).
# scripts/package-windows-msi.sh makes the per-machine MSI package the same way (`msi` here).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
build_dir="${KORVANE_WINDOWS_BUILD_DIR:-build-windows}"
configure=(-G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake)
if [ -n "${KORVANE_PORTAL_HOST:-}" ]; then
  configure+=("-DKORVANE_PORTAL_HOST=${KORVANE_PORTAL_HOST}")
fi
cmake -S . -B "$build_dir" "${configure[@]}"
case "${1:-installer}" in
  installer) target=installer pattern='*-setup.exe' ;;
  msi) target=msi pattern='*-x64.msi' ;;
  *) echo "usage: $0 [installer|msi]" >&2; exit 2 ;;
esac
cmake --build "$build_dir" --target "$target"
ls "$build_dir"/$pattern
