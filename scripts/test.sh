#!/usr/bin/env bash
# Builds both trees and runs every test: the native build (g++), the
# sanitizer build (clang, ASan/UBSan, short fuzzing runs) and the Windows
# build under Wine. Installs what is missing first. Exit status 0 = all passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}

bash scripts/deps.sh
# The tests' Wine prefix is their own: what they leave in its registry
# ("DbPath", "SyncProc", device entries) never reaches the run command's.
export WINEPREFIX="$root/build/wineprefix-tests"
source scripts/wine-env.sh

run_tree() {  # preset [ctest args...]
  local preset=$1
  shift
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  echo "=== $preset: tests"
  ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure "$@"
}

start=$(date +%s)
run_tree native
run_tree asan

velmorin_wine_prefix
velmorin_display
wineserver -p >/dev/null 2>&1 || true  # keep one server for all the test programs
# Start Wine's desktop and services once before test programs start in
# parallel: on a fresh prefix, two first starts racing each other can leave
# one of them hanging at exit.
wine cmd.exe /c exit 0 >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true; [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
run_tree win64

echo "=== all tests passed in $(( $(date +%s) - start )) s"
