#!/bin/sh
# Starts or stops Debian's obex_tcp as the beam tests' receiving device.
#   obex_receiver.sh start DIR SHIM   obex_tcp in server mode in DIR/rx (it
#                                     writes what it receives there), output
#                                     in DIR/log, its pid in DIR/pid; SHIM
#                                     moves it off port 650 to a port the
#                                     system picks, written to DIR/port once
#                                     it listens. It lives a minute at most.
#   obex_receiver.sh wait DIR         waits (10 seconds at most) until it
#                                     ends by itself; DIR/pid is gone then
#   obex_receiver.sh stop DIR         ends it when it still runs
set -u
dir=$2
# Ended processes may linger as zombies until someone reaps them.
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }
case "$1" in
  start)
    shim=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
    mkdir -p "$dir/rx" && cd "$dir/rx" || exit 1
    command -v obex_tcp >/dev/null || { echo "obex_tcp is missing (Debian package openobex-apps)" >"$dir/log"; exit 1; }
    timeout 60 env VELMORIN_OBEX_PORT_FILE="$dir/port" LD_PRELOAD="$shim" obex_tcp >"$dir/log" 2>&1 </dev/null &
    echo $! >"$dir/pid"
    ;;
  wait)
    [ -f "$dir/pid" ] || exit 0
    pid=$(cat "$dir/pid")
    for _ in $(seq 100); do
      alive "$pid" || { rm -f "$dir/pid"; exit 0; }
      sleep 0.1
    done
    ;;
  stop)
    [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null
    rm -f "$dir/pid"
    ;;
esac
exit 0
