#!/usr/bin/env bash
# The emulator through which ctest runs the Windows test programs and lists
# their tests (CMAKE_CROSSCOMPILING_EMULATOR of the Windows builds):
#   run_test_under_wine.sh WINE PREFIX PROGRAM ARGS...
# runs PROGRAM under WINE (wine64) with the Wine prefix PREFIX.
#
# A test program prints before it ends (GoogleTest writes a line when it starts
# and flushes every line), so a run that fails without printing anything at all
# never reached the program: Wine did not start it. Such a run is started once
# more, with a line on standard error that says so; every other run counts as
# it is.
set -uo pipefail
wine=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
shift 2
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "run_test_under_wine.sh: Wine ended with status $status before the program began; once more" >&2
done
cat "$err" >&2
cat "$out"
exit "$status"
