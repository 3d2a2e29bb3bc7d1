#!/bin/sh
# Runs a Windows program of the build under Wine with the tests' own prefix
# (build/wineprefix-tests unless WINEPREFIX is set) and without Wine's debug
# noise. The run command's prefix (build/wineprefix) is never touched by
# tests, so the registry values and files they leave are not what the
# program sees when a user starts it.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix-tests}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
