#!/usr/bin/env bash
# Runs the program: installs what is missing, builds velmorin.exe, installs it
# with its wav\, icons\ and help\ folders into the Wine prefix under build/
# (C:\Program Files\Velmorin) and starts it in a Wine virtual desktop of the
# device screen's size. Without a display it runs under Xvfb, waits for the
# main window (at most VELMORIN_START_TIMEOUT seconds, default 120), saves a
# screenshot of it, closes the program and ends everything it started; the
# exit status is 1 when the main window did not appear.
#
# Before the program it starts the device layer's notification runner
# (cenotify.exe, installed beside the program) in the same virtual desktop:
# it starts the program at each reminder's moment, also after the program
# was closed, and runs until the prefix's Wine server ends or it is asked to
# stop: WINEPREFIX=build/wineprefix wine 'C:\Program Files\Velmorin\cenotify.exe' --stop
#
#   bash scripts/run.sh [--landscape] [--screenshot FILE]
#
# --landscape       start with the device screen turned (320 x 240)
# --screenshot FILE where the no-display run saves its picture
#                   (default build/velmorin-screen.png); with a display the
#                   program runs until you close it and no picture is taken
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
landscape=0
shot="$root/build/velmorin-screen.png"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --landscape) landscape=1 ;;
    --screenshot) shot=$(realpath -m "$2"); shift ;;
    *) echo "usage: bash scripts/run.sh [--landscape] [--screenshot FILE]" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/deps.sh
had_display=${DISPLAY:-}
# The run's own prefix, never the tests' (build/wineprefix-tests).
export WINEPREFIX="$root/build/wineprefix"
source scripts/wine-env.sh

echo "=== building velmorin.exe"
cmake --preset win64 >/dev/null
cmake --build build/win64 -j "${JOBS:-$(nproc)}" --target velmorin vrrapidev vrspdev vrprobe

velmorin_wine_prefix
dest="$WINEPREFIX/drive_c/Program Files/Velmorin"
mkdir -p "$dest"
cp -r build/win64/velmorin/. "$dest/"
cp build/win64/bin/vrrapidev.dll build/win64/bin/vrspdev.dll "$dest/"
# What the handheld's installer records: the installation folder, which the
# remote-access library reads as "Path" (the program writes the other values).
timeout 120 wine reg add 'HKLM\SOFTWARE\Orlenvik\Velmorin' /v Path /d 'C:\Program Files\Velmorin' /f >/dev/null 2>&1
echo "=== installed into $dest"
# ---- Storage cards: two folders of the prefix that our layer lists as cards ----
mkdir -p "$WINEPREFIX/drive_c/Storage Card" "$WINEPREFIX/drive_c/Storage Card2"
timeout 120 wine reg add 'HKLM\SOFTWARE\Orlenvik\DeviceLayer' /v StorageCards /t REG_MULTI_SZ \
  /d 'C:\Storage Card\0C:\Storage Card2' /f >/dev/null 2>&1
# ---- end of storage cards ----

# The device screen of our handheld layer.
if [[ $landscape -eq 1 ]]; then size=320x240; else size=240x320; fi
timeout 120 wine reg add 'HKLM\SOFTWARE\Orlenvik\DeviceLayer' /v Landscape /t REG_DWORD /d $landscape /f >/dev/null 2>&1
program='C:\Program Files\Velmorin\velmorin.exe'
runner='C:\Program Files\Velmorin\cenotify.exe'

# The runner in the program's virtual desktop (so that the program it starts
# appears there), before the program; the desktop stays while it runs.
start_runner() {
  wine explorer "/desktop=Velmorin,$size" "$runner" >/dev/null 2>&1 &
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Velmorin - Wine desktop"' && break
    sleep 0.2
  done
}

if [[ -n "$had_display" ]]; then
  echo "=== starting the notification runner and Velmorin on $DISPLAY ($size)"
  start_runner
  exec wine explorer "/desktop=Velmorin,$size" "$program"
fi

# No display: Xvfb, the program on its virtual desktop, a picture of its
# main window once it stands there without a message box, then the program
# closed as a user closes it (so that it saves its settings) and everything
# the run started ended. Every wait is bounded; the exit status is 1 when the
# main window did not appear.
start_timeout=${VELMORIN_START_TIMEOUT:-120}
desktop=Velmorin
probe="$root/build/win64/bin/vrprobe.exe"
rm -f "$shot" "${shot%.*}-failed.png"
desktop_pid=""
finish() {
  # Whatever still runs in the run's prefix (the program, Wine's desktop and
  # services), then the display.
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
  if [[ -n "$desktop_pid" ]]; then
    for _ in $(seq 50); do kill -0 "$desktop_pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$desktop_pid" 2>/dev/null || true
  fi
  if [[ -n "${XVFB_PID:-}" ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$XVFB_PID" 2>/dev/null || break; sleep 0.1; done
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM
# Runs a command with a time limit in the background and waits for it, so
# that Ctrl-C ends the run at once rather than after the command.
bounded() {
  local seconds=$1
  shift
  timeout "$seconds" "$@" &
  wait $!
}
velmorin_display
echo "=== no display: starting the notification runner and Velmorin under Xvfb on $DISPLAY ($size)"
start_runner
wine explorer "/desktop=$desktop,$size" "$program" &
desktop_pid=$!
mkdir -p "$(dirname "$shot")"
if bounded $((start_timeout + 30)) wine "$probe" --desktop "$desktop" wait --timeout "$start_timeout"; then
  bounded 30 import -window root -crop "$size+0+0" +repage "$shot"
  echo "=== screenshot of the main window: $shot"
  if ! bounded 60 wine "$probe" --desktop "$desktop" close --timeout 30; then
    echo "=== the program did not end when closed; ending it" >&2
  fi
  # The runner goes with it, as no one is left to see a reminder on this screen.
  bounded 30 wine "$runner" --stop >/dev/null 2>&1 || true
  status=0
else
  failed="${shot%.*}-failed.png"
  bounded 30 import -window root -crop "$size+0+0" +repage "$failed" || true
  echo "=== the main window did not appear (what the screen showed: $failed)" >&2
  status=1
fi
exit $status
