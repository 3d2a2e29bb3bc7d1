# Sourced by the scripts: the project's Wine prefix under build/, without the
# Mono/Gecko installer dialogs and without Wine's debug noise, and a display
# (Xvfb) when none is set. velmorin_wine_prefix creates the prefix once.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64

velmorin_wine_prefix() {
  if [[ ! -f "$WINEPREFIX/.velmorin-ready" ]]; then
    echo "Preparing the Wine prefix in $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Each step bounded: a first start that hangs must not hold the caller.
    timeout 300 wineboot -i >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
    # No debugger on a crash: a crashed test program must end (and fail),
    # not wait for a debugger nobody watches.
    timeout 120 wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /f >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
    touch "$WINEPREFIX/.velmorin-ready"
  fi
  # Windows are not handed to a window manager: under Xvfb there is none, and
  # Wine would wait two seconds for it each time a window is hidden.
  if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    timeout 120 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
  fi
  # Wine's own Tahoma (the program's face) and Marlett (the caption
  # buttons) from Debian's fonts-wine, where this Wine looks for fonts.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  if [[ -d /usr/share/wine/fonts && ! -f "$fonts/tahoma.ttf" ]]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/*.ttf "$fonts/" 2>/dev/null || true
  fi
}

# Starts Xvfb on a free display when DISPLAY is empty; sets XVFB_PID.
velmorin_display() {
  XVFB_PID=""
  [[ -n "${DISPLAY:-}" ]] && return 0
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && return 0
      sleep 0.1
    done
  done
  echo "Could not start Xvfb" >&2
  return 1
}
