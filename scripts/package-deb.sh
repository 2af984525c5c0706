#!/usr/bin/env bash
# Builds the Debian package of the program: build/packages/korvane-business-desktop_<version>_amd64.deb
#
#   KORVANE_PORTAL_HOST=portal.example.com scripts/package-deb.sh
#
# KORVANE_PORTAL_HOST names the business portal the build opens (kept from the last build when
# unset); KORVANE_BUILD_DIR picks the build directory (default: build).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
build_dir="${KORVANE_BUILD_DIR:-build}"
configure=(-G Ninja)
if [ -n "${KORVANE_PORTAL_HOST:-}" ]; then
  configure+=("-DKORVANE_PORTAL_HOST=${KORVANE_PORTAL_HOST}")
fi
cmake -S . -B "$build_dir" "${configure[@]}"
cmake --build "$build_dir" --target korvane-business-desktop
rm -f "$build_dir"/packages/*.deb
(cd "$build_dir" && cpack -G DEB)
ls "$build_dir"/packages/*.deb
