#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the format check, unit,
# end-to-end (a real window under Xvfb) and the checks of the Windows executable, and beside them
# the unit tests and the window, download and link tests again against a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Test files run side by side, each end-to-end file on a display of its own; a file that must
# not share the machine would say so in tests/CMakeLists.txt (RUN_SERIAL, RESOURCE_LOCK).
# One file per processor: the processors the files leave idle while they wait for a window or a
# page go to the sanitizer build beside them (below).
jobs="${KORVANE_TEST_JOBS:-$(nproc)}"

# How long each phase took, printed at the end.
run_started=$(date +%s)
phase_started=$run_started
phase_times=()
phase_done() {
  local now
  now=$(date +%s)
  phase_times+=("$(printf '%6d s  %s' $((now - phase_started)) "$1")")
  phase_started=$now
}
print_phases() {
  echo
  echo "Time by phase (wall):"
  printf '  %s\n' "${phase_times[@]}"
  printf '  %6d s  in all\n' $(( $(date +%s) - run_started ))
}

# Prints the ten slowest test files and the skipped ones (with the reasons their output gives)
# from the CTest results in the JUnit files given (FILE, or RUN=FILE to name the run); fails where CI=true and something was skipped.
summarize() {
  /usr/bin/python3 - "$@" <<'PYTHON'
import os
import re
import sys
import xml.etree.ElementTree as ET

runs, skipped = [], []
for argument in sys.argv[1:]:
    # Each argument is a JUnit file, or "RUN=FILE" for one whose entries are named with RUN.
    run, _, path = argument.rpartition("=")
    if not os.path.exists(path):
        continue
    for case in ET.parse(path).getroot().iter("testcase"):
        name, output = case.get("name"), case.findtext("system-out") or ""
        if run:
            name = f"{name} ({run})"
        runs.append((float(case.get("time") or 0), name))
        if case.find("skipped") is not None or case.get("status") == "notrun":
            reasons = re.findall(r"^SKIPPED \[\d+\] (.*)$|^skipped: (.*)$", output, re.M)
            skipped.append((name, ["".join(r) for r in reasons]))
print("\nThe ten slowest test files:")
for seconds, name in sorted(runs, reverse=True)[:10]:
    print(f"  {seconds:8.1f} s  {name}")
if skipped:
    print("\nSkipped (a file is skipped when any of its cases is):")
    for name, reasons in skipped:
        print(f"  {name}")
        for reason in reasons:
            print(f"      {reason}")
    if os.environ.get("CI") == "true":
        print("CI runs every test: nothing may be skipped here.")
        sys.exit(1)
PYTHON
}

scripts/install-deps.sh
scripts/install-node-deps.sh
scripts/check-format.sh
phase_done "installs and the format check"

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
# Both installers again for the upgrade tests, of the same program with a higher version: only
# the few files that carry the version are compiled again.
cmake --build "$windows_dir" --target installer-upgrade-test msi-upgrade-test
phase_done "the Windows build and its installers"
cmake -S . -B "$build_dir" -G Ninja -DKORVANE_WERROR="$werror" \
  -DKORVANE_WINDOWS_BUILD_DIR="$(realpath "$windows_dir")"
cmake --build "$build_dir"
# The package the packaging tests check (and CI installs).
KORVANE_BUILD_DIR="$build_dir" scripts/package-deb.sh
# The program again with a higher version, which the apt upgrade test packages and installs over
# the package above.
cmake --build "$build_dir" --target korvane-upgrade-test
phase_done "the Linux build and its package"

# The sanitizer build. Leak detection stays off: the toolkit keeps allocations for the life of
# the process that it never frees. Its tests need nothing of the main run's, so the build and its
# tests go on beside the main run: the build at the lowest priority, so that it only takes the
# processors the main run's tests leave idle while they wait, and its tests as soon as it is done.
sanitize_dir="${KORVANE_SANITIZE_BUILD_DIR:-build-sanitize}"
cmake -S . -B "$sanitize_dir" -G Ninja -DKORVANE_WERROR="$werror" -DKORVANE_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug
sanitize_log="$(realpath "$sanitize_dir")/sanitize-run.log"
sanitize_unit_log="$(realpath "$sanitize_dir")/sanitize-unit.log"
unit_results="$(realpath "$sanitize_dir")/unit-results.xml"
e2e_results="$(realpath "$sanitize_dir")/e2e-results.xml"
rm -f "$unit_results" "$e2e_results"
# A process group of its own (job control on while it starts), so that it can be ended whole.
set -m
(
  set +e
  started=$(date +%s)
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The end-to-end files take longest, so the programs they run come first; the unit tests are
  # built and run beside them.
  nice -n 19 cmake --build "$sanitize_dir" --target korvane-business-desktop \
    korvane-test-bad-portal-host gtk-shell-tests || exit 1
  echo "The sanitizer build's programs took $(( $(date +%s) - started )) s."
  (
    nice -n 19 cmake --build "$sanitize_dir" --target unit_tests navigation_script_tool &&
      ctest --test-dir "$sanitize_dir" --output-on-failure --timeout 900 -j "$jobs" \
        --output-junit "$unit_results" -L unit
  ) >"$sanitize_unit_log" 2>&1 &
  unit_pid=$!
  status=0
  ctest --test-dir "$sanitize_dir" --output-on-failure --timeout 900 -j "$jobs" \
    --output-junit "$e2e_results" \
    -R '^e2e\.test_(window|downloads|links_and_commands|gtk_shell)$' || status=$?
  wait "$unit_pid" || status=$?
  echo
  echo "The sanitizer build's unit tests:"
  cat "$sanitize_unit_log"
  echo "The sanitizer build and its tests took $(( $(date +%s) - started )) s."
  exit "$status"
) </dev/null >"$sanitize_log" 2>&1 &
sanitize_pid=$!
set +m
# Whatever ends this script ends the sanitizer run too.
trap 'kill -- "-$sanitize_pid" 2>/dev/null || true' EXIT

results="$(realpath "$build_dir")/test-results.xml"
status=0
ctest --test-dir "$build_dir" --output-on-failure --timeout 900 -j "$jobs" \
  --output-junit "$results" "$@" || status=$?
phase_done "the main tests"

echo
echo "The sanitizer build and its tests (run beside the main tests):"
sanitize_status=0
wait "$sanitize_pid" || sanitize_status=$?
trap - EXIT
cat "$sanitize_log"
[ "$sanitize_status" -ne 0 ] && status=$sanitize_status
phase_done "the rest of the sanitizer run, after the main tests"

summarize "$results" "sanitizer build=$unit_results" "sanitizer build=$e2e_results" || status=$?
print_phases
exit "$status"
