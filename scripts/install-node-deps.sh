#!/usr/bin/env bash
# Installs the Node.js packages of tools/package.json (pinned by tools/package-lock.json) into
# tools/node_modules, which git ignores. The Unicode table generator and the script-quoting
# tests use them; a build needs none of them.
set -euo pipefail
tools="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools" && pwd)"

if ! command -v npm >/dev/null; then
  echo "npm is not installed; the tests that need Node.js packages will be skipped" >&2
  exit 0
fi
# Nothing to do when every pinned package is already there.
if npm ls --prefix "$tools" --all >/dev/null 2>&1; then
  exit 0
fi
echo "Installing Node.js packages into $tools/node_modules"
npm ci --prefix "$tools" --no-audit --no-fund --loglevel=error
