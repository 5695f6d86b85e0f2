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
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true # one left by an earlier run, which may not be persistent
    wineserver -p >/dev/null 2>&1
    timeout 300 wineboot -i >/dev/null 2>&1
    timeout 120 wine cmd /c exit >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: wine_prefix.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
