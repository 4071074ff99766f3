#!/bin/sh
# Runs a command (the Windows build's tests) with a wine of its own: a private
# prefix, made on first use, and a wineserver started for the run, its output
# on /dev/null (a server holding a pipe open would keep the caller waiting),
# stopped at the end however the command ends.
#   wine_session.sh PREFIX COMMAND...
set -eu
prefix=$1
shift
mkdir -p "$prefix"
WINEPREFIX=$(cd "$prefix" && pwd)
WINEDEBUG=-all
WINEARCH=win64
export WINEPREFIX WINEDEBUG WINEARCH
unset DISPLAY WAYLAND_DISPLAY

stop() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }
trap stop EXIT
trap 'exit 130' INT TERM

wineserver -p </dev/null >/dev/null 2>&1
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i </dev/null >/dev/null 2>&1
"$@"
