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
exec "$(dirname "${BASH_SOURCE[0]}")/package-windows.sh" msi
