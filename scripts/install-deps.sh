#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that this machine lacks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | sed '/^\s*$/d')
missing=()
for pkg in "${wanted[@]}"; do
  # nodejs may come from another source that also provides node and npm.
  if { [ "$pkg" = nodejs ] || [ "$pkg" = npm ]; } && command -v node >/dev/null &&
     command -v npm >/dev/null; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
# The .NET SDK is not a Debian package; the Windows cross-build uses it to fetch Microsoft's
# WebView2 SDK from NuGet (scripts/fetch-webview2-sdk.sh).
if ! command -v dotnet >/dev/null; then
  echo "Missing: the .NET SDK ('dotnet', 10 or later), which Debian does not package. The" \
       "Windows cross-build needs it to download Microsoft's WebView2 SDK from NuGet; install" \
       "it, or build for Linux only." >&2
fi

[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
