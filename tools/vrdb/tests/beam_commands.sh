#!/usr/bin/env bash
# vrdb beam to Debian's obex_tcp, started here for each beam (moved off its
# fixed port 650 to a free one by the preloaded helper): what arrives is
# byte for byte what vrdb export writes for the same items, with and without
# folder contents, and obex_tcp ends by itself when vrdb closes. Then the
# failures: nobody listening, a receiver of ours that refuses CONNECT, bad
# usage. No temporary file stays behind.
# Usage: beam_commands.sh RECEIVER_SCRIPT SHIM [RUNNER...] VRDB
set -uo pipefail
receiver=$1
shim=$2
shift 2
vrdb=("$@")
work=$(mktemp -d)
peer_pid=""
cleanup() {
  for d in "$work"/rx*; do [[ -d $d ]] && sh "$receiver" stop "$d"; done
  [[ -n $peer_pid ]] && kill "$peer_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
db=$work/db
# Natively vrdb's temporary files go to a folder of this test, to be checked
# at the end (the Windows build keeps them in Wine's temporary folder).
native=$(( ${#vrdb[@]} == 1 ))
if (( native )); then
  mkdir -p "$work/tmp"
  export TMPDIR=$work/tmp
fi
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { "${vrdb[@]}" "$@" 2>"$work/err" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# Starts obex_tcp in $work/rxN; sets $rx (its folder) and $port.
n=0
start_receiver() {
  n=$((n + 1))
  rx=$work/rx$n
  mkdir -p "$rx"
  sh "$receiver" start "$rx" "$shim"
  for _ in $(seq 100); do
    [[ -s $rx/port ]] && break
    sleep 0.1
  done
  port=$(cat "$rx/port" 2>/dev/null)
  [[ -n $port ]] || { echo "obex_tcp did not start: $(cat "$rx/log")"; exit 1; }
}

# beam_and_compare WHAT EXPORT_ARGS... -- BEAM_ARGS...
beam_and_compare() {
  local what=$1
  shift
  local export_args=() beam_args=()
  while [[ $1 != -- ]]; do export_args+=("$1"); shift; done
  shift
  beam_args=("$@")
  run export "$db" "${export_args[@]}" -o "$work/want" >/dev/null || { fail "$what: export"; return; }
  start_receiver
  run beam "$db" "${beam_args[@]}" --to "127.0.0.1:$port" >"$work/out"
  local rc=$?
  [[ $rc == 0 ]] || fail "$what: beam exited $rc: $(cat "$work/err")"
  cmp -s "$rx/rx/vr_notes.txt" "$work/want" || fail "$what: the received file differs from the export"
  grep -qx "sent vr_notes.txt ($(wc -c <"$work/want" | tr -d ' ') bytes) to 127.0.0.1:$port" "$work/out" ||
    fail "$what: output $(cat "$work/out")"
  sh "$receiver" wait "$rx"
  [[ ! -f $rx/pid ]] || fail "$what: obex_tcp still runs after the beam"
}

run create "$db" >/dev/null || { echo "cannot create"; exit 1; }
F=$(run add "$db" 1 Trip --folder)
N1=$(printf 'Tickets\nseat 12A' | run add "$db" 1 Tickets)
N2=$(python3 -c 'import sys; sys.stdout.write("".join(chr(32 + i % 90) + ("\n" if i % 70 == 69 else "") for i in range(9000)))' |
  run add "$db" 1 "Long list")
printf 'Lisbon\nhotel by the river' | run add "$db" "$F" Lisbon >/dev/null

beam_and_compare "two notes" "$N1" "$N2" -- "$N1" "$N2"
beam_and_compare "a folder alone" "$F" -- "$F"
beam_and_compare "a folder with its contents" "$F" --contents -- "$F" --contents

# Nobody listening: the port of a receiver that has ended.
run beam "$db" "$N1" --to "127.0.0.1:$port" >/dev/null
[[ $? == 1 ]] || fail "nobody listening: exit 1"
grep -q "cannot connect" "$work/err" || fail "nobody listening: $(cat "$work/err")"

# A receiver that refuses CONNECT gets nothing more.
python3 - "$work/peer" <<'EOF' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
open(sys.argv[1] + ".port", "w").write(str(s.getsockname()[1]))
s.settimeout(30)
c, _ = s.accept()
c.settimeout(30)
req = c.recv(7)
c.sendall(bytes([0xC3, 0, 3]))
rest = b""
while True:
    b = c.recv(4096)
    if not b:
        break
    rest += b
open(sys.argv[1], "w").write("%d %d" % (len(req), len(rest)))
EOF
peer_pid=$!
for _ in $(seq 100); do [[ -s $work/peer.port ]] && break; sleep 0.1; done
run beam "$db" "$N1" --to "localhost:$(cat "$work/peer.port")" >/dev/null
[[ $? == 1 ]] || fail "refused CONNECT: exit 1"
grep -q "the receiver answered CONNECT with 0xC3" "$work/err" || fail "refused CONNECT: $(cat "$work/err")"
wait "$peer_pid"
peer_pid=""
[[ $(cat "$work/peer") == "7 0" ]] || fail "refused CONNECT: the receiver got $(cat "$work/peer") (CONNECT, then nothing)"

# Bad usage (the same code in both builds: checked natively only, where a
# run costs no Wine start).
if (( native )); then
  for to in "" "host:" "host:99999" "host:x" "[::1"; do
    run beam "$db" "$N1" --to "$to" >/dev/null
    [[ $? == 2 ]] || fail "--to '$to' is bad usage"
  done
  run beam "$db" "$N1" >/dev/null
  [[ $? == 2 ]] || fail "--to is needed"
  [[ -z $(ls -A "$work/tmp") ]] || fail "temporary files left: $(ls "$work/tmp")"
fi

[[ $failures == 0 ]] && echo "all vrdb beam checks passed"
exit $((failures > 0))
