#!/usr/bin/env bash
# Builds the MSI package: build-msi.sh <out.msi> <source.wxs> NAME=VALUE...
# wixl makes the package from the source with the values given; msibuild then adds the launch
# condition that stops an installation without the WebView2 Runtime (wixl has no element for
# launch conditions of its own).
set -euo pipefail
out="$1"
source="$2"
shift 2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# wixl looks for the files a package holds by relative name; each file given with an absolute
# path is linked into the work folder under a name of its own.
defines=()
for value in "$@"; do
  name="${value%%=*}"
  path="${value#*=}"
  if [ "${path#/}" != "$path" ] && [ -f "$path" ]; then
    ln -s "$path" "$work/$name"
    value="$name=$name"
  fi
  defines+=(-D "$value")
done
source="$(realpath "$source")"
(cd "$work" && wixl -a x64 "${defines[@]}" -o package.msi "$source")

# Three places where the runtime's installers record its version: per machine (64-bit Windows,
# then 32-bit) and for the installing user. "0.0.0.0" is what a removed runtime leaves behind.
found='(WEBVIEW2_RUNTIME AND WEBVIEW2_RUNTIME<>"0.0.0.0")'
found+=' OR (WEBVIEW2_RUNTIME_MACHINE AND WEBVIEW2_RUNTIME_MACHINE<>"0.0.0.0")'
found+=' OR (WEBVIEW2_RUNTIME_USER AND WEBVIEW2_RUNTIME_USER<>"0.0.0.0")'
condition="Installed OR WEBVIEW2_CHECK=\"0\" OR $found"
message='[ProductName] needs the Microsoft Edge WebView2 Runtime, which is not installed: get it'
message+=' from https://go.microsoft.com/fwlink/p/?LinkId=2124703 and install again, or add'
message+=' WEBVIEW2_CHECK=0 to install without it.'
(cd "$work" && msiinfo export package.msi LaunchCondition > LaunchCondition.idt)
printf '%s\t%s\r\n' "$condition" "$message" >> "$work/LaunchCondition.idt"
(cd "$work" && msibuild package.msi -i LaunchCondition.idt)
mv "$work/package.msi" "$out"
