#!/usr/bin/env bash
# The global search from the program's search dialog against GNU grep over
# the same bytes: runs search_scale_bench.exe under Wine (the tests' prefix,
# never the run command's; Xvfb when there is no display), which times the
# dialog and writes every body to one file, then times
# `LC_ALL=C grep -c -F -i -e WORD FILE` natively for the same words (best of
# 3, wall time) and prints the ratio dialog/grep.
#
#   bash bench/search_scale.sh [N]     (default 100000 records)
#
# Needs build/win64/bench/search_scale_bench.exe
# (cmake --build build/win64 --target search_scale_bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
records=${1:-100000}
export WINEPREFIX="$root/build/wineprefix-tests"
source scripts/wine-env.sh
velmorin_wine_prefix
XVFB_PID=""
out=$(mktemp)
finish() {
  rm -f "$out"
  if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
trap finish EXIT
velmorin_display
cmake/wine-run.sh build/win64/bench/search_scale_bench.exe "$records" | tr -d '\r' >"$out"
grep -v -e '^dialog-result ' -e '^bodies-file ' "$out" || true
file=$(awk '$1 == "bodies-file" { print $2 }' "$out")
if [[ -z "$file" || ! -f "$file" ]]; then
  echo "search_scale_bench wrote no file of bodies" >&2
  exit 1
fi

now() { date +%s%N; }
echo
echo "against grep over $file ($(du -m "$file" | cut -f1) MB; best of 3, wall time)"
printf '%-10s %12s %12s %8s %12s\n' word dialog grep ratio "grep -c"
while read -r _ word dialog _; do
  best=""
  count=0
  for _ in 1 2 3; do
    t0=$(now)
    count=$(LC_ALL=C grep -c -F -i -e "$word" "$file" || true)
    t1=$(now)
    ns=$((t1 - t0))
    if [[ -z "$best" || $ns -lt $best ]]; then best=$ns; fi
  done
  awk -v w="$word" -v d="$dialog" -v g="$best" -v c="$count" \
    'BEGIN { printf "%-10s %9.1f ms %9.1f ms %8.2f %12s\n", w, d * 1e3, g / 1e6, d / (g / 1e9), c }'
done < <(awk '$1 == "dialog-result"' "$out")
