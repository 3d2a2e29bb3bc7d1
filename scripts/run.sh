#!/usr/bin/env bash
# Runs the program: installs what is missing, builds velmorin.exe, installs it
# with its wav\, icons\ and help\ folders into the Wine prefix under build/
# (C:\Program Files\Velmorin) and starts it in a Wine virtual desktop of the
# device screen's size. Without a display it runs under Xvfb, saves a
# screenshot of the started program and closes it again.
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
source scripts/wine-env.sh

echo "=== building velmorin.exe"
cmake --preset win64 >/dev/null
cmake --build build/win64 -j "${JOBS:-$(nproc)}" --target velmorin vrrapidev vrspdev

velmorin_wine_prefix
dest="$WINEPREFIX/drive_c/Program Files/Velmorin"
mkdir -p "$dest"
cp -r build/win64/velmorin/. "$dest/"
cp build/win64/bin/vrrapidev.dll build/win64/bin/vrspdev.dll "$dest/"
# What the handheld's installer records: the installation folder, which the
# remote-access library reads as "Path" (the program writes the other values).
wine reg add 'HKLM\SOFTWARE\Orlenvik\Velmorin' /v Path /d 'C:\Program Files\Velmorin' /f >/dev/null 2>&1
echo "=== installed into $dest"
# ---- Storage cards: two folders of the prefix that our layer lists as cards ----
mkdir -p "$WINEPREFIX/drive_c/Storage Card" "$WINEPREFIX/drive_c/Storage Card2"
wine reg add 'HKLM\SOFTWARE\Orlenvik\DeviceLayer' /v StorageCards /t REG_MULTI_SZ \
  /d 'C:\Storage Card\0C:\Storage Card2' /f >/dev/null 2>&1
# ---- end of storage cards ----

# The device screen of our handheld layer.
if [[ $landscape -eq 1 ]]; then size=320x240; else size=240x320; fi
wine reg add 'HKLM\SOFTWARE\Orlenvik\DeviceLayer' /v Landscape /t REG_DWORD /d $landscape /f >/dev/null 2>&1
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

velmorin_display
trap '[[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
echo "=== no display: starting the notification runner and Velmorin under Xvfb on $DISPLAY ($size)"
start_runner
wine explorer "/desktop=Velmorin,$size" "$program" &
desktop=$!
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Velmorin": ("velmorin.exe"' && break
  sleep 0.2
done
sleep 3  # let it finish painting
mkdir -p "$(dirname "$shot")"
import -window root -crop "$size+0+0" +repage "$shot"
echo "=== screenshot of the started program: $shot"
# Close it the way a user does, so that it saves its settings (taskkill
# finds the program's windows only from inside its desktop); the runner goes
# with it, as no one is left to see a reminder on this screen.
wine explorer "/desktop=Velmorin,$size" taskkill /im velmorin.exe >/dev/null 2>&1 || true
for _ in $(seq 50); do kill -0 $desktop 2>/dev/null || break; sleep 0.2; done
kill $desktop 2>/dev/null || true
wine "$runner" --stop >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
