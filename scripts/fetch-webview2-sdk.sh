#!/usr/bin/env bash
# Fetches what the Windows cross-build uses of Microsoft's WebView2 SDK: its two headers, the
# x64 loader DLL that ships beside the program, and the package's licence, whose notice goes
# with the DLL. The package comes from NuGet through the .NET SDK's own client:
# tools/webview2/ pins its version, and its packages.lock.json the package's content hash,
# which `dotnet restore --locked-mode` checks.
#
#   scripts/fetch-webview2-sdk.sh [DEST]    (default: .deps/webview2, ignored by git)
#
# DEST receives include/WebView2.h, include/WebView2EnvironmentOptions.h,
# x64/WebView2Loader.dll and LICENSE.txt. Running it again with them in place does nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
project="$here/../tools/webview2"
dest="$(realpath -m "${1:-$here/../.deps/webview2}")"

package=microsoft.web.webview2
version="$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([^]]*\)\]".*/\1/p' \
  "$project/webview2-sdk.csproj")"
[ -n "$version" ] || { echo "fetch-webview2-sdk: no pinned version in $project" >&2; exit 1; }
lock_sum="$(sha256sum "$project/packages.lock.json" | cut -c1-16)"
stamp="$dest/.fetched-$package-$version-$lock_sum"

[ -f "$stamp" ] && exit 0

if ! command -v dotnet >/dev/null; then
  cat >&2 <<MSG
fetch-webview2-sdk: the .NET SDK ('dotnet') is missing. The Windows cross-build gets
Microsoft's WebView2 SDK (NuGet package Microsoft.Web.WebView2 $version) with it; install the
.NET SDK 10 or later and run this again.
MSG
  exit 1
fi

# The restore runs on a copy of the project, so that neither its outputs nor the package cache
# land in the source tree or in the user's own NuGet folder.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$project/webview2-sdk.csproj" "$project/packages.lock.json" "$work/"
if ! dotnet restore "$work/webview2-sdk.csproj" --locked-mode --packages "$work/packages" \
     --verbosity quiet >"$work/restore.log" 2>&1; then
  cat "$work/restore.log" >&2
  echo "fetch-webview2-sdk: restoring $package $version failed" >&2
  exit 1
fi

root="$work/packages/$package/$version"
rm -rf "$dest"
mkdir -p "$dest/include" "$dest/x64"
cp "$root/build/native/include/WebView2.h" "$root/build/native/include/WebView2EnvironmentOptions.h" \
   "$dest/include/"
cp "$root/build/native/x64/WebView2Loader.dll" "$dest/x64/"
cp "$root/LICENSE.txt" "$dest/"
touch "$stamp"
echo "WebView2 SDK $version ready in $dest"
