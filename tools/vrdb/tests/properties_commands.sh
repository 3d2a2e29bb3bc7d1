#!/usr/bin/env bash
# vrdb info and stat on a real database folder: the database page's text
# (counts, sizes, free space after a purge, partners that never
# synchronised) and what the item page shows for one item and several.
# Usage: properties_commands.sh [RUNNER...] VRDB   (RUNNER: e.g. the Wine wrapper)
set -u
runner=("$@")
vrdb() { "${runner[@]}" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db=$dir/db
fails=0
expect() {  # name expected actual
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    fails=$((fails + 1))
  fi
}
# The lines of a text from the one that starts with $2, $3 lines long.
lines_from() { printf '%s\n' "$1" | grep -A"$(($3 - 1))" -- "^$2" | head -"$3"; }

vrdb create "$db" >/dev/null || exit 1
top=$(vrdb add "$db" 1 Top --folder)
echo a | vrdb add "$db" "$top" A >/dev/null
echo b | vrdb add "$db" "$top" B >/dev/null
sub=$(vrdb add "$db" "$top" Sub --folder)
for t in c d e; do echo "$t" | vrdb add "$db" "$sub" "$t" >/dev/null; done
n1=$(echo "red one" | vrdb add "$db" 1 Red1)
n2=$(echo "red two" | vrdb add "$db" 1 Red2)
vrdb set "$db" "$n1" "$n2" --flag red >/dev/null
vrdb set "$db" "$n2" --flag green >/dev/null

info=$(vrdb info "$db")
expect "address" "Database Address:" "$(printf '%s\n' "$info" | head -1)"
expect "counts" "Record Count: 11
Contains: 4 folders, 7 notes" "$(lines_from "$info" "Record Count" 2)"
expect "nothing free yet" "Empty Database Size: 0 Bytes" "$(lines_from "$info" "Empty Database Size" 1)"
# (The partners' names come from the desktop's partner registry, whatever
# it holds here.)
expect "partner 2 never synchronised" "Synchronizing with Partner 2
Desktop Database ID: 0
Last Sync: ---" "$(lines_from "$info" "Synchronizing with Partner 2" 4 | grep -v '^Name = ')"
# The size is the three files together.
size=$(($(stat -c %s "$db/vr_tab.dat") + $(stat -c %s "$db/vr_blb.dat") + $(stat -c %s "$db/vr_ind.dat")))
printf -v want 'Database Size: %d.%02d Kb' $((size / 1024)) $(((size % 1024) * 100 / 1024))
expect "size" "$want" "$(lines_from "$info" "Database Size" 1)"

# A purge frees the blob blocks and the table slots.
vrdb rm "$db" "$sub" --purge --yes >/dev/null 2>&1
info=$(vrdb info "$db")
expect "free after a purge" "Empty Database Size: 3.06 Kb" "$(lines_from "$info" "Empty Database Size" 1)"
expect "counts after a purge" "Record Count: 7
Contains: 3 folders, 4 notes" "$(lines_from "$info" "Record Count" 2)"

stat_top=$(vrdb stat "$db" "$top")
expect "a folder" "Top
ID: $(printf '%X' "$top")
Type: Folder
Contains: Folders: 0; Notes: 2" "$(printf '%s\n' "$stat_top" | head -4)"
expect "its attributes and partners" "Attributes: none
Sync: P1: New, P2: New" "$(printf '%s\n' "$stat_top" | tail -2)"
expect "a selection (Top has no flag)" "3 Selected Items
Contains: Folders: 0; Notes: 2
Attributes: none" "$(vrdb stat "$db" "$n1" "$top" "$n2")"
expect "two red notes" "2 Selected Items
Contains: Folders: 0; Notes: 0
Attributes: Red Flag" "$(vrdb stat "$db" "$n1" "$n2")"
vrdb stat "$db" 12345 >/dev/null 2>&1
expect "no such item" 1 $?
vrdb stat "$db" >/dev/null 2>&1
expect "usage" 2 $?
vrdb info "$dir/nothing" >/dev/null 2>&1
expect "no database" 1 $?

exit $((fails > 0))
