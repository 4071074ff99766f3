#!/bin/sh
# Runs a cross-built unit test under wine: run_started.sh WINE TEST.EXE.
# A run that ends at once having written nothing at all never got as far as
# the test's own first line (GoogleTest always writes one): wine failed to
# start it, as it rarely does on a loaded machine. It is started once more,
# and says so; any failure of the test itself stands.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
rc=$?
if [ "$rc" -ne 0 ] && [ ! -s "$out" ]; then
    echo "run_started.sh: $2 ended with status $rc before writing anything; started again"
    "$@" >"$out" 2>&1
    rc=$?
fi
cat "$out"
exit "$rc"
