#!/usr/bin/env bash
# Keeps the handheld's notes in a folder of this computer, both ways: every
# handheld folder a directory, every note a UTF-8 text file. Runs vrdesk.exe
# (the desktop companion) in the run command's Wine prefix against the
# program that `bash scripts/run.sh` started there, on its virtual desktop.
#
#   bash scripts/sync.sh FOLDER [--via rapi|sp]
#
# --via rapi  through the remote-access library (default)
# --via sp    through the service provider and the running program
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 1 || "$1" == -* ]]; then
  echo "usage: bash scripts/sync.sh FOLDER [--via rapi|sp]" >&2
  exit 2
fi
folder=$(realpath -m "$1")
shift
cd "$root"
export WINEPREFIX="$root/build/wineprefix"
source scripts/wine-env.sh
if [[ ! -d "$WINEPREFIX/drive_c/Program Files/Velmorin" ]]; then
  echo "sync: start the program first with bash scripts/run.sh" >&2
  exit 1
fi
cmake --build build/win64 -j "${JOBS:-2}" --target vrdesk >/dev/null
exec wine build/win64/bin/vrdesk.exe sync "Z:${folder//\//\\}" --desktop Velmorin "$@"
