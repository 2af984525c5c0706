#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Without a display it runs under
# Xvfb with a window manager and saves a screenshot. While the build carries the placeholder
# portal host, a demo portal on 127.0.0.1 stands in for the real one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
build_dir="${KORVANE_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja
cmake --build "$build_dir" --target korvane-business-desktop
exec /usr/bin/python3 scripts/start.py --build-dir "$build_dir" "$@"
