#!/usr/bin/env bash
# vrdb set --icon/--style/--colour on a real database: the values land in the
# table file's records (read here byte by byte), mixed styles stay per item,
# the items turn Changed for both partners and their folder Children
# Changed, bad values are refused, and vrdb check finds the files sound.
# Usage: appearance_commands.sh [RUNNER...] VRDB   (RUNNER: e.g. the Wine wrapper)
set -uo pipefail
vrdb=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/db
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { "${vrdb[@]}" "$@" 2>"$work/err" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
expect_rc() {  # rc command...
  local want=$1; shift
  run "$@" >"$work/out"; local rc=$?
  [[ $rc == "$want" ]] || fail "vrdb $* exited $rc, not $want: $(cat "$work/err")"
}
# field ID NAME: dwTitleFont, dwIcon or wSyncState of a record, from the file.
field() {
  python3 - "$db/vr_tab.dat" "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
want, name = int(sys.argv[2]), sys.argv[3]
for at in range(80, len(data) - 527, 528):
    if struct.unpack_from('<I', data, at)[0] == want:
        if name == 'font': print('0x%08X' % struct.unpack_from('<I', data, at + 520)[0])
        elif name == 'icon': print(struct.unpack_from('<I', data, at + 524)[0])
        else: print('0x%04X' % struct.unpack_from('<H', data, at + 440)[0])
        break
PY
}
expect_field() {  # id name value
  local got; got=$(field "$1" "$2")
  [[ $got == "$3" ]] || fail "$2 of $1 is $got, not $3"
}

run create "$db" >/dev/null || { echo "cannot create"; exit 1; }
F=$(run add "$db" 1 Garden --folder)
A=$(echo a | run add "$db" "$F" Roses)
B=$(echo b | run add "$db" "$F" Tulips)
C=$(echo c | run add "$db" "$F" Weeds)
# Everything in sync, as after a synchronisation.
python3 - "$db/vr_tab.dat" <<'PY'
import struct, sys
p = sys.argv[1]; data = bytearray(open(p, 'rb').read())
for at in range(80, len(data) - 527, 528):
    if struct.unpack_from('<I', data, at)[0]: struct.pack_into('<H', data, at + 440, 0x0202)
open(p, 'wb').write(data)
PY

# Bold red on one item: 0x0001F800.
expect_rc 0 set "$db" "$A" --style bold --colour FF0000
grep -q "1 item(s) changed" "$work/out" || fail "bold red: $(cat "$work/out")"
expect_field "$A" font 0x0001F800
expect_field "$A" state 0x0101
expect_field "$F" state 0x0303
expect_field "$B" state 0x0202

# Mixed bold across two items: a new colour keeps each item's boldness.
expect_rc 0 set "$db" "$A" "$B" --colour '#008000'
expect_field "$A" font 0x00010400
expect_field "$B" font 0x00000400
# Italic added to both, bold cleared from both; the colour stays.
expect_rc 0 set "$db" "$A" "$B" --style italic,no-bold
expect_field "$A" font 0x00020400
expect_field "$B" font 0x00020400
expect_rc 0 set "$db" "$A" --style plain
expect_field "$A" font 0x00000400

# Icons: built in and user icon 12; the same again changes nothing.
expect_rc 0 set "$db" "$A" "$C" --icon 1012
expect_field "$A" icon 1012
expect_field "$C" icon 1012
expect_rc 0 set "$db" "$A" "$C" --icon 1012
grep -q "0 item(s) changed" "$work/out" || fail "same icon again: $(cat "$work/out")"
expect_rc 0 set "$db" "$C" --icon 40
expect_field "$C" icon 40

# Refused: values outside the ranges, unknown styles, flags mixed in.
expect_rc 2 set "$db" "$A" --icon 99
expect_rc 2 set "$db" "$A" --icon 11000
expect_rc 2 set "$db" "$A" --style heavy
expect_rc 2 set "$db" "$A" --colour 12345
expect_rc 2 set "$db" "$A" --colour GG0000
expect_rc 2 set "$db" "$A" --flag red --icon 3
expect_field "$A" icon 1012

run check "$db" >"$work/check" || fail "check: $(cat "$work/check")"
if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "vrdb appearance commands: all passed"
