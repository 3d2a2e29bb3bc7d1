#!/usr/bin/env bash
# Long fuzz campaigns over the libFuzzer targets of the sanitizer tree.
#
#   bash scripts/fuzz_campaign.sh [--cpu SECONDS] [--jobs N] [TARGET ...]
#
# Each target runs until its processes have used SECONDS of CPU (default 1800),
# counted across restarts: a campaign that is stopped (Ctrl-C) resumes where it
# left off. Targets run N at a time (default 2) at the lowest priority. A crash
# is kept under build/fuzz-campaign/TARGET/crashes and the run goes on. At the
# end of each target its corpus is merged into the smallest set that keeps the
# same coverage and that set replaces fuzz/corpus/DIR in the source tree.
# build/fuzz-campaign/summary.txt gets a line per target: CPU seconds,
# executions, coverage (edges, features), corpus files and crashes.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/asan
work=$root/build/fuzz-campaign
cpu_budget=1800
jobs=2

# target | binary under build/asan | corpus folder under fuzz/corpus | extra flags
table=(
  "store_fuzz|fuzz/store_fuzz|store|-max_len=131072"
  "fuzz_repair|fuzz/fuzz_repair|repair|"
  "fuzz_sync_request|fuzz/fuzz_sync_request|sync_request|"
  "fuzz_stream_receive|fuzz/fuzz_stream_receive|stream|"
  "fuzz_encrypted_note|fuzz/fuzz_encrypted_note|encrypted_note|"
  "obex_fuzz|fuzz/obex_fuzz|obex|-max_len=4096"
  "icon_file_fuzz|app/appearance/tests/icon_file_fuzz|icons|"
  "history_fuzz|fuzz/history_fuzz|history|"
  "formula_fuzz|fuzz/formula_fuzz|formula|"
  "events_fuzz|fuzz/events_fuzz|events|-max_len=128"
)

wanted=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --cpu) cpu_budget=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) wanted+=("$1"); shift ;;
  esac
done

row_for() {
  local r
  for r in "${table[@]}"; do [[ ${r%%|*} == "$1" ]] && { echo "$r"; return 0; }; done
  return 1
}

if [[ ${#wanted[@]} -eq 0 ]]; then
  for r in "${table[@]}"; do wanted+=("${r%%|*}"); done
fi
for t in "${wanted[@]}"; do
  row_for "$t" >/dev/null || { echo "fuzz_campaign: unknown target $t" >&2; exit 2; }
done

# CPU seconds (user + system) a live process has used so far.
cpu_of() {
  local f
  f=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  f=${f##*) }   # past the command name, which may hold spaces
  set -- $f
  echo $(( (${12} + ${13}) / $(getconf CLK_TCK) ))
}

campaign() {
  local row=$1 name binary dir flags
  IFS='|' read -r name binary dir flags <<<"$row"
  local exe=$bin/$binary src=$root/fuzz/corpus/$dir d=$work/$name
  [[ -x $exe ]] || { echo "$name: $exe is not built (cmake --preset asan && cmake --build build/asan)" >&2; return 1; }
  mkdir -p "$d/corpus" "$d/crashes" "$src"
  local used=0
  [[ -f $d/cpu ]] && used=$(<"$d/cpu")
  while (( used < cpu_budget )); do
    # Each run's own log; the status lines carry the coverage.
    local log=$d/run-$(date +%s).log
    nice -n 19 "$exe" $flags -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$d/crashes/" "$d/corpus" "$src" >"$log" 2>&1 &
    local pid=$! spent=0
    while kill -0 "$pid" 2>/dev/null; do
      spent=$(cpu_of "$pid")
      if (( used + spent >= cpu_budget )); then
        kill -INT "$pid" 2>/dev/null
        break
      fi
      sleep 5
    done
    wait "$pid"
    local rc=$?
    used=$(( used + spent ))
    echo "$used" >"$d/cpu"
    # A crash (or leak, or timeout) ends the run: keep its input and go on.
    if (( rc != 0 )) && ! grep -q "run interrupted" "$log"; then
      echo "$name: run ended with $rc, see $log" >&2
      (( spent < 5 )) && break   # ends at once: nothing more to learn this way
    fi
  done

  # Executions and coverage, summed over the runs' final stats and taken from the last status line.
  local execs cov ft
  execs=$(cat "$d"/run-*.log | awk '/stat::number_of_executed_units/ {s += $NF} END {print s+0}')
  cov=$(cat "$d"/run-*.log | grep -o 'cov: [0-9]*' | tail -1 | awk '{print $2}')
  ft=$(cat "$d"/run-*.log | grep -o 'ft: [0-9]*' | tail -1 | awk '{print $2}')

  # The smallest corpus that keeps the coverage replaces the kept one.
  rm -rf "$d/min" && mkdir -p "$d/min"
  nice -n 19 "$exe" $flags -merge=1 -timeout=10 -rss_limit_mb=2048 "$d/min" "$src" "$d/corpus" \
    >"$d/merge.log" 2>&1 || { echo "$name: merge failed, see $d/merge.log" >&2; return 1; }
  rm -rf "$src" && mkdir -p "$src" && cp "$d/min"/* "$src"/ 2>/dev/null
  local files crashes
  files=$(find "$src" -type f | wc -l)
  crashes=$(find "$d/crashes" -type f | wc -l)
  printf '%-20s cpu %5ss  execs %10s  cov %6s  ft %7s  corpus %5s files (%s)  crashes %s\n' \
    "$name" "$used" "$execs" "${cov:-?}" "${ft:-?}" "$files" "$(du -sh "$src" | cut -f1)" "$crashes" |
    tee -a "$work/summary.txt"
}

mkdir -p "$work"
trap 'kill -INT $(jobs -p) 2>/dev/null; wait; exit 130' INT TERM
running=0
for t in "${wanted[@]}"; do
  campaign "$(row_for "$t")" &
  running=$((running + 1))
  if (( running >= jobs )); then
    wait -n
    running=$((running - 1))
  fi
done
wait
