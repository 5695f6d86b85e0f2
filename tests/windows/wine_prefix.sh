#!/usr/bin/env bash
# Starts or ends the Wine prefix that the Windows tests run in.
#
# start: makes the prefix, starts its server for good and runs one program with its output
# to /dev/null, so that Wine's own services are up before a test reads a program's
# output (they start with the first program of a prefix, outlive it and would keep its
# standard output open). stop: ends the server and every Wine process of the prefix.
#
# usage: wine_prefix.sh start|stop PREFIX
set -euo pipefail
export WINEPREFIX=$2 WINEDEBUG=-all
unset DISPLAY
case $1 in
  start)
    # Making a prefix now and then fails at once, its system folder nearly empty ("could not
    # load kernel32.dll"); made again from nothing, it works. Three tries, then its output.
    log=$(mktemp)
    for try in 1 2 3; do
      wineserver -k 2>/dev/null || true # one left by an earlier run, which may not be persistent
      sleep 1
      ((try == 1)) || rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
      wineserver -p >/dev/null 2>&1
      if timeout 300 wineboot -i >"$log" 2>&1 && timeout 120 wine cmd /c exit >>"$log" 2>&1; then
        rm -f "$log"
        exit 0
      fi
    done
    tail -20 "$log" >&2
    rm -f "$log"
    exit 1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: wine_prefix.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
