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
# Made on first use; every time, wine's own services (services.exe and the
# device drivers it starts, such as NUL's) are started here, with nothing of
# the command's output open: a service started on demand by a test would
# inherit that and hold it open, and CTest would wait for it.
if [ -f "$WINEPREFIX/system.reg" ]; then
    wineboot </dev/null >/dev/null 2>&1
else
    wineboot -i </dev/null >/dev/null 2>&1
fi
"$@"
